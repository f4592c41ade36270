// A pty the caller's line runs on is taken into raw mode for the call and given back as it was.
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include "platform/host/stdio_terminal.h"

namespace {

class StdioTerminalTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0); }
    void TearDown() override {
        RestoreLineTerminal();
        close(master);
        close(slave);
    }
    termios Settings(int fd) {
        termios t{};
        EXPECT_EQ(tcgetattr(fd, &t), 0);
        return t;
    }
    int master = -1, slave = -1;
};

TEST_F(StdioTerminalTest, ACookedPtyWithEchoBecomesRawAndComesBack) {
    termios before = Settings(slave);
    ASSERT_TRUE(before.c_lflag & ICANON);
    ASSERT_TRUE(before.c_lflag & ECHO);

    TakeTerminalForLine(slave, slave);
    termios during = Settings(slave);
    EXPECT_FALSE(during.c_lflag & (ICANON | ECHO | ISIG | IEXTEN));
    EXPECT_FALSE(during.c_iflag & (ICRNL | IXON));
    EXPECT_FALSE(during.c_oflag & OPOST);
    EXPECT_EQ(during.c_cc[VMIN], 1);

    // What the caller types arrives at once, unechoed, with Ctrl-C as a byte.
    ASSERT_EQ(write(master, "y\x03\r", 3), 3);
    char got[8] = {};
    ASSERT_EQ(read(slave, got, sizeof got), 3);
    EXPECT_EQ(std::string(got, 3), "y\x03\r");
    ASSERT_EQ(write(slave, "ok\n", 3), 3);
    char shown[16] = {};
    ssize_t n = read(master, shown, sizeof shown);
    EXPECT_EQ(std::string(shown, n > 0 ? n : 0), "ok\n") << "no echo and no CR added";

    RestoreLineTerminal();
    termios after = Settings(slave);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
}

TEST_F(StdioTerminalTest, DescriptorsThatAreNoTerminalAreLeftAlone) {
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    TakeTerminalForLine(pipeFds[0], pipeFds[1]);
    RestoreLineTerminal();
    // And a terminal taken after that still works: nothing was held for the pipe.
    TakeTerminalForLine(slave, pipeFds[1]);
    EXPECT_FALSE(Settings(slave).c_lflag & ECHO);
    close(pipeFds[0]);
    close(pipeFds[1]);
}

}  // namespace
