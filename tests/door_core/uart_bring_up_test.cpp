// The door taking over the UART the BBS left behind it, on the machine's UART model with a
// scripted caller line: the chip prepared, the caller's text sent, carrier watched, and the
// line handed back raised.
#include <string>

#include "door/core/door_options.h"
#include "door/core/door_startup.h"
#include "door/io/door_output.h"
#include "platform/cpu/cpu.h"
#include "platform/cpu/io_bus.h"
#include "platform/host/clock.h"
#include "platform/testing/scripted_line.h"
#include "platform/testing/test_machine.h"
#include "serial/port_record.h"
#include "serial/uart_probe.h"
#include "tests/door_core/door_core_fixture.h"

namespace {

using namespace DoorFileFields;

constexpr uint16_t Com1 = 0x3F8;
// IRQ 4, which COM1 uses, arrives at 0x08 + 4 = 0x0C, as the PC maps its first interrupt
// controller.
constexpr uint8_t Com1Vector = 0x0C;
constexpr int64_t Minute = 60 * 1000;

// Set by RunOnTheLine during the run and still read after it. It is global because the idle hook
// is a plain function and can capture nothing.
ScriptedHostLine* Caller = nullptr;
UartType ChipType = UartType::Ns16550A;

class UartBringUpTest : public DoorCoreTest {
  protected:
    void SetUp() override {
        DoorCoreTest::SetUp();
        std::vector<uint8_t> door = MakeDoorFile();
        // The door file names a remote caller on COM1; the port number has to match the 1 given to
        // AttachScriptedLine.
        SetRecordByte(door.data(), LocalFlag, 0);
        SetRecordByte(door.data(), ComPort, 1);
        WriteDoorFiles(door, MakeBoardConfig());
        ChipType = UartType::Ns16550A;
    }
    void TearDown() override {
        SetIdleHook(nullptr);
        DoorCoreTest::TearDown();
    }

    // The door's start-up on a machine whose COM1 holds the caller as the BBS left it.
    int RunOnTheLine(const std::function<void()>& beforeStartup, const std::function<void()>& afterStartup) {
        return RunDoor({}, [&] {
            Caller = &AttachScriptedLine(1, ChipType, PortStart::AsTheBbsLeftIt);
            // The first callback sees the machine as the BBS left it, so it can alter the line or
            // note the vector; the second acts as the running door.
            beforeStartup();
            StartModules();
            DoorStartup();
            afterStartup();
        });
    }
};

TEST_F(UartBringUpTest, TheChipTheBbsLeftIsTakenOverAndHandedBackRaised) {
    struct Case {
        UartType Type;
        bool Fifo;
    };
    for (Case c : {Case{UartType::Ns16550A, true}, Case{UartType::Ns16550, false},
                   Case{UartType::Ns16450, false}, Case{UartType::Ns8250B, false}}) {
        SCOPED_TRACE(static_cast<int>(c.Type));
        ChipType = c.Type;
        // SetUp runs once for all four chips, so what one run leaves in the options must not reach
        // the next.
        DoorOptions = DoorOptionsRecord{};
        // Starts as the opposite of the expected value, so the check fails if the second callback
        // never runs.
        bool fifo = !c.Fifo, flow = false;
        FarPointer before;
        int code = RunOnTheLine([&] { before = GetIntVec(Com1Vector); },
                                [&] {
                                    // Chip and port record are read while the door runs, since
                                    // Port is null again afterwards.
                                    fifo = FifoEnabled(Com1);
                                    flow = Port->HwRxLines == McrRts && Port->HwTxMask == 0x10;
                                    DoorWrite("hello, caller");
                                });
        EXPECT_EQ(code, 0);
        EXPECT_EQ(fifo, c.Fifo) << "only a working FIFO is switched on";
        EXPECT_TRUE(flow) << "RTS/CTS flow control";
        EXPECT_EQ(Caller->Sent(), "hello, caller");
        EXPECT_TRUE(Caller->Dtr()) << "the caller stays connected for the BBS";
        EXPECT_TRUE(Caller->Rts());
        EXPECT_EQ(Caller->Hangups(), 0);
        EXPECT_EQ(GetIntVec(Com1Vector), before) << "the vector is the BBS's again";
        // Port 0x21 holds the interrupt controller's mask; bit 4 (0x10) belongs to IRQ 4, and a
        // set bit blocks it.
        EXPECT_NE(PortIn(0x21) & 0x10, 0) << "IRQ 4 masked again";
        EXPECT_EQ(Port, nullptr);
    }
}

TEST_F(UartBringUpTest, NoCarrierAtStartEnds99SendsNothing) {
    int code = RunOnTheLine([] { Caller->SetDcd(false); }, [] {});
    EXPECT_EQ(code, 99);
    EXPECT_NE(ScreenText().find("\nNo carrier...\nError code: 99\n"), std::string::npos) << ScreenText();
    EXPECT_EQ(Caller->Sent(), "");
}

TEST_F(UartBringUpTest, NoChipAtTheAddressFailsToOpenWithItsCode) {
    // No line is attached here, unlike in RunOnTheLine, so the start-up finds no chip to open.
    int code = RunDoor({}, [] {
        StartModules();
        DoorStartup();
    });
    EXPECT_EQ(code, 202);
    EXPECT_NE(ScreenText().find("\nFailed to open port...\nError code: 202\n"), std::string::npos)
        << ScreenText();
}

// The caller's side takes nothing more and then the caller is gone: the door, waiting for
// room in its output, notices the lost carrier instead of holding the node for ever.
void CallerDropsWhileTheDoorWaits() {
    static int idles = 0;
    // The eighth idle call drops the carrier, when seven calls have moved the clock by 7 * 5 = 35
    // ms.
    if (++idles % 8 == 0) Caller->SetDcd(false);
    AdvanceTestClock(5);
}

TEST_F(UartBringUpTest, CallerGoneWhileOutputWaitsEnds) {
    int code = RunOnTheLine([] {},
                            [] {
                                AdvanceTestClock(2 * Minute);
                                // Each line is 70 characters plus CR LF, so 200 lines make 14400
                                // bytes against room for 100 and the output has to wait.
                                Caller->SetRoom(100);
                                SetIdleHook(CallerDropsWhileTheDoorWaits);
                                for (int i = 0; i < 200; ++i) DoorWriteLine(std::string(70, 'w').c_str());
                            });
    EXPECT_EQ(code, 99);
    EXPECT_NE(ScreenText().find("No carrier..., Exiting with error level 99."), std::string::npos)
        << ScreenText();
    EXPECT_EQ(RecordInteger(ReadFile("PCEDOOR.DA0").data(), TimeLeft), 28);
    EXPECT_LE(Caller->Sent().size(), 100u);
}

}  // namespace
