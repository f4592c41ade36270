// Host-line throughput: bytes sent through the UART's registers the way the door's interrupt
// routine sends them (IIR, LSR, THR per byte) to a socket whose other end a reader drains as
// fast as it can; and bytes a caller sends, read back through LSR and RBR.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <thread>

#include "platform/cpu/io_bus.h"
#include "platform/devices/com_ports.h"
#include "platform/host/clock.h"
#include "platform/host/descriptor_line.h"
#include "platform/testing/test_machine.h"

namespace {

constexpr uint16_t Com1 = 0x3F8;
// Each iteration moves 1 << 20 = 1,048,576 bytes.
constexpr size_t Chunk = 1 << 20;

// Pair[0] is the machine's end, read and written by the line on COM1; Pair[1] is the caller's end,
// used by a benchmark's thread. That thread must be joined before this object goes, as the
// destructor closes both ends.
struct SocketMachine {
    int Pair[2] = {-1, -1};
    SocketMachine() {
        UseHostClock();
        StartMachine(MachineSettings{.Video = "vga", .Model = "at", .Console = "none"});
        socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, Pair);
        DescriptorLineOptions options;
        options.ReadFd = options.WriteFd = Pair[0];
        options.Kind = DescriptorKind::Socket;
        InstallComPort(1, UartType::Ns16550A, std::make_unique<DescriptorLine>(options),
                       PortStart::AsTheBbsLeftIt);
        // FIFO control register: bit 0 turns the FIFOs on, and the top bits 10 set the receive
        // trigger at 8 bytes.
        PortOut(Com1 + 2, 0x81);
    }
    ~SocketMachine() {
        StopMachine();
        close(Pair[0]);
        close(Pair[1]);
    }
};

void HostLineOutput(benchmark::State& state) {
    SocketMachine machine;
    std::atomic<bool> done = false;
    std::atomic<size_t> drained = 0;
    std::thread reader([&] {
        char buffer[65536];
        while (!done) {
            pollfd p{machine.Pair[1], POLLIN, 0};
            // The 10 ms limit lets the thread see `done` even when no bytes come.
            if (poll(&p, 1, 10) <= 0) continue;
            const ssize_t n = read(machine.Pair[1], buffer, sizeof buffer);
            if (n > 0) drained += static_cast<size_t>(n);
        }
    });
    size_t sent = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < Chunk; ++i) {
            benchmark::DoNotOptimize(PortIn(Com1 + 2));
            // Bit 0x20 says the transmit holding register is empty; writing before it is set could
            // overwrite a byte.
            while ((PortIn(Com1 + 5) & 0x20) == 0) {
            }
            PortOut(Com1, static_cast<uint8_t>(i));
        }
        sent += Chunk;
    }
    // Bytes may still be on their way after the last write. `done` is set only once the reader has
    // counted them all, and this wait falls outside the timed loop.
    PumpComLines(PumpKind::Now);
    while (drained < sent) IdleWait();
    done = true;
    reader.join();
    state.SetBytesProcessed(static_cast<int64_t>(sent));
}
BENCHMARK(HostLineOutput)->Unit(benchmark::kMillisecond)->UseRealTime();

void HostLineInput(benchmark::State& state) {
    SocketMachine machine;
    std::atomic<bool> done = false;
    std::thread writer([&] {
        static char buffer[65536] = {};
        while (!done) {
            pollfd p{machine.Pair[1], POLLOUT, 0};
            if (poll(&p, 1, 10) <= 0) continue;
            (void)!send(machine.Pair[1], buffer, sizeof buffer, MSG_NOSIGNAL);
        }
    });
    size_t received = 0;
    for (auto _ : state) {
        size_t got = 0;
        while (got < Chunk) {
            PumpComLines(PumpKind::Now);
            // Bit 0x01 means a received byte is ready. The count is tested first, so a full chunk
            // leaves the next byte unread for the following iteration.
            while (got < Chunk && (PortIn(Com1 + 5) & 0x01)) {
                benchmark::DoNotOptimize(PortIn(Com1));
                ++got;
            }
        }
        received += got;
    }
    done = true;
    // The writer may be blocked in send() on a full socket, where it cannot see `done`. Shutting
    // down the other end makes that send fail, so the join can finish.
    shutdown(machine.Pair[0], SHUT_RDWR);
    writer.join();
    state.SetBytesProcessed(static_cast<int64_t>(received));
}
BENCHMARK(HostLineInput)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
