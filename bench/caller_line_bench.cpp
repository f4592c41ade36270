// A caller on a socket, measured from the caller's side: the processor a door costs while it
// waits for the caller's key, a caller's key to its echo, and a large display file through
// the whole pipeline (colour codes, local screen, port, interrupt routine, UART, host line)
// to a caller who reads as fast as it can. Each runs through the door's own UART driver and
// through its FOSSIL driver over the machine's resident FOSSIL.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/door_terminal.h"
#include "door/core/door_info.h"
#include "door/core/door_options.h"
#include "door/core/door_startup.h"
#include "door/io/display_file.h"
#include "platform/cpu/cpu.h"
#include "platform/devices/com_ports.h"
#include "platform/host/clock.h"
#include "platform/host/descriptor_line.h"
#include "platform/testing/test_machine.h"
#include "serial/line_control.h"
#include "serial/port_table.h"

namespace {

using bench::Clock;
using bench::MicrosecondsSince;

std::string Built(const std::string& name) {
    return std::string(GANTRY_BUILD_DIR) + "/" + name;
}

// Which of the door's drivers takes the port.
enum class Driver { Uart, Fossil };

// The BBS's side: door files for a remote caller on COM1 in a scratch directory (or in `dir`,
// the directory of a BBS whose wall is there already), the door started on one end of a socket
// pair, the caller holding the other.
class CallerDoor {
  public:
    explicit CallerDoor(Driver driver, const std::string& bbsDirectory = "")
        : ownDirectory_(bbsDirectory.empty() ? std::make_unique<bench::ScratchDirectory>() : nullptr),
          dir_(bbsDirectory.empty() ? ownDirectory_->Path() : bbsDirectory) {
        const std::string commDriver = driver == Driver::Fossil ? "3" : "0";
        const std::string& dir = dir_;
        const std::string tool = Built("doorfile");
        std::system(("printf 'UserName=Bench Caller\\nTimeLeft=60\\nAnsiFlag=1\\nLocalFlag=0\\nComPort=1\\n"
                     "CommDriver=" +
                     commDriver + "\\n' | " + tool + " write door " + dir + "/PCEDOOR.DA0")
                        .c_str());
        std::system(("printf 'BoardName=Bench\\nSysopName=Sys Op\\n' | " + tool + " write config " + dir +
                     "/EXPRESS.CF0")
                        .c_str());
        int fds[2];
        socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds);
        caller_ = fds[1];
        const std::string program = Built("moonplank");
        const std::string line = "GANTRY_COM1=fd:" + std::to_string(fds[0]);
        const std::string bbs = "PCEXPRESS=" + dir;
        started_ = Clock::now();
        pid_ = fork();
        if (pid_ == 0) {
            putenv(const_cast<char*>(line.c_str()));
            putenv(const_cast<char*>(bbs.c_str()));
            putenv(const_cast<char*>("GANTRY_CONSOLE=none"));
            if (driver == Driver::Fossil) putenv(const_cast<char*>("GANTRY_FOSSIL=1"));
            if (chdir(dir.c_str()) != 0) _exit(126);
            fcntl(fds[0], F_SETFD, 0);
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[0]);
    }
    ~CallerDoor() {
        close(caller_);
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    // Reads until `text` has arrived (or `seconds` pass).
    bool WaitFor(const std::string& text, double seconds) {
        auto start = Clock::now();
        while (received_.find(text) == std::string::npos) {
            if (MicrosecondsSince(start) > seconds * 1e6) return false;
            Read(20);
        }
        return true;
    }
    // Reads what arrives within `waitMs`; answers the byte count.
    size_t Read(int waitMs) {
        pollfd p{caller_, POLLIN, 0};
        if (poll(&p, 1, waitMs) <= 0) return 0;
        char buffer[65536];
        ssize_t n = read(caller_, buffer, sizeof buffer);
        if (n <= 0) return 0;
        received_.append(buffer, static_cast<size_t>(n));
        return static_cast<size_t>(n);
    }
    void Send(const std::string& bytes) { (void)!write(caller_, bytes.data(), bytes.size()); }
    void Forget() { received_.clear(); }
    const std::string& Received() const { return received_; }
    // Sends on a thread of its own, so a flood larger than the socket's buffers goes on while
    // the caller reads what the door writes.
    std::thread SendInBackground(std::string bytes) {
        return std::thread([this, bytes = std::move(bytes)] {
            for (size_t sent = 0; sent < bytes.size();) {
                const ssize_t n = write(caller_, bytes.data() + sent, bytes.size() - sent);
                if (n <= 0) return;
                sent += static_cast<size_t>(n);
            }
        });
    }
    // Reads until the door has ended (or `seconds` pass); true when it ended.
    bool WaitForExit(double seconds) {
        auto start = Clock::now();
        while (MicrosecondsSince(start) < seconds * 1e6) {
            rusage usage{};
            if (wait4(pid_, nullptr, WNOHANG, &usage) == pid_) {
                pid_ = -1;
                peakKilobytes_ = static_cast<double>(usage.ru_maxrss);
                return true;
            }
            Read(5);
        }
        return false;
    }
    std::string WallFile() const {
        std::ifstream in(dir_ + "/MOONPLAN.DAT", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Processor seconds the door has used so far, to the nanosecond (the scheduler's own count).
    double CpuSeconds() const {
        std::ifstream schedstat("/proc/" + std::to_string(pid_) + "/schedstat");
        double nanoseconds = 0;
        schedstat >> nanoseconds;
        return nanoseconds / 1e9;
    }
    // Times the door has been put on a processor so far (each a wake-up of a waiting door).
    double Wakeups() const {
        std::ifstream schedstat("/proc/" + std::to_string(pid_) + "/schedstat");
        double nanoseconds = 0, waited = 0, slices = 0;
        schedstat >> nanoseconds >> waited >> slices;
        return slices;
    }

    // When the door was started (just before its fork).
    Clock::time_point Started() const { return started_; }
    // The door's largest resident set in kilobytes, known once it has ended.
    double PeakKilobytes() const { return peakKilobytes_; }

  private:
    std::unique_ptr<bench::ScratchDirectory> ownDirectory_;
    std::string dir_;
    Clock::time_point started_;
    double peakKilobytes_ = 0;
    pid_t pid_ = -1;
    int caller_ = -1;
    std::string received_;
};

constexpr double StartSeconds = 10;

// The yardstick for the door's start: exec of `cat` writing `file` onto a socket pair, until
// `text` has arrived on the other end (microseconds; negative when it never did).
double CatToCallerMicroseconds(const std::string& file, const std::string& text) {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return -1;
    const auto started = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[0], 1);
        execl("/bin/cat", "cat", file.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[0]);
    std::string received;
    double microseconds = -1;
    char buffer[65536];
    for (pollfd p{fds[1], POLLIN, 0}; poll(&p, 1, static_cast<int>(StartSeconds * 1000)) > 0;) {
        const ssize_t n = read(fds[1], buffer, sizeof buffer);
        if (n <= 0) break;
        received.append(buffer, static_cast<size_t>(n));
        if (received.find(text) != std::string::npos) {
            microseconds = MicrosecondsSince(started);
            break;
        }
    }
    close(fds[1]);
    waitpid(pid, nullptr, 0);
    return microseconds;
}

// Target: the door's exec to the whole wall and its question on the caller's socket under
// 1.5 ms (`median_us`), the door's largest resident set under 2.2 MB (`peak_rss_kb`), in a
// BBS's directory whose wall is there (a first call creates it, and waits for the disk).
// `cat_median_us` is `cat` of the same bytes started the same way, each run paired with one of
// the door's, and `vs_cat` the median of the pairs' ratios: the floor this machine sets.
void ExecToWallOnCallerLine(benchmark::State& state) {
    std::vector<double> samples, peaks, cats, ratios;
    bench::ScratchDirectory bbs;
    const std::string wallBytes = bbs.Path() + "/WALL.BIN";
    {
        CallerDoor first(Driver::Uart, bbs.Path());
        if (!first.WaitFor("<y/n>", StartSeconds)) {
            state.SkipWithError("the door showed no question");
            return;
        }
        first.Send("n");
        first.WaitForExit(StartSeconds);
    }
    for (auto _ : state) {
        for (int run = 0; run < 30; ++run) {
            CallerDoor door(Driver::Uart, bbs.Path());
            if (!door.WaitFor("<y/n>", StartSeconds)) {
                state.SkipWithError("the door showed no question");
                return;
            }
            samples.push_back(MicrosecondsSince(door.Started()));
            door.Send("n");
            if (!door.WaitForExit(StartSeconds)) {
                state.SkipWithError("the door did not end after n");
                return;
            }
            peaks.push_back(door.PeakKilobytes());
            if (run == 0) std::ofstream(wallBytes, std::ios::binary) << door.Received();
            const double cat = CatToCallerMicroseconds(wallBytes, "<y/n>");
            if (cat <= 0) {
                state.SkipWithError("cat did not deliver the wall");
                return;
            }
            cats.push_back(cat);
            ratios.push_back(samples.back() / cat);
        }
    }
    bench::ReportMicroseconds(state, samples);
    state.counters["peak_rss_kb"] = bench::Median(peaks);
    state.counters["cat_median_us"] = bench::Median(cats);
    state.counters["vs_cat"] = bench::Median(ratios);
}
BENCHMARK(ExecToWallOnCallerLine)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Target: at most 0.03% of a core over 20 seconds at the "<y/n>" question, and at most two
// wake-ups a second after the first second there.
void CallerWaitingDoorCpu(benchmark::State& state, Driver driver) {
    const double waitSeconds = static_cast<double>(state.range(0));
    for (auto _ : state) {
        CallerDoor door(driver);
        if (!door.WaitFor("<y/n>", StartSeconds)) {
            state.SkipWithError("the door showed no question");
            return;
        }
        double cpuBefore = door.CpuSeconds();
        auto start = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const double wakeupsBefore = door.Wakeups();
        auto settled = Clock::now();
        std::this_thread::sleep_for(std::chrono::duration<double>(waitSeconds - 1));
        double wall = MicrosecondsSince(start) / 1e6;
        state.counters["cpu_percent"] = 100.0 * (door.CpuSeconds() - cpuBefore) / wall;
        state.counters["wakeups_per_second"] =
            (door.Wakeups() - wakeupsBefore) / (MicrosecondsSince(settled) / 1e6);
    }
}
BENCHMARK_CAPTURE(CallerWaitingDoorCpu, Uart, Driver::Uart)
    ->Arg(20)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(CallerWaitingDoorCpu, Fossil, Driver::Fossil)
    ->Arg(20)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// A caller who stops reading while the door has output for them: the door waits for room on
// the line and for input it can take, asleep. Target: under 1% of a core.
void CallerStopsReadingDoorCpu(benchmark::State& state, Driver driver) {
    // The sender's last write fails once the door is gone.
    signal(SIGPIPE, SIG_IGN);
    for (auto _ : state) {
        std::thread sender;
        {
            CallerDoor door(driver);
            if (!door.WaitFor("<y/n>", StartSeconds)) {
                state.SkipWithError("the door showed no question");
                return;
            }
            std::string keys = "y" + std::string(68, 'x');
            for (int i = 0; i < 100000; ++i) keys += "\x1B[H\x1B[F";
            sender = door.SendInBackground(keys);
            std::this_thread::sleep_for(std::chrono::seconds(1));
            const double cpuBefore = door.CpuSeconds();
            auto start = Clock::now();
            std::this_thread::sleep_for(std::chrono::seconds(state.range(0)));
            state.counters["cpu_percent"] =
                100.0 * (door.CpuSeconds() - cpuBefore) / (MicrosecondsSince(start) / 1e6);
        }
        sender.join();
    }
}
BENCHMARK_CAPTURE(CallerStopsReadingDoorCpu, Uart, Driver::Uart)
    ->Arg(5)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// Target: median under 0.1 ms, 99th percentile under 0.5 ms. Each key is a letter typed
// into the line editor; the editor is emptied with backspaces, unmeasured, before it fills.
void CallerKeyToEcho(benchmark::State& state, Driver driver) {
    constexpr int Keys = 2000;
    constexpr int PerRound = 60;
    for (auto _ : state) {
        CallerDoor door(driver);
        if (!door.WaitFor("<y/n>", StartSeconds)) {
            state.SkipWithError("the door showed no question");
            return;
        }
        door.Forget();
        door.Send("y");
        // The editor draws its 68-character field.
        if (!door.WaitFor(std::string(68, ' '), 5)) {
            state.SkipWithError("the line editor did not open");
            return;
        }
        while (door.Read(50) > 0) {
        }
        std::vector<double> latencies;
        while (static_cast<int>(latencies.size()) < Keys) {
            for (int i = 0; i < PerRound; ++i) {
                door.Forget();
                auto sent = Clock::now();
                door.Send("k");
                if (!door.WaitFor("k", 2)) {
                    state.SkipWithError("a key was not echoed");
                    return;
                }
                latencies.push_back(MicrosecondsSince(sent));
            }
            door.Send(std::string(PerRound, '\b'));
            while (door.Read(30) > 0) {
            }
        }
        std::sort(latencies.begin(), latencies.end());
        state.counters["median_us"] = latencies[latencies.size() / 2];
        state.counters["p99_us"] = latencies[latencies.size() * 99 / 100];
    }
}
BENCHMARK_CAPTURE(CallerKeyToEcho, Uart, Driver::Uart)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(CallerKeyToEcho, Fossil, Driver::Fossil)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Keys the door takes and ignores (NUL, Ctrl-A) typed into the line editor as fast as the
// caller's line delivers them, then a letter: how fast the door consumes them. Target: the
// door's full key rate (about 160 000 echoed keys a second), no key costing a clock tick.
void IgnoredKeysConsumed(benchmark::State& state, Driver driver, char ignored) {
    constexpr size_t Keys = 100000;
    for (auto _ : state) {
        CallerDoor door(driver);
        if (!door.WaitFor("<y/n>", StartSeconds)) {
            state.SkipWithError("the door showed no question");
            return;
        }
        door.Send("y");
        if (!door.WaitFor(std::string(68, ' '), 5)) {
            state.SkipWithError("the line editor did not open");
            return;
        }
        door.Forget();
        auto start = Clock::now();
        std::thread sender = door.SendInBackground(std::string(Keys, ignored) + "k");
        const bool echoed = door.WaitFor("k", 60);
        const double seconds = MicrosecondsSince(start) / 1e6;
        sender.join();
        if (!echoed) {
            state.SkipWithError("the letter after the ignored keys was not echoed within a minute");
            return;
        }
        state.counters["keys_per_second"] = static_cast<double>(Keys) / seconds;
    }
}
BENCHMARK_CAPTURE(IgnoredKeysConsumed, NulUart, Driver::Uart, '\0')
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(IgnoredKeysConsumed, CtrlAUart, Driver::Uart, '\x01')
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(IgnoredKeysConsumed, NulFossil, Driver::Fossil, '\0')
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Line noise: a megabyte of NULs sent while the door draws the wall, then "y" and a line.
// Target: the line stored (the door ended) within a few seconds.
void NulFloodDuringTheWall(benchmark::State& state, Driver driver) {
    constexpr size_t Nuls = 1u << 20;
    const std::string line = "After the noise";
    for (auto _ : state) {
        CallerDoor door(driver);
        auto start = Clock::now();
        std::thread sender = door.SendInBackground(std::string(Nuls, '\0') + "y" + line + "\r");
        const bool ended = door.WaitForExit(60);
        const double seconds = MicrosecondsSince(start) / 1e6;
        sender.join();
        if (!ended || door.WallFile().find(line) == std::string::npos) {
            state.SkipWithError("the line was not stored within a minute");
            return;
        }
        state.counters["line_stored_s"] = seconds;
    }
}
BENCHMARK_CAPTURE(NulFloodDuringTheWall, Uart, Driver::Uart)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(NulFloodDuringTheWall, Fossil, Driver::Fossil)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The door's own modules in this process, its port brought up on a socket pair whose other
// end a reader drains as fast as it can.
class SocketDoor {
  public:
    explicit SocketDoor(Driver driver) {
        UseHostClock();
        StartMachine(MachineSettings{
            .Video = "vga", .Model = "at", .Console = "none", .Fossil = driver == Driver::Fossil});
        socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair_);
        DescriptorLineOptions options;
        options.ReadFd = options.WriteFd = pair_[0];
        options.Kind = DescriptorKind::Socket;
        InstallComPort(1, UartType::Ns16550A, std::make_unique<DescriptorLine>(options),
                       PortStart::AsTheBbsLeftIt);
        StartModules();
        SetRecordByte(DoorInfo.DoorFile, DoorFileFields::ComPort, 1);
        SetRecordByte(DoorInfo.DoorFile, DoorFileFields::CommDriver,
                      driver == Driver::Fossil ? FossilCommDriver : 0);
        DoorOptions.LocalMode = false;
        DoorOptions.AnsiColour = true;
        // No drop file gave the caller any time: the call is not ended at the first wait for room.
        DoorOptions.TimeLimitActive = false;
        PortBringUp();
        reader_ = std::thread([this] {
            char buffer[1 << 16];
            while (!done_) {
                pollfd p{pair_[1], POLLIN, 0};
                if (poll(&p, 1, 10) <= 0) continue;
                ssize_t n = read(pair_[1], buffer, sizeof buffer);
                if (n > 0) Drained += static_cast<size_t>(n);
            }
        });
    }
    ~SocketDoor() {
        done_ = true;
        reader_.join();
        ClosePort(Port);
        StopMachine();
        close(pair_[0]);
        close(pair_[1]);
    }
    // Waits until `bytes` more than `before` reached the caller (at most 10 seconds).
    void WaitUntilDrained(size_t before, size_t bytes) {
        DrainOutput(Port, 1000);
        // What the host line still holds goes out now, as at the door's next wait.
        PumpComLines(PumpKind::Now);
        auto start = Clock::now();
        while (Drained - before < bytes && MicrosecondsSince(start) < 10e6) std::this_thread::yield();
    }
    std::atomic<size_t> Drained = 0;

  private:
    int pair_[2] = {-1, -1};
    std::atomic<bool> done_ = false;
    std::thread reader_;
};

// Target: at least 20 MB/s. An ANSI file shown with DisplayFile, as the door shows one.
void DisplayFileToCaller(benchmark::State& state, Driver driver) {
    bench::ScratchDirectory directory;
    const std::string file = directory.Path() + "/BIG.ASC";
    {
        std::ofstream out(file, std::ios::binary);
        const std::string line =
            "\x1b[0;32mThe quick brown fox jumps over the lazy dog, \x1b[1;33m0123456789\r\n";
        for (size_t written = 0; written < (16u << 20); written += line.size()) out << line;
    }
    const size_t fileBytes = static_cast<size_t>(std::filesystem::file_size(file));
    SocketDoor door(driver);
    for (auto _ : state) {
        size_t before = door.Drained;
        DisplayFile(file.c_str(), false);
        door.WaitUntilDrained(before, fileBytes);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fileBytes));
}
BENCHMARK_CAPTURE(DisplayFileToCaller, Uart, Driver::Uart)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(DisplayFileToCaller, Fossil, Driver::Fossil)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The serial layer alone: bytes queued to the port as the door's SendChar queues them (waiting
// for room), through the interrupt routine, the UART and the host line to the caller.
void QueuedBytesToCaller(benchmark::State& state, Driver driver) {
    constexpr size_t Bytes = 4u << 20;
    SocketDoor door(driver);
    for (auto _ : state) {
        size_t before = door.Drained;
        for (size_t i = 0; i < Bytes; ++i) {
            while (!OutputRoom(Port)) DeliverPendingInterrupts();
            QueueChar(Port, static_cast<uint8_t>('a' + i % 26));
        }
        door.WaitUntilDrained(before, Bytes);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Bytes));
}
BENCHMARK_CAPTURE(QueuedBytesToCaller, Uart, Driver::Uart)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(QueuedBytesToCaller, Fossil, Driver::Fossil)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
