// How long the sysop's sounding keys hold the door on the host clock: the kill-user sweep
// (2001 one-millisecond steps, meant to last about two seconds) and the click, and the share
// of a core the sweep takes (a sounding door sleeps between its steps).
#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>

#include "door/console/hot_keys.h"
#include "door/io/key_input.h"
#include "platform/cpu/memory.h"
#include "platform/host/clock.h"
#include "platform/testing/test_machine.h"
#include "serial/tick_timers.h"

namespace {

double MillisecondsOf(uint8_t key) {
    const auto start = std::chrono::steady_clock::now();
    HandleHotKey(key);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void SysopKeySounds(benchmark::State& state) {
    UseHostClock();
    StartMachine(MachineSettings{.Video = "vga", .Model = "at", .Console = "none"});
    CalibrateDelay();
    // Left Shift held, as the keyboard BIOS leaves it while a shifted key is handled.
    PokeByte(BiosDataSegment, BdaKeyboardFlags, 0x02);
    for (auto _ : state) {
        const std::clock_t cpuBefore = std::clock();
        const double sweep = MillisecondsOf(KeyCode::Del);
        state.counters["kill_user_sweep_ms"] = sweep;  // target: about 2000
        state.counters["sweep_cpu_percent"] =
            100.0 * static_cast<double>(std::clock() - cpuBefore) / CLOCKS_PER_SEC / (sweep / 1000);
        state.counters["click_ms"] = MillisecondsOf(KeyCode::Ins);  // target: about 5
    }
    StopMachine();
}
BENCHMARK(SysopKeySounds)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
