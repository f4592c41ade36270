/*
 * Shows files to a scripted remote caller and checks the bytes sent, the local screen and the
 * pauses between pages. Most tests go through Show, which writes the file, stores the page length
 * in the door file record, calls DisplayFile and returns all that Line.Sent has gathered. Keys for
 * the page prompt have to be queued with Answer before the display starts. The later tests replace
 * the modem status entry of the port table to hang up in mid-file, or let a second process hold
 * the file open.
 */
#include "door/io/display_file.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/cpu/memory.h"
#include "platform/dos/dos.h"
#include "platform/runtime/console.h"
#include "tests/door_io/door_io_fixture.h"

namespace {

// In escaped form, as Show returns it. The cursor is saved before the prompt so that \e[u can
// bring the next line back over it.
const std::string Prompt = "\\e[sMore [Y/n] >";

int Count(const std::string& haystack, const std::string& needle) {
    int n = 0;
    // The search resumes one character after each match, so overlapping matches would count too.
    for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
    return n;
}

// Lines "L01" .. "Lnn", each ended by CR LF.
std::string NumberedLines(int count) {
    std::string bytes;
    for (int i = 1; i <= count; ++i) {
        char line[16];
        std::snprintf(line, sizeof line, "L%02d\r\n", i);
        bytes += line;
    }
    return bytes;
}

class DisplayFileTest : public DoorIoTest {
  protected:
    void SetUp() override {
        DoorIoTest::SetUp();
        // Comes after the base SetUp, which ends in local mode, where nothing would reach
        // Line.Sent.
        UseRemoteMode();
    }
    Text Name(const std::string& name) const { return Text(Dir.Path() + name); }
    std::string Show(const std::string& name, const std::string& bytes, bool prompts,
                     uint16_t pageLength = 24) {
        Dir.WriteFile(name, bytes);
        SetRecordWord(DoorInfo.DoorFile, DoorFileFields::PageLength, pageLength);
        DisplayFile(Name(name), prompts);
        // Line.Sent is not cleared here, so a test that shows two files must clear it between
        // them.
        return Escaped(Line.Sent);
    }
    void Answer(const std::string& keys) {
        for (unsigned char c : keys) Line.Input.push_back(c);
    }

    TempDirectory Dir;
};

TEST_F(DisplayFileTest, AnsiVariantChosenByTheCallersColour) {
    Dir.WriteFile("WELCOME.ANS", "ansi\r\n");
    Dir.WriteFile("WELCOME.ASC", "plain\r\n");
    DoorOptions.AnsiColour = true;
    DisplayFile(Name("WELCOME"), false);
    EXPECT_EQ(Escaped(Line.Sent), "ansi\\r\\n");

    Line.Sent.clear();
    DoorOptions.AnsiColour = false;
    DisplayFile(Name("WELCOME"), false);
    EXPECT_EQ(Escaped(Line.Sent), "plain\\r\\n");
}

TEST_F(DisplayFileTest, PlainVariantWhenNoAnsiFileExists) {
    Dir.WriteFile("NEWS.ASC", "plain\r\n");
    DoorOptions.AnsiColour = true;
    DisplayFile(Name("NEWS"), false);
    EXPECT_EQ(Escaped(Line.Sent), "plain\\r\\n");
}

TEST_F(DisplayFileTest, AnsiFileIsNeverPickedWithoutColour) {
    Dir.WriteFile("WELCOME.ANS", "ansi\r\n");
    DoorOptions.AnsiColour = false;
    DisplayFile(Name("WELCOME"), false);
    EXPECT_EQ(Line.Sent, "");
}

TEST_F(DisplayFileTest, NameWithItsExtensionIsShownAsNamed) {
    Dir.WriteFile("WELCOME.ANS", "ansi\r\n");
    Dir.WriteFile("WELCOME.ASC", "plain\r\n");
    DoorOptions.AnsiColour = false;
    DisplayFile(Name("WELCOME.ANS"), false);
    EXPECT_EQ(Escaped(Line.Sent), "ansi\\r\\n");
    Line.Sent.clear();
    DoorOptions.AnsiColour = true;
    DisplayFile(Name("WELCOME.ASC"), false);
    EXPECT_EQ(Escaped(Line.Sent), "plain\\r\\n");
}

TEST_F(DisplayFileTest, LongNamesAreCutTo79Characters) {
    // Pads the path to exactly 79 characters, so cutting off "IGNORED" leaves the name of the
    // existing file. The directory's path must be shorter than 79, or the unsigned subtraction
    // wraps.
    std::string name(79 - Dir.Path().size(), 'N');
    Dir.WriteFile(name, "cut\r\n");
    DisplayFile(Text(Dir.Path() + name + "IGNORED"), false);
    EXPECT_EQ(Escaped(Line.Sent), "cut\\r\\n");
}

TEST_F(DisplayFileTest, MissingFileShowsNothing) {
    DisplayFile(Name("NOTHERE"), true);
    EXPECT_EQ(Line.Sent, "");
    DisplayFile(Text(Dir.Path() + "no/such/dir/FILE"), true);
    EXPECT_EQ(Line.Sent, "");
}

TEST_F(DisplayFileTest, PromptAfterEveryPageLengthLessOneLines) {
    // One key for each expected prompt: 24 - 1 = 23 lines make a page, so the 50 lines pause after
    // L23 and L46.
    Answer("Yy");
    std::string sent = Show("LONG.ASC", NumberedLines(50), true, 24);
    EXPECT_EQ(Count(sent, "More [Y/n] >"), 2);
    EXPECT_NE(sent.find("L23\\r\\n" + Prompt + "\\e[uL24"), std::string::npos);
    EXPECT_NE(sent.find("L46\\r\\n" + Prompt + "\\e[uL47"), std::string::npos);
    EXPECT_NE(sent.find("L50\\r\\n"), std::string::npos);
}

TEST_F(DisplayFileTest, PageLengthOnePromptsAfterEveryLine) {
    // Three keys for three lines: the prompt comes after the last line as well.
    Answer("   ");
    std::string sent = Show("ONE.ASC", NumberedLines(3), true, 1);
    EXPECT_EQ(Count(sent, "More [Y/n] >"), 3);
}

TEST_F(DisplayFileTest, PageLengthsThatNeverPrompt) {
    for (uint16_t pageLength : {0, 257, 1000}) {
        // Show returns everything sent so far, so the previous round's output has to go.
        Line.Sent.clear();
        std::string sent = Show("MANY.ASC", NumberedLines(300), true, pageLength);
        EXPECT_EQ(Count(sent, "More"), 0) << pageLength;
        EXPECT_NE(sent.find("L300\\r\\n"), std::string::npos) << pageLength;
    }
}

TEST_F(DisplayFileTest, PageLength256PromptsAfter255Lines) {
    Answer("y");
    std::string sent = Show("MANY.ASC", NumberedLines(300), true, 256);
    EXPECT_EQ(Count(sent, "More [Y/n] >"), 1);
    EXPECT_NE(sent.find("L255\\r\\n" + Prompt), std::string::npos);
}

TEST_F(DisplayFileTest, NoAtThePromptStopsAndPurges) {
    Answer("nzz");
    std::string sent = Show("STOP.ASC", NumberedLines(5), true, 3);
    EXPECT_EQ(sent, "L01\\r\\nL02\\r\\n" + Prompt + "\\r\\n");
    EXPECT_EQ(Line.OutputFlushes, 1);
    EXPECT_EQ(Line.InputFlushes, 1);
    EXPECT_TRUE(Line.Input.empty());
}

TEST_F(DisplayFileTest, OtherKeysContinueOverThePrompt) {
    for (const char* key : {"Y", " ", "\r", "x", "N"}) {
        // Resets the line, its waiting keys and its sent bytes; with the screen cleared as well,
        // the prompt lands on row 3 each time.
        InstallCallerLine();
        ClrScr();
        Answer(key);
        std::string sent = Show("GO.ASC", "one\r\ntwo\r\nx\r\n", true, 3);
        // A capital N stops the display just as "n" does, so the third line must be missing.
        if (std::string(key) == "N") {
            EXPECT_EQ(Count(sent, "x\\r\\n"), 0);
            continue;
        }
        EXPECT_NE(sent.find(Prompt + "\\e[ux\\r\\n"), std::string::npos) << key;
        // The shorter line leaves the rest of the prompt visible.
        EXPECT_EQ(ScreenRow(3, 12), "xore [Y/n] >") << key;
    }
}

TEST_F(DisplayFileTest, WithoutPromptsTheWholeFileIsShown) {
    std::string sent = Show("ALL.ASC", NumberedLines(60), false, 1);
    EXPECT_EQ(Count(sent, "More"), 0);
    EXPECT_EQ(sent, Escaped(NumberedLines(60)));
}

TEST_F(DisplayFileTest, EmptyLinesAreCountedOnlyFromTheSecond) {
    Answer("y");
    // With a page length of 4 the prompt needs three counted lines.
    std::string sent = Show("GAPS.ASC", "a\r\n\r\n\r\nb\r\n", true, 4);
    // The first "a", the second empty line and "b" make the three counted lines. Were the first
    // empty line counted too, the prompt would stand before "b".
    EXPECT_EQ(sent, "a\\r\\n\\r\\n\\r\\nb\\r\\n" + Prompt + "\\e[u");
}

TEST_F(DisplayFileTest, CtrlZEndsTheFile) {
    // The text is split into two literals because the compiler would read the "a" and "f" of
    // "after" as further hex digits of \x1a. The unfinished line before the Ctrl-Z still gets a
    // line end.
    std::string sent = Show("EOF.ASC",
                            "abc\x1a"
                            "after\r\n",
                            false);
    EXPECT_EQ(sent, "abc\\r\\n");
}

TEST_F(DisplayFileTest, LineFeedOnlyFileIsOneLongLine) {
    // A bare LF does not end a line. If it did, page length 3 would bring up a prompt after
    // "two\n".
    std::string sent = Show("LF.ASC", "one\ntwo\nthree\nfour\nfive", true, 3);
    EXPECT_EQ(sent, "one\\ntwo\\nthree\\nfour\\nfive\\r\\n");
}

TEST_F(DisplayFileTest, LastLineWithoutLineEndGetsOne) {
    std::string sent = Show("END.ASC", "first\r\nlast", false);
    EXPECT_EQ(sent, "first\\r\\nlast\\r\\n");
}

TEST_F(DisplayFileTest, EmptyFileShowsNothing) {
    // Even page length 1, which prompts after each line, gives no prompt when there is no line.
    std::string sent = Show("EMPTY.ASC", "", true, 1);
    EXPECT_EQ(sent, "");
}

TEST_F(DisplayFileTest, CodesInTheFileAreShownLiterally) {
    // With a user name on record, an expanded macro would show up as "Jane" in the output.
    SetRecordText(DoorInfo.DoorFile, DoorFileFields::UserName, "Jane");
    std::string sent = Show("CODES.ASC", "|07 @X0F @USERNAME@\r\n", false);
    EXPECT_EQ(sent, "|07 @X0F @USERNAME@\\r\\n");
    EXPECT_EQ(ScreenRow(1, 19), "|07 @X0F @USERNAME@");
}

TEST_F(DisplayFileTest, AnsiSequencesReachTheCallerAndTheLocalScreen) {
    std::string sent = Show("RED.ANS", "\x1b[1;31mRed\r\n", false);
    EXPECT_EQ(sent, "\\e[1;31mRed\\r\\n");
    EXPECT_EQ(ScreenRow(1, 3), "Red");
    // 12 is PC bright red: red is 4, and the bold attribute adds 8.
    EXPECT_EQ(ReadScreenCell(1, 1).Attribute & 0x0F, 12);
}

TEST_F(DisplayFileTest, BinaryBytesPassThrough) {
    // The length is given because the text holds a zero byte, where a plain C string would end.
    std::string bytes("a\0b\xff\r\n", 6);
    Show("BIN.ASC", bytes, false);
    EXPECT_EQ(Line.Sent, bytes);
}

TEST_F(DisplayFileTest, CarrierLossEndsTheDisplayQuietly) {
    Dir.WriteFile("GONE.ASC", "abcdef\r\nmore\r\n");
    // The caller hangs up once three characters have reached the line.
    PortDriverTable.ModemStatusByte = [](PortHandle) -> uint8_t {
        return Line.Sent.size() < 3 ? MsrCarrierDetect : 0;
    };
    DisplayFile(Name("GONE.ASC"), false);
    EXPECT_EQ(Line.Sent, "abc");
}

std::string Screen() {
    std::string rows;
    for (int row = 1; row <= 25; ++row) rows += ScreenRow(row) + "\n";
    return rows;
}

TEST_F(DisplayFileTest, CallerAndScreenGetWhatCharacterByCharacterWritingGives) {
    SetRecordText(DoorInfo.DoorFile, DoorFileFields::UserName, "Jane");
    DoorOptions.AnsiColour = true;
    DoorOptions.QuietLocal = true;
    // Complete codes and macros, a line far longer than the 255 characters of a Text, lone and
    // unfinished code characters, an empty line, and a long run of @ between two sequences.
    std::vector<std::string> lines = {
        "\x1b[0;32mGreen |14pipe @X1Fcolour @USERNAME@ @CLREOL@ bell\x07 end",
        std::string(600, 'w') + "|0",
        "@X0",
        "|",
        "",
        "\x1b[1;33m" + std::string(300, '@') + "\x1b[0m",
    };
    std::string file;
    for (const std::string& line : lines) file += line + "\r\n";

    std::string sent = Show("MIX.ANS", file, false);
    // Taken now because the comparison run below clears the screen and starts a new line.
    std::string screen = Screen();

    // Every character of every line through DoorWrite alone, and a new line at each line end.
    InstallCallerLine();
    ClrScr();
    for (const std::string& line : lines) {
        // One character at a time can never form a whole code, so this run gives the literal
        // output that DisplayFile has to match.
        for (char c : line) DoorWrite(Text(c));
        DoorNewLine();
    }
    EXPECT_EQ(sent, Escaped(Line.Sent));
    EXPECT_EQ(screen, Screen());
}

TEST_F(DisplayFileTest, HangUpInALongLineStopsTheCallerAndTheScreenAtTheSameCharacter) {
    // The values lie around 255, the longest Text, so a hang-up is tried just before, at and after
    // the place where a long line has to be split.
    for (size_t hangUp : {1u, 255u, 256u, 257u, 300u}) {
        InstallCallerLine();
        ClrScr();
        Dir.WriteFile("LONG.ASC", std::string(500, 'x') + "\r\nmore\r\n");
        // Static, since a lambda that captures nothing can still use it and the table entry takes
        // a plain function. It is set anew in each round.
        static size_t limit;
        limit = hangUp;
        PortDriverTable.ModemStatusByte = [](PortHandle) -> uint8_t {
            return Line.Sent.size() < limit ? MsrCarrierDetect : 0;
        };
        DisplayFile(Name("LONG.ASC"), false);
        EXPECT_EQ(Line.Sent, std::string(hangUp, 'x')) << hangUp;
        std::string screen = Screen();
        // The x's wrap over several rows, so they are counted over the whole screen; "more"
        // contains none.
        EXPECT_EQ(std::count(screen.begin(), screen.end(), 'x'), static_cast<long>(hangUp)) << hangUp;
    }
}

TEST_F(DisplayFileTest, FileHeldExclusivelyByAnotherProgramIsNotShown) {
    Dir.WriteFile("HELD.ASC", "secret\r\n");
    int ready[2];
    int release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    // A second process is needed to be the other program. Two pipes keep the order: the child
    // reports on the first that it has the file open, then holds it until a byte comes on the
    // second.
    pid_t pid = fork();
    if (pid == 0) {
        uint16_t handle = 0;
        char ok = DosOpen(Name("HELD.ASC"), AccessRead | ShareDenyAll, handle) == DosOk ? 'y' : 'n';
        (void)!write(ready[1], &ok, 1);
        char c;
        (void)!read(release[0], &c, 1);
        // Ends the child at once, without running the test's clean-up or the rest of the test run
        // a second time.
        _exit(0);
    }
    char ok = 0;
    ASSERT_EQ(read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, 'y');
    DisplayFile(Name("HELD.ASC"), false);
    EXPECT_EQ(Line.Sent, "");
    (void)!write(release[1], "x", 1);
    // Once the child has ended its handle is closed, so the second display must find the file
    // free.
    waitpid(pid, nullptr, 0);

    DisplayFile(Name("HELD.ASC"), false);
    EXPECT_EQ(Escaped(Line.Sent), "secret\\r\\n");
}

}  // namespace
