// COM1..COM8: each bound port's UART and host line, installed, pumped and removed together.
#include "platform/devices/com_ports.h"

#include <vector>

#include "platform/cpu/cpu.h"
#include "platform/machine.h"

namespace {

using namespace UartBits;
using namespace UartRegister;

// The UART as the processor's I/O bus reaches it: the first access opens the line (and each
// one after it while the line still waits for its caller: a signal may end that wait).
class ComPortBus : public PortDevice {
  public:
    ComPortBus(Uart& uart, HostLine& line) : uart_(uart), line_(line), waiting_(line.WaitingForCaller()) {}
    uint8_t ReadPort(uint16_t offset) override {
        OpenLine();
        return uart_.ReadPort(offset);
    }
    void WritePort(uint16_t offset, uint8_t value) override {
        OpenLine();
        uart_.WritePort(offset, value);
    }
    void OpenLine() {
        if (!waiting_) return;
        line_.Open();
        waiting_ = line_.WaitingForCaller();
    }
    bool Waiting() const { return waiting_; }

  private:
    Uart& uart_;
    HostLine& line_;
    bool waiting_;
};

struct ComPort {
    std::shared_ptr<HostLine> Line;
    std::unique_ptr<Uart> Device;
    std::unique_ptr<ComPortBus> Bus;
    int WakeFd = -1;  // registered with the idle wait
};
ComPort ports[ComPortCount];
uint64_t changes = 0;  // the board's ComPortChanges

// A line that has lost its caller stops waking the idle wait (its descriptor would stay
// readable at end of file).
void FollowWakeFd(ComPort& port) {
    const int fd = port.Line ? port.Line->WakeFd() : -1;
    if (fd == port.WakeFd) return;
    if (port.WakeFd >= 0) RemoveIdleWakeFd(port.WakeFd);
    if (fd >= 0) AddIdleWakeFd(fd);
    port.WakeFd = fd;
}

void RemovePort(ComPort& port) {
    ++changes;
    if (port.Bus) UnmapPorts(*port.Bus);
    port.Bus.reset();
    port.Device.reset();
    port.Line.reset();
    FollowWakeFd(port);
}

// The line takes what the chip holds, and the driver's interrupt routine refills the FIFO
// from its ring each time it empties, until all is out or the line takes no more: output
// the door wrote before a wait goes with that wait, not one FIFO per wait.
void SendWaitingOutput(Uart& uart) {
    for (;;) {
        const bool held = uart.OutputWaiting();
        uart.Service();
        if (!held || uart.OutputWaiting()) return;
        PassPortDeliveryPoint();  // the chip's interrupt is taken, as at any port access
    }
}

void ComPortsDeliveryHook() {
    PumpComLines(PumpKind::Batch);
}

// What a BBS leaves behind when it starts a door: the line programmed, the modem lines up,
// the UART's interrupts and FIFO off (its own driver detached).
void LeaveAsTheBbsDid(Uart& uart) {
    constexpr uint8_t EightNoneOne = 0x03;
    constexpr uint8_t Divisor115200 = 1;
    uart.WritePort(Lcr, LcrDlab | EightNoneOne);
    uart.WritePort(Dll, Divisor115200);
    uart.WritePort(Dlm, 0);
    uart.WritePort(Lcr, EightNoneOne);
    uart.WritePort(Mcr, McrDtr | McrRts);
}

}  // namespace

Uart& InstallComPort(int comPort, UartType type, std::shared_ptr<HostLine> line, PortStart start) {
    ComPort& port = ports[comPort - 1];
    RemovePort(port);
    const ComPortAddress address = ComPortAddresses[comPort - 1];
    port.Line = std::move(line);
    port.Device = std::make_unique<Uart>(type, InterruptLine(address.Irq), *port.Line);
    if (start == PortStart::AsTheBbsLeftIt) LeaveAsTheBbsDid(*port.Device);
    port.Bus = std::make_unique<ComPortBus>(*port.Device, *port.Line);
    MapPorts(address.Base, Count, *port.Bus);
    FollowWakeFd(port);
    AddDeliveryPointHook(ComPortsDeliveryHook);
    ++changes;
    return *port.Device;
}

void RemoveComPorts() {
    for (ComPort& port : ports) RemovePort(port);
}

Uart* ComPortUart(int comPort) {
    if (comPort < 1 || comPort > ComPortCount || !ports[comPort - 1].Device) return nullptr;
    ComPort& port = ports[comPort - 1];
    port.Bus->OpenLine();
    if (port.Bus->Waiting()) ++changes;
    return port.Device.get();
}

const uint64_t& ComPortChanges() {
    return changes;
}

HostLine* ComPortLine(int comPort) {
    return comPort >= 1 && comPort <= ComPortCount ? ports[comPort - 1].Line.get() : nullptr;
}

bool ComLinesTerminalHungUp() {
    bool any = false;
    for (ComPort& port : ports) {
        if (port.Line && port.Line->TerminalHungUp()) any = true;
    }
    return any;
}

void PumpComLines(PumpKind kind) {
    for (ComPort& port : ports) {
        if (!port.Device) continue;
        if (kind == PumpKind::Now) SendWaitingOutput(*port.Device);
        port.Line->Pump(kind);
        port.Device->Service();
        if (kind != PumpKind::Batch) FollowWakeFd(port);
    }
}

size_t ComInputWaiting() {
    size_t waiting = 0;
    for (const ComPort& port : ports)
        if (port.Device) waiting += port.Device->InputWaiting();
    return waiting;
}

int ComLinePollMilliseconds() {
    int shortest = -1;
    for (const ComPort& port : ports) {
        const int ms = port.Line ? port.Line->PollMilliseconds() : -1;
        if (ms >= 0 && (shortest < 0 || ms < shortest)) shortest = ms;
    }
    return shortest;
}

std::vector<int> ComLineOutputWaitFds() {
    std::vector<int> fds;
    for (const ComPort& port : ports) {
        if (port.Line && port.Line->OutputWaitFd() >= 0) fds.push_back(port.Line->OutputWaitFd());
    }
    return fds;
}
