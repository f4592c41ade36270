/*
 * Follows text and control calls from the door to the two places they end up, the local screen and
 * the caller's line. A write first checks the carrier, runs the pipe, macro and colour passes,
 * shows the result locally and then queues it byte by byte. The tests set the options before the
 * call and afterwards read Line.Sent, Line.Calls and the screen. Those in which the carrier is
 * lost end the whole program, so they run in a child process and judge its exit code and captured
 * output.
 */
#include "door/io/door_output.h"

#include <cstdio>
#include <string>

#include "platform/bios/bios_services.h"
#include "platform/cpu/cpu.h"
#include "platform/cpu/memory.h"
#include "platform/runtime/console.h"
#include "platform/runtime/runtime.h"
#include "tests/door_io/door_io_fixture.h"

namespace {

using DoorOutputTest = DoorIoTest;

std::string Repeat(char c, int n) {
    return std::string(static_cast<size_t>(n), c);
}

TEST_F(DoorOutputTest, EmptyTextShowsAndSendsNothing) {
    UseRemoteMode();
    DoorWrite("");
    EXPECT_EQ(Line.Sent, "");
    EXPECT_EQ(WhereX(), 1);
    EXPECT_EQ(WhereY(), 1);

    // Nothing but the line end is left to write, and it still goes to both sides.
    DoorWriteLine("");
    EXPECT_EQ(Escaped(Line.Sent), "\\r\\n");
    EXPECT_EQ(WhereX(), 1);
    EXPECT_EQ(WhereY(), 2);
}

TEST_F(DoorOutputTest, TextIsShownLocallyThenSentToTheCaller) {
    UseRemoteMode();
    DoorWriteLine("Hello");
    DoorWrite("World");
    EXPECT_EQ(Escaped(Line.Sent), "Hello\\r\\nWorld");
    EXPECT_EQ(ScreenRow(1, 6), "Hello ");
    EXPECT_EQ(ScreenRow(2, 6), "World ");
    // The whole text was on the local screen before its first byte was queued.
    EXPECT_EQ(ScreenAtFirstQueue.substr(0, 5), "Hello");
}

TEST_F(DoorOutputTest, QuietLocalRemovesBellsForBothSides) {
    UseRemoteMode();
    DoorOptions.QuietLocal = true;
    // The second bell is the last character, so removal at the end of the text is covered too.
    DoorWrite("a\ab\a");
    EXPECT_EQ(Line.Sent, "ab");
    EXPECT_EQ(ScreenRow(1, 3), "ab ");

    Line.Sent.clear();
    DoorOptions.QuietLocal = false;
    DoorWrite("c\ad");
    EXPECT_EQ(Escaped(Line.Sent), "c\\ad");
}

TEST_F(DoorOutputTest, LocalModeMakesNoPortOperation) {
    UseLocalMode();
    // With colour off DoorSetColour would return early and prove nothing about the port.
    DoorOptions.AnsiColour = true;
    DoorWrite("Local");
    DoorWriteLine(" line");
    DoorNewLine();
    DoorGotoXY(3, 4);
    DoorSetColour(14);
    DoorClearScreen();
    DoorSaveCursor();
    DoorRestoreCursor();
    PurgeInput();
    PurgeOutput();
    PurgeAll();
    EXPECT_EQ(Line.Calls.size(), 0u);
    EXPECT_EQ(Line.Sent, "");
}

TEST_F(DoorOutputTest, LocalModeNeverAsksForCarrierEvenWhenCheckingIsOn) {
    UseLocalMode();
    DoorOptions.CarrierCheck = true;
    // With checking on and no carrier, a remote door would end here; local mode must not even ask.
    Line.Carrier = false;
    DoorWriteLine("no port here");
    EXPECT_EQ(Line.Calls.size(), 0u);
    EXPECT_EQ(ScreenRow(1, 12), "no port here");
}

TEST_F(DoorOutputTest, LocalModeStillShowsTheText) {
    UseLocalMode();
    DoorWriteLine("Shown at the console");
    EXPECT_EQ(ScreenRow(1, 20), "Shown at the console");
    EXPECT_EQ(Line.Calls.size(), 0u);
}

TEST_F(DoorOutputTest, ColourOffSkipsSetColourNotClear) {
    UseRemoteMode();
    DoorOptions.AnsiColour = false;
    // Puts something on row 1 and moves the cursor to column 4, so that an unwanted write or a
    // missing clear can be seen.
    DoorWrite("xyz");
    Line.Sent.clear();
    uint8_t attributeBefore = TextAttr;
    int columnBefore = WhereX();
    size_t operationsBefore = Line.Calls.size();

    DoorSetColour(14);
    EXPECT_EQ(Line.Sent, "");
    EXPECT_EQ(TextAttr, attributeBefore);
    EXPECT_EQ(WhereX(), columnBefore);
    // Not even the carrier test runs: nothing was written at all.
    EXPECT_EQ(Line.Calls.size(), operationsBefore);
    size_t operationsAfterColour = Line.Calls.size();

    DoorClearScreen();
    EXPECT_EQ(Escaped(Line.Sent), "\\e[2J\\e[H");
    EXPECT_EQ(ScreenRow(1, 3), "   ");
    EXPECT_GT(Line.Calls.size(), operationsAfterColour);
}

TEST_F(DoorOutputTest, SetColourWithColourOn) {
    UseRemoteMode();
    DoorSetColour(14);
    // 14 is 8 + 6, bright yellow: bold is 1, and PC colour 6 is ANSI 33.
    EXPECT_EQ(Escaped(Line.Sent), "\\e[0;1;33m");
    EXPECT_EQ(TextAttr & 0x0F, 14);
    Line.Sent.clear();
    // 129 is 128 + 1: the high bit asks for blinking, the 1 is blue, ANSI 34.
    DoorSetColour(129);
    EXPECT_EQ(Escaped(Line.Sent), "\\e[5;34m");
}

TEST_F(DoorOutputTest, GotoSendsRowFirstWithoutLeadingZeros) {
    UseRemoteMode();
    DoorGotoXY(1, 14);
    // The call takes column then row, while the ANSI sequence wants row then column.
    EXPECT_EQ(Escaped(Line.Sent), "\\e[14;1H");
    EXPECT_EQ(WhereX(), 1);
    EXPECT_EQ(WhereY(), 14);
    Line.Sent.clear();
    DoorGotoXY(80, 5);
    EXPECT_EQ(Escaped(Line.Sent), "\\e[5;80H");
    EXPECT_EQ(WhereX(), 80);
    EXPECT_EQ(WhereY(), 5);
}

TEST_F(DoorOutputTest, CursorWrappersSendTheirSequencesWithColourOff) {
    UseRemoteMode();
    DoorOptions.AnsiColour = false;
    DoorSaveCursor();
    DoorRestoreCursor();
    DoorNewLine();
    EXPECT_EQ(Escaped(Line.Sent), "\\e[s\\e[u\\r\\n");
}

TEST_F(DoorOutputTest, LineEndIsCutAt255) {
    UseRemoteMode();
    // With CR LF the line would be 257 characters; the cut at 255 drops both. With 254 characters
    // the CR still fits and only the LF is lost.
    DoorWriteLine(Text(Repeat('a', 255)));
    EXPECT_EQ(Line.Sent, Repeat('a', 255));
    Line.Sent.clear();
    DoorWriteLine(Text(Repeat('b', 254)));
    EXPECT_EQ(Line.Sent, Repeat('b', 254) + "\r");
}

TEST_F(DoorOutputTest, PassesRunPipesThenMacrosThenColours) {
    UseRemoteMode();
    // The name carries a code of each kind to expose the order of the passes. The pipe pass has
    // finished when the macro inserts "|07", which therefore stays, while "@X01" is still ahead of
    // the colour pass.
    SetRecordText(DoorInfo.DoorFile, DoorFileFields::UserName, "|07Bob@X01");
    DoorWrite("|01@USERNAME@");
    // The pipe code of the text is translated; the macro's own pipe code is not, its @X code is.
    EXPECT_EQ(Escaped(Line.Sent), "\\e[0;34m|07Bob\\e[0m\\e[0;34m");
}

TEST_F(DoorOutputTest, DisabledPassesLeaveCodesAlone) {
    UseRemoteMode();
    SetRecordText(DoorInfo.DoorFile, DoorFileFields::UserName, "Bob");
    PipeCodesEnabled = false;
    MacrosEnabled = false;
    ColourCodesEnabled = false;
    // Each kind of code appears once, directly after the other, so any pass still running would
    // change the text.
    DoorWrite("|07@USERNAME@@X01");
    EXPECT_EQ(Line.Sent, "|07@USERNAME@@X01");
}

TEST_F(DoorOutputTest, IncompleteCodesReachTheCallerUnchanged) {
    UseRemoteMode();
    std::string atsAndPipes;
    // 127 pairs are 254 characters; the "@" added below fills the Text to its limit of 255 with
    // beginnings of codes and no complete one.
    for (int i = 0; i < 127; ++i) atsAndPipes += "@|";
    const std::string texts[] = {
        std::string("\0\xff\x01\x1b[", 5) + std::string(200, '\0'),
        atsAndPipes + "@",
        Repeat('@', 255),
        Repeat('|', 255),
        "@X|07" + Repeat('@', 100) + "|5",
    };
    for (const std::string& bytes : texts) {
        Line.Sent.clear();
        Text text(bytes);
        DoorWrite(text);
        // Taken from the Text and not from the source bytes, so the comparison is with what
        // DoorWrite was really given.
        std::string expected = text.Str();
        // Only the "|07" in the last text is a code.
        size_t code = expected.find("|07");
        // Replacing the pipe code puts an ESC behind "@X", so the colour pass finds no digits
        // there and leaves the "@X" alone.
        if (code != std::string::npos) expected.replace(code, 3, "\x1b[0;37m");
        EXPECT_EQ(Line.Sent, expected) << Escaped(bytes).substr(0, 20);
    }
}

TEST_F(DoorOutputTest, SendCharWaitsForRoomYieldingTheTimeSlice) {
    UseRemoteMode();
    int releases = 0;
    OnIdle = [&releases] { ++releases; };
    WatchIdle();
    // The line refuses room five times, and each refusal must cost at least one release; other
    // releases may come on top, hence the check for 5 or more.
    Line.RoomRefusals = 5;
    SendChar('Z');
    EXPECT_EQ(Line.Sent, "Z");
    EXPECT_GE(releases, 5);
}

TEST_F(DoorOutputTest, PurgeAllFlushesOutputThenInputAndTheKeyboard) {
    UseRemoteMode();
    for (const char c : std::string("abc")) StoreKeyInRing(KeyForCharacter(c));
    // The BIOS key ring is empty when head and tail are equal, so this makes sure there is
    // something to purge.
    ASSERT_NE(PeekWord(BiosDataSegment, BdaKeyboardHead), PeekWord(BiosDataSegment, BdaKeyboardTail));
    Line.Input = {'x', 'y'};
    PurgeAll();
    EXPECT_EQ(PeekWord(BiosDataSegment, BdaKeyboardHead), PeekWord(BiosDataSegment, BdaKeyboardTail));
    std::vector<PortCall> purges = CallsTo("PurgeBuffers");
    ASSERT_EQ(purges.size(), 2u);
    // The two flags select input and output: 0, 1 purges output alone and 1, 0 input alone.
    EXPECT_EQ(purges[0].A, 0) << "output first";
    EXPECT_EQ(purges[0].B, 1);
    EXPECT_EQ(purges[1].A, 1) << "then input";
    EXPECT_EQ(purges[1].B, 0);
    EXPECT_TRUE(Line.Input.empty());
}

std::string DosConsoleOutput;
// INT 29h passes its character in AL. The text is gathered in a global because a registered
// handler is a plain function.
void RecordFastConsole(Registers& regs) {
    DosConsoleOutput += static_cast<char>(regs.AL());
}

TEST_F(DoorOutputTest, LocalOutputModeOneUsesTheFastConsoleService) {
    UseRemoteMode();
    DosConsoleOutput.clear();
    SetIntVec(0x29, RegisterRoutine(RecordFastConsole));
    LocalOutputMode = 1;
    DoorWrite("@X07ab");
    // The fast console gets the text after translation, the same bytes as the caller, while the
    // door's own screen stays blank.
    EXPECT_EQ(Escaped(DosConsoleOutput), "\\e[0m\\e[0;37mab");
    EXPECT_EQ(ScreenRow(1, 2), "  ");
    EXPECT_EQ(Escaped(Line.Sent), "\\e[0m\\e[0;37mab");
}

TEST_F(DoorOutputTest, OtherLocalOutputModesShowNothingLocally) {
    UseRemoteMode();
    // The value 2 switches off the local side alone; the caller still gets the text.
    LocalOutputMode = 2;
    DoorWrite("hidden");
    EXPECT_EQ(ScreenRow(1, 6), "      ");
    EXPECT_EQ(Line.Sent, "hidden");
}

TEST_F(DoorOutputTest, CloseExternalConsoleClosesOnlyAnOpenFile) {
    CloseExternalConsole();  // never opened: nothing to do, no error
    // The mode must already read as closed for a file that was never assigned, since that is what
    // the call goes by.
    EXPECT_EQ(ExternalConsole.Mode, FileModeClosed);
    TempDirectory dir;
    Assign(ExternalConsole, Text(dir.Path() + "CONSOLE.TXT"));
    Rewrite(ExternalConsole);
    ASSERT_NE(ExternalConsole.Mode, FileModeClosed);
    CloseExternalConsole();
    EXPECT_EQ(ExternalConsole.Mode, FileModeClosed);
}

// Reports, from the child's exit chain, what reached the caller and the local screen.
void ReportLineAndScreen() {
    // Clears ExitProc so that this procedure does not stay installed as the next to run. It
    // reports on standard error, which the parent receives as Report, apart from the program's own
    // messages in Output.
    ExitProc = nullptr;
    std::fprintf(stderr, "sent=[%s]\nrow1=[%s]\n", Escaped(Line.Sent).c_str(), ScreenRow(1).c_str());
}

TEST_F(DoorOutputTest, LostCarrierEndsTheProgramBeforeAnythingIsShown) {
    UseRemoteMode();
    ChildResult child = RunInChild([] {
        Line.Carrier = false;
        ExitProc = ReportLineAndScreen;
        DoorWrite("Hello there");
    });
    EXPECT_EQ(child.ExitCode, 99);
    EXPECT_NE(child.Output.find("No carrier..., Exiting with error level 99."), std::string::npos);
    EXPECT_NE(child.Report.find("sent=[]"), std::string::npos) << child.Report;
    // The report holds both the sent bytes and screen row 1, so this one search covers the caller
    // and the local side.
    EXPECT_EQ(child.Report.find("Hello"), std::string::npos) << child.Report;
}

TEST_F(DoorOutputTest, CarrierLostWhileWaitingForRoomEndsTheProgram) {
    UseRemoteMode();
    ChildResult child = RunInChild([] {
        // About a billion refusals mean there is never room; the loss of the carrier is the way
        // out of the wait.
        Line.RoomRefusals = 1 << 30;
        int releases = 0;
        OnIdle = [&releases] {
            // The carrier is still there when the write begins and goes at the tenth release, so
            // it is the check inside the waiting loop that has to notice.
            if (++releases == 10) Line.Carrier = false;
        };
        WatchIdle();
        ExitProc = ReportLineAndScreen;
        DoorWrite("x");
    });
    EXPECT_EQ(child.ExitCode, 99);
    EXPECT_NE(child.Output.find("No carrier..., Exiting with error level 99."), std::string::npos);
    EXPECT_NE(child.Report.find("sent=[]"), std::string::npos) << child.Report;
}

TEST_F(DoorOutputTest, CarrierCheckOffNeverAsksForCarrier) {
    UseRemoteMode();
    DoorOptions.CarrierCheck = false;
    Line.Carrier = false;
    DoorWrite("still here");
    EXPECT_EQ(Line.Sent, "still here");
    // Sending the text is not enough: the status could have been read and ignored, so each
    // recorded call is looked at.
    for (const PortCall& call : Line.Calls) EXPECT_NE(call.Entry, "ModemStatusByte");
}

}  // namespace
