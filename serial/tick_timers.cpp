#include "serial/tick_timers.h"

#include <algorithm>
#include <cstdint>

#include "platform/cpu/cpu.h"
#include "platform/cpu/memory.h"
#include "platform/door_reach.h"

uint32_t LoopsPerMillisecond = 0;

namespace {

// The rate is measured over a few short windows of the fine clock, in batches of loops; the
// fastest window counts, as one the host interrupted runs slow.
constexpr int MeasuringWindows = 4;
constexpr int64_t WindowMicroseconds = 250;
constexpr uint32_t LoopsPerBatch = 1024;
// Loops after which a fine clock that has not moved is taken to stand still (any host moves
// it within a few of them).
constexpr uint64_t StandingClockLoops = 65536;
// The first byte of the BIOS data area, which nothing changes while the door runs.
constexpr uint16_t SteadyByte = 0x0000;

// A delay begun this soon after the end of the last one (the steps of a tone sweep) is counted
// from that end, as a PC's back-to-back delays are: the host wakes from each sleep some tens
// of microseconds late, and over a sweep's two thousand steps that would add a tenth.
constexpr int64_t BackToBackMicroseconds = 500;
int64_t lastDelayEnd = INT64_MIN / 2;

constexpr uint8_t MultitaskerInterrupt = 0x15;
constexpr uint16_t ReleaseSliceFunction = 0x1000;

// The loop shared by calibration and delay, so that both cost the same per pass: count
// down until the count would go below zero or the watched byte changes. Returns what is left.
uint32_t CountDown(uint32_t count, uint16_t offset, uint8_t value) {
    for (;;) {
        if (count-- == 0) break;  // went below zero
        if (PeekByte(BiosDataSegment, offset) != value) break;
    }
    return count;
}

// A clock that stands still while the loops run (the settable one) gives no rate: delays on
// it take no time of the host.
uint32_t MeasureLoopsPerMillisecond() {
    const uint8_t steady = PeekByte(BiosDataSegment, SteadyByte);
    uint64_t best = 1;
    for (int window = 0; window < MeasuringWindows; ++window) {
        const int64_t start = FineTimerMicroseconds();
        uint64_t loops = 0;
        int64_t elapsed = 0;
        do {
            CountDown(LoopsPerBatch, SteadyByte, steady);  // the steady byte never stops it early
            loops += LoopsPerBatch;
            elapsed = FineTimerMicroseconds() - start;
            if (elapsed == 0 && loops >= StandingClockLoops) return 0;
        } while (elapsed < WindowMicroseconds);
        best = std::max<uint64_t>(best, loops * 1000 / static_cast<uint64_t>(elapsed));
    }
    return static_cast<uint32_t>(std::min<uint64_t>(best, UINT32_MAX));
}

int32_t CurrentTick() {
    return static_cast<int32_t>(PeekLong(BiosDataSegment, BdaTickCount));
}

}  // namespace

int32_t TickCount() {
    const int32_t now = CurrentTick();
    WakeAtTick(now + 1);
    return now;
}

int32_t TicksToSeconds(int32_t ticks) {
    return (ticks + 9) * 92 / 1675;
}

int32_t SecondsToTicks(int32_t seconds) {
    return seconds * 1675 / 92;
}

void StartTimerTicks(EventTimer& timer, int32_t ticks) {
    if (ticks > TicksPerDay) ticks = TicksPerDay;
    timer.StartTicks = TickCount();
    timer.ExpireTicks = timer.StartTicks + ticks;
    timer.MidnightPassed = false;
}

void StartTimerSeconds(EventTimer& timer, int32_t seconds) {
    StartTimerTicks(timer, SecondsToTicks(seconds));
}

// The machine is told when the answer can change next: the first tick past the end (counted
// from today's midnight, as the end is while the timer has not passed midnight).
bool TimerExpired(EventTimer& timer) {
    int32_t now = CurrentTick();
    if (now > timer.ExpireTicks) return true;
    bool fullDay = timer.ExpireTicks - timer.StartTicks == TicksPerDay;
    if (now < timer.StartTicks) {
        if (fullDay) timer.MidnightPassed = true;
        WakeAtTick(timer.ExpireTicks - TicksPerDay + 1);
        return now + TicksPerDay > timer.ExpireTicks;
    }
    WakeAtTick(timer.ExpireTicks + 1);
    return fullDay && timer.MidnightPassed;
}

namespace {

int32_t TicksSinceStart(const EventTimer& timer, int32_t now) {
    if (now >= timer.StartTicks) return now - timer.StartTicks;
    return (TicksPerDay - timer.StartTicks) + now;
}

}  // namespace

int32_t ElapsedTicks(const EventTimer& timer) {
    const int32_t now = CurrentTick();
    WakeAtTick(now + 1);
    return TicksSinceStart(timer, now);
}

// The count of seconds changes next at the first tick whose count gives one more.
int32_t ElapsedSeconds(const EventTimer& timer) {
    const int32_t now = CurrentTick();
    const int32_t ticks = TicksSinceStart(timer, now);
    const int32_t seconds = TicksToSeconds(ticks);
    const int32_t nextSecondAt = ((seconds + 1) * 1675 + 91) / 92 - 9;
    WakeAtTick(now + std::max(1, nextSecondAt - ticks));
    return seconds;
}

void DelayTicks(int32_t ticks) {
    if (ticks <= 0) return;
    EventTimer timer;
    StartTimerTicks(timer, ticks);
    while (!TimerExpired(timer)) {
        // Waits for the next tick on the host clock; on the test clock the idle hook moves time.
        Registers regs;
        regs.AX = ReleaseSliceFunction;
        Intr(MultitaskerInterrupt, regs);
    }
}

void DelayMilliseconds(uint16_t count) {
    if (count == 0) return;
    const uint8_t steady = PeekByte(BiosDataSegment, SteadyByte);
    // The rate is measured in the first millisecond of the first delay.
    const int64_t start = FineTimerMicroseconds();
    const bool backToBack = start >= lastDelayEnd && start - lastDelayEnd < BackToBackMicroseconds;
    const int64_t end = (backToBack ? lastDelayEnd : start) + count * 1000LL;
    lastDelayEnd = end;
    if (LoopsPerMillisecond == 0) LoopsPerMillisecond = MeasureLoopsPerMillisecond();
    // The door sleeps to the end of the delay: a delay does not spin a host core (a sounding
    // door makes two thousand).
    PassMicroseconds(end - FineTimerMicroseconds());
    // What a sleep left (one a signal woke early) is counted: a millisecond of loops at a
    // time, held to the fine clock, so a host core that runs the loop slower or faster than
    // when it was measured (another program on it, a changed clock speed) neither stretches
    // nor shortens the delay. The last step counts only what is left.
    // A step in which the fine clock stood still counts as its millisecond: on a clock that
    // stands still while the loops run, the delay is `count` steps.
    uint16_t stillSteps = 0;
    for (int64_t now = FineTimerMicroseconds(); now < end && stillSteps < count;) {
        const uint64_t loops =
            std::min<uint64_t>(LoopsPerMillisecond, LoopsPerMillisecond * (end - now) / 1000 + 1);
        CountDown(static_cast<uint32_t>(loops), SteadyByte, steady);
        const int64_t before = now;
        now = FineTimerMicroseconds();
        if (now == before) ++stillSteps;
    }
}

void CalibrateDelay() {
    // On this host the count of a tick does not fit 16 bits, and counting through a whole
    // tick would hold start-up for up to two ticks: the rate is measured over a millisecond
    // of the fine clock when the first delay needs it.
    LoopsPerMillisecond = 0;
}
