// Character output is a delivery point: requests go out at the next character while interrupts
// are enabled, and the timer's ticks reach the door while it only writes.
#include "machine_fixture.h"
#include "platform/bios/bios_services.h"
#include "platform/cpu/io_bus.h"
#include "platform/cpu/raw_memory.h"

namespace {

int timerTicks = 0;
int lineThreeCalls = 0;
void CountTick(Registers&) {
    ++timerTicks;
}
void CountLineThree(Registers&) {
    ++lineThreeCalls;
    PortOut(0x20, 0x20);  // end of interrupt at the controller
}

class OutputDeliveryTest : public MachineTest {
  protected:
    void SetUp() override {
        MachineTest::SetUp();
        timerTicks = 0;
        lineThreeCalls = 0;
        SetIntVec(0x1C, RegisterRoutine(CountTick));
        SetIntVec(IrqVector(3), RegisterRoutine(CountLineThree));
        PortOut(0x21, PortIn(0x21) & ~0x08);  // IRQ 3 opened at the controller
        ConsoleWriteChar('a');                // whatever was due at power-on
        timerTicks = 0;
    }
};

TEST_F(OutputDeliveryTest, ARequestGoesOutAtTheNextCharacterWhileEnabled) {
    RequestIrq(3);
    ConsoleWriteChar('b');
    EXPECT_EQ(lineThreeCalls, 1);
    bool enabled = DisableInterrupts();
    RequestIrq(3);
    ConsoleWrite("held back");
    EXPECT_EQ(lineThreeCalls, 1);
    EXPECT_TRUE(IrqPending(3));
    RestoreInterrupts(enabled);
    EXPECT_EQ(lineThreeCalls, 2);
}

TEST_F(OutputDeliveryTest, SettableClockSeenAtTheNextCharacter) {
    ConsoleWrite("no time passes");
    EXPECT_EQ(timerTicks, 0);
    for (int step = 1; step <= 3; ++step) {
        AdvanceTestClock(60);
        ConsoleWriteChar('x');
        EXPECT_EQ(timerTicks, step);
        EXPECT_EQ(static_cast<int32_t>(ReadRawLong(BiosDataSegment, BdaTickCount)),
                  ClockTicksSinceMidnight());
    }
    SetTestClock(2000, 1, 3, 10, 0, 0);
    ConsoleWriteChar('y');
    EXPECT_EQ(timerTicks, 4);
}

TEST_F(OutputDeliveryTest, HostTicksArriveWhileTheDoorWrites) {
    UseHostClock();
    ConsoleWriteChar('x');  // the switch of clocks is a tick of its own
    timerTicks = 0;
    const int32_t start = ClockTicksSinceMidnight();
    // Two tick boundaries pass while writing; a few characters more let the output see the last.
    while (ClockTicksSinceMidnight() - start < 2 && ClockTicksSinceMidnight() >= start) ConsoleWriteChar('x');
    ConsoleWrite("a few more characters of output");
    EXPECT_GE(timerTicks, 2);
    SetTestClock(2000, 1, 1, 0, 0, 0);
}

}  // namespace
