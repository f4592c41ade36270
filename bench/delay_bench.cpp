// The calibrated millisecond delay on the host clock: what calibration costs at start-up,
// and how close delays come to what they were asked for (the first one measures the loop's
// rate as it goes).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "platform/host/clock.h"
#include "platform/testing/test_machine.h"
#include "serial/tick_timers.h"

namespace {

double MillisecondsOf(void (*run)(uint16_t), uint16_t count) {
    const auto start = std::chrono::steady_clock::now();
    run(count);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void DelayMillisecondsAccuracy(benchmark::State& state) {
    UseHostClock();
    StartMachine(MachineSettings{.Video = "vga", .Model = "at", .Console = "none"});
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        CalibrateDelay();
        state.counters["calibrate_us"] =
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
        state.counters["first_10ms_took_ms"] = MillisecondsOf(DelayMilliseconds, 10);
        std::vector<double> errors;
        for (int i = 0; i < 20; ++i)
            errors.push_back(std::abs(MillisecondsOf(DelayMilliseconds, 20) - 20) / 20);
        std::sort(errors.begin(), errors.end());
        state.counters["error_20ms_median_percent"] = 100 * errors[errors.size() / 2];  // target: a few
        state.counters["loops_per_ms"] = LoopsPerMillisecond;
    }
    StopMachine();
}
BENCHMARK(DelayMillisecondsAccuracy)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
