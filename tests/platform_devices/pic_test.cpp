// The I/O bus and the two 8259s as the processor and the BIOS's routines see them.
#include <string>

#include "device_fixture.h"
#include "platform/devices/keyboard.h"
#include "platform/devices/timer.h"
#include "platform/host/clock.h"

namespace {

std::string delivered;  // one letter per routine run: the IRQ number in hex
bool endAtController = false;

template <uint8_t Irq>
void Routine(Registers&) {
    delivered += "0123456789ABCDEF"[Irq];
    if (endAtController) {
        if (Irq >= 8) PortOut(0xA0, 0x20);
        PortOut(0x20, 0x20);
    }
}

class PicTest : public DeviceTest {
  protected:
    void SetUp() override {
        DeviceTest::SetUp();
        delivered.clear();
        endAtController = false;
        SetIntVec(IrqVector(3), RegisterRoutine(Routine<3>));
        SetIntVec(IrqVector(4), RegisterRoutine(Routine<4>));
        SetIntVec(IrqVector(5), RegisterRoutine(Routine<5>));
        SetIntVec(IrqVector(10), RegisterRoutine(Routine<10>));
        SetIntVec(IrqVector(11), RegisterRoutine(Routine<11>));
    }
    static void Open(uint8_t irq) {
        if (irq < 8) {
            PortOut(0x21, PortIn(0x21) & ~(1 << irq));
        } else {
            PortOut(0xA1, PortIn(0xA1) & ~(1 << (irq - 8)));
        }
    }
    static uint8_t InService(uint16_t commandPort) {
        PortOut(commandPort, 0x0B);  // OCW3: read the ISR
        uint8_t isr = PortIn(commandPort);
        PortOut(commandPort, 0x0A);  // back to the IRR
        return isr;
    }
};

TEST_F(PicTest, NothingAnswersAtAnUnboundPort) {
    EXPECT_EQ(PortIn(0x3F8), 0xFF);
    PortOut(0x3F8, 0x41);
    EXPECT_EQ(PortIn(0x3F8), 0xFF);
    EXPECT_EQ(PortIn(0xFFFF), 0xFF);
}

TEST_F(PicTest, PowerOnLeavesTheBiosMasks) {
    EXPECT_EQ(PortIn(0x21), 0xB8);  // timer, keyboard, cascade and diskette open
    EXPECT_EQ(PortIn(0xA1), 0xFF);
    PortOut(0x21, 0x12);
    EXPECT_EQ(PortIn(0x21), 0x12);
}

TEST_F(PicTest, AMaskedLineWaitsUntilItsMaskIsCleared) {
    RequestIrq(4);
    DeliverPendingInterrupts();
    EXPECT_EQ(delivered, "");
    EXPECT_TRUE(IrqPending(4));
    EXPECT_EQ(PortIn(0x20) & 0x10, 0x10);  // in the request register
    Open(4);                               // the write is a delivery point
    EXPECT_EQ(delivered, "4");
    EXPECT_EQ(PortIn(0x20) & 0x10, 0);
}

// The timer chip raises the line power-on wired it to, once a tick: rewired, the tick comes
// on the new line and IRQ 0 stays quiet.
TEST_F(PicTest, TheTimerRaisesTheLineItIsWiredTo) {
    SetIntVec(IrqVector(0), RegisterRoutine(Routine<0>));
    AdvanceTestClock(60);
    DeliverPendingInterrupts();
    EXPECT_EQ(delivered, "0");
    endAtController = true;
    PortOut(0x20, 0x20);  // the test's routine left IRQ 0 in service
    delivered.clear();
    InstallTimer(InterruptLine(5));
    Open(5);
    DeliverPendingInterrupts();
    EXPECT_EQ(delivered, "");  // the tick of the install is taken as signalled
    AdvanceTestClock(60);
    DeliverPendingInterrupts();
    EXPECT_EQ(delivered, "5");
    AdvanceTestClock(60);
    DeliverPendingInterrupts();
    EXPECT_EQ(delivered, "55");
}

TEST_F(PicTest, InServiceHoldsLowerPriorityUntilEoi) {
    Open(3);
    Open(4);
    Open(5);
    RequestIrq(4);
    DeliverPendingInterrupts();
    EXPECT_EQ(delivered, "4");
    EXPECT_EQ(InService(0x20), 0x10);

    RequestIrq(4);
    RequestIrq(5);
    DeliverPendingInterrupts();
    EXPECT_EQ(delivered, "4");  // line 4 in service holds 4 and 5
    RequestIrq(3);
    DeliverPendingInterrupts();
    EXPECT_EQ(delivered, "43");  // line 3 has the higher priority
    EXPECT_EQ(InService(0x20), 0x18);

    bool enabled = DisableInterrupts();
    PortOut(0x20, 0x20);  // non-specific: ends line 3, the highest in service
    EXPECT_EQ(InService(0x20), 0x10);
    PortOut(0x20, 0x64);  // specific: ends line 4
    EXPECT_EQ(InService(0x20), 0x00);
    endAtController = true;
    RestoreInterrupts(enabled);
    EXPECT_EQ(delivered, "4345");
}

TEST_F(PicTest, ASlaveLineGoesThroughTheCascadeAndNeedsBothEnds) {
    RequestIrq(10);
    DeliverPendingInterrupts();
    EXPECT_EQ(delivered, "");  // closed on the slave
    PortOut(0x21, 0xFC);       // cascade closed at the master
    Open(10);
    Open(11);
    EXPECT_EQ(delivered, "");
    PortOut(0x21, 0xF8);
    EXPECT_EQ(delivered, "A");
    EXPECT_EQ(InService(0xA0), 0x04);
    EXPECT_EQ(InService(0x20), 0x04);

    RequestIrq(11);
    PortOut(0xA0, 0x20);  // the slave's end alone leaves the master's line 2 in service
    EXPECT_EQ(delivered, "A");
    PortOut(0x20, 0x20);
    EXPECT_EQ(delivered, "AB");
}

TEST_F(PicTest, InitClearsMaskAutoEoiKeepsNone) {
    Open(4);
    RequestIrq(4);
    DeliverPendingInterrupts();
    EXPECT_EQ(InService(0x20), 0x10);
    // ICW1 (edge, cascade, ICW4 follows), ICW2 vector 08h, ICW3 slave on line 2, ICW4 8086 + AEOI.
    for (uint8_t icw : {0x08, 0x04, 0x03}) {
        if (icw == 0x08) PortOut(0x20, 0x11);
        PortOut(0x21, icw);
    }
    EXPECT_EQ(PortIn(0x21), 0x00);  // the ICWs did not land in the mask
    EXPECT_EQ(InService(0x20), 0x00);
    PortOut(0x21, 0xE7);  // OCW1 again
    EXPECT_EQ(PortIn(0x21), 0xE7);
    RequestIrq(4);
    RequestIrq(4);
    DeliverPendingInterrupts();
    RequestIrq(3);
    RequestIrq(4);
    DeliverPendingInterrupts();
    EXPECT_EQ(delivered, "4434");
    EXPECT_EQ(InService(0x20), 0x00);
}

// The acknowledge answers with the base ICW2 set, as the chip does: a program that moves the
// master's vectors gets its lines' requests there.
TEST_F(PicTest, AcknowledgeAnswersWithTheVectorBaseOfIcw2) {
    static int movedCalls = 0;
    movedCalls = 0;
    SetIntVec(0x53, RegisterRoutine([](Registers&) { ++movedCalls; }));
    const bool enabled = DisableInterrupts();
    PortOut(0x20, 0x11);  // ICW1: edge, cascade, ICW4 follows
    PortOut(0x21, 0x50);  // ICW2: vectors from 50h
    PortOut(0x21, 0x04);  // ICW3: slave on line 2
    PortOut(0x21, 0x03);  // ICW4: 8086, automatic EOI
    PortOut(0x21, 0xF7);  // OCW1: only IRQ 3 open
    RestoreInterrupts(enabled);
    EXPECT_EQ(IrqVector(3), 0x53);
    RequestIrq(3);
    DeliverPendingInterrupts();
    EXPECT_EQ(movedCalls, 1);
    EXPECT_EQ(delivered, "");  // nothing ran at 0Bh
}

TEST_F(PicTest, BiosTimerAndKeyboardEndInterrupts) {
    static int userTicks = 0;
    userTicks = 0;
    SetIntVec(0x1C, RegisterRoutine([](Registers&) { ++userTicks; }));
    for (int tick = 1; tick <= 5; ++tick) {
        AdvanceTestClock(60);
        DeliverPendingInterrupts();
        EXPECT_EQ(userTicks, tick);
    }
    PushKeys("ab");
    DeliverPendingInterrupts();
    Registers regs;
    regs.AX = 0x0000;
    Intr(0x16, regs);
    EXPECT_EQ(regs.AL(), 'a');
    regs.AX = 0x0000;
    Intr(0x16, regs);
    EXPECT_EQ(regs.AL(), 'b');
    EXPECT_EQ(InService(0x20), 0x00);
}

}  // namespace
