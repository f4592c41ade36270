// Interrupt 14h over a COM port's UART and a scripted line: the resident FOSSIL driver, and
// the plain BIOS service that answers when no FOSSIL is resident.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/bios/serial_services.h"
#include "platform/cpu/cpu.h"
#include "platform/cpu/memory.h"
#include "platform/devices/com_ports.h"
#include "platform/testing/test_machine.h"

namespace {

Registers Call(uint8_t function, uint8_t al = 0, uint16_t port = 0) {
    Registers regs;
    regs.SetAH(function);
    regs.SetAL(al);
    regs.DX = port;
    Intr(0x14, regs);
    return regs;
}

class FossilServiceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        StartTestMachine(MachineSettings{.Video = "vga", .Model = "at", .Console = "none", .Fossil = true});
        line = &AttachScriptedLine(1);
    }
    void Initialise() { ASSERT_EQ(Call(0x04).AX, 0x1954); }
    // What the caller received once the machine passed a delivery point.
    std::string Received() {
        DeliverPendingInterrupts();
        return line->TakeSent();
    }
    ScriptedHostLine* line = nullptr;
};

TEST_F(FossilServiceTest, InitSignatureOnlyWhereBound) {
    Registers regs = Call(0x04);
    EXPECT_EQ(regs.AX, 0x1954);
    EXPECT_EQ(regs.BH(), 5);
    EXPECT_EQ(regs.BL(), 0x1B);
    EXPECT_NE(Call(0x04, 0, 1).AX, 0x1954);  // COM2: nothing there
    EXPECT_TRUE(line->Dtr());
}

TEST_F(FossilServiceTest, BytesBothWaysThroughItsBuffers) {
    Initialise();
    for (char c : std::string("wall")) EXPECT_EQ(Call(0x0B, static_cast<uint8_t>(c)).AX, 1);
    Call(0x01, '!');
    EXPECT_EQ(Received(), "wall!");

    line->Inject("y\r");
    DeliverPendingInterrupts();
    Registers status = Call(0x03);
    EXPECT_TRUE(status.AH() & 0x01) << "input waiting";
    EXPECT_TRUE(status.AH() & 0x20) << "room for output";
    EXPECT_TRUE(status.AL() & 0x80) << "carrier";
    EXPECT_TRUE(status.AL() & 0x08) << "bit 3 always set";
    EXPECT_EQ(Call(0x0C).AX, 'y');
    EXPECT_EQ(Call(0x02).AL(), 'y');
    EXPECT_EQ(Call(0x02).AL(), '\r');
    EXPECT_EQ(Call(0x0C).AX, 0xFFFF);
    EXPECT_FALSE(Call(0x03).AH() & 0x01);
}

TEST_F(FossilServiceTest, ACallerWhoFloodsIsHeldBackByRtsAndLosesNothing) {
    Initialise();
    Call(0x0F, 0x02);
    std::string flood;
    for (int i = 0; i < 6000; ++i) flood += static_cast<char>('a' + i % 26);
    line->Inject(flood);
    for (int i = 0; i < 50; ++i) DeliverPendingInterrupts();
    EXPECT_FALSE(line->Rts()) << "input buffer above three quarters";
    std::string got;
    while (got.size() < flood.size()) {
        Registers status = Call(0x03);
        if (!(status.AH() & 0x01)) {
            DeliverPendingInterrupts();
            continue;
        }
        got += static_cast<char>(Call(0x02).AL());
    }
    EXPECT_EQ(got, flood);
    EXPECT_TRUE(line->Rts());
}

TEST_F(FossilServiceTest, ObeysXoffFromTheRemoteAndSendsXoffWhenFull) {
    Initialise();
    Call(0x0F, 0x01 | 0x08);
    line->Inject("\x13");
    DeliverPendingInterrupts();
    Call(0x0B, 'a');
    EXPECT_EQ(Received(), "") << "held by the remote's XOFF";
    line->Inject("\x11");
    DeliverPendingInterrupts();
    EXPECT_EQ(Received(), "a");
    EXPECT_FALSE(Call(0x03).AH() & 0x01) << "XON and XOFF are not input";

    line->Inject(std::string(3500, 'z'));
    for (int i = 0; i < 400; ++i) DeliverPendingInterrupts();
    EXPECT_EQ(Received(), "\x13");
    Call(0x0A);
    DeliverPendingInterrupts();
    EXPECT_EQ(Received(), "\x11");
}

TEST_F(FossilServiceTest, OutputWaitsForTheHostThenFlows) {
    Initialise();
    Call(0x0F, 0x02);
    line->SetRoom(3);
    for (char c : std::string("abcdef")) Call(0x0B, static_cast<uint8_t>(c));
    EXPECT_EQ(Received(), "abc");
    EXPECT_FALSE(Call(0x03).AH() & 0x40) << "output not empty";
    line->SetRoom(ScriptedHostLine::Unlimited);
    EXPECT_EQ(Received(), "def");
    EXPECT_TRUE(Call(0x03).AH() & 0x40);
}

// Function 19h takes as much of a block as the output buffer has room for and answers the
// count; what it took goes out in order once the host takes it.
TEST_F(FossilServiceTest, BlockWriteTakesWhatFitsAndAnswersTheCount) {
    Initialise();
    line->SetRoom(0);
    std::string block;
    for (int i = 0; i < 6000; ++i) block += static_cast<char>('0' + i % 43);
    for (size_t i = 0; i < block.size(); ++i)
        PokeByte(0x2000, static_cast<uint16_t>(i), static_cast<uint8_t>(block[i]));
    auto writeBlock = [](uint16_t offset, uint16_t count) {
        Registers regs;
        regs.SetAH(0x19);
        regs.CX = count;
        regs.ES = 0x2000;
        regs.DI = offset;
        Intr(0x14, regs);
        return regs.AX;
    };
    const uint16_t first = writeBlock(0, 5000);
    EXPECT_EQ(first, FossilOutputBufferSize);
    const uint16_t second = writeBlock(first, 100);
    EXPECT_LE(second, 16) << "only the room the chip's FIFO made";
    EXPECT_EQ(writeBlock(first + second, 100), 0) << "full";
    line->SetRoom(ScriptedHostLine::Unlimited);
    std::string received;
    for (int i = 0; i < 1000 && received.size() < size_t{first} + second; ++i) received += Received();
    EXPECT_EQ(received, block.substr(0, size_t{first} + second));
}

TEST_F(FossilServiceTest, LoweringDtrHangsUp) {
    Initialise();
    Call(0x06, 0);
    EXPECT_FALSE(line->Dtr());
    EXPECT_EQ(line->Hangups(), 1);
    Call(0x06, 1);
    EXPECT_TRUE(line->Dtr());
}

TEST_F(FossilServiceTest, AWaitingReceiveEndsWhenTheCarrierGoes) {
    Initialise();
    line->SetDcd(false);
    Registers regs = Call(0x02);
    EXPECT_EQ(regs.AH() & 0x07, 0x07);
}

TEST_F(FossilServiceTest, InformationBlockCountsTheBuffersAndTheRate) {
    Initialise();
    Call(0x00, 0xA3);  // 2400 baud, 8N1
    line->SetRoom(0);
    for (int i = 0; i < 40; ++i) Call(0x0B, 'x');  // more than the chip's FIFO holds
    line->Inject("abc");
    DeliverPendingInterrupts();
    Registers regs;
    regs.SetAH(0x1B);
    regs.CX = 21;
    regs.ES = 0x2000;
    regs.DI = 0x10;
    for (int i = 0; i < 21; ++i) PokeByte(0x2000, static_cast<uint16_t>(0x10 + i), 0xFF);
    Intr(0x14, regs);
    EXPECT_EQ(regs.AX, 19);
    EXPECT_EQ(PeekWord(0x2000, 0x10 + 8), FossilInputBufferSize);
    EXPECT_EQ(PeekWord(0x2000, 0x10 + 10), FossilInputBufferSize - 3);
    EXPECT_EQ(PeekWord(0x2000, 0x10 + 12), FossilOutputBufferSize);
    EXPECT_LT(PeekWord(0x2000, 0x10 + 14), FossilOutputBufferSize);
    EXPECT_EQ(PeekByte(0x2000, 0x10 + 18) >> 5, 5);
    EXPECT_EQ(PeekByte(0x2000, 0x10 + 19), 0xFF) << "nothing written past the block";
}

TEST_F(FossilServiceTest, DeinitialisedPortsAreLeftAlone) {
    Initialise();
    Call(0x05);
    line->Inject("q");
    DeliverPendingInterrupts();
    EXPECT_EQ(Call(0x03).AX, 0x0300) << "a call to a port not initialised comes back as it went";
}

// A caller's line put over the port while the door runs is the one every call after it works:
// the status, the carrier and the bytes sent are the new line's, and the old line gets nothing;
// a port taken away answers nothing.
TEST_F(FossilServiceTest, ALineInstalledOverThePortIsTheOneItServes) {
    Initialise();
    Call(0x0B, 'a');
    EXPECT_EQ(Received(), "a");
    EXPECT_TRUE(Call(0x03).AL() & 0x80);
    ScriptedHostLine& caller = AttachScriptedLine(1);
    caller.SetDcd(false);
    DeliverPendingInterrupts();
    EXPECT_FALSE(Call(0x03).AL() & 0x80) << "the new line's carrier";
    caller.SetDcd(true);
    DeliverPendingInterrupts();
    EXPECT_EQ(Call(0x0B, 'b').AX, 1);
    Call(0x01, 'c');
    EXPECT_EQ(Received(), "") << "nothing more to the old line";
    DeliverPendingInterrupts();
    EXPECT_EQ(caller.TakeSent(), "bc");
    RemoveComPorts();
    EXPECT_EQ(Call(0x03).AX, 0x0300) << "no port there any more: the call comes back as it went";
}

// A line that is answered only at the third try to open it, as a listening line whose accept
// a signal ended twice.
class AnsweredAtTheThirdTry : public ScriptedHostLine {
  public:
    void Open() override { ++opens; }
    bool WaitingForCaller() const override { return opens < 3; }
    int opens = 0;
};

// Each call tries the line again while it still waits for its caller, and none does after it
// was answered.
TEST_F(FossilServiceTest, ACallTriesALineStillWaitingForItsCallerAgain) {
    auto waiting = std::make_shared<AnsweredAtTheThirdTry>();
    InstallComPort(1, UartType::Ns16550A, waiting, PortStart::AsTheBbsLeftIt);
    Initialise();
    EXPECT_GE(waiting->opens, 1);
    for (int call = 0; call < 3 && waiting->WaitingForCaller(); ++call) {
        const int before = waiting->opens;
        Call(0x03);
        EXPECT_GT(waiting->opens, before) << "call " << call;
    }
    EXPECT_FALSE(waiting->WaitingForCaller());
    for (char c : std::string("hello")) Call(0x0B, static_cast<uint8_t>(c));
    Call(0x03);
    DeliverPendingInterrupts();
    EXPECT_EQ(waiting->opens, 3);
    EXPECT_EQ(waiting->TakeSent(), "hello");
}

TEST(BiosSerialServiceTest, KnowsNoFossilAndWorksThePortByPolling) {
    StartTestMachine();
    ScriptedHostLine& line = AttachScriptedLine(1);
    EXPECT_NE(Call(0x04).AX, 0x1954);
    Registers init = Call(0x00, 0xE3);  // 9600 baud, 8N1
    EXPECT_TRUE(init.AX & 0x2000) << "transmitter ready";
    Call(0x01, 'k');
    DeliverPendingInterrupts();
    EXPECT_EQ(line.TakeSent(), "k");
    line.Inject("m");
    DeliverPendingInterrupts();
    Registers got = Call(0x02);
    EXPECT_EQ(got.AL(), 'm');
    EXPECT_EQ(got.AH() & 0x80, 0);
    EXPECT_EQ(Call(0x02).AH() & 0x80, 0x80) << "nothing to receive: time-out";
    EXPECT_EQ(Call(0x03, 0, 3).AH(), 0x80) << "no UART at COM4";
}

}  // namespace
