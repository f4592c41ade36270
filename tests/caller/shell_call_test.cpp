// A caller on a real TCP line while the sysop jumps to DOS from the door in a real terminal:
// the caller's terminal (libvterm) shows the waiting message and the return, and the caller
// still adds a line; a caller who hangs up meanwhile is noticed once the door is back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/caller/caller_line.h"
#include "tests/wall/terminal_session.h"

namespace {
using walltest::Quoted;
using walltest::ReadWholeFile;
using walltest::TerminalSession;

constexpr int WaitSeconds = 15;

// The door on this BBS in a terminal of its own (the sysop's), its COM1 a TCP connection
// out to the caller the test holds.
class ShellCallTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!walltest::HaveProgram("tmux")) GTEST_SKIP() << "tmux is not installed";
        std::filesystem::create_directories(bbs.Path("swap"));
        listener = callertest::ListenOnLoopback(port);
        ASSERT_GE(listener, 0);
        std::string command = "env -u COMSPEC PCEXPRESS=" + Quoted(bbs.Dir().Path().string()) +
                              " GANTRY_COM1=tcp:127.0.0.1:" + std::to_string(port) +
                              " GANTRY_CONSOLE=tty SHELL=/bin/sh TMP=" + Quoted(bbs.Path("swap")) + " " +
                              Quoted(walltest::BuiltProgram("moonplank"));
        door = std::make_unique<TerminalSession>(bbs.Dir().Path().string(), command);
        int fd = callertest::AcceptWithin(listener, WaitSeconds);
        ASSERT_GE(fd, 0) << door->ScreenText();
        caller = std::make_unique<callertest::CallerEnd>(fd);
        ASSERT_TRUE(caller->WaitForText("<y/n>", WaitSeconds)) << caller->Screen.Text();
    }
    void TearDown() override {
        if (listener >= 0) close(listener);
    }

    // Alt+J: the caller is told, the sysop gets the shell with the door's prompt.
    void JumpToDos() {
        door->Keys("M-j");
        ASSERT_TRUE(caller->WaitForText("SysOp has left the building...", WaitSeconds))
            << caller->Screen.Text();
        ASSERT_TRUE(door->WaitForText(
            "Type \"EXIT\" to return to GANTRY Version 2.67\n" + bbs.Dir().Path().string() + ">",
            WaitSeconds))
            << door->ScreenText();
    }

    callertest::Bbs bbs;
    int listener = -1;
    int port = 0;
    std::unique_ptr<TerminalSession> door;
    std::unique_ptr<callertest::CallerEnd> caller;
};

TEST_F(ShellCallTest, TheCallerWaitsThroughTheShellAndStillAddsALine) {
    JumpToDos();
    // The command and EXIT typed straight after each other, each line in one write.
    door->Type("echo hello > out.txt\r");
    door->Type("EXIT\r");
    ASSERT_TRUE(caller->WaitForText("SysOp has left the building...Thnx for waiting.", WaitSeconds))
        << caller->Screen.Text();
    EXPECT_EQ(ReadWholeFile(bbs.Path("out.txt")), "hello\n");
    EXPECT_TRUE(std::filesystem::is_empty(bbs.Path("swap"))) << "no swap file left";
    caller->Send("yBack from the shell\r");
    EXPECT_TRUE(caller->WaitForClose(WaitSeconds));
    EXPECT_EQ(door->WaitForExit(WaitSeconds), 0) << door->ScreenText();
    EXPECT_NE(bbs.Wall().find("Back from the shell"), std::string::npos) << bbs.Wall();
    EXPECT_NE(caller->Screen.Text().find("Thnx for waiting.>"), std::string::npos) << caller->Screen.Text();
}

TEST_F(ShellCallTest, HangUpInTheShellNoticedOnReturn) {
    JumpToDos();
    caller->Close();
    caller.reset();
    door->Type("EXIT\r");
    EXPECT_EQ(door->WaitForExit(WaitSeconds), 99) << door->ScreenText();
    EXPECT_TRUE(std::filesystem::is_empty(bbs.Path("swap"))) << "no swap file left";
    EXPECT_NE(bbs.DumpDoorFile().find("TimeLeft="), std::string::npos) << "the door file is written back";
}

}  // namespace
