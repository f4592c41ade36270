// The sysop at the door's terminal (tmux) and a caller on a TCP connection (rendered with
// libvterm) in one call: time and level keys, throwing the caller out, chat, a file shown to
// the caller, and the 50-line screen.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/caller/caller_line.h"
#include "tests/wall/terminal_session.h"

namespace {

using namespace callertest;
using walltest::Quoted;
using walltest::TerminalSession;

// An int, as it is used only for accepting the door's connection. WaitSeconds below is a double
// and is cast where the terminal session wants whole seconds.
constexpr int StartSeconds = 15;
constexpr double WaitSeconds = 10;
// faketime preloads its library, which a sanitizer build would otherwise refuse to start with.
const std::string FakeTime = "ASAN_OPTIONS=verify_asan_link_order=0 faketime -f ";

// The foreground the sysop's terminal shows `text` in, from the SGR sequences of a colour
// capture before it (0..15, bold making the eight colours bright; -1 for the default).
int ForegroundBefore(const std::vector<std::string>& rows, const std::string& text) {
    // The rows are joined because a colour set on one row stays in force on the next until another
    // sequence changes it.
    std::string all;
    for (const std::string& row : rows) all += row + "\n";
    // The text must stand in the capture unbroken by a sequence. If it is not found, end is npos
    // and the result is the last colour of the whole capture.
    const size_t end = all.find(text);
    int foreground = -1;
    bool bold = false;
    // A search that finds no further sequence gives npos, which is never below end, so this one
    // test ends the loop both at the text and at the end of the capture.
    for (size_t at = all.find("\x1b["); at < end; at = all.find("\x1b[", at + 1)) {
        // The first character that is neither digit nor semicolon names the sequence. Only m sets
        // colours, so cursor moves and the like are passed over.
        const size_t final = all.find_first_not_of("0123456789;", at + 2);
        if (final == std::string::npos || all[final] != 'm') continue;
        // The added semicolon closes the last parameter, so "1;33" is read as "1;33;". A bare
        // ESC[m becomes ";", one empty parameter.
        std::string parameters = all.substr(at + 2, final - at - 2) + ";";
        for (size_t from = 0, semi; (semi = parameters.find(';', from)) != std::string::npos;
             from = semi + 1) {
            // An empty parameter counts as 0, a reset; std::stoi would throw on it.
            const int n = semi == from ? 0 : std::stoi(parameters.substr(from, semi - from));
            if (n == 0) {
                foreground = -1;
                bold = false;
            } else if (n == 1) {
                bold = true;
            } else if (n == 22) {
                bold = false;
            } else if (n >= 30 && n <= 37) {
                foreground = n - 30;
            } else if (n >= 90 && n <= 97) {
                // The bright colours are numbered directly: 96 gives 14, with or without bold.
                foreground = n - 90 + 8;
            } else if (n == 39) {
                foreground = -1;
            }
        }
    }
    // Bold is added only here, so "1;33" and "33;1" both give 3 + 8 = 11. The default stays -1 and
    // a colour already bright is not raised again.
    return foreground >= 0 && foreground < 8 && bold ? foreground + 8 : foreground;
}

// SetUp writes the door files and listens, and StartDoor then launches the door and takes its
// connection as caller_. BothSee uses caller_ unchecked, so a test asserts it right after
// StartDoor.
class SysopConsoleCallTest : public testing::Test {
  protected:
    void SetUp() override {
        if (!walltest::HaveProgram("tmux")) GTEST_SKIP() << "tmux is not installed";
        if (!walltest::HaveProgram("faketime")) GTEST_SKIP() << "faketime is not installed";
        bbs_.SetWall(NumberedLines(1, 10));
        const std::string tool = Quoted(walltest::BuiltProgram("doorfile"));
        // A page of ten lines is what the Alt+T test counts on: nine lines of text and then the
        // More prompt.
        ASSERT_EQ(walltest::Shell("printf 'PageLength=10\\n' | " + tool + " write door " +
                                  Quoted(bbs_.Path("PCEDOOR.DA0"))),
                  0);
        // Four backslashes here are two in the shell's quotes and one after printf, so the tool
        // reads the text \e[1;33m and not an ESC byte. The chat test expects these colours as 11
        // for the sysop and 14 for the caller.
        ASSERT_EQ(walltest::Shell("printf 'TextFilePath=" + bbs_.Dir().Path().string() +
                                  "/\\nSysopChatColour=\\\\e[1;33m\\nCallerChatColour=\\\\e[1;36m\\n' | " +
                                  tool + " write config " + Quoted(bbs_.Path("EXPRESS.CF0"))),
                  0);
        // Listening comes before the door is started, as the door calls out and its command line
        // needs the port number set here.
        listener_ = ListenOnLoopback(port_);
        ASSERT_GE(listener_, 0);
    }
    void TearDown() override {
        // After a skip in SetUp nothing was opened and the descriptor is still -1.
        if (listener_ >= 0) close(listener_);
    }
    // The door on the sysop's terminal, calling out to the caller's end; its clock starts at
    // 10:00:05 so no minute passes during a test.
    std::unique_ptr<TerminalSession> StartDoor(int rows = 25) {
        auto door = std::make_unique<TerminalSession>(
            bbs_.Dir().Path().string(),
            "env PCEXPRESS=" + Quoted(bbs_.Dir().Path().string()) +
                " GANTRY_COM1=tcp:127.0.0.1:" + std::to_string(port_) + " GANTRY_CONSOLE=tty TERM=xterm " +
                FakeTime + "'@2024-01-01 10:00:05' " + Quoted(walltest::BuiltProgram("moonplank")),
            rows);
        const int fd = AcceptWithin(listener_, StartSeconds);
        // EXPECT and not ASSERT, which cannot be used in a function that returns a value. On
        // failure caller_ stays empty for the test to find.
        EXPECT_GE(fd, 0) << door->ScreenText();
        if (fd >= 0) caller_ = std::make_unique<CallerEnd>(fd);
        return door;
    }
    // The two waits follow each other, so a text may take up to twice WaitSeconds before this
    // gives up.
    bool BothSee(TerminalSession& door, const std::string& text) {
        return caller_->WaitForText(text, WaitSeconds) &&
               door.WaitForText(text, static_cast<int>(WaitSeconds));
    }

    Bbs bbs_;
    int listener_ = -1;
    int port_ = 0;
    std::unique_ptr<CallerEnd> caller_;
};

TEST_F(SysopConsoleCallTest, TimeLevelUpThenAltQExits1) {
    auto door = StartDoor();
    ASSERT_TRUE(caller_);
    ASSERT_TRUE(BothSee(*door, "<y/n>")) << caller_->Screen.Text();
    door->Keys("F2 S-Up S-Up S-PageUp");
    // Both values are awaited before Alt+Q, so the keys have taken effect when the door is told to
    // end. The same 25 and 32 must then be in the door file.
    ASSERT_TRUE(door->WaitForText("LvL [ 25]", 10)) << door->ScreenText();
    ASSERT_TRUE(door->WaitForText("Min [ 32]", 10)) << door->ScreenText();
    door->Keys("M-q");
    ASSERT_TRUE(BothSee(*door, "5 4 3 2 1 Poff!")) << caller_->Screen.Text() << door->ScreenText();
    EXPECT_EQ(door->WaitForExit(10), 1) << door->ScreenText();
    for (const std::string& screen : {caller_->Screen.Text(), door->ScreenText()}) {
        EXPECT_NE(screen.find("The Sysop is throwing you out of the door!"), std::string::npos) << screen;
        EXPECT_NE(screen.find("Standby as control returns to Moon Base"), std::string::npos) << screen;
    }
    // The bell leaves nothing on a screen, so the raw bytes are searched for clear, home and bell.
    EXPECT_NE(caller_->Received.find("\x1b[2J\x1b[H\x07"), std::string::npos);
    // First and last find at the same place mean it was sent once. The check above is needed too,
    // as two failed searches would also be equal.
    EXPECT_EQ(caller_->Received.find("\x1b[2J\x1b[H\x07"), caller_->Received.rfind("\x1b[2J\x1b[H\x07"));
    const std::string dump = bbs_.DumpDoorFile();
    EXPECT_NE(dump.find("TimeLeft=32\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("SecurityLevel=25\n"), std::string::npos) << dump;
}

TEST_F(SysopConsoleCallTest, ChatSidesInTheirColoursOnBothScreens) {
    walltest::WriteWholeFile(bbs_.Path("CHATSTART.ASC"), "Chat with the sysop\r\n");
    // The ESC that ends the chat is not sent: the closing screen reaches the caller whole.
    walltest::WriteWholeFile(bbs_.Path("CHATEND.ANS"), "Chat ended\r\n");
    auto door = StartDoor();
    ASSERT_TRUE(caller_);
    ASSERT_TRUE(BothSee(*door, "<y/n>")) << caller_->Screen.Text();
    door->Keys("M-c");
    ASSERT_TRUE(BothSee(*door, "Chat with the sysop")) << caller_->Screen.Text();
    caller_->Send("hi sysop");
    // Each side waits for the other's text to show before typing, which fixes the order and puts
    // both on one row.
    ASSERT_TRUE(BothSee(*door, "hi sysop")) << door->ScreenText();
    door->Type(" hello caller");
    ASSERT_TRUE(BothSee(*door, "hi sysop hello caller")) << caller_->Screen.Text() << door->ScreenText();

    int row = 0;
    // Screen rows count from 1, which leaves 0 to mean not found.
    for (int r = 1; r <= 25 && row == 0; ++r)
        if (caller_->Screen.Row(r).find("hi sysop") != std::string::npos) row = r;
    ASSERT_GT(row, 0);
    // find counts from 0 and the screen's columns from 1. With the chat at the left edge the
    // caller's text starts in column 1 and the sysop's in column 10.
    const int callerColumn = static_cast<int>(caller_->Screen.Row(row).find("hi sysop")) + 1;
    const int sysopColumn = static_cast<int>(caller_->Screen.Row(row).find("hello")) + 1;
    EXPECT_EQ(caller_->Screen.Foreground(row, callerColumn), 14) << "light cyan for the caller";
    EXPECT_EQ(caller_->Screen.Foreground(row, sysopColumn), 11) << "yellow for the sysop";
    // The capture with colours holds the SGR sequences that ForegroundBefore reads.
    const std::vector<std::string> rows = door->Screen(true);
    EXPECT_EQ(ForegroundBefore(rows, "hi sysop"), 14);
    EXPECT_EQ(ForegroundBefore(rows, "hello caller"), 11);

    // Emptied so that the searches below, the one for lone Esc bytes included, cover only what is
    // sent from the end of the chat on.
    caller_->Received.clear();
    caller_->Send("\x1b");
    // The closing screen, then what the chat covered drawn again: the wall and its prompt.
    const auto redrawn = [](const std::string& shown) {
        // Both conditions are needed: a screen just cleared has lost the chat but has no prompt
        // yet.
        return shown.find("hi sysop") == std::string::npos && shown.find("<y/n>") != std::string::npos;
    };
    ASSERT_TRUE(caller_->WaitFor([&] { return redrawn(caller_->Screen.Text()); }, WaitSeconds))
        << caller_->Screen.Text();
    ASSERT_TRUE(door->WaitUntilGone("hi sysop", static_cast<int>(WaitSeconds))) << door->ScreenText();
    ASSERT_TRUE(door->WaitForText("<y/n>", static_cast<int>(WaitSeconds))) << door->ScreenText();
    // The redrawn wall may already have replaced the closing screen, so it is looked for in the
    // bytes received.
    EXPECT_NE(caller_->Received.find("Chat ended\r\n"), std::string::npos) << caller_->Received;
    for (const std::string& shown : {caller_->Screen.Text(), door->ScreenText()}) {
        EXPECT_NE(shown.find("<y/n>"), std::string::npos) << shown;
        EXPECT_NE(shown.find("line 10"), std::string::npos) << shown;
        EXPECT_EQ(shown.find("Chat with the sysop"), std::string::npos) << shown;
    }
    caller_->Send("n");
    EXPECT_EQ(door->WaitForExit(10), 0) << door->ScreenText();
    // Every byte the door sent, read to the close: a sequence still arriving when the prompt
    // showed is whole by now.
    ASSERT_TRUE(caller_->WaitForClose(WaitSeconds));
    // An Esc as the very last byte fails as well, since substr then returns one character.
    for (size_t at = caller_->Received.find('\x1b'); at != std::string::npos;
         at = caller_->Received.find('\x1b', at + 1))
        EXPECT_EQ(caller_->Received.substr(at, 2), "\x1b[") << "a lone Esc at " << at;
}

TEST_F(SysopConsoleCallTest, AltTShowsTheCallerAFilePageByPage) {
    std::string news;
    for (int i = 1; i <= 30; ++i) news += "news line " + std::to_string(i) + "\r\n";
    walltest::WriteWholeFile(bbs_.Path("NEWS.ASC"), news);
    auto door = StartDoor();
    ASSERT_TRUE(caller_);
    ASSERT_TRUE(BothSee(*door, "<y/n>")) << caller_->Screen.Text();
    door->Keys("M-t");
    ASSERT_TRUE(door->WaitForText("Enter path + filename", 10)) << door->ScreenText();
    door->Type(bbs_.Path("NEWS.ASC"));
    door->Keys("Enter");
    ASSERT_TRUE(BothSee(*door, "More [Y/n] >")) << caller_->Screen.Text();
    EXPECT_NE(caller_->Screen.Text().find("news line 9"), std::string::npos) << caller_->Screen.Text();
    // Searched in the bytes and not on the screen, so a line that was sent and scrolled away would
    // be caught too.
    EXPECT_EQ(caller_->Received.find("news line 10"), std::string::npos) << caller_->Screen.Text();
    caller_->Send(" ");
    ASSERT_TRUE(BothSee(*door, "news line 18")) << caller_->Screen.Text();
    EXPECT_EQ(caller_->Received.find("news line 19"), std::string::npos) << caller_->Screen.Text();
    caller_->Send("n");
    // A line end after the last ">" shows that the More prompt has taken its n. Only then is the
    // next n sent, which answers the wall's own question.
    ASSERT_TRUE(caller_->WaitFor(
        [&] { return caller_->Received.find("\r\n", caller_->Received.rfind(">")) != std::string::npos; },
        WaitSeconds));
    EXPECT_EQ(caller_->Received.find("news line 19"), std::string::npos);
    caller_->Send("n");
    EXPECT_EQ(door->WaitForExit(10), 0) << door->ScreenText();
}

TEST_F(SysopConsoleCallTest, ShiftEndFiftyLinesCallerKeepsWall) {
    // The terminal gets 50 rows so that the whole 50-line screen can be captured.
    auto door = StartDoor(50);
    ASSERT_TRUE(caller_);
    ASSERT_TRUE(BothSee(*door, "<y/n>")) << caller_->Screen.Text();
    door->Keys("S-End");
    // Waits up to 200 times 50 ms for the prompt to leave the sysop's screen. Running out is no
    // failure here; the checks after F1 decide.
    for (int i = 0; i < 200 && door->ScreenText().find("<y/n>") != std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    door->Keys("F1");
    ASSERT_TRUE(door->WaitForText("Jane Caller", 10)) << door->ScreenText();
    const std::vector<std::string> rows = door->Screen();
    ASSERT_EQ(rows.size(), 50u);
    EXPECT_NE(rows[0].find("User [Jane Caller"), std::string::npos) << door->ScreenText();
    EXPECT_NE(rows[1].find("Comment ["), std::string::npos) << door->ScreenText();
    // Takes in whatever the switch may have sent, so that the prompt found next shows the caller's
    // screen was left alone.
    caller_->Pump(200);
    EXPECT_NE(caller_->Screen.Text().find("<y/n>"), std::string::npos) << caller_->Screen.Text();
    // The answer and the line in one write; the door leaves the 50-line mode when it ends,
    // so the echo is looked for before Enter.
    caller_->Send("yfifty lines");
    // The y is the answer and is not part of the line, so the echo after the prompt starts at
    // "fifty".
    EXPECT_TRUE(door->WaitForText("> fifty lines", 10)) << door->ScreenText();
    caller_->Send("\r");
    EXPECT_EQ(door->WaitForExit(10), 0) << door->ScreenText();
    EXPECT_NE(bbs_.Wall().find("fifty lines"), std::string::npos);
}

}  // namespace
