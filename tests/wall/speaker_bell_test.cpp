// The PC speaker's tones heard as the terminal's bell: the door runs on a pseudo-terminal and
// every BEL it writes there is counted.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "wall_test_support.h"

namespace {

class SpeakerBellTest : public testing::Test {
  protected:
    void TearDown() override {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) close(master_);
    }
    void Start(const std::string& arguments) {
        struct winsize size {};
        size.ws_row = 25;
        size.ws_col = 80;
        const std::string door = walltest::BuiltProgram("moonplank");
        const std::string directory = dir_.Path().string();
        pid_ = forkpty(&master_, nullptr, nullptr, &size);
        ASSERT_GE(pid_, 0);
        if (pid_ == 0) {
            if (chdir(directory.c_str()) != 0) _exit(126);
            setenv("GANTRY_CONSOLE", "tty", 1);
            setenv("TERM", "xterm", 1);
            setenv("LANG", "C.UTF-8", 1);
            unsetenv("PCEXPRESS");
            execl(door.c_str(), door.c_str(), arguments.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    // Reads what the door wrote until `text` has come or `seconds` pass.
    bool ReadUntil(const std::string& text, double seconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (output_.find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() >= end) return false;
            struct pollfd p {
                master_, POLLIN, 0
            };
            if (poll(&p, 1, 50) <= 0) continue;
            char buffer[4096];
            ssize_t n = read(master_, buffer, sizeof buffer);
            if (n <= 0) return output_.find(text) != std::string::npos;
            output_.append(buffer, static_cast<size_t>(n));
        }
        return true;
    }
    void Send(const std::string& bytes) {
        ASSERT_EQ(write(master_, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    int ExitCode() {
        int status = 0;
        ReadUntil("\x01never", 10);  // drains to the end of the output
        if (waitpid(pid_, &status, 0) != pid_) return -1;
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    int BellsSince(size_t from) const {
        int bells = 0;
        for (size_t i = from; i < output_.size(); ++i) bells += output_[i] == '\x07';
        return bells;
    }

    walltest::ScratchDirectory dir_;
    pid_t pid_ = -1;
    int master_ = -1;
    std::string output_;
};

TEST_F(SpeakerBellTest, EachSweepClickAndBellRingsTheTerminalOnce) {
    Start("-L");
    ASSERT_TRUE(ReadUntil("<y/n>", 15)) << output_;
    const size_t start = output_.size();
    // Shift+Delete twice (two sweeps of 2001 tones), Shift+Insert (a click), Shift+Home (a bell
    // character shown locally: the two-tone beep), then "n" leaves.
    Send("\x1b[3;2~");
    Send("\x1b[3;2~");
    Send("\x1b[2;2~");
    Send("\x1b[1;2H");
    Send("n");
    EXPECT_EQ(ExitCode(), 0);
    EXPECT_EQ(BellsSince(start), 4) << output_.substr(start);
}

TEST_F(SpeakerBellTest, QuietSilencesTheBellNotTheClick) {
    Start("-Q");
    ASSERT_TRUE(ReadUntil("<y/n>", 15)) << output_;
    const size_t start = output_.size();
    Send("\x1b[1;2H");
    Send("\x1b[2;2~");
    Send("n");
    EXPECT_EQ(ExitCode(), 0);
    EXPECT_EQ(BellsSince(start), 1) << output_.substr(start);
}

}  // namespace
