// A key typed at the local console to its echo in video RAM: the door's line editor runs in
// this process with the local screen on a pseudo-terminal, while a second thread types into
// that terminal at a person's pace. The echo is looked for at every delivery point, so it is
// seen before the presenter draws it.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "door/core/door_options.h"
#include "door/core/door_startup.h"
#include "door/io/line_input.h"
#include "platform/bios/bios_services.h"
#include "platform/host/clock.h"
#include "platform/testing/test_machine.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

std::atomic<int64_t> typedAt{0};  // nanoseconds of the key in flight, 0 when none
std::atomic<bool> echoSeen{false};
std::vector<double> samples;

int64_t NowNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(SteadyClock::now().time_since_epoch())
        .count();
}

// At every delivery point: is the key in flight on the screen, just left of the cursor?
void LookForEcho() {
    const int64_t typed = typedAt.load();
    if (typed == 0) return;
    int column, row;
    VideoCursor(column, row);
    if (column == 0 || (VideoCell(column - 1, row) & 0xFF) != 'x') return;
    samples.push_back((NowNanoseconds() - typed) / 1000.0);
    typedAt = 0;
    echoSeen = true;
}

void WriteAll(int fd, const char* bytes) {
    for (size_t done = 0, size = std::char_traits<char>::length(bytes); done < size;) {
        ssize_t n = write(fd, bytes + done, size - done);
        if (n > 0) done += static_cast<size_t>(n);
    }
}

void LocalKeyToVideoRam(benchmark::State& state) {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    grantpt(master);
    unlockpt(master);
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    ioctl(master, TIOCSWINSZ, &size);
    setenv("TERM", "xterm-256color", 1);
    UseHostClock();
    StartMachine(MachineSettings{.Video = "vga", .Model = "at", .Console = ptsname(master)});
    StartModules();
    DoorOptions.LocalMode = true;
    DoorOptions.CarrierCheck = false;
    DoorOptions.TimeLimitActive = false;
    samples.clear();
    std::atomic<bool> done{false};
    // What the presenter draws must be read, or the terminal fills and drawing blocks.
    std::thread reader([&] {
        char buffer[4096];
        while (!done) {
            pollfd fd{master, POLLIN, 0};
            if (poll(&fd, 1, 10) > 0 && read(master, buffer, sizeof buffer) <= 0) break;
        }
    });
    constexpr int Keys = 150;
    std::thread typist([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        for (int key = 0; key < Keys; ++key) {
            std::this_thread::sleep_for(std::chrono::milliseconds(15));  // the door is asleep again
            echoSeen = false;
            typedAt = NowNanoseconds();
            WriteAll(master, "x");
            for (auto end = SteadyClock::now() + std::chrono::seconds(2);
                 !echoSeen && SteadyClock::now() < end;)
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            typedAt = 0;
            WriteAll(master, "\x7f");  // Backspace, so the line never fills
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
        WriteAll(master, "\r");
    });
    AddDeliveryPointHook(LookForEcho);  // idle while no key is in flight
    for (auto _ : state) {
        Text line;
        LineInput(line, 68, true, false, ' ');
    }
    typist.join();
    done = true;
    reader.join();
    StopMachine();
    close(master);
    std::sort(samples.begin(), samples.end());
    if (samples.size() < Keys) {
        state.SkipWithError("a key was not echoed");
        return;
    }
    state.counters["median_us"] = samples[samples.size() / 2];      // target: under 100
    state.counters["p99_us"] = samples[samples.size() * 99 / 100];  // target: under 500
    state.counters["samples"] = static_cast<double>(samples.size());
}
BENCHMARK(LocalKeyToVideoRam)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor under both: a key written to a pseudo-terminal until a thread sleeping in poll()
// on the other side has read it. Nothing of the door runs here; it is what the host's
// scheduler and terminal layer cost, to set beside the figures above.
void PseudoTerminalWakeUpFloor(benchmark::State& state) {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    grantpt(master);
    unlockpt(master);
    int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    termios raw{};
    tcgetattr(slave, &raw);
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);
    std::vector<double> floor;
    for (auto _ : state) {
        std::atomic<int64_t> written{0};
        std::thread sleeper([&] {
            char c;
            for (int key = 0; key < 150; ++key) {
                pollfd fd{slave, POLLIN, 0};
                poll(&fd, 1, 2000);
                if (read(slave, &c, 1) == 1) floor.push_back((NowNanoseconds() - written.load()) / 1000.0);
            }
        });
        for (int key = 0; key < 150; ++key) {
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
            written = NowNanoseconds();
            WriteAll(master, "x");
        }
        sleeper.join();
    }
    close(slave);
    close(master);
    std::sort(floor.begin(), floor.end());
    if (floor.empty()) {
        state.SkipWithError("nothing arrived");
        return;
    }
    state.counters["median_us"] = floor[floor.size() / 2];
    state.counters["p99_us"] = floor[floor.size() * 99 / 100];
}
BENCHMARK(PseudoTerminalWakeUpFloor)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
