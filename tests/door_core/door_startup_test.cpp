// Door start-up: local mode without door files, default colours, the mono screen, and a
// remote door whose port cannot be opened.
#include <string>

#include "door/console/status_bar.h"
#include "door/console/watchdog.h"
#include "door/core/door_options.h"
#include "door/core/door_startup.h"
#include "platform/devices/keyboard.h"
#include "platform/runtime/console.h"
#include "serial/port_status.h"
#include "serial/port_table.h"
#include "support/ansi_emulator.h"
#include "support/local_screen.h"
#include "tests/door_core/door_core_fixture.h"

namespace {

using namespace BoardConfigFields;

// Each test prepares a machine, its clock, screen or door files, then hands RunDoor a command line
// and a body that calls DoorStartup. What start-up leaves behind is checked after RunDoor returns,
// through the global records, the port handle, the status bar colours, the screen text and the
// exit code. Values that do not outlast the run are copied into locals inside the body. Anything
// start-up reads has to be in place before RunDoor, and a body that expects a port to be opened
// sets up the port table before calling DoorStartup.
class DoorStartupTest : public DoorCoreTest {};

TEST_F(DoorStartupTest, NoDoorFilesRunsLocallyDefaultColours) {
    EXPECT_EQ(RunDoor({}, [] { DoorStartup(); }), 0);
    EXPECT_TRUE(DoorOptions.LocalMode);
    EXPECT_FALSE(DoorOptions.CarrierCheck);
    EXPECT_FALSE(DoorOptions.TimeLimitActive);
    EXPECT_EQ(Port, nullptr);
    // The numbers are PC text colours, which order red and blue differently from ANSI and use 8 as
    // the bright bit. Colour 9 is therefore bright blue, sent as 1;34, and colour 1 is plain blue.
    const std::pair<TextField, uint8_t> expected[] = {
        {BbsColour1, 7}, {BbsColour2, 9},       {BbsColour3, 15},
        {BbsColour4, 1}, {SysopChatColour, 14}, {CallerChatColour, 11},
    };
    for (const auto& [field, colour] : expected)
        EXPECT_EQ(Str(BoardText(field)), Str(AnsiForeground(colour) + "m")) << "colour " << int(colour);
    // The loop builds its expectation with AnsiForeground, so an error in that helper could go
    // unnoticed there. This literal pins one result: 15 is 8 + 7, bright plus white, giving 1;37.
    EXPECT_EQ(Str(BoardText(BbsColour3)), "\x1b[0;1;37m");
}

// Without a door file the allowance and start time would both be 0, which reads as
// "expired" in the first minute after midnight; there is no allowance to count then.
TEST_F(DoorStartupTest, NoDoorFileKeyWaitAfterMidnightLasts) {
    StartMachineAt(0, 0, 30);
    // Stays 0 if the run ends before WatchForKey returns, so the check for 'x' also proves that
    // the wait was not cut short.
    uint8_t key = 0;
    EXPECT_EQ(RunDoor({},
                      [&] {
                          DoorStartup();
                          // The key is queued before the wait begins, so WatchForKey has something
                          // to return.
                          PushKeys("x");
                          key = WatchForKey();
                      }),
              0);
    EXPECT_EQ(key, 'x');
    EXPECT_EQ(ScreenText().find("Your time limit has expired"), std::string::npos) << ScreenText();
}

TEST_F(DoorStartupTest, MissingDoorRecordKeepsBoardColours) {
    WriteFile("EXPRESS.CF0", MakeBoardConfig());
    EXPECT_EQ(RunDoor({}, [] { DoorStartup(); }), 0);
    EXPECT_TRUE(DoorOptions.LocalMode);
    EXPECT_FALSE(DoorOptions.CarrierCheck);
    // Green differs from the default for this field, colour 7, which would end in 37m. The text
    // can only have come from the configuration just written.
    EXPECT_EQ(Str(BoardText(BbsColour1)), "\x1b[0;32m");
}

TEST_F(DoorStartupTest, MissingConfigForcesLocalMode) {
    std::vector<uint8_t> door = MakeDoorFile();
    // A zero flag marks the record as a remote call. Local mode in the result then follows from
    // the absent board configuration and not from the record itself.
    SetRecordByte(door.data(), DoorFileFields::LocalFlag, 0);
    WriteFile("PCEDOOR.DA0", door);
    EXPECT_EQ(RunDoor({}, [] { DoorStartup(); }), 0);
    EXPECT_TRUE(DoorOptions.LocalMode);
    EXPECT_FALSE(DoorOptions.CarrierCheck);
    EXPECT_EQ(Port, nullptr);
    EXPECT_EQ(Str(BoardText(BbsColour2)), "\x1b[0;1;34m");
}

TEST_F(DoorStartupTest, ALocalDoorRecordRunsLocallyWithTheFilesValues) {
    WriteDoorFiles(MakeDoorFile(), MakeBoardConfig());
    EXPECT_EQ(RunDoor({}, [] { DoorStartup(); }), 0);
    EXPECT_TRUE(DoorOptions.LocalMode);
    EXPECT_FALSE(DoorOptions.CarrierCheck);
    EXPECT_TRUE(DoorOptions.AnsiColour);
    EXPECT_TRUE(DoorOptions.TimeLimitActive);
    EXPECT_EQ(Str(BoardText(BbsColour1)), "\x1b[0;32m");
}

TEST_F(DoorStartupTest, GarbageDoorFilesRunLocallyKeepSize) {
    // Filling both files with 0xFF gives every field its most extreme bytes while the file sizes
    // stay right, so only the contents are wrong.
    WriteDoorFiles(std::vector<uint8_t>(DoorFileSize, 0xFF), std::vector<uint8_t>(BoardConfigSize, 0xFF));
    EXPECT_EQ(RunDoor({}, [] { DoorStartup(); }), 0);
    EXPECT_TRUE(DoorOptions.LocalMode) << "a non-zero local flag is on";
    // Whatever length the bytes claim, a text may report no more than its field's capacity.
    // Otherwise a reader would run on into the neighbouring fields.
    EXPECT_EQ(DoorText(DoorFileFields::UserName).Length(), DoorFileFields::UserName.Capacity);
    EXPECT_EQ(BoardText(BbsColour1).Length(), BbsColour1.Capacity);
    // For the door file only the size is compared, but the board configuration must come back byte
    // for byte.
    EXPECT_EQ(ReadFile("PCEDOOR.DA0").size(), DoorFileSize);
    EXPECT_EQ(ReadFile("EXPRESS.CF0"), std::vector<uint8_t>(BoardConfigSize, 0xFF));
}

TEST_F(DoorStartupTest, AMonochromeScreenGivesTheBarItsMonoColours) {
    StartMachineAt(10, 0, 0, "mono");
    // The mode number sits in the low byte of LastMode, so higher bits are masked off. Without a
    // mono mode here the colour checks below would prove nothing, hence the assertion.
    ASSERT_EQ(LastMode & 0xFF, ModeMono80);
    EXPECT_EQ(RunDoor({}, [] { DoorStartup(); }), 0);
    EXPECT_TRUE(DoorOptions.MonochromeScreen);
    EXPECT_EQ(BarTextColour, 0);
    EXPECT_EQ(BarHighlightColour, 0);
    EXPECT_EQ(BarBackground, 15);
}

TEST_F(DoorStartupTest, AColourScreenKeepsTheBarsHighlight) {
    EXPECT_EQ(RunDoor({}, [] { DoorStartup(); }), 0);
    EXPECT_FALSE(DoorOptions.MonochromeScreen);
    EXPECT_EQ(BarHighlightColour, 4);
}

TEST_F(DoorStartupTest, HelpEndsTheDoorBeforeAnyFileIsRead) {
    // Both files exist and could be loaded, so DoorFileLoaded staying false shows that the switch
    // ended the run first.
    WriteDoorFiles(MakeDoorFile(), MakeBoardConfig());
    EXPECT_EQ(RunDoor({"-?"}, [] { DoorStartup(); }), 0);
    EXPECT_FALSE(DoorInfo.DoorFileLoaded);
    EXPECT_NE(ScreenText().find("-?  This help screen switch"), std::string::npos);
}

TEST_F(DoorStartupTest, ExitHandlerFirstInAndTakesItselfOut) {
    // ExitProc has to be read during the run. By the time RunDoor returns the handler has unlinked
    // itself and the chain is empty, as the last check confirms.
    ExitProcedure seen = nullptr;
    EXPECT_EQ(RunDoor({},
                      [&] {
                          DoorStartup();
                          seen = ExitProc;
                      }),
              0);
    EXPECT_EQ(seen, &DoorExitHandler);
    EXPECT_FALSE(Last.Rows.empty()) << "the procedure installed before the door's did not run after it";
    EXPECT_EQ(ExitProc, nullptr);
}

// After start-up the UART driver fills the table: with no UART answering at COM1's
// address, an open says so.
TEST_F(DoorStartupTest, ModulesStartDriverEmulatorNoWarning) {
    // These locals begin with values opposite to the expected ones, and the body puts the globals
    // in the same wrong state. Only StartModules can turn them round.
    uint16_t status = 0;
    bool warned = true;
    AnsiParseState parse = AnsiInNumber;
    EXPECT_EQ(RunDoor({},
                      [&] {
                          TwoMinuteWarned = true;
                          AnsiState.ParseState = AnsiInNumber;
                          // Emptying the entry first means the later open can work only if
                          // StartModules has filled it in.
                          PortDriverTable.OpenPortAsIs = nullptr;
                          StartModules();
                          PortHandle port = nullptr;
                          OpenPortAsIs(port, 0, 5000, 5000);
                          status = PortStatus;
                          warned = TwoMinuteWarned;
                          parse = AnsiState.ParseState;
                      }),
              0);
    EXPECT_EQ(status, StatusNoUart);
    EXPECT_FALSE(warned);
    EXPECT_EQ(parse, AnsiGround);
}

// A remote door record for COM1 on a machine with no UART there: the open answers that
// no UART answers (8906), whose low byte is the exit code.
TEST_F(DoorStartupTest, PortNotOpeningEndsWithStatusLowByte) {
    std::vector<uint8_t> door = MakeDoorFile();
    SetRecordByte(door.data(), DoorFileFields::LocalFlag, 0);
    WriteDoorFiles(door, MakeBoardConfig());
    int code = RunDoor({}, [] {
        // The port table comes before start-up because this record makes DoorStartup open a port.
        StartPortTable();
        DoorStartup();
    });
    EXPECT_EQ(code, 8906 & 0xFF);
    // 8906 is 34 * 256 + 202, so the low byte is 202. The screen shows this shortened value too,
    // not the full status.
    EXPECT_EQ(code, 202);
    EXPECT_EQ(Port, nullptr);
    EXPECT_NE(ScreenText().find("\nFailed to open port...\nError code: 202\n"), std::string::npos)
        << ScreenText();
}

TEST_F(DoorStartupTest, APortNumberOutsideComOneToEightIsRefused) {
    // 0 and 9 lie directly outside the accepted range 1..8, and 200 lies far beyond it.
    for (uint8_t comPort : {0, 9, 200}) {
        SCOPED_TRACE(int(comPort));
        std::vector<uint8_t> door = MakeDoorFile();
        SetRecordByte(door.data(), DoorFileFields::LocalFlag, 0);
        SetRecordByte(door.data(), DoorFileFields::ComPort, comPort);
        WriteDoorFiles(door, MakeBoardConfig());
        // The options are global and would otherwise carry the previous pass's settings into this
        // one.
        DoorOptions = DoorOptionsRecord{};
        int code = RunDoor({}, [] {
            StartPortTable();
            DoorStartup();
        });
        // 8904 is 34 * 256 + 200, so the exit code is 200. That keeps a refused port number
        // distinct from the 202 of a port with no UART.
        EXPECT_EQ(code, 8904 & 0xFF);
        EXPECT_NE(ScreenText().find("Failed to open port..."), std::string::npos);
    }
}

TEST_F(DoorStartupTest, LocalSwitchKeepsARemoteRecordOffThePort) {
    std::vector<uint8_t> door = MakeDoorFile();
    SetRecordByte(door.data(), DoorFileFields::LocalFlag, 0);
    WriteDoorFiles(door, MakeBoardConfig());
    // The record still asks for COM1, where no UART answers. Had the door tried the port it would
    // have ended with 202, so exit code 0 shows that -L won over the record.
    int code = RunDoor({"-L"}, [] {
        StartPortTable();
        DoorStartup();
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(DoorOptions.LocalMode);
    EXPECT_FALSE(DoorOptions.CarrierCheck);
    EXPECT_EQ(ScreenText().find("Failed to open port"), std::string::npos);
}

}  // namespace
