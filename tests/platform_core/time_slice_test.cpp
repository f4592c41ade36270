// The time-slice release on the host clock: it does not sleep while input waits or has just
// been handed to the door, and sleeps again once the door has nothing to do or leaves its
// input unread.
#include "machine_fixture.h"
#include "platform/bios/bios_services.h"
#include "platform/cpu/io_bus.h"
#include "platform/devices/keyboard.h"
#include "platform/devices/pic.h"

namespace {

void ReleaseTimeSlicePair() {
    Registers regs;
    regs.AX = 0x1000;
    Intr(0x15, regs);
    regs.AX = 0x1680;
    Intr(0x2F, regs);
}

class HostClockTimeSlice : public MachineTest {
  protected:
    void SetUp() override {
        UseHostClock();
        StartMachine(MachineSettings{.Video = "vga", .Model = "at", .Console = "none"});
    }
    void TearDown() override {
        StopMachine();
        SetTestClock(2000, 1, 1, 0, 0, 0);
    }
    // Releases for up to a fifth of a second, until one sleeps.
    static bool SleepsWithinAFifthOfASecond() {
        const uint64_t before = SleepingIdleWaits();
        const int64_t end = ClockMilliseconds() + 200;
        while (SleepingIdleWaits() == before && ClockMilliseconds() < end) IdleWait();
        return SleepingIdleWaits() != before;
    }
};

TEST_F(HostClockTimeSlice, AKeyInTheRingMakesTheReleaseReturnAtOnce) {
    ASSERT_TRUE(SleepsWithinAFifthOfASecond());
    StoreKeyInRing(KeyForCharacter('k'));
    const uint64_t before = SleepingIdleWaits();
    ReleaseTimeSlicePair();
    EXPECT_EQ(SleepingIdleWaits(), before);
}

TEST_F(HostClockTimeSlice, KeyTypedInAWaitReturnsAtOnce) {
    EXPECT_TRUE(Call(0x16, 0x0100).Flags & ZeroFlag);  // the door asked: nothing yet
    ASSERT_TRUE(SleepsWithinAFifthOfASecond());
    PushKeys("k");  // typed during the wait that just ended
    const uint64_t before = SleepingIdleWaits();
    ReleaseTimeSlicePair();
    EXPECT_EQ(SleepingIdleWaits(), before);
    EXPECT_FALSE(Call(0x16, 0x0100).Flags & ZeroFlag);
}

TEST_F(HostClockTimeSlice, ReleasesRightAfterAKeyDoNotSleep) {
    PushKeys("ab");
    EXPECT_EQ(Call(0x16, 0x0000).AL(), 'a');
    const uint64_t before = SleepingIdleWaits();
    // The door's key wait: the release after taking the key, then the next pass finds 'b'.
    ReleaseTimeSlicePair();
    EXPECT_FALSE(Call(0x16, 0x0100).Flags & ZeroFlag);
    EXPECT_EQ(Call(0x16, 0x0000).AL(), 'b');
    ReleaseTimeSlicePair();
    EXPECT_EQ(SleepingIdleWaits(), before);
}

TEST_F(HostClockTimeSlice, AKeyNobodyTakesDoesNotKeepTheMachineBusy) {
    StoreKeyInRing(KeyForCharacter('k'));
    EXPECT_TRUE(SleepsWithinAFifthOfASecond());
    EXPECT_FALSE(KeyRingEmpty());
}

size_t deviceInput = 0;

// A flood of bytes the door takes and ignores (NULs, keys the editor drops): each release
// finds the next one waiting, and none of them costs a tick.
TEST_F(HostClockTimeSlice, InputTheDoorKeepsTakingNeverSleeps) {
    AddInputWaitingCheck([] { return deviceInput; });
    ASSERT_TRUE(SleepsWithinAFifthOfASecond());
    const uint64_t before = SleepingIdleWaits();
    for (deviceInput = 100000; deviceInput > 0; --deviceInput) ReleaseTimeSlicePair();
    EXPECT_EQ(SleepingIdleWaits(), before);
}

TEST_F(HostClockTimeSlice, InputLeftUnreadLetsTheReleaseSleep) {
    AddInputWaitingCheck([] { return deviceInput; });
    deviceInput = 3;
    EXPECT_TRUE(SleepsWithinAFifthOfASecond());
    deviceInput = 0;
}

TEST_F(HostClockTimeSlice, ADeviceInterruptCountsAsInputHandedOver) {
    static int routineRuns;
    routineRuns = 0;
    SetIntVec(0x0C, RegisterRoutine([](Registers&) {  // IRQ 4, COM1's line
                  ++routineRuns;
                  PortOut(MasterPicCommandPort, NonSpecificEoi);
              }));
    PortOut(0x21, PortIn(0x21) & ~0x10);
    ASSERT_TRUE(SleepsWithinAFifthOfASecond());
    RequestIrq(4);
    const uint64_t before = SleepingIdleWaits();
    ReleaseTimeSlicePair();
    EXPECT_EQ(routineRuns, 1);
    EXPECT_EQ(SleepingIdleWaits(), before);
}

}  // namespace
