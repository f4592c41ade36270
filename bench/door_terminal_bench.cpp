// The door as a sysop meets it at the console, timed on a pseudo-terminal: how long from
// exec until the wall is on the screen, how long the help screen takes, how long from a key
// typed to its echo on the terminal, and whether a paste or fast typing loses a key.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <thread>

#include "door_terminal.h"

namespace {

using bench::Clock;
using bench::DoorTerminal;
using bench::Median;
using bench::MicrosecondsSince;
using bench::ReportMicroseconds;
using bench::ScratchDirectory;

// Exec until "<y/n>" is on the terminal: the wall drawn under the status bar.
void ExecToWallOnScreen(benchmark::State& state) {
    std::vector<double> samples, cpu;
    for (auto _ : state) {
        for (int run = 0; run < 30; ++run) {
            ScratchDirectory dir;
            DoorTerminal door(dir.Path(), {});
            if (!door.WaitFor("<y/n>")) {
                state.SkipWithError("the wall did not appear");
                return;
            }
            samples.push_back(MicrosecondsSince(door.Started()));
            door.Write("n");
            door.WaitForExit();
            cpu.push_back(door.CpuMicroseconds());
        }
    }
    ReportMicroseconds(state, samples);  // target: median under 5000
    state.counters["cpu_whole_run_us"] = Median(cpu);
}
BENCHMARK(ExecToWallOnScreen)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// `moonplank -?` from exec to its end, on a terminal and headless.
void HelpScreen(benchmark::State& state, const char* console) {
    std::vector<double> samples, cpu;
    for (auto _ : state) {
        for (int run = 0; run < 30; ++run) {
            ScratchDirectory dir;
            DoorTerminal door(dir.Path(), {"-?"}, console);
            if (door.WaitForExit() != 0) {
                state.SkipWithError("the help screen did not end with exit code 0");
                return;
            }
            samples.push_back(MicrosecondsSince(door.Started()));
            cpu.push_back(door.CpuMicroseconds());
        }
    }
    ReportMicroseconds(state, samples);  // target: median under 5000
    state.counters["cpu_us"] = Median(cpu);
}
BENCHMARK_CAPTURE(HelpScreen, OnTheTerminal, "tty")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(HelpScreen, Headless, "none")->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The door at its line editor, the terminal quiet.
bool OpenLineEditor(DoorTerminal& door) {
    if (!door.WaitFor("<y/n>")) return false;
    const size_t mark = door.Output().size();
    door.Write("y");
    if (!door.WaitFor(">", mark)) return false;
    door.Drain(50);
    return true;
}

// A key typed while the door sleeps in its key wait, to its echo arriving on the terminal.
void LocalKeyToTerminalEcho(benchmark::State& state) {
    std::vector<double> samples;
    for (auto _ : state) {
        ScratchDirectory dir;
        DoorTerminal door(dir.Path(), {});
        if (!OpenLineEditor(door)) {
            state.SkipWithError("the line editor did not open");
            return;
        }
        for (int key = 0; key < 150; ++key) {
            // A person's pace: the door has gone back to sleep before the key comes.
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
            size_t mark = door.Output().size();
            const auto typed = Clock::now();
            door.Write("x");
            if (!door.WaitFor("x", mark, 2000)) {
                state.SkipWithError("a key was not echoed");
                return;
            }
            samples.push_back(MicrosecondsSince(typed));
            mark = door.Output().size();
            door.Write("\x7f");  // Backspace, so the line never fills
            door.WaitFor("\b", mark, 2000);
            door.Drain(2);
        }
        door.Write("\r");
        door.WaitForExit();
    }
    ReportMicroseconds(state, samples);  // target: median under 1000
}
BENCHMARK(LocalKeyToTerminalEcho)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

std::string LastWallLine(const std::string& dir) {
    std::ifstream file(dir + "/MOONPLAN.DAT", std::ios::binary);
    std::string wall((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (wall.size() >= 2 && wall.compare(wall.size() - 2, 2, "\r\n") == 0) wall.resize(wall.size() - 2);
    size_t start = wall.rfind("\r\n");
    return start == std::string::npos ? wall : wall.substr(start + 2);
}

// Keys of `text` missing from the stored line (0 when it arrived whole).
int KeysLost(const std::string& text, const std::string& stored) {
    if (stored == text) return 0;
    return std::max(1, static_cast<int>(text.size()) - static_cast<int>(stored.size()));
}

// A line typed into the editor `gapMs` apart (0: pasted in one write), then Enter.
void TypedLine(benchmark::State& state, int gapMs, int length) {
    std::string text;
    for (int i = 0; i < length; ++i) text += static_cast<char>('a' + i % 26);
    int lost = 0;
    for (auto _ : state) {
        ScratchDirectory dir;
        DoorTerminal door(dir.Path(), {});
        if (!OpenLineEditor(door)) {
            state.SkipWithError("the line editor did not open");
            return;
        }
        if (gapMs == 0) {
            door.Write(text);
        } else {
            for (char c : text) {
                door.Write(std::string(1, c));
                std::this_thread::sleep_for(std::chrono::milliseconds(gapMs));
            }
        }
        door.Write("\r");
        if (door.WaitForExit() != 0) {
            state.SkipWithError("the door did not end");
            return;
        }
        lost += KeysLost(text, LastWallLine(dir.Path()));
    }
    state.counters["keys_lost"] = lost;  // target: 0
}
BENCHMARK_CAPTURE(TypedLine, Pasted68, 0, 68)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(TypedLine, Typed30Every20ms, 20, 30)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(TypedLine, Typed30Every5ms, 5, 30)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
