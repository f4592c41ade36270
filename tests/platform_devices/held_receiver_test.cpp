// A caller's line may bring bytes before any driver has opened the port (keys typed ahead at
// connect). The UART holds them in the line until a driver arms its receiver, so a driver's
// emptying of the chip as it opens the port loses none of them.
#include <gtest/gtest.h>

#include <string>

#include "platform/bios/serial_services.h"
#include "platform/cpu/cpu.h"
#include "platform/cpu/io_bus.h"
#include "platform/testing/test_machine.h"

namespace {

constexpr uint16_t Com1 = 0x3F8;
constexpr uint16_t Rbr = Com1, Ier = Com1 + 1, Fcr = Com1 + 2, Mcr = Com1 + 4, Lsr = Com1 + 5;

std::string ReadChip() {
    std::string got;
    while (PortIn(Lsr) & 0x01) got += static_cast<char>(PortIn(Rbr));
    return got;
}

// What a driver does as it opens the port: the FIFOs cleared, the data register read.
void EmptyTheChip() {
    PortOut(Fcr, 0x07);
    PortIn(Lsr);
    PortIn(Rbr);
}

Registers Call(uint8_t function) {
    Registers regs;
    regs.SetAH(function);
    regs.DX = 0;
    Intr(0x14, regs);
    return regs;
}

struct Arming {
    const char* Name;
    void (*Arm)();
};

void PrintTo(const Arming& arming, std::ostream* os) {
    *os << arming.Name;
}

class HeldReceiverTest : public testing::TestWithParam<Arming> {
  protected:
    void SetUp() override {
        StartTestMachine();
        line = &AttachScriptedLine(1);
        ComPortUart(1)->HoldReceiverUntilArmed();
    }
    void TearDown() override { StopMachine(); }
    ScriptedHostLine* line = nullptr;
};

TEST_P(HeldReceiverTest, TypedAheadBytesSurviveTheDriversOpen) {
    line->Inject("typed ahead");
    PumpComLines(PumpKind::Now);
    EmptyTheChip();
    EXPECT_EQ(ReadChip(), "") << "the chip took bytes before a driver armed it";
    EXPECT_EQ(line->PendingInput(), 11u);
    GetParam().Arm();
    PumpComLines(PumpKind::Now);
    std::string got;
    for (int i = 0; i < 4 && got.size() < 11; ++i) {
        got += ReadChip();
        PumpComLines(PumpKind::Now);
    }
    EXPECT_EQ(got, "typed ahead");
}

INSTANTIATE_TEST_SUITE_P(Drivers, HeldReceiverTest,
                         testing::Values(Arming{"InterruptDriven",
                                                [] {
                                                    // Received-data interrupt, then OUT2 (the interrupt line)
                                                    // on; the controller keeps IRQ 4 masked, so the chip is
                                                    // read here.
                                                    PortOut(Ier, 0x01);
                                                    PortOut(Mcr, static_cast<uint8_t>(PortIn(Mcr) | 0x08));
                                                }},
                                         Arming{"Bios", [] { Call(0x03); }}),
                         [](const testing::TestParamInfo<Arming>& info) {
                             return std::string(info.param.Name);
                         });

// The FOSSIL driver takes the chip's bytes into its own buffer once it initialises the port.
TEST(HeldReceiverFossilTest, TypedAheadBytesReachTheFossilBuffer) {
    StartTestMachine(MachineSettings{.Video = "vga", .Model = "at", .Console = "none", .Fossil = true});
    ScriptedHostLine& line = AttachScriptedLine(1);
    ComPortUart(1)->HoldReceiverUntilArmed();
    line.Inject("ahead");
    PumpComLines(PumpKind::Now);
    EmptyTheChip();
    ASSERT_EQ(Call(0x04).AX, 0x1954);
    std::string got;
    for (int i = 0; i < 8 && got.size() < 5; ++i) {
        DeliverPendingInterrupts();
        if (Call(0x03).AH() & 0x01) got += static_cast<char>(Call(0x02).AL());
    }
    EXPECT_EQ(got, "ahead");
    StopMachine();
}

}  // namespace
