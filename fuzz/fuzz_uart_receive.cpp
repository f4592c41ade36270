// A caller's bytes through the UART model, its FIFO and the driver's interrupt service into
// the input ring, taken by the door in any rhythm: they come out in the order sent and none
// is made up; none is lost without the driver saying so (a full ring counts the byte, and the
// next TakeChar reports the count and clears it); with RTS/CTS flow control none is lost at all.
#include <memory>
#include <string>

#include "fuzz_support.h"
#include "platform/cpu/cpu.h"
#include "platform/devices/com_ports.h"
#include "platform/testing/scripted_line.h"
#include "platform/testing/test_machine.h"
#include "serial/line_control.h"
#include "serial/port_record.h"
#include "serial/port_status.h"
#include "serial/port_table.h"
#include "serial/uart_driver.h"
#include "serial/uart_probe.h"

namespace {

constexpr UartType Types[] = {UartType::Ns8250B, UartType::Ns16450, UartType::Ns16550, UartType::Ns16550A};
constexpr uint8_t FifoLevels[] = {1, 4, 8, 14};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StartFuzzMachine();
    if (size < 2) return 0;
    StartTestMachine();
    StartPortStatus();
    StartPortTable();
    StartUartDriver();
    auto owned = std::make_unique<ScriptedHostLine>();
    ScriptedHostLine& line = *owned;
    InstallComPort(1, Types[data[1] & 3], std::move(owned), PortStart::AsTheBbsLeftIt);
    const auto ringSize = static_cast<uint16_t>(64 + data[0] * 19);
    PortHandle port = nullptr;
    OpenPortAsIs(port, 0, ringSize, ringSize);
    FUZZ_CHECK(PortStatus == StatusOk && port != nullptr);
    if (data[1] & 4) SetFifo(port->BaseAddress, true, FifoLevels[(data[1] >> 3) & 3]);
    const bool flow = (data[1] & 0x20) != 0;
    if (flow)
        EnableHardwareFlow(port, static_cast<uint16_t>(ringSize - 32), static_cast<uint16_t>(ringSize / 4),
                           0x0A);

    std::string injected, taken;
    bool overflowReported = false;
    auto take = [&](size_t count) {
        for (size_t i = 0; i < count && InputAvailable(port); ++i) {
            uint8_t c = 0;
            TakeChar(port, c);
            taken += static_cast<char>(c);
            // The chip is refilled only as it is read, so it never overruns on a host line.
            FUZZ_CHECK(StatusBase(PortStatus) != StatusOverrunError);
            if (StatusBase(PortStatus) == StatusBufferOverflow) overflowReported = true;
        }
    };
    // The rest: operations, each a byte, inject taking its bytes from the stream after it.
    for (size_t at = 2; at < size;) {
        const uint8_t op = data[at++];
        const size_t count = (op & 0x3F) + 1;
        switch (op >> 6) {
            case 0: {
                const size_t n = std::min(count * 8, size - at);
                const std::string bytes(reinterpret_cast<const char*>(data + at), n);
                at += n;
                line.Inject(bytes);
                injected += bytes;
                break;
            }
            case 1:
                for (size_t i = 0; i < count; ++i) DeliverPendingInterrupts();
                break;
            case 2:
                take(count);
                break;
            default: {
                uint8_t ahead = 0;
                const uint16_t waiting = port->InCount;
                LookAheadChar(port, ahead, 1);
                if (waiting > 0) FUZZ_CHECK(port->InCount == waiting);
                break;
            }
        }
    }
    // The door keeps reading until nothing more comes: the host line is empty and a few
    // hundred delivery points bring nothing (a byte below the FIFO's trigger level waits
    // for the character time-out).
    for (int quiet = 0, round = 0; round < 200000 && quiet < 500; ++round) {
        const size_t before = taken.size();
        DeliverPendingInterrupts();
        take(64);
        quiet = line.PendingInput() == 0 && taken.size() == before ? quiet + 1 : 0;
    }
    FUZZ_CHECK(line.PendingInput() == 0 && !InputAvailable(port));
    FUZZ_CHECK(IsSubsequence(taken, injected));
    const bool overflowed = overflowReported || port->OverflowCount != 0;
    if (flow) FUZZ_CHECK(!overflowed);
    if (!overflowed) FUZZ_CHECK(taken == injected);
    ClosePort(port);
    RemoveComPorts();
    return 0;
}
