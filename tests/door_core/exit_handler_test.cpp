// The exit handler: door files written back with the minutes left, the run-time error
// report, and the local screen and sharing mode put back.
#include <sys/wait.h>

#include <cctype>
#include <string>

#include "door/core/door_options.h"
#include "door/core/door_startup.h"
#include "platform/dos/dos.h"
#include "platform/host/clock.h"
#include "platform/runtime/console.h"
#include "platform/runtime/runtime.h"
#include "tests/door_core/door_core_fixture.h"

namespace {

using namespace DoorFileFields;

// Runs small door programs to their end and checks what the ending leaves behind. A typical test
// lays out the two door files, gives RunDoor a command line and a body that starts the door and
// advances the test clock, then looks at the results. By the time RunDoor returns the exit code,
// the exit steps have run, and the same process can still read the files, the screen, globals such
// as DoorInfo and the values kept in Last. The expected minutes count down from the 30 in the
// fixture's door file. The two RuntimeErrorText tests need no door and call the text lookups
// directly.
class ExitHandlerTest : public DoorCoreTest {};

// The test clock counts in milliseconds, so 3 * Minute advances it by 180000.
constexpr int64_t Minute = 60 * 1000;

TEST_F(ExitHandlerTest, TheMinutesUsedAreWrittenBackAtTheEnd) {
    WriteDoorFiles(MakeDoorFile(), MakeBoardConfig());
    int code = RunDoor({}, [] {
        DoorStartup();
        AdvanceTestClock(3 * Minute);
    });
    EXPECT_EQ(code, 0);
    std::vector<uint8_t> door = ReadFile("PCEDOOR.DA0");
    ASSERT_EQ(door.size(), DoorFileSize);
    // The file gave 30 minutes and the clock moved 3 while the door ran, so 27 go back.
    EXPECT_EQ(RecordInteger(door.data(), TimeLeft), 27);
    EXPECT_EQ(door[1600], 0x5A) << "bytes the door does not use are carried unchanged";
    EXPECT_EQ(Str(RecordText(door.data(), UserName)), "Ada Caller");
    std::vector<uint8_t> board = ReadFile("EXPRESS.CF0");
    // The body changes nothing in the configuration, so the file must still match the original
    // byte for byte after the ending.
    EXPECT_EQ(board, MakeBoardConfig());
}

// A call that ran past its minutes (a long shell, a line that held the door) goes back to the
// BBS with none left, never with less than none.
TEST_F(ExitHandlerTest, ACallPastItsTimeLeavesNoneNotLess) {
    WriteDoorFiles(MakeDoorFile(), MakeBoardConfig());
    EXPECT_EQ(RunDoor({},
                      [] {
                          DoorStartup();
                          // Two minutes more than the 30 allowed: a plain subtraction would give
                          // -2, and the value written must be 0.
                          AdvanceTestClock(32 * Minute);
                      }),
              0);
    EXPECT_EQ(RecordInteger(ReadFile("PCEDOOR.DA0").data(), TimeLeft), 0);
}

TEST_F(ExitHandlerTest, TheTimeSwitchKeepsTheTimeReadAtStart) {
    WriteDoorFiles(MakeDoorFile(), MakeBoardConfig());
    EXPECT_EQ(RunDoor({"-T"},
                      [] {
                          DoorStartup();
                          AdvanceTestClock(3 * Minute);
                          // An untouched file would also hold 30 minutes, so the time alone could
                          // not show a write-back. Changing another field makes the write visible:
                          // 77 in the file means the record went back, and 30 beside it means the
                          // 3 minutes were deliberately not taken off.
                          SetRecordWord(DoorInfo.DoorFile, SecurityLevel, 77);
                      }),
              0);
    std::vector<uint8_t> door = ReadFile("PCEDOOR.DA0");
    ASSERT_EQ(door.size(), DoorFileSize);
    EXPECT_EQ(RecordWord(door.data(), SecurityLevel), 77) << "the record was not written back";
    EXPECT_EQ(RecordInteger(door.data(), TimeLeft), 30);
}

TEST_F(ExitHandlerTest, TheSysopsChangesReachTheFile) {
    WriteDoorFiles(MakeDoorFile(), MakeBoardConfig());
    EXPECT_EQ(RunDoor({},
                      [] {
                          DoorStartup();
                          // Time granted during the call moves the starting allowance, and the
                          // ending subtracts from that: 30 + 15 - 5 = 40.
                          DoorInfo.TimeLeftAtStart += 15;
                          SetRecordWord(DoorInfo.DoorFile, SecurityLevel, 99);
                          AdvanceTestClock(5 * Minute);
                          // Ending through Halt with a non-zero code must run the same write-back
                          // as a body that simply returns, and the code must still come out of
                          // RunDoor.
                          Halt(1);
                      }),
              1);
    std::vector<uint8_t> door = ReadFile("PCEDOOR.DA0");
    EXPECT_EQ(RecordInteger(door.data(), TimeLeft), 40);
    EXPECT_EQ(RecordWord(door.data(), SecurityLevel), 99);
}

TEST_F(ExitHandlerTest, AShortDoorFileIsWrittenBackAtItsOwnLength) {
    std::vector<uint8_t> short_door = MakeDoorFile();
    // Cuts the record below DoorFileSize. The write-back has to remember the length it read,
    // because writing the full record would make the BBS's file grow.
    short_door.resize(1320);
    WriteDoorFiles(short_door, MakeBoardConfig());
    EXPECT_EQ(RunDoor({"-L"},
                      [] {
                          DoorStartup();
                          AdvanceTestClock(2 * Minute);
                      }),
              0);
    std::vector<uint8_t> door = ReadFile("PCEDOOR.DA0");
    ASSERT_EQ(door.size(), 1320u);
    EXPECT_EQ(RecordInteger(door.data(), TimeLeft), 28);
    // Patching one byte of the expected copy is enough: the integer is stored low byte first, and
    // both 30 and 28 fit in that byte, so the high byte stays as it was. The whole-file comparison
    // then shows that nothing else changed.
    short_door[TimeLeft] = 28;
    EXPECT_EQ(door, short_door);
}

TEST_F(ExitHandlerTest, AnAbortInTheFirstPassLeavesTheDoorFilesUntouched) {
    WriteDoorFiles(MakeDoorFile(), MakeBoardConfig());
    // A parameter that is not a switch ends the run with code 1 before the door file is read. The
    // exit steps still run, and with DoorFileLoaded false they have no record to write.
    EXPECT_EQ(RunDoor({"X"}, [] { DoorStartup(); }), 1);
    EXPECT_FALSE(DoorInfo.DoorFileLoaded);
    EXPECT_EQ(ReadFile("PCEDOOR.DA0"), MakeDoorFile());
}

TEST_F(ExitHandlerTest, WithoutDoorFilesNothingIsWritten) {
    // Missing door files are no error, as the code 0 shows, and the ending must not create them
    // from an empty record.
    EXPECT_EQ(RunDoor({}, [] { DoorStartup(); }), 0);
    EXPECT_FALSE(std::filesystem::exists(Dir / "PCEDOOR.DA0"));
    EXPECT_FALSE(std::filesystem::exists(Dir / "EXPRESS.CF0"));
}

TEST_F(ExitHandlerTest, ADoorFileThatCannotBeReopenedIsLeftAsTheBbsHasIt) {
    WriteDoorFiles(MakeDoorFile(), MakeBoardConfig());
    EXPECT_EQ(RunDoor({},
                      [this] {
                          DoorStartup();
                          ASSERT_TRUE(DoorInfo.DoorFileLoaded);
                          // A directory under the same name makes the reopening fail after the
                          // record has been loaded. The failure must stay quiet: the exit code
                          // remains 0 and the directory is neither replaced nor removed.
                          std::filesystem::remove(Dir / "PCEDOOR.DA0");
                          std::filesystem::create_directory(Dir / "PCEDOOR.DA0");
                          AdvanceTestClock(Minute);
                      }),
              0);
    EXPECT_TRUE(std::filesystem::is_directory(Dir / "PCEDOOR.DA0"));
    EXPECT_EQ(ReadFile("EXPRESS.CF0"), MakeBoardConfig());
}

// The write-back wants the file to itself: while the BBS still has the door record open,
// even only for reading, every try fails and the BBS keeps its copy; the configuration,
// not held, still goes back.
TEST_F(ExitHandlerTest, ADoorFileStillOpenElsewhereIsNotWrittenBack) {
    WriteDoorFiles(MakeDoorFile(), MakeBoardConfig());
    Text name((Dir / "PCEDOOR.DA0").string());
    // No run is expected to return -1, so the check for 0 also fails if the callback never ran.
    int code = -1;
    WhileAnotherProcessHolds(name, AccessRead | ShareDenyNone, [&] {
        code = RunDoor({}, [] {
            DoorStartup();
            AdvanceTestClock(3 * Minute);
            // Marks the configuration in memory. Finding 0x3C in the file afterwards proves it was
            // written back, which an unchanged configuration could not show.
            DoorInfo.BoardConfig[15000] = 0x3C;
        });
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(DoorInfo.DoorFileLoaded) << "a reader that denies nothing does not stop the door reading";
    EXPECT_EQ(ReadFile("PCEDOOR.DA0"), MakeDoorFile());
    std::vector<uint8_t> board = ReadFile("EXPRESS.CF0");
    ASSERT_EQ(board.size(), BoardConfigSize);
    EXPECT_EQ(board[15000], 0x3C);
    // The sharing mode used for the write-back must be undone even when the tries on the door
    // record fail.
    EXPECT_EQ(Last.FileMode, 0x02);
}

// A BBS that holds the door record for a moment (its own read, a backup) as the door ends:
// DOS's pauses between retries let the write-back's tries outlast it.
TEST_F(ExitHandlerTest, ADoorFileHeldForAMomentIsStillWrittenBack) {
    WriteDoorFiles(MakeDoorFile(), MakeBoardConfig());
    Text name((Dir / "PCEDOOR.DA0").string());
    pid_t holder = -1;
    int code = RunDoor({}, [&] {
        DoorStartup();
        AdvanceTestClock(3 * Minute);
        // The hold begins after DoorStartup, so it cannot disturb the reading at the start and
        // only the write-back meets it. Denying writes to others is what makes the first tries
        // fail.
        holder = HoldForAMoment(name, AccessRead | ShareDenyWrite, 100);
    });
    // The check must come before waitpid, since a pid of -1 would mean "any child" there. Waiting
    // then reaps the holder, so it does not outlive the test.
    ASSERT_GT(holder, 0);
    waitpid(holder, nullptr, 0);
    EXPECT_EQ(code, 0);
    std::vector<uint8_t> door = ReadFile("PCEDOOR.DA0");
    ASSERT_EQ(door.size(), DoorFileSize);
    EXPECT_EQ(RecordInteger(door.data(), TimeLeft), 27);
}

TEST_F(ExitHandlerTest, TheSharingModeAndTheScreenArePutBack) {
    uint8_t attributeAtStart = 0;
    int modeAtStart = 0;
    WriteDoorFiles(MakeDoorFile(), MakeBoardConfig());
    EXPECT_EQ(RunDoor({},
                      [&] {
                          // Both values are taken before DoorStartup, so changes made by the
                          // startup itself must be undone as well as those the body makes below.
                          attributeAtStart = TextAttr;
                          modeAtStart = LastMode;
                          DoorStartup();
                          TextAttr = 0x1E;
                          TextMode(ModeColour80 + ModeFont8x8);
                      }),
              0);
    EXPECT_EQ(Last.FileMode, 0x02);
    EXPECT_EQ(Last.TextAttr, attributeAtStart);
    EXPECT_EQ(Last.LastMode, modeAtStart);
}

TEST(RuntimeErrorTextTest, ClassesFollowTheErrorNumber) {
    // The rows sit on the edges of the ranges: 1 to 99, 100 to 149, 150 to 199 and 200 to 249 have
    // a class of their own, while 0 and everything from 250 up are unknown.
    const std::pair<int, const char*> classes[] = {
        {0, "UNKNOWN ERROR"}, {1, "DOS ERROR"},     {18, "DOS ERROR"},       {99, "DOS ERROR"},
        {100, "I/O ERROR"},   {149, "I/O ERROR"},   {150, "CRITICAL ERROR"}, {199, "CRITICAL ERROR"},
        {200, "FATAL ERROR"}, {249, "FATAL ERROR"}, {250, "UNKNOWN ERROR"},  {255, "UNKNOWN ERROR"},
    };
    for (const auto& [number, text] : classes)
        EXPECT_EQ(Str(RuntimeErrorClass(static_cast<uint8_t>(number))), text) << number;
}

TEST(RuntimeErrorTextTest, MessagesFromTheTableOrUnknown) {
    EXPECT_EQ(Str(RuntimeErrorMessage(2)), "File not found");
    EXPECT_EQ(Str(RuntimeErrorMessage(17)), "Can't rename across drives");
    EXPECT_EQ(Str(RuntimeErrorMessage(100)), "Disk read error, read past eof on Typed File");
    EXPECT_EQ(Str(RuntimeErrorMessage(162)), "Hardware failure");
    EXPECT_EQ(Str(RuntimeErrorMessage(203)), "Heap overflow (Not enough memory to run)");
    EXPECT_EQ(Str(RuntimeErrorMessage(207)), "Bad floating point operation");
    // These numbers have no entry in the message table, even where their class is known: 18 is a
    // DOS error and 107 an I/O error, because class and message are looked up separately.
    for (int number : {0, 1, 7, 18, 107, 163, 208, 216, 255})
        EXPECT_EQ(Str(RuntimeErrorMessage(static_cast<uint8_t>(number))), "Unkown.") << number;
}

// The error line as the report shows it: class, message, and the address as two
// groups of four upper-case hexadecimal digits.
bool IsErrorLine(const std::string& row, const std::string& start) {
    // Nine characters follow the start: four digits, a colon and four digits. The length is tested
    // before the colon is looked up, so the index stays inside the row.
    if (row.rfind(start, 0) != 0 || row.size() != start.size() + 9 || row[start.size() + 4] != ':')
        return false;
    for (size_t i = start.size(); i < row.size(); ++i)
        if (i != start.size() + 4 && !std::isxdigit(static_cast<unsigned char>(row[i]))) return false;
    return true;
}

// A real division by zero, so the processor's fault is what raises the error; the
// sanitizer build must let the fault happen instead of stopping at it.
__attribute__((noinline, no_sanitize("integer-divide-by-zero"))) void DivideByZero() {
    // Both variables are volatile so that the compiler can neither work out the division
    // beforehand nor drop it because its result is unused.
    volatile int zero = 0;
    volatile int quotient = 100 / zero;
    (void)quotient;
}

TEST_F(ExitHandlerTest, DivisionByZeroIsReportedAndEndsWithCodeZero) {
    WriteDoorFiles(MakeDoorFile(), MakeBoardConfig());
    int code = RunDoor({}, [] {
        DoorStartup();
        AdvanceTestClock(Minute);
        DivideByZero();
    });
    EXPECT_EQ(code, 0);
    // The report must leave the error address nil, which goes with the run-time's own message
    // being absent from the screen below.
    EXPECT_TRUE(ErrorAddr.IsNil());
    EXPECT_EQ(Row(4), "  * GANTRY has trapped a runtime error.");
    EXPECT_EQ(Row(5), "");
    EXPECT_EQ(Row(6), "  This is NOT a GANTRY error, GANTRY is just reporting the error so");
    EXPECT_EQ(Row(7), "  you may inform the author of the error or take precautions not to");
    EXPECT_EQ(Row(8), "  let an error in a door ruine your bbs.");
    EXPECT_EQ(Row(9), "");
    // The heading is as wide as the closing rule on row 12: 7 + 21 + 37 = 65 characters after the
    // two blanks.
    EXPECT_EQ(Row(10), "  " + std::string(7, '\xC4') + "[ ERROR INFORMATION ]" + std::string(37, '\xC4'));
    EXPECT_TRUE(IsErrorLine(Row(11), "  FATAL ERROR: Division by zero at ")) << Row(11);
    EXPECT_EQ(Row(12), "  " + std::string(65, '\xC4'));
    EXPECT_EQ(ScreenText().find("Runtime error"), std::string::npos)
        << "the run-time printed its own message";
    // A trapped error does not cost the BBS its update: one of the 30 minutes was used, so 29 go
    // back.
    EXPECT_EQ(RecordInteger(ReadFile("PCEDOOR.DA0").data(), TimeLeft), 29);
}

TEST_F(ExitHandlerTest, ErrorEighteenIsADosErrorWithoutAMessage) {
    EXPECT_EQ(RunDoor({},
                      [] {
                          DoorStartup();
                          RunError(18);
                      }),
              0);
    EXPECT_TRUE(IsErrorLine(Row(11), "  DOS ERROR: Unkown. at ")) << ScreenText();
}

TEST_F(ExitHandlerTest, ErrorLineShowsTheAddressOfTheError) {
    EXPECT_EQ(RunDoor({},
                      [] {
                          // Calling the report directly with a chosen address lets the exact
                          // digits be compared, where a real error only allows a check of their
                          // shape. The address is set back to nil afterwards so that the ending
                          // does not take this run for one that failed.
                          ErrorAddr = FarPointer{0x0000, 0x01BD};
                          ReportRuntimeError(2);
                          ErrorAddr = FarPointer{};
                      }),
              0);
    EXPECT_NE(ScreenText().find("  DOS ERROR: File not found at 0000:01BD\n"), std::string::npos)
        << ScreenText();
}

TEST_F(ExitHandlerTest, WithoutTrappingTheRunTimeReportsTheErrorItself) {
    int code = RunDoor({}, [] {
        DoorStartup();
        // With trapping off, the error number itself becomes the exit code, 201 here, where a
        // trapped error ends with 0.
        DoorOptions.TrapRuntimeErrors = false;
        RunError(201);
    });
    EXPECT_EQ(code, 201);
    EXPECT_EQ(ScreenText().find("GANTRY has trapped"), std::string::npos);
}

}  // namespace
