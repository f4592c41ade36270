// The sysop's keys pressed in a real terminal (tmux) on a running door, and what the door file
// holds afterwards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "terminal_session.h"
#include "wall_test_support.h"

namespace {

using walltest::HaveProgram;
using walltest::Quoted;
using walltest::ReadWholeFile;
using walltest::ScratchDirectory;
using walltest::TerminalSession;

// Seconds allowed for the first prompt after the door is started. It is longer than the 10 used
// for later waits because it also covers tmux, the shell and faketime coming up.
constexpr int StartSeconds = 15;
// faketime preloads its library, which a sanitizer build would otherwise refuse to start with.
const std::string FakeTime = "ASAN_OPTIONS=verify_asan_link_order=0 faketime -f ";

// Rows count from 0 at the top; the first match wins and -1 means no row holds the text. A test
// such as `>= 2` therefore also fails when the text is missing.
int RowOf(const std::vector<std::string>& rows, const std::string& text) {
    for (int i = 0; i < static_cast<int>(rows.size()); ++i)
        if (rows[i].find(text) != std::string::npos) return i;
    return -1;
}

// Gives a test its own BBS directory with a door file and a board configuration. A test starts
// Door() in a TerminalSession, waits for the prompt, sends keys and waits for the exit before it
// looks at the door file. Waiting on screen text between keys matters because tmux delivers keys
// without telling when the door has acted on them.
class SysopKeysTerminalTest : public testing::Test {
  protected:
    // A skip or a failed assertion here keeps the test body from running. The values written are
    // the baseline for the tests' sums: 30 minutes left, level 20 and a page of 10 lines.
    void SetUp() override {
        if (!HaveProgram("tmux")) GTEST_SKIP() << "tmux is not installed";
        if (!HaveProgram("faketime")) GTEST_SKIP() << "faketime is not installed; the clock cannot be set";
        ASSERT_EQ(Tool("printf 'UserName=Jane Caller\\nTimeLeft=30\\nLocalFlag=1\\nAnsiFlag=1\\n"
                       "SecurityLevel=20\\nPageLength=10\\n' | ",
                       "write door " + Quoted(dir_ / "PCEDOOR.DA0")),
                  0);
        // The colour escapes pass through two readers: C++ turns `\\\\e` into `\\e`, and the
        // shell's printf turns that into `\e`. The tool so receives a backslash and an e, not an
        // ESC byte, while `\\n` does arrive as a line end.
        ASSERT_EQ(Tool("printf 'BoardName=Moon Base\\nSysopName=Sys Op\\nTextFilePath=" + Dir() +
                           "/\\nSysopChatColour=\\\\e[1;33m\\nCallerChatColour=\\\\e[1;36m\\n' | ",
                       "write config " + Quoted(dir_ / "EXPRESS.CF0")),
                  0);
    }
    // `input` is put before the command as it stands, so it must be empty or a shell command
    // ending in a pipe.
    int Tool(const std::string& input, const std::string& arguments) const {
        return walltest::Shell(input + Quoted(walltest::BuiltProgram("doorfile")) + " " + arguments);
    }
    // Call it after WaitForExit, or the door may not have written its changes yet. The redirection
    // empties dump.txt before the tool runs, so a failed dump cannot pass off an older one as its
    // result.
    std::string DoorFileDump() const {
        Tool("", "dump door " + Quoted(dir_ / "PCEDOOR.DA0") + " > " + Quoted(dir_ / "dump.txt"));
        return ReadWholeFile(dir_ / "dump.txt");
    }
    // The door on this BBS, its clock starting at 10:00:05 so no minute passes during a test.
    std::string Door() const {
        // FakeTime begins with a variable assignment, so it has to follow `env` and its other
        // assignments; after the program name it would be an argument.
        return "env PCEXPRESS=" + Quoted(Dir()) + " GANTRY_CONSOLE=tty TERM=xterm " + FakeTime +
               "'@2024-01-01 10:00:05' " + Quoted(walltest::BuiltProgram("moonplank"));
    }
    std::string Dir() const { return dir_.Path().string(); }

    // Outlives the TerminalSession in a test body, so the tmux server is killed before this
    // directory object is destroyed.
    ScratchDirectory dir_;
};

TEST_F(SysopKeysTerminalTest, TimeLevelThenAltQWritesThemBack) {
    TerminalSession door(Dir(), Door());
    ASSERT_TRUE(door.WaitForText("<y/n>", StartSeconds)) << door.ScreenText();
    // Two Shift+Up add a minute each, 30 to 32, and one Shift+PageUp lifts the level from 20 to
    // 25. Both are awaited on the bar so that Alt+Q comes after the changes.
    door.Keys("F2 S-Up S-Up S-PageUp");
    ASSERT_TRUE(door.WaitForText("LvL [ 25]", 10)) << door.ScreenText();
    ASSERT_TRUE(door.WaitForText("Min [ 32]", 10)) << door.ScreenText();
    door.Keys("M-q");
    ASSERT_TRUE(door.WaitForText("5 4 3 2 1 Poff!", 10)) << door.ScreenText();
    // Being thrown out gives exit code 1, where Alt+L and a plain "n" give 0. A timeout yields an
    // empty optional, which equals neither.
    EXPECT_EQ(door.WaitForExit(10), 1) << door.ScreenText();
    const std::string screen = door.ScreenText();
    EXPECT_NE(screen.find("The Sysop is throwing you out of the door!"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Standby as control returns to Moon Base"), std::string::npos) << screen;
    const std::string dump = DoorFileDump();
    EXPECT_NE(dump.find("TimeLeft=32\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("SecurityLevel=25\n"), std::string::npos) << dump;
}

TEST_F(SysopKeysTerminalTest, VipTimeAndLockOutAreWrittenBack) {
    TerminalSession door(Dir(), Door());
    ASSERT_TRUE(door.WaitForText("<y/n>", StartSeconds)) << door.ScreenText();
    door.Keys("F1 S-IC");
    ASSERT_TRUE(door.WaitForText("Vip [\xE2\x99\xA6]", 10)) << door.ScreenText();
    // One minute off the starting 30 leaves the 29 expected below; Alt+L then ends the door with
    // the level at 0.
    door.Keys("S-Down M-l");
    EXPECT_EQ(door.WaitForExit(10), 0) << door.ScreenText();
    const std::string dump = DoorFileDump();
    EXPECT_NE(dump.find("SecurityLevel=0\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("VipFlag=1\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("TimeLeft=29\n"), std::string::npos) << dump;
}

TEST_F(SysopKeysTerminalTest, ConsoleChatInTheSysopsColour) {
    walltest::WriteWholeFile(dir_ / "CHATSTART.ASC", "Chat with the sysop\r\n");
    walltest::WriteWholeFile(dir_ / "CHATEND.ASC", "Chat ended\r\n");
    TerminalSession door(Dir(), Door());
    ASSERT_TRUE(door.WaitForText("<y/n>", StartSeconds)) << door.ScreenText();
    door.Keys("M-c");
    ASSERT_TRUE(door.WaitForText("Chat with the sysop", 10)) << door.ScreenText();
    door.Type("hello there");
    ASSERT_TRUE(door.WaitForText("hello there", 10)) << door.ScreenText();
    std::string coloured;
    // Captured with colours, so the rows hold escape sequences between the characters.
    for (const std::string& row : door.Screen(true)) coloured += row + "\n";
    // Bright yellow (the board's sysop chat colour): SGR 93, or bold and 33 on an 8-colour
    // terminal. A colour set on an earlier row carries on, so the last settings before the text count.
    const std::string before = coloured.substr(0, coloured.find("hello there"));
    // Sixteen bytes are enough for a bold sequence (4 bytes) followed by a colour 33 sequence (5
    // bytes). With 300 bytes before the text the cut starts at 284; the size check keeps a shorter
    // text from wrapping the unsigned subtraction.
    const std::string last = before.substr(before.size() > 16 ? before.size() - 16 : 0);
    EXPECT_TRUE(last.find("93") != std::string::npos ||
                (last.find("33") != std::string::npos && last.find("\x1b[1m") != std::string::npos))
        << last;
    door.Keys("Escape");
    // After the closing screen the door draws again what the chat covered: the wall and its prompt.
    ASSERT_TRUE(door.WaitUntilGone("hello there", 10)) << door.ScreenText();
    ASSERT_TRUE(door.WaitForText("<y/n>", 10)) << door.ScreenText();
    EXPECT_EQ(door.ScreenText().find("Chat with the sysop"), std::string::npos) << door.ScreenText();
    door.Keys("n");
    EXPECT_EQ(door.WaitForExit(10), 0) << door.ScreenText();
}

TEST_F(SysopKeysTerminalTest, AltTShowsANamedFilePageByPage) {
    std::string news;
    for (int i = 1; i <= 30; ++i) news += "news line " + std::to_string(i) + "\r\n";
    walltest::WriteWholeFile(dir_ / "NEWS.ASC", news);
    TerminalSession door(Dir(), Door());
    ASSERT_TRUE(door.WaitForText("<y/n>", StartSeconds)) << door.ScreenText();
    door.Keys("M-t");
    ASSERT_TRUE(door.WaitForText("Enter path + filename to display or Esc to quit", 10)) << door.ScreenText();
    door.Type(dir_ / "NEWS.ASC");
    door.Keys("Enter");
    ASSERT_TRUE(door.WaitForText("More [Y/n] >", 10)) << door.ScreenText();
    std::string screen = door.ScreenText();
    EXPECT_NE(screen.find("news line 9"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("news line 10"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("Enter path"), std::string::npos) << "the bar's page is back\n" << screen;
    door.Keys("Space");
    ASSERT_TRUE(door.WaitForText("news line 18", 10)) << door.ScreenText();
    // The first "n" declines the next More prompt, as 12 of the 30 lines are still to come; the
    // second answers the wall's own prompt.
    door.Keys("n");
    door.Keys("n");
    EXPECT_EQ(door.WaitForExit(10), 0) << door.ScreenText();
}

TEST_F(SysopKeysTerminalTest, ShiftEndFiftyLinesBarOnTop) {
    TerminalSession door(Dir(), Door(), 50);
    ASSERT_TRUE(door.WaitForText("<y/n>", StartSeconds)) << door.ScreenText();
    door.Keys("S-End");
    ASSERT_TRUE(door.WaitForText("Using GANTRY", 10));
    // Waits up to about 10 seconds for the prompt to go, since the title awaited above can already
    // be on the bar before the mode changes. Running out of time is not reported here; the later
    // check for "<y/n>" catches it.
    for (int i = 0; i < 200 && door.ScreenText().find("<y/n>") != std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    door.Keys("F5 y");
    ASSERT_TRUE(door.WaitForText("hat", 10)) << door.ScreenText();
    std::vector<std::string> rows = door.Screen();
    // Must be an assertion: a failed capture returns no rows, and the lines below index rows 0 and
    // 1.
    ASSERT_EQ(rows.size(), 50u);
    EXPECT_NE(rows[0].find("Alt: [C]hat"), std::string::npos) << door.ScreenText();
    EXPECT_NE(rows[1].find("[T]ype File"), std::string::npos) << door.ScreenText();
    EXPECT_EQ(door.ScreenText().find("<y/n>"), std::string::npos) << "the new mode starts clear";
    door.Keys("S-End F9");
    ASSERT_TRUE(door.WaitForText("Using GANTRY", 10)) << door.ScreenText();
    door.Keys("Escape");
    EXPECT_EQ(door.WaitForExit(10), 0) << door.ScreenText();
}

TEST_F(SysopKeysTerminalTest, ShrunkenWindowShowsBarAndCursor) {
    TerminalSession door(Dir(), Door());
    ASSERT_TRUE(door.WaitForText("<y/n>", StartSeconds)) << door.ScreenText();
    const int promptRow = RowOf(door.Screen(), "<y/n>");
    // Makes sure the prompt lies outside a window of 12 rows (0 to 11), so that shrinking really
    // forces the door to bring it back into view.
    ASSERT_GT(promptRow, 12);
    door.Resize(12);
    bool redrawn = false;
    for (int i = 0; i < 600 && !redrawn; ++i) {
        const std::vector<std::string> rows = door.Screen();
        // The size is tested first, which keeps `rows[1]` within bounds on a failed or outdated
        // capture. The prompt must be at row 2 or lower because the bar takes the top two rows.
        redrawn = rows.size() == 12 && rows[1].find("Using GANTRY") != std::string::npos &&
                  RowOf(rows, "<y/n>") >= 2;
        if (!redrawn) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(redrawn) << door.ScreenText();
    door.Resize(25);
    ASSERT_TRUE(door.WaitForText("<y/n>", 10));
    // The prompt was visible in the small window as well, so finding its text proves nothing about
    // the new size; the loop waits up to about 30 seconds for its old row.
    for (int i = 0; i < 600 && RowOf(door.Screen(), "<y/n>") != promptRow; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(RowOf(door.Screen(), "<y/n>"), promptRow) << door.ScreenText();
    door.Keys("n");
    EXPECT_EQ(door.WaitForExit(10), 0) << door.ScreenText();
}

// A long file shown with Alt+T scrolls in the door's window: its last line lands just above
// the screen's bottom row, which tells how many lines the mode has.
TEST_F(SysopKeysTerminalTest, ShiftEndLinesPerAdapter) {
    ASSERT_EQ(Tool("printf 'PageLength=0\\n' | ", "write door " + Quoted(dir_ / "PCEDOOR.DA0")), 0);
    std::string news;
    for (int i = 1; i <= 60; ++i) news += "news line " + std::to_string(i) + "\r\n";
    walltest::WriteWholeFile(dir_ / "NEWS.ASC", news);
    const struct {
        const char* video;
        int rows;
    } adapters[] = {{"vga", 50}, {"ega", 43}, {"cga", 25}, {"mono", 25}};
    for (const auto& adapter : adapters) {
        // The assignment goes before `env`, where the shell takes it as a variable for the door.
        // The terminal has 50 rows for all adapters, so a difference in rows comes from the door's
        // mode.
        TerminalSession door(Dir(), "GANTRY_VIDEO=" + std::string(adapter.video) + " " + Door(), 50);
        ASSERT_TRUE(door.WaitForText("<y/n>", StartSeconds)) << door.ScreenText();
        door.Keys("S-End");
        for (int i = 0; i < 200 && door.ScreenText().find("<y/n>") != std::string::npos; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        door.Keys("M-t");
        ASSERT_TRUE(door.WaitForText("Enter path + filename", 10)) << door.ScreenText();
        door.Type(dir_ / "NEWS.ASC");
        door.Keys("Enter");
        ASSERT_TRUE(door.WaitForText("news line 60", 10)) << adapter.video << "\n" << door.ScreenText();
        const std::vector<std::string> rows = door.Screen();
        // The bottom row is `rows - 1` counting from 0, and the last line stands one above it: row
        // 48 for 50 lines, 41 for 43 and 23 for 25.
        EXPECT_EQ(RowOf(rows, "news line 60"), adapter.rows - 2) << adapter.video << "\n"
                                                                 << door.ScreenText();
        EXPECT_NE(rows[1].find("Using GANTRY"), std::string::npos) << adapter.video << "\n"
                                                                   << door.ScreenText();
        door.Keys("n");
        EXPECT_EQ(door.WaitForExit(10), 0) << door.ScreenText();
    }
}

}  // namespace
