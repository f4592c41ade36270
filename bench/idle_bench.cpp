// How much processor an idle door costs: the key-wait loop's time-slice release, run on the
// host clock for a few seconds, measured as process CPU time against wall time; and how late
// an idle door sees its timers expire.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>

#include "platform/cpu/cpu.h"
#include "platform/host/clock.h"
#include "platform/testing/test_machine.h"
#include "serial/tick_timers.h"

namespace {

constexpr double IdleSeconds = 3.0;

double WallSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Processor time of the whole process.
double CpuSeconds() {
    return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
}

// The two multitasker calls the door's ReleaseTimeSlice makes.
void ReleaseTimeSliceOnce() {
    Registers regs;
    regs.AX = 0x1000;
    Intr(0x15, regs);
    regs = Registers{};
    regs.AX = 0x1680;
    Intr(0x2F, regs);
}

void IdleTimeSliceRelease(benchmark::State& state) {
    // Other benchmarks in this program run on the settable clock, whose release never waits.
    UseHostClock();
    StartMachine(MachineSettings{.Video = "vga", .Model = "at", .Console = "none"});
    for (auto _ : state) {
        double wallStart = WallSeconds();
        double cpuStart = CpuSeconds();
        int64_t releases = 0;
        while (WallSeconds() - wallStart < IdleSeconds) {
            ReleaseTimeSliceOnce();
            ++releases;
        }
        double wall = WallSeconds() - wallStart;
        double cpu = CpuSeconds() - cpuStart;
        state.counters["cpu_percent"] = 100.0 * cpu / wall;  // target: under 1
        state.counters["releases_per_second"] = static_cast<double>(releases) / wall;
    }
    StopMachine();
}
BENCHMARK(IdleTimeSliceRelease)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// A door idle long enough for the release to sleep past ticks still sees its timers expire
// on time: a timer of a few ticks is watched as the door's key wait watches its own, after a
// quiet stretch, and the counter is how late the loop saw it expire after the tick that ended
// it began (`late_ms`, the largest of the runs; target: at most 100 ms), with the
// wake-ups the wait made meanwhile (`sleeps_per_second`).
void IdleTimerExpiresOnTime(benchmark::State& state) {
    UseHostClock();
    StartMachine(MachineSettings{.Video = "vga", .Model = "at", .Console = "none"});
    constexpr int Runs = 5;
    constexpr int32_t QuietTicks = 30;  // more than the second after which the wait sleeps long
    for (auto _ : state) {
        double latest = 0;
        const uint64_t sleepsBefore = SleepingIdleWaits();
        const double wallStart = WallSeconds();
        for (int run = 0; run < Runs; ++run) {
            EventTimer timer;
            StartTimerTicks(timer, QuietTicks + run * 3);
            while (!TimerExpired(timer)) ReleaseTimeSliceOnce();
            const int64_t endedAt = (int64_t{timer.ExpireTicks + 1} * 92000 + 1674) / 1675;
            latest = std::max(latest, static_cast<double>(ClockMillisecondsSinceMidnight() - endedAt));
        }
        state.counters["late_ms"] = latest;
        state.counters["sleeps_per_second"] =
            static_cast<double>(SleepingIdleWaits() - sleepsBefore) / (WallSeconds() - wallStart);
    }
    StopMachine();
}
BENCHMARK(IdleTimerExpiresOnTime)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
