// The built moonplank in a real terminal: the wall under the status bar, a line stored,
// keys that leave, the inactivity time-out, door files from the door-file tool, two nodes
// saving at once, and a disk that fills up during the save.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "terminal_session.h"
#include "wall_test_support.h"

namespace {
using walltest::HaveProgram;
using walltest::NumberedLines;
using walltest::Quoted;
using walltest::ReadWholeFile;
using walltest::ScratchDirectory;
using walltest::TerminalSession;
using walltest::WallText;
using walltest::WriteWholeFile;

constexpr int StartSeconds = 15;
// For each step after start-up: generous, as a sanitizer build on a busy machine is slow.
constexpr int StepSeconds = 30;

// The door in a terminal of its own, without door files unless the test makes them.
std::string Door(const std::string& prefix = "") {
    return "env -u PCEXPRESS GANTRY_CONSOLE=tty " + prefix + Quoted(walltest::BuiltProgram("moonplank"));
}

constexpr char Prompt[] = "<y/n>> ";

// The answer, the line and Enter typed in one go, as fast as tmux can send them; the whole
// line reaches the editor, which echoes it after its prompt (the terminal keeps it once the
// door has ended).
bool TypeAnswerAndLine(TerminalSession& door, const std::string& text) {
    door.Type("y" + text + "\r");
    return door.WaitForText(Prompt + text, StepSeconds);
}

// faketime preloads its library, which a sanitizer build would otherwise refuse to start with.
const std::string FakeTime = "ASAN_OPTIONS=verify_asan_link_order=0 faketime -f ";

int RowOf(const std::vector<std::string>& rows, const std::string& text, int from = 0) {
    for (int i = from; i < static_cast<int>(rows.size()); ++i)
        if (rows[i].find(text) != std::string::npos) return i;
    return -1;
}

class DoorRunTest : public testing::Test {
  protected:
    void SetUp() override {
        if (!HaveProgram("tmux")) GTEST_SKIP() << "tmux is not installed";
    }
    std::string Wall() const { return ReadWholeFile(dir_ / "MOONPLAN.DAT"); }
    void SetWall(const std::vector<std::string>& lines) const {
        WriteWholeFile(dir_ / "MOONPLAN.DAT", WallText(lines));
    }
    std::string Dir() const { return dir_.Path().string(); }

    ScratchDirectory dir_;
};

TEST_F(DoorRunTest, ShowsTheWallUnderTheBarAndStoresATypedLine) {
    SetWall(NumberedLines(1, 10));
    TerminalSession door(Dir(), Door());
    ASSERT_TRUE(door.Started());
    ASSERT_TRUE(door.WaitForText("<y/n>", StartSeconds)) << door.ScreenText();

    std::vector<std::string> rows = door.Screen();
    // Rows 1 and 2 are the bar's title page; the wall starts below it.
    EXPECT_NE(rows[0].find("mOONpLANK v1.o1 fOR pC-eXPRESS"), std::string::npos) << door.ScreenText();
    EXPECT_NE(rows[1].find("GANTRY"), std::string::npos) << door.ScreenText();
    int title = RowOf(rows, "mOONpLANK v1.o1 - a wALL", 2);
    ASSERT_GE(title, 2) << door.ScreenText();
    EXPECT_EQ(rows[title + 1].find(std::string(76, '=')), 0u) << door.ScreenText();
    for (int i = 1; i <= 10; ++i)
        EXPECT_EQ(rows[title + 1 + i].rfind("line " + std::to_string(i), 0), 0u) << door.ScreenText();
    EXPECT_EQ(rows[title + 12].find(std::string(76, '=')), 0u) << door.ScreenText();

    ASSERT_TRUE(TypeAnswerAndLine(door, "Hello from the moon")) << door.ScreenText();
    EXPECT_EQ(door.WaitForExit(10), 0) << door.ScreenText();
    std::vector<std::string> expected = NumberedLines(2, 10);
    expected.push_back("Hello from the moon");
    EXPECT_EQ(Wall(), WallText(expected));
}

TEST_F(DoorRunTest, AMissingWallIsCreatedAndShown) {
    TerminalSession door(Dir(), Door());
    ASSERT_TRUE(door.WaitForText("<y/n>", StartSeconds)) << door.ScreenText();
    std::vector<std::string> rows = door.Screen();
    int shown = 0;
    for (const std::string& row : rows) shown += row.rfind("mOONpLANK v1.o1 fOR pC-eXPRESS v1.2o+", 0) == 0;
    EXPECT_EQ(shown, 10) << door.ScreenText();
    door.Type("n");
    EXPECT_EQ(door.WaitForExit(10), 0);
    std::string wall = Wall();
    int lines = 0;
    for (size_t at = wall.find("mOONpLANK v1.o1 fOR pC-eXPRESS v1.2o+"); at != std::string::npos;
         at = wall.find("mOONpLANK v1.o1 fOR pC-eXPRESS v1.2o+", at + 1))
        ++lines;
    EXPECT_EQ(lines, 10);
}

TEST_F(DoorRunTest, TheWallIsInColourEvenWithTheNoColourSwitch) {
    SetWall(NumberedLines(1, 10));
    TerminalSession door(Dir(), Door() + " -A");
    ASSERT_TRUE(door.WaitForText("<y/n>", StartSeconds)) << door.ScreenText();
    std::vector<std::string> rows = door.Screen(true);
    int line = RowOf(rows, "line 1");
    ASSERT_GE(line, 0) << door.ScreenText();
    // Green (PC colour 2) for the wall's lines.
    EXPECT_NE(rows[line].find("\x1b[32m"), std::string::npos) << rows[line];
    door.Type("n");
    EXPECT_EQ(door.WaitForExit(10), 0);
}

class DoorLeaveKeyTest : public DoorRunTest, public testing::WithParamInterface<const char*> {};

TEST_P(DoorLeaveKeyTest, Exit0WallUntouched) {
    SetWall(NumberedLines(1, 10));
    const std::string before = Wall();
    TerminalSession door(Dir(), Door());
    ASSERT_TRUE(door.WaitForText("<y/n>", StartSeconds)) << door.ScreenText();
    door.Keys(GetParam());
    EXPECT_EQ(door.WaitForExit(10), 0) << door.ScreenText();
    EXPECT_EQ(Wall(), before);
}

INSTANTIATE_TEST_SUITE_P(Keys, DoorLeaveKeyTest, testing::Values("n", "N", "Enter", "Escape", "x", "Space"));

// A line of the editor's full 68 characters, every one of them different from its neighbours.
std::string FullLine() {
    std::string line;
    for (int i = 0; i < 68; ++i) line += "The quick brown fox jumps over the lazy dog 0123456789!"[i % 55];
    return line;
}

TEST_F(DoorRunTest, ALinePastedInOneGoArrivesWhole) {
    SetWall(NumberedLines(1, 10));
    TerminalSession door(Dir(), Door());
    ASSERT_TRUE(door.WaitForText("<y/n>", StartSeconds)) << door.ScreenText();
    // The answer, then at once the paste and Enter.
    door.Type("y");
    door.Paste(FullLine());
    door.Keys("Enter");
    EXPECT_EQ(door.WaitForExit(10), 0) << door.ScreenText();
    EXPECT_NE(door.ScreenText().find(Prompt + FullLine()), std::string::npos) << door.ScreenText();
    std::vector<std::string> expected = NumberedLines(2, 10);
    expected.push_back(FullLine());
    EXPECT_EQ(Wall(), WallText(expected));
}

// A paste far larger than the keys the door holds, Enter at its end: the rest waits in the
// terminal until the door takes it, so the last key typed into the full field and the Enter
// still arrive.
TEST_F(DoorRunTest, APasteOfTenThousandKeysEndsWithItsEnter) {
    SetWall(NumberedLines(1, 10));
    TerminalSession door(Dir(), Door());
    ASSERT_TRUE(door.WaitForText("<y/n>", StartSeconds)) << door.ScreenText();
    std::string paste;
    while (paste.size() < 10000) paste += FullLine();
    paste += "Z\r";
    door.Type("y");
    door.Paste(paste);
    EXPECT_EQ(door.WaitForExit(30), 0) << door.ScreenText();
    std::vector<std::string> expected = NumberedLines(2, 10);
    expected.push_back(FullLine().substr(0, 67) + "Z");
    EXPECT_EQ(Wall(), WallText(expected));
}

TEST_F(DoorRunTest, ThirtyKeysTypedTwentyMillisecondsApartAllArrive) {
    SetWall(NumberedLines(1, 10));
    TerminalSession door(Dir(), Door());
    ASSERT_TRUE(door.WaitForText("<y/n>", StartSeconds)) << door.ScreenText();
    // The answer, the line and Enter, each key 20 ms after the one before.
    const std::string typed = "typed fast at the console 1234";
    door.TypeEvery("y" + typed + "\r", std::chrono::milliseconds(20));
    EXPECT_EQ(door.WaitForExit(10), 0) << door.ScreenText();
    EXPECT_NE(door.ScreenText().find(Prompt + typed), std::string::npos) << door.ScreenText();
    std::vector<std::string> expected = NumberedLines(2, 10);
    expected.push_back(typed);
    EXPECT_EQ(Wall(), WallText(expected));
}

TEST_F(DoorRunTest, TheWholeAnswerTypedAheadBeforeThePromptIsKept) {
    SetWall(NumberedLines(1, 10));
    TerminalSession door(Dir(), Door());
    ASSERT_TRUE(door.WaitForText("<y/n>", StartSeconds)) << door.ScreenText();
    // The answer, the line and Enter in one write: the door reads the line before its prompt shows.
    door.Type("yno waiting for the prompt\r");
    EXPECT_EQ(door.WaitForExit(10), 0) << door.ScreenText();
    std::vector<std::string> expected = NumberedLines(2, 10);
    expected.push_back("no waiting for the prompt");
    EXPECT_EQ(Wall(), WallText(expected));
}

TEST_F(DoorRunTest, AnUpperCaseYAlsoAddsALine) {
    SetWall(NumberedLines(1, 10));
    TerminalSession door(Dir(), Door());
    ASSERT_TRUE(door.WaitForText("<y/n>", StartSeconds)) << door.ScreenText();
    door.Type("Y\r");  // an empty line is stored like any other
    EXPECT_EQ(door.WaitForExit(10), 0) << door.ScreenText();
    EXPECT_NE(door.ScreenText().find("<y/n>>"), std::string::npos) << door.ScreenText();
    std::vector<std::string> expected = NumberedLines(2, 10);
    expected.push_back("");
    EXPECT_EQ(Wall(), WallText(expected));
}

// Esc in the line editor takes the line back: the wall stays byte for byte as it was,
// even after the caller had typed something.
TEST_F(DoorRunTest, EscInTheLineLeavesTheWall) {
    SetWall(NumberedLines(1, 10));
    const std::string before = Wall();
    TerminalSession door(Dir(), Door());
    ASSERT_TRUE(door.WaitForText("<y/n>", StartSeconds)) << door.ScreenText();
    // Esc is pressed once the line shows: it puts the field back as it was, and an Esc with
    // keys straight after it would be an Alt combination.
    door.Type("ynever mind");
    ASSERT_TRUE(door.WaitForText(Prompt + std::string("never mind"), StepSeconds)) << door.ScreenText();
    door.Keys("Escape");
    EXPECT_EQ(door.WaitForExit(10), 0) << door.ScreenText();
    EXPECT_EQ(Wall(), before);
}

TEST_F(DoorRunTest, AnIdleCallerIsEndedByTheInactivityTimeout) {
    if (!HaveProgram("faketime"))
        GTEST_SKIP() << "faketime is not installed; the door would wait 180 real seconds";
    SetWall(NumberedLines(1, 10));
    const std::string before = Wall();
    // Twenty times as fast: the three minutes pass in nine seconds.
    TerminalSession door(Dir(), Door(FakeTime + "'+0 x20' "));
    ASSERT_TRUE(door.WaitForText("<y/n>", StartSeconds)) << door.ScreenText();
    EXPECT_TRUE(door.WaitForText("Warning: Inactivity timeout in 60 sec.", 20)) << door.ScreenText();
    EXPECT_TRUE(door.WaitForText("GANTRY: Inactivity occured at ", 20)) << door.ScreenText();
    EXPECT_EQ(door.WaitForExit(10), 0) << door.ScreenText();
    EXPECT_EQ(Wall(), before);
}

TEST_F(DoorRunTest, ToolDoorFilesGetTheMinutesBack) {
    if (!HaveProgram("faketime")) GTEST_SKIP() << "faketime is not installed; the clock cannot be set";
    const std::string tool = Quoted(walltest::BuiltProgram("doorfile"));
    const std::string doorFile = dir_ / "PCEDOOR.DA0";
    ASSERT_EQ(walltest::Shell("printf 'UserName=John Doe\\nUserLocation=Moon City\\nTimeLeft=30\\n"
                              "LocalFlag=1\\nAnsiFlag=0\\nSecurityLevel=20\\n' | " +
                              tool + " write door " + Quoted(doorFile)),
              0);
    ASSERT_EQ(walltest::Shell("printf 'BoardName=Moon Base\\nSysopName=Sys Op\\n' | " + tool +
                              " write config " + Quoted(dir_ / "EXPRESS.CF0")),
              0);
    SetWall(NumberedLines(1, 10));
    // The call starts at 10:00:50 on a clock five times as fast: a minute is used 2 s in,
    // the next only 14 s in.
    TerminalSession door(Dir(), "env PCEXPRESS=" + Quoted(Dir()) + " GANTRY_CONSOLE=tty " + FakeTime +
                                    "'@2024-01-01 10:00:50 x5' " +
                                    Quoted(walltest::BuiltProgram("moonplank")));
    ASSERT_TRUE(door.WaitForText("<y/n>", StartSeconds)) << door.ScreenText();
    door.Keys("F1");
    ASSERT_TRUE(door.WaitForText("John Doe", StepSeconds)) << door.ScreenText();
    std::vector<std::string> rows = door.Screen();
    EXPECT_NE(rows[0].find("John Doe"), std::string::npos) << door.ScreenText();
    EXPECT_NE(rows[0].find("Moon City"), std::string::npos) << door.ScreenText();
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    door.Type("n");
    EXPECT_EQ(door.WaitForExit(10), 0) << door.ScreenText();

    ASSERT_EQ(walltest::Shell(tool + " dump door " + Quoted(doorFile) + " > " + Quoted(dir_ / "dump.txt")),
              0);
    std::string dump = ReadWholeFile(dir_ / "dump.txt");
    EXPECT_NE(dump.find("TimeLeft=29\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("UserName=John Doe\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("SecurityLevel=20\n"), std::string::npos) << dump;
}

// A BBS that ends an overrunning door, or a sysop's terminal that closes: the door ends
// through its exit handler, so the minutes used reach the door file and the terminal is
// left as the shell had it. Without a caller on a line a hang-up ends the door too.
TEST_F(DoorRunTest, EndSignalWritesBackRestoresTerminal) {
    if (!HaveProgram("faketime")) GTEST_SKIP() << "faketime is not installed; the clock cannot be set";
    const std::string tool = Quoted(walltest::BuiltProgram("doorfile"));
    for (auto [signal, code] : {std::pair{"TERM", 143}, std::pair{"HUP", 129}}) {
        SCOPED_TRACE(signal);
        const std::string doorFile = dir_ / "PCEDOOR.DA0";
        ASSERT_EQ(walltest::Shell("printf 'UserName=John Doe\\nTimeLeft=30\\nLocalFlag=1\\n' | " + tool +
                                  " write door " + Quoted(doorFile)),
                  0);
        ASSERT_EQ(walltest::Shell("printf 'BoardName=Moon Base\\n' | " + tool + " write config " +
                                  Quoted(dir_ / "EXPRESS.CF0")),
                  0);
        SetWall(NumberedLines(1, 10));
        std::filesystem::remove(dir_ / "door.pid");
        // The clock runs five times as fast from 10:00:50: a minute is used 2 s in.
        const std::string door = "env PCEXPRESS=" + Quoted(Dir()) + " GANTRY_CONSOLE=tty " + FakeTime +
                                 "'@2024-01-01 10:00:50 x5' " + Quoted(walltest::BuiltProgram("moonplank"));
        TerminalSession session(Dir(), "sh -c 'echo $$ > door.pid; exec \"$@\"' sh " + door +
                                           "; code=$?; stty -a > stty.txt; (exit $code)");
        ASSERT_TRUE(session.WaitForText("<y/n>", StartSeconds)) << session.ScreenText();
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        std::string pid = ReadWholeFile(dir_ / "door.pid");
        ASSERT_FALSE(pid.empty());
        // faketime runs the door as its child.
        pid = pid.substr(0, pid.find('\n'));
        ASSERT_EQ(
            walltest::Shell(std::string("kill -") + signal + " $(pgrep -P " + pid + " || echo " + pid + ")"),
            0);
        EXPECT_EQ(session.WaitForExit(10), code) << session.ScreenText();
        ASSERT_EQ(
            walltest::Shell(tool + " dump door " + Quoted(doorFile) + " > " + Quoted(dir_ / "dump.txt")), 0);
        std::string dump = ReadWholeFile(dir_ / "dump.txt");
        EXPECT_NE(dump.find("TimeLeft=29\n"), std::string::npos) << dump;
        std::string stty = ReadWholeFile(dir_ / "stty.txt");
        EXPECT_NE(stty.find(" icanon"), std::string::npos) << stty;
        EXPECT_NE(stty.find(" echo "), std::string::npos) << stty;
        EXPECT_EQ(Wall(), WallText(NumberedLines(1, 10)));
    }
}

// The sysop's terminal really goes (the window closed): the door, alone on it, ends
// through its exit handler, writing the minutes back, although its screen is gone.
TEST_F(DoorRunTest, AClosedTerminalEndsTheDoorWithTheMinutesWrittenBack) {
    if (!HaveProgram("faketime")) GTEST_SKIP() << "faketime is not installed; the clock cannot be set";
    const std::string tool = Quoted(walltest::BuiltProgram("doorfile"));
    const std::string doorFile = dir_ / "PCEDOOR.DA0";
    ASSERT_EQ(walltest::Shell("printf 'TimeLeft=30\\nLocalFlag=1\\n' | " + tool + " write door " +
                              Quoted(doorFile)),
              0);
    ASSERT_EQ(walltest::Shell("printf 'BoardName=Moon Base\\n' | " + tool + " write config " +
                              Quoted(dir_ / "EXPRESS.CF0")),
              0);
    SetWall(NumberedLines(1, 10));
    const std::string door = "env PCEXPRESS=" + Quoted(Dir()) + " GANTRY_CONSOLE=tty " + FakeTime +
                             "'@2024-01-01 10:00:50 x5' " + Quoted(walltest::BuiltProgram("moonplank"));
    TerminalSession session(Dir(), "sh -c 'echo $$ > door.pid; exec \"$@\"' sh " + door);
    ASSERT_TRUE(session.WaitForText("<y/n>", StartSeconds)) << session.ScreenText();
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    std::string pid = ReadWholeFile(dir_ / "door.pid");
    pid = pid.substr(0, pid.find('\n'));
    ASSERT_FALSE(pid.empty());
    // faketime runs the door as its child; the door's own process is the one to watch.
    ASSERT_EQ(walltest::Shell("pgrep -P " + pid + " > " + Quoted(dir_ / "child.pid") + " || echo " + pid +
                              " > " + Quoted(dir_ / "child.pid")),
              0);
    std::string child = ReadWholeFile(dir_ / "child.pid");
    child = child.substr(0, child.find('\n'));
    session.CloseTerminal();
    bool ended = false;
    for (int i = 0; i < 100 && !ended; ++i) {
        ended = walltest::Shell("kill -0 " + child + " 2>/dev/null") != 0;
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(ended) << "the door still runs without its terminal";
    ASSERT_EQ(walltest::Shell(tool + " dump door " + Quoted(doorFile) + " > " + Quoted(dir_ / "dump.txt")),
              0);
    std::string dump = ReadWholeFile(dir_ / "dump.txt");
    EXPECT_NE(dump.find("TimeLeft=29\n"), std::string::npos) << dump;
    EXPECT_EQ(Wall(), WallText(NumberedLines(1, 10)));
}

TEST_F(DoorRunTest, TwoNodesSavingAtOnceKeepBothLines) {
    SetWall(NumberedLines(1, 10));
    TerminalSession first(Dir(), Door());
    TerminalSession second(Dir(), Door());
    // Both nodes have read the wall before either stores its line.
    ASSERT_TRUE(first.WaitForText("<y/n>", StartSeconds)) << first.ScreenText();
    ASSERT_TRUE(second.WaitForText("<y/n>", StartSeconds)) << second.ScreenText();
    first.Type("yfrom node one\r");
    second.Type("yfrom node two\r");
    EXPECT_EQ(first.WaitForExit(10), 0) << first.ScreenText();
    EXPECT_EQ(second.WaitForExit(10), 0) << second.ScreenText();
    EXPECT_NE(first.ScreenText().find(Prompt + std::string("from node one")), std::string::npos);
    EXPECT_NE(second.ScreenText().find(Prompt + std::string("from node two")), std::string::npos);

    std::vector<std::string> oneThenTwo = NumberedLines(3, 10), twoThenOne = NumberedLines(3, 10);
    oneThenTwo.insert(oneThenTwo.end(), {"from node one", "from node two"});
    twoThenOne.insert(twoThenOne.end(), {"from node two", "from node one"});
    std::string wall = Wall();
    EXPECT_TRUE(wall == WallText(oneThenTwo) || wall == WallText(twoThenOne)) << wall;
}

TEST_F(DoorRunTest, ADiskThatFillsDuringTheSaveLeavesThePreviousWall) {
    SetWall(NumberedLines(1, 10));
    const std::string before = Wall();
    // No file may grow at all: the new wall's first block fails to be written.
    TerminalSession door(Dir(), "(trap '' XFSZ; ulimit -f 0; exec " + Door() + ")");
    ASSERT_TRUE(door.WaitForText("<y/n>", StartSeconds)) << door.ScreenText();
    // The answer and the line in one go; the error report takes the screen, so the echo is
    // looked for before Enter.
    door.Type("y" + std::string(60, 'w'));
    ASSERT_TRUE(door.WaitForText(Prompt + std::string(60, 'w'), StepSeconds)) << door.ScreenText();
    door.Keys("Enter");
    // A trapped run-time error: reported on the screen, and the door ends normally.
    EXPECT_EQ(door.WaitForExit(10), 0) << door.ScreenText();
    EXPECT_NE(door.ScreenText().find("ERROR"), std::string::npos) << door.ScreenText();
    EXPECT_EQ(Wall(), before);
    EXPECT_FALSE(std::filesystem::exists(dir_.Path() / "MOONPLAN.TMP"));
}

}  // namespace
