/*
 * Covers the tick conversions, the event timers and the delays, mostly on a clock that the tests
 * move by hand and at the end on the host clock. A timer stores a start and an expiry tick, and
 * the expiry may lie beyond the last tick of the day, so its checks have to allow for the count
 * falling back to 0 at midnight. The DelayTicks tests on the settable clock install an idle hook
 * that moves the time on, since that clock does not run by itself.
 */
#include <gtest/gtest.h>

#include "platform/cpu/cpu.h"
#include "platform/host/clock.h"
#include "platform/testing/test_machine.h"
#include "serial/tick_timers.h"
#include "serial_fixture.h"

namespace {

TEST(TickConversions, RoundToTheNearestSecondAndBack) {
    EXPECT_EQ(TicksToSeconds(18), 1);
    EXPECT_EQ(TicksToSeconds(1092), 60);
    EXPECT_EQ(TicksToSeconds(0), 0);
    EXPECT_EQ(SecondsToTicks(180), 3277);
    // At 1573040 ticks a day, 120 seconds come to about 2184.8 ticks. The expected 2184 shows that
    // this direction drops the fraction, while TicksToSeconds takes 18 ticks, about 0.99 seconds,
    // up to 1.
    EXPECT_EQ(SecondsToTicks(120), 2184);
}

using TickTimers = SerialTest;

TEST_F(TickTimers, TickCountFollowsTheClock) {
    EXPECT_EQ(TickCount(), ClockTicksSinceMidnight());
    AdvanceTestClock(1000);
    EXPECT_EQ(TickCount(), ClockTicksSinceMidnight());
}

TEST_F(TickTimers, TimerRunningPastMidnight) {
    AdvanceToTick(1573000);
    EventTimer timer;
    StartTimerTicks(timer, 100);
    EXPECT_EQ(timer.StartTicks, 1573000);
    // The expiry is stored as it is, beyond the 1573040 ticks of a day. After midnight it
    // corresponds to tick 60.
    EXPECT_EQ(timer.ExpireTicks, 1573100);
    AdvanceToTick(1573030);
    EXPECT_FALSE(TimerExpired(timer));
    AdvanceToTick(50);
    EXPECT_FALSE(TimerExpired(timer));
    // A timer expires once the count is past its expiry, not when it reaches it: 60 is still
    // running and 61 is the first expired tick.
    AdvanceToTick(60);
    EXPECT_FALSE(TimerExpired(timer));
    AdvanceToTick(61);
    EXPECT_TRUE(TimerExpired(timer));
    AdvanceToTick(70);
    EXPECT_TRUE(TimerExpired(timer));
}

TEST_F(TickTimers, ElapsedTicksAcrossMidnight) {
    AdvanceToTick(1573000);
    EventTimer timer;
    StartTimerTicks(timer, 1000);
    AdvanceToTick(40);
    // 40 ticks before midnight and 40 after it make 80, which is about 4.4 seconds and rounds to
    // 4.
    EXPECT_EQ(ElapsedTicks(timer), 80);
    EXPECT_EQ(ElapsedSeconds(timer), 4);
}

TEST_F(TickTimers, DurationIsClampedToADay) {
    EventTimer timer;
    StartTimerTicks(timer, 2000000);
    EXPECT_EQ(timer.ExpireTicks - timer.StartTicks, TicksPerDay);
}

TEST_F(TickTimers, ZeroTimerExpiresAtTheNextTickAndNegativeAtOnce) {
    EventTimer zero, negative;
    int32_t start = TickCount();
    StartTimerTicks(zero, 0);
    StartTimerTicks(negative, -5);
    // The zero timer's expiry is the current tick, which is not yet past; with -5 the expiry
    // already lies five ticks back.
    EXPECT_FALSE(TimerExpired(zero));
    EXPECT_TRUE(TimerExpired(negative));
    AdvanceToTick(start + 1);
    EXPECT_TRUE(TimerExpired(zero));
}

TEST_F(TickTimers, SecondsTimerUsesTheTickRate) {
    EventTimer timer;
    StartTimerSeconds(timer, 2);
    EXPECT_EQ(timer.ExpireTicks - timer.StartTicks, SecondsToTicks(2));
}

TEST_F(TickTimers, FullDayTimerExpiresOnceTheDayHasPassed) {
    // Noon leaves half a day on either side of midnight, so the timer can be looked at before it,
    // just after it, and one tick short of the full day.
    SetTestClock(2026, 12, 22, 12, 0, 0);
    int32_t start = TickCount();
    EventTimer timer;
    StartTimerTicks(timer, TicksPerDay);
    AdvanceToTick(start + 1);
    EXPECT_FALSE(TimerExpired(timer));
    AdvanceToTick(TicksPerDay - 1);
    EXPECT_FALSE(TimerExpired(timer));
    AdvanceToTick(10);
    EXPECT_FALSE(TimerExpired(timer));
    AdvanceToTick(start - 1);
    EXPECT_FALSE(TimerExpired(timer));
    // The count now reads the same as when the timer was started, so the two numbers alone cannot
    // show that a day has gone by. The timer must know that midnight has passed, and a full day
    // then ends on its start tick, not one later.
    AdvanceToTick(start);
    EXPECT_TRUE(TimerExpired(timer));
}

TEST_F(TickTimers, FullDayTimerStartedAgainForgetsTheMidnight) {
    SetTestClock(2026, 12, 22, 23, 0, 0);
    EventTimer timer;
    StartTimerTicks(timer, TicksPerDay);
    AdvanceToTick(100);
    EXPECT_FALSE(TimerExpired(timer));
    // Starting again must clear what the timer noted about midnight; a leftover note would make a
    // timer one tick old look a full day old.
    StartTimerTicks(timer, TicksPerDay);
    AdvanceToTick(101);
    EXPECT_FALSE(TimerExpired(timer));
}

int IdleCalls = 0;
// Idle hook for the waits: each release moves the clock on 10 ms, about a fifth of a tick, and the
// counter shows whether a wait released the time slice.
void AdvanceTenMilliseconds() {
    ++IdleCalls;
    AdvanceTestClock(10);
}

TEST_F(TickTimers, DelayOfNothingReturnsWithoutWaiting) {
    IdleCalls = 0;
    SetIdleHook(AdvanceTenMilliseconds);
    int32_t start = TickCount();
    DelayTicks(0);
    DelayTicks(-5);
    EXPECT_EQ(IdleCalls, 0);
    EXPECT_EQ(TickCount(), start);
}

TEST_F(TickTimers, DelayTicksReleasesTheTimeSlice) {
    IdleCalls = 0;
    SetIdleHook(AdvanceTenMilliseconds);
    int32_t start = TickCount();
    DelayTicks(8);
    int32_t waited = TickCount() - start;
    EXPECT_GE(waited, 9);  // expiry is the first tick past the end
    EXPECT_LE(waited, 10);
    EXPECT_GT(IdleCalls, 0);
}

// The door sleeps through a calibrated delay on the machine's clock, to its very end: none of
// it is left for the counting loop to spin through (a sounding door makes two thousand).
TEST_F(TickTimers, CalibratedDelayPassesWhollyOnTheMachinesClock) {
    CalibrateDelay();
    for (uint16_t count : {1, 5, 20}) {
        const int64_t start = ClockMicroseconds();
        DelayMilliseconds(count);
        EXPECT_EQ(ClockMicroseconds() - start, count * 1000) << count << " ms";
    }
}

// A clock read and moved in microseconds, which stands still but where the test or a wait moves it.
class MicrosecondClock : public MachineClock {
  public:
    ClockReading Read() override { return ClockReading{}; }
    int64_t MillisecondsSinceMidnight() override { return microseconds / 1000 % 86400000; }
    int64_t Microseconds() override { return microseconds; }
    // Ignores the time-out and polls with zero, so a wait cannot block the test for real.
    int WaitForHost(pollfd* fds, size_t count, int) override { return poll(fds, count, 0); }
    void Pass(int64_t passed) override { microseconds += passed; }
    void NoKeyInAWait() override {}
    bool Scripted() const override { return true; }
    int64_t microseconds = 1000000000;
};

// Delays back to back keep their pace from one end to the next, as on a PC, whatever the wake
// from the last one took; a delay begun later counts from its own start.
TEST_F(TickTimers, BackToBackDelaysCountFromTheLastEnd) {
    MicrosecondClock clock;
    UseClock(clock);
    CalibrateDelay();
    // This delay only fixes the end from which the first case counts.
    DelayMilliseconds(1);
    // Begun 450 us late, the delay lasts just 550 us and still ends 1000 after the last end. Begun
    // 600 us late, it runs its full 1000 and ends at 1600, so the change-over lies between the
    // two.
    const struct {
        int64_t LateBy;
        int64_t Ends;  // after the last end
    } cases[] = {{0, 1000}, {120, 1000}, {450, 1000}, {600, 1600}, {5000, 6000}};
    for (const auto& c : cases) {
        const int64_t lastEnd = clock.microseconds;
        clock.microseconds += c.LateBy;
        DelayMilliseconds(1);
        EXPECT_EQ(clock.microseconds - lastEnd, c.Ends) << "begun " << c.LateBy << " us after the last end";
    }
    // The clock in use is a local object, so another has to take its place before this one is
    // destroyed.
    UseClock(SettableClock());
}

TEST_F(TickTimers, DelayTicksAcrossMidnightEnds) {
    SetIdleHook(AdvanceTenMilliseconds);
    AdvanceToTick(TicksPerDay - 2);
    DelayTicks(5);
    // Two ticks before midnight plus five puts the expiry at tick 3 of the new day, and the first
    // tick past it is 4.
    EXPECT_GE(TickCount(), 4);
    EXPECT_LE(TickCount(), 5);
}

class HostClockDelays : public ::testing::Test {
  protected:
    void SetUp() override {
        StartTestMachine();
        UseHostClock();
    }
};

TEST_F(HostClockDelays, CalibratedMillisecondsLastAboutThatLong) {
    CalibrateDelay();
    for (int delay = 0; delay < 2; ++delay) {  // the first one measures the rate as it goes
        int64_t start = ClockMilliseconds();
        DelayMilliseconds(50);
        int64_t took = ClockMilliseconds() - start;
        // The bounds are wide because a busy host can stretch a delay of 50 ms considerably.
        EXPECT_GE(took, 20);
        EXPECT_LE(took, 500);
    }
    EXPECT_GT(LoopsPerMillisecond, 0u);
}

TEST_F(HostClockDelays, DelayTicksEndsOnTheHostClock) {
    int64_t start = ClockMilliseconds();
    DelayTicks(2);
    int64_t took = ClockMilliseconds() - start;
    // The expiry must be passed, so two ticks last at least about 110 ms; 50 leaves room below
    // that.
    EXPECT_GE(took, 50);
    EXPECT_LE(took, 1000);
}

}  // namespace
