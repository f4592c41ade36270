/*
 * Checks the test machine's clock from three sides: the ClockReading fields, the tick count since
 * midnight and the BIOS view through the data area and int 1Ah. Most cases set a fixed date,
 * advance it by milliseconds and compare the results with hand-worked numbers. The tick count in
 * BIOS memory is compared only after pending interrupts have been delivered, while ReadClock and
 * ClockTicksSinceMidnight are asked directly.
 */
#include "machine_fixture.h"

namespace {

using ClockTest = MachineTest;

// Reads the 32-bit count in BIOS data memory, signed so that it compares with int arithmetic. Call
// DeliverPendingInterrupts first, so that the stored count has caught up with the clock.
int32_t BdaTicks() {
    return static_cast<int32_t>(PeekLong(BiosDataSegment, BdaTickCount));
}

TEST_F(ClockTest, SettableClockReadsBackAndTicksRunAt1675Over92PerSecond) {
    SetTestClock(1994, 3, 7, 12, 0, 0);
    ClockReading now = ReadClock();
    EXPECT_EQ(now.Year, 1994);
    EXPECT_EQ(now.Month, 3);
    EXPECT_EQ(now.Day, 7);
    EXPECT_EQ(now.DayOfWeek, 1);  // a Monday
    EXPECT_EQ(now.Hour, 12);
    EXPECT_EQ(ClockTicksSinceMidnight(), 786521);  // 43200 s * 1675 / 92
    AdvanceTestClock(1000);
    EXPECT_EQ(ClockTicksSinceMidnight(), 43201 * 1675 / 92);
    EXPECT_EQ(ReadClock().Second, 1);
    AdvanceTestClock(250);
    EXPECT_EQ(ReadClock().Hundredths, 25);
}

TEST_F(ClockTest, JumpOverMidnightRollsTheDateAndWrapsTheTicks) {
    SetTestClock(1999, 12, 31, 23, 58, 0);
    DeliverPendingInterrupts();
    EXPECT_EQ(BdaTicks(), (23 * 3600 + 58 * 60) * 1675 / 92);
    EXPECT_EQ(ReadClock().DayOfWeek, 5);

    AdvanceTestClock(119800);  // 23:59:59.8
    DeliverPendingInterrupts();
    EXPECT_EQ(BdaTicks(), 1573039);
    AdvanceTestClock(199);  // 23:59:59.999: the count stays below the day's end
    DeliverPendingInterrupts();
    // The plain formula would give 1573043 here (86399.999 s * 1675 / 92), but the count must be
    // held at 1573039 until the date changes.
    EXPECT_EQ(BdaTicks(), 1573039);
    EXPECT_LT(ClockTicksSinceMidnight(), TicksPerDayCount);

    AdvanceTestClock(60001);  // 00:01:00 the next day: 180 s after the start
    DeliverPendingInterrupts();
    ClockReading now = ReadClock();
    EXPECT_EQ(now.Year, 2000);
    EXPECT_EQ(now.Month, 1);
    EXPECT_EQ(now.Day, 1);
    EXPECT_EQ(now.DayOfWeek, 6);
    EXPECT_EQ(now.Hour, 0);
    EXPECT_EQ(now.Minute, 1);
    EXPECT_EQ(BdaTicks(), 60 * 1675 / 92);

    // int 1Ah reports the count and the midnight flag once.
    Registers first = Call(0x1A, 0x0000);
    // CX holds the high word and DX the low one: 60 s * 1675 / 92 is 1092 ticks.
    EXPECT_EQ((first.CX << 16 | first.DX), 60 * 1675 / 92);
    EXPECT_EQ(first.AL(), 1);
    EXPECT_EQ(Call(0x1A, 0x0000).AL(), 0);
}

TEST_F(ClockTest, LeapDayAndMonthEnds) {
    SetTestClock(2024, 2, 28, 23, 59, 59);
    AdvanceTestClock(1000);
    EXPECT_EQ(ReadClock().Month, 2);
    EXPECT_EQ(ReadClock().Day, 29);
    SetTestClock(2100, 2, 28, 23, 59, 59);  // not a leap year
    AdvanceTestClock(1000);
    EXPECT_EQ(ReadClock().Month, 3);
    EXPECT_EQ(ReadClock().Day, 1);
}

TEST_F(ClockTest, RealTimeClockServiceGivesBcd) {
    SetTestClock(1996, 8, 15, 21, 47, 36);
    Registers time = Call(0x1A, 0x0200);
    EXPECT_EQ(time.CH(), 0x21);
    EXPECT_EQ(time.CL(), 0x47);
    EXPECT_EQ(time.DH(), 0x36);
    Registers date = Call(0x1A, 0x0400);
    // Each decimal digit fills four bits: CX packs century and year, DX packs month and day, so
    // August 15 reads 0815h.
    EXPECT_EQ(date.CX, 0x1996);
    EXPECT_EQ(date.DX, 0x0815);
}

TEST_F(ClockTest, HostClockMatchesTheSystemTime) {
    UseHostClock();
    ClockReading now = ReadClock();
    time_t seconds = time(nullptr);
    struct tm local {};
    localtime_r(&seconds, &local);
    EXPECT_EQ(now.Year, local.tm_year + 1900);
    EXPECT_EQ(now.Day, local.tm_mday);
    int64_t before = ClockMilliseconds();
    AdvanceTestClock(3600000);  // moves only the settable clock, which is not in use
    EXPECT_GE(ClockMilliseconds(), before);
    // Were the advance applied to the host clock, the difference would be at least the full hour.
    EXPECT_LT(ClockMilliseconds() - before, 3600000);
    SetTestClock(2000, 1, 1, 0, 0, 0);
}

}  // namespace
