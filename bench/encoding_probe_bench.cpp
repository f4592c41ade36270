// What finding out the caller's terminal adds to the start of a call: from the moment the
// line is open to the door's first byte at the caller, through the UART and the machine's
// idle wait, on a plain line, on an `,auto` line whose caller answers at once, and on one
// whose caller never answers (at most the half-second wait, and the tick that sees it end).
#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "platform/cpu/io_bus.h"
#include "platform/devices/com_ports.h"
#include "platform/host/clock.h"
#include "platform/host/descriptor_line.h"
#include "platform/host/encoding_probe_line.h"
#include "platform/testing/test_machine.h"

namespace {

constexpr uint16_t Com1 = 0x3F8;
constexpr char FirstByte = 'W';

enum class Caller { PlainLine, AnswersAtOnce, NeverAnswers };

// One call: the line opened, the door's first byte written to the UART, and the machine's
// idle wait run until the caller, reading on a thread of its own as a terminal does, has that
// byte. Returns the milliseconds from the open to its arrival.
double MillisecondsToFirstByte(Caller caller) {
    int pair[2];
    socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair);
    const auto start = std::chrono::steady_clock::now();
    std::atomic<bool> arrived = false;
    double taken = 0;
    std::thread terminal([&] {
        std::string received;
        bool answered = false;
        while (received.find(FirstByte) == std::string::npos) {
            pollfd p{pair[1], POLLIN, 0};
            if (poll(&p, 1, 1000) <= 0) break;
            char buffer[256];
            const ssize_t n = read(pair[1], buffer, sizeof buffer);
            if (n <= 0) break;
            received.append(buffer, static_cast<size_t>(n));
            if (caller == Caller::AnswersAtOnce && !answered &&
                received.find("\x1B[6n") != std::string::npos) {
                (void)!write(pair[1], "\x1B[1;2R", 6);
                answered = true;
            }
        }
        taken = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        arrived = true;
    });
    DescriptorLineOptions options;
    options.ReadFd = options.WriteFd = pair[0];
    options.Kind = DescriptorKind::Socket;
    std::unique_ptr<HostLine> line = std::make_unique<DescriptorLine>(options);
    if (caller != Caller::PlainLine) line = std::make_unique<EncodingProbeLine>(std::move(line));
    InstallComPort(1, UartType::Ns16550A, std::move(line), PortStart::AsTheBbsLeftIt);
    PortOut(Com1, FirstByte);
    while (!arrived) IdleWait();
    terminal.join();
    RemoveComPorts();
    close(pair[0]);
    close(pair[1]);
    return taken;
}

void ProbeStartTime(benchmark::State& state, Caller caller) {
    UseHostClock();
    StartMachine(MachineSettings{.Video = "vga", .Model = "at", .Console = "none"});
    double slowest = 0;
    for (auto _ : state) {
        const double taken = MillisecondsToFirstByte(caller);
        slowest = std::max(slowest, taken);
        state.SetIterationTime(taken / 1000);
    }
    state.counters["slowest_ms"] = slowest;
    state.counters["answer_wait_ms"] = static_cast<double>(EncodingProbeLine::AnswerWaitMs);
    StopMachine();
}

// Each call ends with the machine's wait for its next tick, so the count of calls is fixed.
BENCHMARK_CAPTURE(ProbeStartTime, PlainLine, Caller::PlainLine)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(20);
BENCHMARK_CAPTURE(ProbeStartTime, AnswersAtOnce, Caller::AnswersAtOnce)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(20);
BENCHMARK_CAPTURE(ProbeStartTime, NeverAnswers, Caller::NeverAnswers)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(4);

}  // namespace
