#include "serial/tick_timers.h"

#include "platform/cpu/cpu.h"
#include "platform/cpu/memory.h"
#include "platform/host/clock.h"

uint32_t LoopsPerMillisecond = 0;

namespace {

constexpr uint32_t CalibrationCount = 0xFFFFFFE4;
// Loops done plus this equal the complement of what is left of CalibrationCount.
constexpr uint32_t CalibrationRounding = 27;
constexpr uint32_t MillisecondsPerTick = 55;
// The first byte of the BIOS data area, which nothing changes while the door runs.
constexpr uint16_t SteadyByte = 0x0000;
constexpr uint16_t TickLowByte = BdaTickCount;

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

}  // namespace

int32_t TickCount() {
    return static_cast<int32_t>(PeekLong(BiosDataSegment, BdaTickCount));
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

bool TimerExpired(EventTimer& timer) {
    int32_t now = TickCount();
    if (now > timer.ExpireTicks) return true;
    bool fullDay = timer.ExpireTicks - timer.StartTicks == TicksPerDay;
    if (now < timer.StartTicks) {
        if (fullDay) timer.MidnightPassed = true;
        return now + TicksPerDay > timer.ExpireTicks;
    }
    return fullDay && timer.MidnightPassed;
}

int32_t ElapsedTicks(const EventTimer& timer) {
    int32_t now = TickCount();
    if (now >= timer.StartTicks) return now - timer.StartTicks;
    return (TicksPerDay - timer.StartTicks) + now;
}

int32_t ElapsedSeconds(const EventTimer& timer) {
    return TicksToSeconds(ElapsedTicks(timer));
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
    uint8_t steady = PeekByte(BiosDataSegment, SteadyByte);
    for (uint16_t i = 0; i < count; ++i) CountDown(LoopsPerMillisecond, SteadyByte, steady);
}

void CalibrateDelay() {
    // The settable clock stands still during a busy loop: there is no tick to measure
    // against, and delays keep the rate they have (none before the host clock was measured).
    if (TestClockActive()) return;
    bool enabled = InterruptsEnabled();
    EnableInterrupts();
    uint8_t start = PeekByte(BiosDataSegment, TickLowByte);
    uint8_t boundary = start;
    while (boundary == start) boundary = PeekByte(BiosDataSegment, TickLowByte);
    uint32_t left = CountDown(CalibrationCount, TickLowByte, boundary);
    LoopsPerMillisecond = ~left / MillisecondsPerTick;
    RestoreInterrupts(enabled);
}
