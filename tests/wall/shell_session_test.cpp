// The sysop's DOS shell in a real terminal: Alt+J hands the terminal to the host's shell
// with the door's prompt, a command works there, EXIT brings the door back, and a line can
// still be added to the wall; with expanded memory, extended memory and a swap file.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iterator>
#include <thread>

#include "terminal_session.h"
#include "wall_test_support.h"

namespace {
using walltest::HaveProgram;
using walltest::Quoted;
using walltest::ReadWholeFile;
using walltest::ScratchDirectory;
using walltest::TerminalSession;

// Limits each wait separately, so a test that waits four times may take up to a minute before it
// fails.
constexpr int WaitSeconds = 15;

// Settings is pasted unquoted into the env command line, so it must be a single NAME=VALUE word or
// empty. Empty gives the door neither kind of memory, and the test then expects a swap file.
struct MemoryCase {
    const char* Name;
    const char* Settings;
    const char* Shell;
};

class ShellSessionTest : public ::testing::TestWithParam<MemoryCase> {};

TEST_P(ShellSessionTest, AltJShellAndTheDoorComesBack) {
    if (!HaveProgram("tmux")) GTEST_SKIP() << "tmux is not installed";
    ASSERT_TRUE(std::filesystem::exists(GetParam().Shell))
        << GetParam().Shell << " is one of the test's packages";
    // Declared before the terminal session, so it is destroyed after it: the door's directory
    // outlives the door.
    ScratchDirectory dir;
    std::filesystem::create_directories(dir / "swap");
    // TMP points at a directory that holds nothing else, so counting its entries counts swap
    // files. PCEXPRESS and COMSPEC are unset so that values from the tester's own environment
    // cannot reach the door.
    std::string command =
        "env -u PCEXPRESS -u COMSPEC GANTRY_CONSOLE=tty SHELL=/bin/sh TMP=" + Quoted(dir / "swap") + " " +
        GetParam().Settings + " " + Quoted(walltest::BuiltProgram("moonplank")) + " -L";
    TerminalSession door(dir.Path().string(), command);
    ASSERT_TRUE(door.WaitForText("<y/n>", WaitSeconds)) << door.ScreenText();
    door.Keys("M-j");
    ASSERT_TRUE(door.WaitForText(
        "Type \"EXIT\" to return to GANTRY Version 2.67\n" + dir.Path().string() + ">", WaitSeconds))
        << door.ScreenText();
    door.Type("echo hello > out.txt\r");
    // Polls for up to 10 seconds (100 times 100 ms). The contents are compared because the shell
    // creates the file before echo writes to it, so its existence alone would prove too little.
    for (int i = 0; i < 100 && ReadWholeFile(dir / "out.txt") != "hello\n"; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(ReadWholeFile(dir / "out.txt"), "hello\n");
    // Must be counted before EXIT is typed, while the door is still out. "GANTRY_EMS=1024" starts
    // with a non-zero character, so 0 entries are expected; "" starts with its terminator, so 1
    // is.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "swap"), {}),
              GetParam().Settings[0] ? 0 : 1)
        << "the swap file lies in TMP while the shell runs, only without other memory";
    // A POSIX shell's own builtin is lower-case exit, so this also proves that the capital form
    // named in the door's message works.
    door.Type("EXIT\r");
    ASSERT_TRUE(door.WaitForText("SysOp has left the building...Thnx for waiting.", WaitSeconds))
        << door.ScreenText();
    EXPECT_NE(door.ScreenText().find("mOONpLANK v1.o1 - a wALL"), std::string::npos)
        << "the door's screen is back";
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "swap"), {}), 0) << "no swap file left";
    // The answer, the line and Enter in one go.
    door.Type("yx\r");
    EXPECT_EQ(door.WaitForExit(WaitSeconds), 0) << door.ScreenText();
    // The 68-character field wraps onto the next row at this column.
    EXPECT_NE(door.ScreenText().find("Thnx for waiting.>\nx"), std::string::npos) << door.ScreenText();
    // The line break in front of x shows that it is a whole line of the wall, not the tail of a
    // longer one.
    std::string wall = ReadWholeFile(dir / "MOONPLAN.DAT");
    EXPECT_NE(wall.find("\r\nx\r\n"), std::string::npos) << wall;
}

// An ignored XFSZ stays ignored across exec, so a write past the limit returns an error to the
// door instead of killing it. The limit of 16 blocks of 512 bytes gives the 8 KB, and it also
// covers the wall, which has to stay below it for the save at the end to work.
TEST(ShellSessionFailureTest, SwapFileCannotGrowDoorGoesOn) {
    if (!HaveProgram("tmux")) GTEST_SKIP() << "tmux is not installed";
    ScratchDirectory dir;
    std::filesystem::create_directories(dir / "swap");
    // No file may grow past 8 KB: the swap file's extension to its full size fails.
    std::string command =
        "(trap '' XFSZ; ulimit -f 16; exec env -u PCEXPRESS -u COMSPEC GANTRY_CONSOLE=tty "
        "SHELL=/bin/sh TMP=" +
        Quoted(dir / "swap") + " " + Quoted(walltest::BuiltProgram("moonplank")) + " -L)";
    TerminalSession door(dir.Path().string(), command);
    ASSERT_TRUE(door.WaitForText("<y/n>", WaitSeconds)) << door.ScreenText();
    door.Keys("M-j");
    // No EXIT is typed here: the door comes back by itself, and the next check shows that the
    // shell's greeting never appeared.
    ASSERT_TRUE(door.WaitForText("SysOp has left the building...Thnx for waiting.", WaitSeconds))
        << door.ScreenText();
    EXPECT_EQ(door.ScreenText().find("Type \"EXIT\""), std::string::npos) << door.ScreenText();
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "swap"), {}), 0) << "no swap file left";
    door.Type("yx\r");
    EXPECT_EQ(door.WaitForExit(WaitSeconds), 0) << door.ScreenText();
    EXPECT_NE(door.ScreenText().find("Thnx for waiting.>\nx"), std::string::npos) << door.ScreenText();
    EXPECT_NE(ReadWholeFile(dir / "MOONPLAN.DAT").find("\r\nx\r\n"), std::string::npos);
}

// With no memory settings the door has a swap file while it is out, which serves as the sign that
// it has not yet acted on the signal.
TEST(ShellSessionFailureTest, TermInTheShellWaitsForTheDoor) {
    if (!HaveProgram("tmux")) GTEST_SKIP() << "tmux is not installed";
    ScratchDirectory dir;
    std::filesystem::create_directories(dir / "swap");
    std::string command =
        "env -u PCEXPRESS -u COMSPEC GANTRY_CONSOLE=tty SHELL=/bin/sh TMP=" + Quoted(dir / "swap") + " " +
        Quoted(walltest::BuiltProgram("moonplank")) + " -L";
    TerminalSession door(dir.Path().string(), command);
    ASSERT_TRUE(door.WaitForText("<y/n>", WaitSeconds)) << door.ScreenText();
    door.Keys("M-j");
    ASSERT_TRUE(door.WaitForText("Type \"EXIT\"", WaitSeconds)) << door.ScreenText();
    // The shell's parent is the door.
    door.Type("kill -TERM $PPID; echo still here\r");
    // The leading newline matters: the echoed command line also contains "still here", but after a
    // space, so only the command's own output at the start of a row matches.
    ASSERT_TRUE(door.WaitForText("\nstill here", WaitSeconds)) << door.ScreenText();
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "swap"), {}), 1)
        << "the door is still out";
    door.Type("EXIT\r");
    // The signal takes effect once the shell ends: the door exits with 143 (128 plus SIGTERM's 15)
    // without an answer to its question, and still removes its swap file first.
    EXPECT_EQ(door.WaitForExit(WaitSeconds), 128 + 15) << door.ScreenText();
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "swap"), {}), 0) << "no swap file left";
}

// The names become part of the test names, so they must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Memory, ShellSessionTest,
                         ::testing::Values(MemoryCase{"Ems", "GANTRY_EMS=1024", "/bin/sh"},
                                           MemoryCase{"Xms", "GANTRY_XMS=1024", "/bin/sh"},
                                           MemoryCase{"SwapFile", "", "/bin/sh"},
                                           MemoryCase{"BashWithEms", "GANTRY_EMS=1024", "/bin/bash"},
                                           MemoryCase{"ZshWithXms", "GANTRY_XMS=1024", "/usr/bin/zsh"}),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
