// Taking over the caller's port and handing it back, over a scripted driver in the port
// table that keeps what the door asked of it.
#include <string>
#include <vector>

#include "door/core/door_options.h"
#include "door/core/door_startup.h"
#include "door/io/door_output.h"
#include "modem/modem.h"
#include "platform/host/clock.h"
#include "platform/runtime/runtime.h"
#include "serial/fossil_driver.h"
#include "serial/port_record.h"
#include "serial/port_status.h"
#include "serial/port_table.h"
#include "serial/uart_defaults.h"
#include "tests/common/scripted_port.h"
#include "tests/common/stand_in_fossil.h"
#include "tests/door_core/door_core_fixture.h"

namespace {

using namespace DoorFileFields;

// Time that passes while the driver opens the port, as a slow open would take.
int64_t MsPassingAtOpen = 0;
void (*ScriptedOpen)(PortHandle&, uint8_t, uint16_t, uint16_t) = nullptr;

void SlowOpen(PortHandle& port, uint8_t comIndex, uint16_t inSize, uint16_t outSize) {
    AdvanceTestClock(MsPassingAtOpen);
    ScriptedOpen(port, comIndex, inSize, outSize);
}

bool AbortWhenPolled() {
    return true;
}

// The scripted line behind the table in the UART driver's place; every poll of the
// port's abort check answers "abort".
void InstallScriptedLine() {
    InstallScriptedPort();
    Line.AbortHook = AbortWhenPolled;
    ScriptedOpen = PortDriverTable.OpenPortAsIs;
    PortDriverTable.OpenPortAsIs = SlowOpen;
}

void InstallScriptedDriver() {
    StartPortTable();
    InstallScriptedLine();
    ReplaceUartDriverWith(InstallScriptedLine);
}

class PortBringUpTest : public DoorCoreTest {
  protected:
    void SetUp() override {
        DoorCoreTest::SetUp();
        NewScript();
    }
    void TearDown() override {
        ReplaceUartDriverWith(nullptr);
        DoorCoreTest::TearDown();
    }

    // Door files of a caller on COM `comPort` through the given driver, with a
    // non-standard port in the configuration.
    void WriteRemoteFiles(uint8_t comPort, uint8_t commDriver = 0, uint8_t irq = 0, uint16_t base = 0) {
        std::vector<uint8_t> door = MakeDoorFile();
        SetRecordByte(door.data(), LocalFlag, 0);
        SetRecordByte(door.data(), ComPort, comPort);
        SetRecordByte(door.data(), CommDriver, commDriver);
        std::vector<uint8_t> board = MakeBoardConfig();
        SetRecordByte(board.data(), BoardConfigFields::NonStandardIrq, irq);
        SetRecordWord(board.data(), BoardConfigFields::NonStandardBase, base);
        WriteDoorFiles(door, board);
    }

    // A fresh script: the caller is there, the transmitter empty, the open instant.
    static void NewScript() {
        Line = ScriptedLine{};
        MsPassingAtOpen = 0;
    }

    int RunRemote(
        const std::vector<std::string>& args, const std::function<void()>& afterStartup = [] {}) {
        return RunDoor(args, [&] {
            InstallScriptedDriver();
            DoorStartup();
            afterStartup();
        });
    }
};

TEST_F(PortBringUpTest, TheCallersPortIsTakenOverAsTheBbsLeftIt) {
    WriteRemoteFiles(2);
    PortHandle during = nullptr, opened = nullptr;
    uint8_t mcr = 0;
    uint16_t options = 0;
    bool carrierCheck = false, modem = false;
    EXPECT_EQ(RunRemote({},
                        [&] {
                            during = Port;
                            opened = PortSlots[FirstUartSlot];
                            mcr = Port->McrShadow;
                            options = Port->Options;
                            carrierCheck = DoorOptions.CarrierCheck;
                            modem = ModemObject != nullptr && ModemObject->Port == Port;
                        }),
              0);
    EXPECT_NE(opened, nullptr);
    EXPECT_EQ(during, opened);
    EXPECT_EQ(CallsTo("OpenPortAsIs").size(), 1u);
    PortCall open = LastCallTo("OpenPortAsIs");
    EXPECT_EQ(open.A, 1) << "COM2 is index 1";
    EXPECT_EQ(open.B, 5000);
    EXPECT_EQ(open.C, 5000);
    EXPECT_TRUE(UartDriverInUse);
    EXPECT_TRUE(carrierCheck);
    EXPECT_EQ(mcr, McrDtr | McrRts);
    PortCall flow = LastCallTo("ConfigureHardwareFlow");
    EXPECT_EQ(flow.A, 1) << "flow control on";
    EXPECT_EQ(flow.B, 4000);
    EXPECT_EQ(flow.C, 500);
    EXPECT_EQ(flow.D, 10);
    EXPECT_EQ(options & OptionDropLinesOnClose, 0) << "closing must not hang up";
    EXPECT_EQ(options & (OptionFossilSendWaiting | OptionFossilOneByteIsEmpty), 0);
    EXPECT_TRUE(modem);
    EXPECT_EQ(CallsTo("SetComDefaults").size(), 0u);
}

TEST_F(PortBringUpTest, TheEndClosesThePortWithDtrStillRaised) {
    WriteRemoteFiles(1);
    EXPECT_EQ(RunRemote({}), 0);
    EXPECT_EQ(Line.Closes.size(), 1u);
    EXPECT_NE(LastCallTo("ClosePort").B & McrDtr, 0) << "DTR was dropped before the close";
    EXPECT_GE(Line.InputFlushes, 1);
    EXPECT_EQ(Port, nullptr);
    EXPECT_EQ(ModemObject, nullptr);
    EXPECT_FALSE(DoorOptions.CarrierCheck);
}

// The drain's polls of the port's abort check, counted by the scripted line's own check.
void CountDrainPolls() {
    SetAbortCheck(Port, ScriptedAbortCheck);
}

TEST_F(PortBringUpTest, QueuedOutputIsDrainedOnlyWhileTheCallerIsThere) {
    WriteRemoteFiles(1);
    auto threeBytesQueued = [] {
        Port->OutCount = 3;
        CountDrainPolls();
    };
    Line.LineStatus = 0;  // the transmitter still sending
    EXPECT_EQ(RunRemote({}, threeBytesQueued), 0);
    EXPECT_GE(Line.AbortPolls, 1) << "the drain did not wait";

    NewScript();
    Line.LineStatus = LsrTransmitterEmpty;
    EXPECT_EQ(RunRemote({}, threeBytesQueued), 0);
    EXPECT_EQ(Line.AbortPolls, 0) << "an empty transmitter needs no drain";
}

TEST_F(PortBringUpTest, ErrorReportReachesCallerBeforeClose) {
    WriteRemoteFiles(1);
    EXPECT_EQ(RunRemote({}, [] { RunError(200); }), 0);
    EXPECT_NE(Line.Sent.find("  FATAL ERROR: Division by zero at "), std::string::npos) << Line.Sent;
    EXPECT_NE(Line.Sent.find("  * GANTRY has trapped a runtime error.\r\n"), std::string::npos);
    EXPECT_EQ(Line.Closes.size(), 1u);
}

// One BIOS tick passes at every poll of a drain that the caller's line never empties.
bool OneTickPerPoll() {
    AdvanceTestClock(55);
    return false;
}

TEST_F(PortBringUpTest, QueuedOutputGetsTenTicksToGoOut) {
    WriteRemoteFiles(1);
    Line.LineStatus = 0;
    EXPECT_EQ(RunRemote({},
                        [] {
                            Port->OutCount = 3;
                            CountDrainPolls();
                            Line.AbortHook = OneTickPerPoll;
                        }),
              0);
    EXPECT_GE(Line.AbortPolls, 9);
    EXPECT_LE(Line.AbortPolls, 11);
    EXPECT_EQ(Line.Closes.size(), 1u);
}

// The caller hangs up while the last bytes are still going out: the drain gives up at
// once instead of holding the node, and the call ends as a carrier loss.
uint8_t (*ScriptedRefreshLineStatus)(PortHandle) = nullptr;
uint8_t CarrierDropsAfterTheTransmitterTest(PortHandle port) {
    uint8_t status = ScriptedRefreshLineStatus(port);
    Line.Carrier = false;
    return status;
}

TEST_F(PortBringUpTest, HangUpDuringTheLastDrainEnds99) {
    WriteRemoteFiles(1);
    Line.LineStatus = 0;
    int code = RunRemote({}, [] {
        Port->OutCount = 3;
        ScriptedRefreshLineStatus = PortDriverTable.RefreshLineStatus;
        PortDriverTable.RefreshLineStatus = CarrierDropsAfterTheTransmitterTest;
    });
    EXPECT_EQ(code, 99);
    EXPECT_NE(ScreenText().find("No carrier..., Exiting with error level 99."), std::string::npos)
        << ScreenText();
    EXPECT_EQ(Line.Closes.size(), 1u);
    EXPECT_EQ(RecordInteger(ReadFile("PCEDOOR.DA0").data(), TimeLeft), 30);
}

// The door files go back before the report is shown: a caller who drops while the report
// is on its way still gets the minutes used written back.
TEST_F(PortBringUpTest, FilesGoBackBeforeReportEvenOnDrop) {
    WriteRemoteFiles(1);
    int code = RunRemote({}, [] {
        AdvanceTestClock(2 * 60 * 1000);
        Line.Carrier = false;
        RunError(200);
    });
    EXPECT_EQ(code, 99) << "carrier lost while the report was being sent";
    EXPECT_EQ(RecordInteger(ReadFile("PCEDOOR.DA0").data(), TimeLeft), 28);
    EXPECT_EQ(Line.Sent.find("GANTRY has trapped"), std::string::npos);
    EXPECT_EQ(Line.Closes.size(), 1u) << "the port table's exit step still closes the port";
    // The handler ended before its own release step, which would have freed the modem.
    ASSERT_NE(ModemObject, nullptr);
    FreeModem(ModemObject);
}

TEST_F(PortBringUpTest, NoCarrierEnds99AndWritesFileBack) {
    WriteRemoteFiles(1);
    Line.Carrier = false;
    MsPassingAtOpen = 2 * 60 * 1000;
    EXPECT_EQ(RunRemote({}), 99);
    EXPECT_NE(ScreenText().find("\nNo carrier...\nError code: 99\n"), std::string::npos) << ScreenText();
    EXPECT_EQ(Line.Sent, "") << "nothing goes to a caller who is not there";
    std::vector<uint8_t> door = ReadFile("PCEDOOR.DA0");
    EXPECT_EQ(RecordInteger(door.data(), TimeLeft), 28);
}

TEST_F(PortBringUpTest, LocalDoorNoPortStillWritesFilesBack) {
    WriteRemoteFiles(1);
    EXPECT_EQ(RunRemote({"-L"},
                        [] {
                            AdvanceTestClock(4 * 60 * 1000);
                            RunError(200);
                        }),
              0);
    EXPECT_TRUE(Line.Calls.empty()) << Line.Calls.size() << " calls, the first to " << Line.Calls[0].Entry;
    EXPECT_EQ(Line.Sent, "");
    EXPECT_EQ(RecordInteger(ReadFile("PCEDOOR.DA0").data(), TimeLeft), 26);
    EXPECT_NE(ScreenText().find("FATAL ERROR: Division by zero"), std::string::npos) << ScreenText();
}

TEST_F(PortBringUpTest, TheCarrierSwitchRunsTheDoorWithoutCarrier) {
    WriteRemoteFiles(1);
    Line.Carrier = false;
    bool carrierCheck = true;
    EXPECT_EQ(RunRemote({"-C"}, [&] { carrierCheck = DoorOptions.CarrierCheck; }), 0);
    EXPECT_FALSE(carrierCheck);
    EXPECT_EQ(Line.Closes.size(), 1u);
}

// The door file asks for the FOSSIL driver: the door's own FOSSIL driver takes over the
// table and opens the port through the resident driver on int 14h.
TEST_F(PortBringUpTest, FossilPortIgnoresNonStandardAddress) {
    WriteRemoteFiles(2, FossilCommDriver, 5, 0x2E8);
    uint16_t options = 0;
    uint8_t slot = 0;
    EXPECT_EQ(RunDoor({},
                      [&] {
                          InstallStandInFossil();
                          DoorStartup();
                          options = Port->Options;
                          slot = Port->SlotNumber;
                      }),
              0);
    EXPECT_FALSE(UartDriverInUse);
    EXPECT_EQ(options & (OptionFossilSendWaiting | OptionFossilOneByteIsEmpty),
              OptionFossilSendWaiting | OptionFossilOneByteIsEmpty);
    EXPECT_EQ(slot, FirstFossilSlot);
    ASSERT_FALSE(FossilCallsOf(FossilInitialise).empty());
    EXPECT_EQ(FossilCallsOf(FossilInitialise)[0].Dx, 1);  // COM2 as the resident driver numbers it
    ASSERT_FALSE(FossilCallsOf(FossilDtr).empty());
    EXPECT_EQ(FossilCallsOf(FossilDtr).back().Al, 1);
    ASSERT_FALSE(FossilCallsOf(FossilFlowControl).empty());
    EXPECT_EQ(FossilCallsOf(FossilFlowControl).back().Al, FossilRtsCts);
}

TEST_F(PortBringUpTest, AFossilPortWithoutAResidentDriverEndsWithCode134) {
    WriteRemoteFiles(1, FossilCommDriver);
    EXPECT_EQ(RunDoor({},
                      [&] {
                          InstallStandInFossil();
                          Fossil.Present = false;
                          DoorStartup();
                      }),
              134);
    EXPECT_NE(ScreenText().find("Failed to open port..."), std::string::npos) << ScreenText();
    EXPECT_EQ(Port, nullptr);
}

struct NonStandardCase {
    uint8_t Irq;
    uint16_t Base;
    bool Applied;
    uint8_t Vector;
};

TEST_F(PortBringUpTest, NonStandardPortReplacesTheComIndex) {
    const NonStandardCase cases[] = {
        {5, 0x2E8, true, 0x0D},  {2, 0x3E8, true, 0x0A},  {7, 0x2E8, true, 0x0F},
        {10, 0x2E8, true, 0x72}, {15, 0x2E8, true, 0x77}, {0, 0x2E8, false, 0},
        {5, 0, false, 0},        {1, 0x2E8, false, 0},    {16, 0x2E8, false, 0},
    };
    for (const NonStandardCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "IRQ " << int(c.Irq) << " base " << c.Base);
        WriteRemoteFiles(2, 0, c.Irq, c.Base);
        NewScript();
        ResetComDefaults();
        DoorOptions = DoorOptionsRecord{};
        EXPECT_EQ(RunRemote({}), 0);
        const ComDefault& com2 = ComDefaults[1];
        EXPECT_EQ(com2.Base, c.Applied ? c.Base : 0x2F8);
        EXPECT_EQ(com2.Irq, c.Applied ? c.Irq : 3);
        EXPECT_EQ(com2.Vector, c.Applied ? c.Vector : 0x0B);
        EXPECT_EQ(LastCallTo("OpenPortAsIs").A, 1);
    }
}

TEST_F(PortBringUpTest, AFailedOpenEndsWithTheLowByteOfTheStatus) {
    const std::pair<uint16_t, int> cases[] = {
        {StatusNoUart, 202}, {StatusNoFossil, 134}, {StatusNoFreePort, 84}, {StatusOutOfMemory, 8}};
    for (const auto& [status, code] : cases) {
        SCOPED_TRACE(status);
        WriteRemoteFiles(1);
        NewScript();
        Line.OpenStatus = status;
        DoorOptions = DoorOptionsRecord{};
        EXPECT_EQ(RunRemote({}), code);
        EXPECT_NE(ScreenText().find("\nFailed to open port...\nError code: " + std::to_string(code) + "\n"),
                  std::string::npos)
            << ScreenText();
        EXPECT_EQ(Line.Closes.size(), 0u);
        EXPECT_EQ(Port, nullptr);
    }
}

}  // namespace
