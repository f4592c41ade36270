// The record a resident driver reads without touching a register: after every register access
// and service it tells what the registers would, MSR as the chip holds it, whether RBR holds a
// character and whether output waits for the line.
#include <gtest/gtest.h>

#include "platform/bios/uart_registers.h"
#include "platform/devices/com_ports.h"
#include "tests/platform_devices/device_fixture.h"

namespace {

using namespace UartBits;
using namespace UartRegister;

// Moves the UART at COM1 by register accesses and by changes on its scripted line, and after each
// step compares the call-state record with what the chip should hold. A change made on the line is
// followed by Service() or a register access before the record is checked, since those are what
// bring it up to date.
class UartCallStateTest : public DeviceTest {
  protected:
    void SetUp() override {
        DeviceTest::SetUp();
        line = &AttachScriptedLine(1);
        uart = ComPortUart(1);
    }
    const SerialChip::State& State() const { return uart->CallState(); }
    ScriptedHostLine* line = nullptr;
    Uart* uart = nullptr;
};

TEST_F(UartCallStateTest, FollowsTheReceiver) {
    uart->WritePort(Fcr, FcrEnable);
    EXPECT_FALSE(State().ReceivedWaiting);
    // Two characters, so the flag must outlast the first read of RBR and fall only with the
    // second.
    line->Inject("ab");
    uart->Service();
    EXPECT_TRUE(State().ReceivedWaiting);
    uart->ReadPort(Rbr);
    EXPECT_TRUE(State().ReceivedWaiting) << "b still waits";
    uart->ReadPort(Rbr);
    EXPECT_FALSE(State().ReceivedWaiting);
    line->Inject("c");
    uart->Service();
    // FcrEnable goes with the clear bit because a 16550 turns its FIFOs off when FCR is written
    // without it.
    uart->WritePort(Fcr, FcrEnable | FcrClearReceive);
    EXPECT_FALSE(State().ReceivedWaiting) << "the FIFO cleared";
}

TEST_F(UartCallStateTest, FollowsTheTransmitter) {
    uart->WritePort(Fcr, FcrEnable);
    // With no room at the host, the character has to stay in the chip.
    line->SetRoom(0);
    uart->WritePort(Thr, 'x');
    EXPECT_TRUE(State().OutputWaiting);
    EXPECT_TRUE(uart->OutputWaiting());
    line->SetRoom(ScriptedHostLine::Unlimited);
    uart->ReadPort(Lsr);
    EXPECT_FALSE(State().OutputWaiting) << "LSR's read handed the FIFO to the line";
    line->SetRoom(0);
    const uint8_t run[] = {'y', 'z'};
    uart->WriteThrRun(run, sizeof run);
    EXPECT_TRUE(State().OutputWaiting);
    uart->WritePort(Fcr, FcrEnable | FcrClearTransmit);
    EXPECT_FALSE(State().OutputWaiting) << "the FIFO cleared";
    line->SetRoom(ScriptedHostLine::Unlimited);
    uart->WriteThrRun(run, sizeof run);
    uart->Service();
    EXPECT_FALSE(State().OutputWaiting);
    // x left at the LSR read, the first y and z were dropped by the FIFO clear, and the second
    // pair left at Service(). Without the drop this would be "xyzyz".
    EXPECT_EQ(line->TakeSent(), "xyz");
}

TEST_F(UartCallStateTest, FollowsTheModemStatusAndItsChangeBits) {
    EXPECT_TRUE(State().ModemStatus & MsrDcd);
    line->SetDcd(false);
    uart->Service();
    EXPECT_FALSE(State().ModemStatus & MsrDcd);
    EXPECT_TRUE(State().ModemStatus & MsrDeltaDcd);
    // Looking at the record twice left the change bit set; only the port read clears it.
    uart->ReadPort(Msr);
    EXPECT_FALSE(State().ModemStatus & MsrDeltaDcd) << "reading MSR clears its change bits";
}

TEST_F(UartCallStateTest, FollowsLoopBack) {
    uart->WritePort(Mcr, McrLoop | McrDtr);
    // In loop-back DTR feeds DSR, so raising DTR alone gives MsrDsr alone, and the line's carrier
    // no longer shows.
    EXPECT_EQ(State().ModemStatus & (MsrDcd | MsrCts | MsrDsr), MsrDsr) << "inputs are the outputs";
    uart->WritePort(Thr, 'q');
    EXPECT_TRUE(State().ReceivedWaiting) << "the transmitter heard at once";
    EXPECT_FALSE(State().OutputWaiting);
    EXPECT_EQ(uart->ReadPort(Rbr), 'q');
    EXPECT_FALSE(State().ReceivedWaiting);
}

}  // namespace
