#pragma once
// The built moonplank on a pseudo-terminal of 80 x 25, as a sysop runs it at the console:
// the benchmarks type into the terminal and time what the door writes back.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double MicrosecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// A fresh directory for the wall file, removed afterwards.
class ScratchDirectory {
  public:
    ScratchDirectory() {
        char pattern[] = "/tmp/moonplank-bench-XXXXXX";
        path_ = mkdtemp(pattern);
    }
    ~ScratchDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::string& Path() const { return path_; }

  private:
    std::string path_;
};

class DoorTerminal {
  public:
    // Starts moonplank with `arguments` in `directory`, locally (no door files).
    DoorTerminal(const std::string& directory, const std::vector<std::string>& arguments,
                 const std::string& console = "tty") {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        grantpt(master_);
        unlockpt(master_);
        const std::string slave = ptsname(master_);
        winsize size{};
        size.ws_row = 25;
        size.ws_col = 80;
        ioctl(master_, TIOCSWINSZ, &size);
        started_ = Clock::now();
        pid_ = fork();
        if (pid_ == 0) {
            setsid();
            int fd = open(slave.c_str(), O_RDWR);
            ioctl(fd, TIOCSCTTY, 0);
            dup2(fd, 0);
            dup2(fd, 1);
            dup2(fd, 2);
            if (fd > 2) close(fd);
            close(master_);
            if (chdir(directory.c_str()) != 0) _exit(127);
            unsetenv("PCEXPRESS");
            setenv("TERM", "xterm-256color", 1);
            setenv("GANTRY_CONSOLE", console.c_str(), 1);
            const char* other = std::getenv("GANTRY_BENCH_DOOR");  // another build to compare
            const std::string program =
                other != nullptr ? other : std::string(GANTRY_BUILD_DIR) + "/moonplank";
            std::vector<char*> argv{const_cast<char*>(program.c_str())};
            for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    }
    ~DoorTerminal() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(master_);
    }
    DoorTerminal(const DoorTerminal&) = delete;
    DoorTerminal& operator=(const DoorTerminal&) = delete;

    Clock::time_point Started() const { return started_; }

    void Write(const std::string& bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
            if (n > 0) done += static_cast<size_t>(n);
        }
    }

    // Waits until `text` shows in what the door wrote after `from` (an offset in Output()).
    bool WaitFor(const std::string& text, size_t from = 0, int timeoutMs = 5000) {
        const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (output_.find(text, from) == std::string::npos) {
            if (Clock::now() > end || !ReadSome(end)) return false;
        }
        return true;
    }
    // Reads what is there within the time-out; false when nothing came.
    bool ReadSome(Clock::time_point end) {
        int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
        pollfd fd{master_, POLLIN, 0};
        if (poll(&fd, 1, left < 0 ? 0 : left) <= 0) return false;
        char buffer[4096];
        ssize_t n = read(master_, buffer, sizeof buffer);
        if (n <= 0) return false;
        output_.append(buffer, static_cast<size_t>(n));
        return true;
    }
    // Reads until the terminal has been quiet for `quietMs`.
    void Drain(int quietMs) {
        while (ReadSome(Clock::now() + std::chrono::milliseconds(quietMs))) {
        }
    }
    const std::string& Output() const { return output_; }
    // Processor time the door used, known once it has ended.
    double CpuMicroseconds() const { return cpuMicroseconds_; }

    // The exit code, or -1 when the door has not ended within the time-out.
    int WaitForExit(int timeoutMs = 5000) {
        const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            int status = 0;
            rusage usage{};
            if (wait4(pid_, &status, WNOHANG, &usage) == pid_) {
                exited_ = true;
                cpuMicroseconds_ = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e6 +
                                   usage.ru_utime.tv_usec + usage.ru_stime.tv_usec;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            if (Clock::now() > end) return -1;
            ReadSome(Clock::now() + std::chrono::milliseconds(1));
        }
    }

  private:
    int master_ = -1;
    pid_t pid_ = -1;
    bool exited_ = false;
    double cpuMicroseconds_ = 0;
    Clock::time_point started_;
    std::string output_;
};

// The middle one of `samples`.
inline double Median(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    return samples.empty() ? 0 : samples[samples.size() / 2];
}

// The median, 99th percentile and largest of `samples` as the benchmark's counters.
inline void ReportMicroseconds(benchmark::State& state, std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    if (samples.empty()) {
        state.SkipWithError("no samples");
        return;
    }
    state.counters["median_us"] = samples[samples.size() / 2];
    state.counters["p99_us"] = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
    state.counters["max_us"] = samples.back();
    state.counters["samples"] = static_cast<double>(samples.size());
}

}  // namespace bench
