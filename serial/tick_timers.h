#pragma once
// Timers on the BIOS tick count (0040:006Ch, 1675/92 ticks a second, back to 0 at midnight)
// and the two busy-wait delays.
#include <cstdint>

constexpr int32_t TicksPerDay = 1573040;

struct EventTimer {
    int32_t StartTicks = 0;
    // StartTicks plus the duration; above TicksPerDay when the timer runs past midnight.
    int32_t ExpireTicks = 0;
    // Set when a full-day timer is first polled after midnight; the start tick coming
    // round again then means the day is over (the two ticks alone cannot tell).
    bool MidnightPassed = false;
};

// Counting steps that last one millisecond, measured at the first delay after CalibrateDelay
// (0 until then). 32 bits: a fast host runs far more than 65535 of them in a millisecond.
extern uint32_t LoopsPerMillisecond;

// The BIOS tick count now.
int32_t TickCount();

int32_t TicksToSeconds(int32_t ticks);
int32_t SecondsToTicks(int32_t seconds);
void StartTimerTicks(EventTimer& timer, int32_t ticks);
void StartTimerSeconds(EventTimer& timer, int32_t seconds);
// A timer of a full day (every clamped one too) expires once the start tick comes round again.
bool TimerExpired(EventTimer& timer);
int32_t ElapsedTicks(const EventTimer& timer);
int32_t ElapsedSeconds(const EventTimer& timer);
// Waits the ticks, giving the time slice away while it polls.
void DelayTicks(int32_t ticks);
// Waits `count` milliseconds: sleeps to the end on the machine's clock, and counts what a sleep
// left with the calibrated loop, a millisecond of it at a time checked against the host's fine
// clock; the first delay spends its first millisecond measuring the rate. A delay begun right
// after the last one's end counts from that end.
void DelayMilliseconds(uint16_t count);
// Start-up step: sets the rate to be measured at the first delay, so start-up does not wait
// for the clock.
void CalibrateDelay();
