#pragma once
// One clock for the BIOS tick count and the DOS date and time. Normally the host clock,
// read through the ordinary system calls (so faketime works on the built door); tests
// switch to a settable clock that moves only when told to.
#include <cstdint>

struct ClockReading {
    int Year = 1980, Month = 1, Day = 1, DayOfWeek = 2;  // DayOfWeek 0 = Sunday
    int Hour = 0, Minute = 0, Second = 0, Hundredths = 0;
};

constexpr int32_t TicksPerDayCount = 1573040;

ClockReading ReadClock();
// Ticks since midnight of the current reading: seconds * 1675 / 92, 0 .. 1573039.
int32_t ClockTicksSinceMidnight();
// Milliseconds since midnight of the current reading, 0 .. 86399999.
int64_t ClockMillisecondsSinceMidnight();
// Host milliseconds on a monotonic scale of the current clock, for delays.
int64_t ClockMilliseconds();
// The same scale in microseconds: the platform's fine clock, for measuring short loops.
int64_t ClockMicroseconds();

// Settable clock for tests: from now on the clock stands at this local date and time
// and moves only through AdvanceTestClock (and the platform's own Delay).
void SetTestClock(int year, int month, int day, int hour, int minute, int second);
void AdvanceTestClock(int64_t milliseconds);
bool TestClockActive();
// Back to the host clock.
void UseHostClock();
// Counts the changes made to the clock through the calls above, so that a caller that
// batches its clock readings sees at once that the settable clock moved.
uint32_t ClockChanges();
