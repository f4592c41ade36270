// The driver's recognition of the chip, run against each UART type as the driver runs it:
// the presence test, then scratch register, then the FIFO probe. And a received byte reaching
// a routine through IRQ, 8259 and vector table, as the driver's interrupt service receives it.
#include <string>

#include "device_fixture.h"

namespace {

// Runs a UART detection routine, built from plain port reads and writes, against scripted lines of
// several chip types. Classify works on register offsets from a base address: it can ask
// PresenceTest first, then tries the scratch register and last the FIFO bits, and each step either
// settles the kind or passes on to the next. The probing writes to live registers, so the tests
// also check that the FIFO ends up as it was found. The last test follows received bytes from the
// line through IRQ 4 into a routine that appends them to a shared string.
constexpr uint16_t Com1 = 0x3F8;
enum Kind { NoUart = 0, Kind8250B = 1, Kind16450 = 2, Kind16550 = 3, Kind16550A = 4 };

// The masked bits read as zero on a real chip, so a port that floats at 0xFF already fails the
// first mask.
bool PresenceTest(uint16_t base) {
    if ((PortIn(base + 1) & 0xF0) != 0 || (PortIn(base + 2) & 0x30) != 0 || (PortIn(base + 4) & 0xE0) != 0) {
        return false;
    }
    const uint8_t ier = PortIn(base + 1);
    PortOut(base + 1, 0x00);
    const bool writable = PortIn(base + 1) == 0x00;
    // Puts the interrupt enables back, which the zero written for the test had cleared.
    PortOut(base + 1, ier);
    return writable;
}

int Classify(uint16_t base, bool probe) {
    if (probe && !PresenceTest(base)) return NoUart;
    const uint8_t scratch = PortIn(base + 7);
    PortOut(base + 7, 0xF0);
    // An 8250 has no scratch register, so the value just written does not come back.
    if (PortIn(base + 7) != 0xF0) return Kind8250B;
    PortOut(base + 7, scratch);
    const uint8_t before = PortIn(base + 2);
    PortOut(base + 2, 0xC1);
    const uint8_t after = PortIn(base + 2);
    // Both top bits set beforehand mean the FIFO was already in use and must stay on; otherwise
    // the probe's own enable is undone.
    if ((before & 0xC0) != 0xC0) {
        PortOut(base + 2, 0x01);
        PortOut(base + 2, 0x00);
    }
    switch (after & 0xC0) {
        case 0x00:
            return Kind16450;
        case 0x80:
            return Kind16550;
        case 0xC0:
            return Kind16550A;
        default:
            return -1;
    }
}

bool FifoEnabled(uint16_t base) {
    return (PortIn(base + 2) & 0xC0) == 0xC0;
}

using UartClassifyTest = DeviceTest;

TEST_F(UartClassifyTest, EachTypeIsFoundAsItselfAndLeftWithItsFifoOff) {
    const struct {
        UartType Type;
        int Kind;
    } cases[] = {
        {UartType::Ns8250B, Kind8250B},
        {UartType::Ns16450, Kind16450},
        {UartType::Ns16550, Kind16550},
        {UartType::Ns16550A, Kind16550A},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.Type));
        StartTestMachine();
        AttachScriptedLine(1, c.Type);
        EXPECT_EQ(Classify(Com1, true), c.Kind);
        EXPECT_EQ(Classify(Com1, false), c.Kind);
        EXPECT_EQ(PortIn(Com1 + 2) & 0xC0, 0x00);  // left off, as it was
    }
}

TEST_F(UartClassifyTest, NothingIsFoundWhereNoPortIsBound) {
    AttachScriptedLine(1);
    EXPECT_EQ(Classify(0x2F8, true), NoUart);
    EXPECT_EQ(Classify(Com1, true), Kind16550A);
}

TEST_F(UartClassifyTest, EveryComPortAnswersAtItsDefaultBase) {
    const uint16_t bases[] = {0x3F8, 0x2F8, 0x3E8, 0x2E8, 0x4220, 0x4228, 0x5220, 0x5228};
    for (int com = 1; com <= 8; ++com) AttachScriptedLine(com, UartType::Ns16450);
    for (uint16_t base : bases) EXPECT_EQ(Classify(base, true), Kind16450) << std::hex << base;
}

TEST_F(UartClassifyTest, A16550AFifoStaysOnSetFifoSwitches) {
    AttachScriptedLine(1);
    PortOut(Com1 + 2, 0x01);
    PortOut(Com1 + 2, 0x81);  // on with trigger level 8, as the door's bring-up does
    EXPECT_TRUE(FifoEnabled(Com1));
    EXPECT_EQ(Classify(Com1, false), Kind16550A);
    EXPECT_TRUE(FifoEnabled(Com1));
    PortOut(Com1 + 2, 0x01);
    PortOut(Com1 + 2, 0x00);
    EXPECT_FALSE(FifoEnabled(Com1));
}

std::string received;
void ReceiveRoutine(Registers&) {
    while ((PortIn(Com1 + 2) & 0x01) == 0) {
        while (PortIn(Com1 + 5) & 0x01) received += static_cast<char>(PortIn(Com1));
    }
    // End of interrupt to the 8259; without it IRQ 4 would stay in service and the second batch
    // would not arrive.
    PortOut(0x20, 0x20);
}

TEST_F(UartClassifyTest, ReceivedBytesReachTheRoutineVia8259) {
    received.clear();
    ScriptedHostLine& line = AttachScriptedLine(1);
    // IRQ 4 arrives at vector 8 + 4 = 0x0C.
    SetIntVec(0x0C, RegisterRoutine(ReceiveRoutine));
    PortOut(Com1 + 2, 0x81);
    PortOut(Com1 + 1, 0x01);
    PortOut(Com1 + 4, PortIn(Com1 + 4) | 0x08);  // OUT2
    line.Inject("held");
    DeliverPendingInterrupts();
    EXPECT_EQ(received, "");  // IRQ 4 is masked at power-on
    PortOut(0x21, PortIn(0x21) & ~0x10);
    EXPECT_EQ(received, "held");
    // These 103 bytes are more than a 16-byte FIFO holds, so the routine has to drain it
    // repeatedly.
    line.Inject(std::string(100, 'x') + "end");
    DeliverPendingInterrupts();
    EXPECT_EQ(received, "held" + std::string(100, 'x') + "end");
}

}  // namespace
