// Taking over the caller's port and handing it back, over a scripted driver in the port
// table that keeps what the door asked of it.
#include <string>
#include <vector>

#include "door/core/door_options.h"
#include "door/core/door_startup.h"
#include "door/io/door_output.h"
#include "modem/modem.h"
#include "platform/clock.h"
#include "platform/runtime.h"
#include "serial/port_record.h"
#include "serial/port_status.h"
#include "serial/port_table.h"
#include "tests/door_core/door_core_fixture.h"

namespace {

using namespace DoorFileFields;

struct ScriptedDriver {
    // Script.
    uint16_t OpenStatus = 0;
    bool Carrier = true;
    bool TransmitterEmpty = true;
    uint16_t QueuedAtEnd = 0;
    int64_t MsPassingAtOpen = 0;
    // What the door did.
    int Opens = 0;
    uint8_t OpenedIndex = 0xFF;
    uint16_t InSize = 0, OutSize = 0;
    bool DefaultsSet = false;
    uint8_t DefaultsIndex = 0, DefaultsIrq = 0, DefaultsVector = 0;
    uint16_t DefaultsBase = 0;
    bool FlowOn = false;
    uint16_t FlowStop = 0, FlowResume = 0, FlowOptions = 0;
    int InputFlushes = 0;
    int Closes = 0;
    bool DtrAtClose = false;
    int AbortPolls = 0;
    std::string Sent;
};
ScriptedDriver Driver;
PortRecord Record;

bool AbortWhenPolled() {
    ++Driver.AbortPolls;
    return true;
}

void InstallScriptedDriver() {
    StartPortTable();
    PortDriverEntries& t = PortDriverTable;
    t.OpenPortAsIs = [](PortHandle& port, uint8_t comIndex, uint16_t inSize, uint16_t outSize) {
        ++Driver.Opens;
        AdvanceTestClock(Driver.MsPassingAtOpen);
        Driver.OpenedIndex = comIndex;
        Driver.InSize = inSize;
        Driver.OutSize = outSize;
        PortStatus = Driver.OpenStatus;
        if (PortStatus != 0) return;
        Record = PortRecord{};
        Record.Options = DefaultPortOptions;
        Record.AbortCheck = AbortWhenPolled;
        port = &Record;
    };
    t.ClosePort = [](PortHandle& port) {
        if (port == nullptr) return;
        ++Driver.Closes;
        Driver.DtrAtClose = (Record.McrShadow & McrDtr) != 0;
        port = nullptr;
    };
    t.DriveModemLines = [](PortHandle, bool dtr, bool rts) {
        Record.McrShadow = static_cast<uint8_t>((dtr ? McrDtr : 0) | (rts ? McrRts : 0));
    };
    t.ModemStatusByte = [](PortHandle) -> uint8_t { return Driver.Carrier ? MsrCarrierDetect : 0; };
    t.RefreshLineStatus = [](PortHandle) -> uint8_t {
        if (Driver.QueuedAtEnd != 0) Record.OutCount = Driver.QueuedAtEnd;
        return Driver.TransmitterEmpty ? LsrTransmitterEmpty : 0;
    };
    t.ConfigureHardwareFlow = [](PortHandle, bool enable, uint16_t stopAt, uint16_t resumeAt,
                                 uint16_t options) {
        Driver.FlowOn = enable;
        Driver.FlowStop = stopAt;
        Driver.FlowResume = resumeAt;
        Driver.FlowOptions = options;
    };
    t.PurgeBuffers = [](PortHandle, bool input, bool) {
        if (input) ++Driver.InputFlushes;
    };
    t.QueueChar = [](PortHandle, uint8_t c) { Driver.Sent += static_cast<char>(c); };
    t.OutputRoom = [](PortHandle) { return true; };
    t.InputAvailable = [](PortHandle) { return false; };
    t.RaisePortError = [](PortHandle, uint16_t code) { PortStatus = code; };
    t.SetComDefaults = [](uint8_t comIndex, uint16_t base, uint8_t irq, uint8_t vector) {
        Driver.DefaultsSet = true;
        Driver.DefaultsIndex = comIndex;
        Driver.DefaultsBase = base;
        Driver.DefaultsIrq = irq;
        Driver.DefaultsVector = vector;
    };
}

class PortBringUpTest : public DoorCoreTest {
  protected:
    void SetUp() override {
        DoorCoreTest::SetUp();
        Driver = ScriptedDriver{};
        Record = PortRecord{};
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
    PortHandle during = nullptr;
    uint8_t mcr = 0;
    uint16_t options = 0;
    bool carrierCheck = false, modem = false;
    EXPECT_EQ(RunRemote({},
                        [&] {
                            during = Port;
                            mcr = Record.McrShadow;
                            options = Record.Options;
                            carrierCheck = DoorOptions.CarrierCheck;
                            modem = ModemObject != nullptr && ModemObject->Port == Port;
                        }),
              0);
    EXPECT_EQ(during, &Record);
    EXPECT_EQ(Driver.Opens, 1);
    EXPECT_EQ(Driver.OpenedIndex, 1) << "COM2 is index 1";
    EXPECT_EQ(Driver.InSize, 5000);
    EXPECT_EQ(Driver.OutSize, 5000);
    EXPECT_TRUE(UartDriverInUse);
    EXPECT_TRUE(carrierCheck);
    EXPECT_EQ(mcr, McrDtr | McrRts);
    EXPECT_TRUE(Driver.FlowOn);
    EXPECT_EQ(Driver.FlowStop, 4000);
    EXPECT_EQ(Driver.FlowResume, 500);
    EXPECT_EQ(Driver.FlowOptions, 10);
    EXPECT_EQ(options & OptionDropLinesOnClose, 0) << "closing must not hang up";
    EXPECT_EQ(options & (OptionFossilSendWaiting | OptionFossilOneByteIsEmpty), 0);
    EXPECT_TRUE(modem);
    EXPECT_FALSE(Driver.DefaultsSet);
}

TEST_F(PortBringUpTest, TheEndClosesThePortWithDtrStillRaised) {
    WriteRemoteFiles(1);
    EXPECT_EQ(RunRemote({}), 0);
    EXPECT_EQ(Driver.Closes, 1);
    EXPECT_TRUE(Driver.DtrAtClose);
    EXPECT_GE(Driver.InputFlushes, 1);
    EXPECT_EQ(Port, nullptr);
    EXPECT_EQ(ModemObject, nullptr);
    EXPECT_FALSE(DoorOptions.CarrierCheck);
}

TEST_F(PortBringUpTest, QueuedOutputIsDrainedOnlyWhileTheCallerIsThere) {
    WriteRemoteFiles(1);
    Driver.TransmitterEmpty = false;
    Driver.QueuedAtEnd = 3;
    EXPECT_EQ(RunRemote({}), 0);
    EXPECT_GE(Driver.AbortPolls, 1) << "the drain did not wait";

    Driver = ScriptedDriver{};
    Driver.TransmitterEmpty = true;
    Driver.QueuedAtEnd = 3;
    EXPECT_EQ(RunRemote({}), 0);
    EXPECT_EQ(Driver.AbortPolls, 0) << "an empty transmitter needs no drain";
}

TEST_F(PortBringUpTest, TheRunTimeErrorReportReachesTheCallerBeforeThePortCloses) {
    WriteRemoteFiles(1);
    EXPECT_EQ(RunRemote({}, [] { RunError(200); }), 0);
    EXPECT_NE(Driver.Sent.find("  FATAL ERROR: Division by zero at "), std::string::npos) << Driver.Sent;
    EXPECT_NE(Driver.Sent.find("  * GANTRY has trapped a runtime error.\r\n"), std::string::npos);
    EXPECT_EQ(Driver.Closes, 1);
}

TEST_F(PortBringUpTest, MissingCarrierEndsWithNinetyNineAndStillWritesTheDoorFileBack) {
    WriteRemoteFiles(1);
    Driver.Carrier = false;
    Driver.MsPassingAtOpen = 2 * 60 * 1000;
    EXPECT_EQ(RunRemote({}), 99);
    EXPECT_NE(ScreenText().find("\nNo carrier...\nError code: 99\n"), std::string::npos) << ScreenText();
    EXPECT_EQ(Driver.Sent, "") << "nothing goes to a caller who is not there";
    std::vector<uint8_t> door = ReadFile("PCEDOOR.DA0");
    EXPECT_EQ(RecordInteger(door.data(), TimeLeft), 28);
}

TEST_F(PortBringUpTest, TheCarrierSwitchRunsTheDoorWithoutCarrier) {
    WriteRemoteFiles(1);
    Driver.Carrier = false;
    bool carrierCheck = true;
    EXPECT_EQ(RunRemote({"-C"}, [&] { carrierCheck = DoorOptions.CarrierCheck; }), 0);
    EXPECT_FALSE(carrierCheck);
    EXPECT_EQ(Driver.Closes, 1);
}

TEST_F(PortBringUpTest, AFossilPortGetsItsOptionsAndIgnoresANonStandardAddress) {
    WriteRemoteFiles(1, FossilCommDriver, 5, 0x2E8);
    uint16_t options = 0;
    EXPECT_EQ(RunRemote({}, [&] { options = Record.Options; }), 0);
    EXPECT_FALSE(UartDriverInUse);
    EXPECT_EQ(options & (OptionFossilSendWaiting | OptionFossilOneByteIsEmpty),
              OptionFossilSendWaiting | OptionFossilOneByteIsEmpty);
    EXPECT_FALSE(Driver.DefaultsSet);
}

struct NonStandardCase {
    uint8_t Irq;
    uint16_t Base;
    bool Applied;
    uint8_t Vector;
};

TEST_F(PortBringUpTest, ANonStandardPortReplacesTheComIndexUnderTheUartDriver) {
    const NonStandardCase cases[] = {
        {5, 0x2E8, true, 0x0D},  {2, 0x3E8, true, 0x0A},  {7, 0x2E8, true, 0x0F},
        {10, 0x2E8, true, 0x72}, {15, 0x2E8, true, 0x77}, {0, 0x2E8, false, 0},
        {5, 0, false, 0},        {1, 0x2E8, false, 0},    {16, 0x2E8, false, 0},
    };
    for (const NonStandardCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "IRQ " << int(c.Irq) << " base " << c.Base);
        WriteRemoteFiles(2, 0, c.Irq, c.Base);
        Driver = ScriptedDriver{};
        DoorOptions = DoorOptionsRecord{};
        EXPECT_EQ(RunRemote({}), 0);
        EXPECT_EQ(Driver.DefaultsSet, c.Applied);
        if (!c.Applied) continue;
        EXPECT_EQ(Driver.DefaultsIndex, 1);
        EXPECT_EQ(Driver.DefaultsBase, c.Base);
        EXPECT_EQ(Driver.DefaultsIrq, c.Irq);
        EXPECT_EQ(Driver.DefaultsVector, c.Vector);
        EXPECT_EQ(Driver.OpenedIndex, 1);
    }
}

TEST_F(PortBringUpTest, AFailedOpenEndsWithTheLowByteOfTheStatus) {
    const std::pair<uint16_t, int> cases[] = {
        {StatusNoUart, 202}, {StatusNoFossil, 134}, {StatusNoFreePort, 84}, {StatusOutOfMemory, 8}};
    for (const auto& [status, code] : cases) {
        SCOPED_TRACE(status);
        WriteRemoteFiles(1);
        Driver = ScriptedDriver{};
        Driver.OpenStatus = status;
        DoorOptions = DoorOptionsRecord{};
        EXPECT_EQ(RunRemote({}), code);
        EXPECT_NE(ScreenText().find("\nFailed to open port...\nError code: " + std::to_string(code) + "\n"),
                  std::string::npos)
            << ScreenText();
        EXPECT_EQ(Driver.Closes, 0);
        EXPECT_EQ(Port, nullptr);
    }
}

}  // namespace
