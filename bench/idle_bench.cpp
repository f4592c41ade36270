// How much processor an idle door costs: the key-wait loop's time-slice release, run on the
// host clock for a few seconds, measured as process CPU time against wall time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>

#include "platform/cpu/cpu.h"
#include "platform/host/clock.h"
#include "platform/testing/test_machine.h"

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

}  // namespace
