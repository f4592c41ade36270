// COM1..COM8: each bound port's UART and host line, installed, pumped and removed together.
#include "platform/devices/com_ports.h"

#include "platform/cpu/cpu.h"
#include "platform/machine.h"

namespace {

using namespace UartBits;
using namespace UartRegister;

struct ComPort {
    std::unique_ptr<HostLine> OwnedLine;  // empty when the caller keeps the line
    HostLine* Line = nullptr;
    std::unique_ptr<Uart> Device;
    int WakeFd = -1;  // registered with the idle wait
};
ComPort ports[ComPortCount];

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
    port.Device.reset();  // unmaps itself
    port.OwnedLine.reset();
    port.Line = nullptr;
    FollowWakeFd(port);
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

Uart& InstallComPort(int comPort, UartType type, std::unique_ptr<HostLine> line, PortStart start) {
    HostLine& kept = *line;
    Uart& uart = InstallComPort(comPort, type, kept, start);
    ports[comPort - 1].OwnedLine = std::move(line);
    return uart;
}

Uart& InstallComPort(int comPort, UartType type, HostLine& line, PortStart start) {
    ComPort& port = ports[comPort - 1];
    RemovePort(port);
    const ComPortAddress address = ComPortAddresses[comPort - 1];
    port.Line = &line;
    port.Device = std::make_unique<Uart>(type, address.Irq, *port.Line);
    if (start == PortStart::AsTheBbsLeftIt) LeaveAsTheBbsDid(*port.Device);
    MapPorts(address.Base, Count, *port.Device);
    FollowWakeFd(port);
    AddDeliveryPointHook(ComPortsDeliveryHook);
    return *port.Device;
}

void RemoveComPort(int comPort) {
    RemovePort(ports[comPort - 1]);
}

void RemoveComPorts() {
    for (ComPort& port : ports) RemovePort(port);
}

Uart* ComPortUart(int comPort) {
    return comPort >= 1 && comPort <= ComPortCount ? ports[comPort - 1].Device.get() : nullptr;
}

HostLine* ComPortLine(int comPort) {
    return comPort >= 1 && comPort <= ComPortCount ? ports[comPort - 1].Line : nullptr;
}

void PumpComLines(PumpKind kind) {
    for (ComPort& port : ports) {
        if (!port.Device) continue;
        port.Line->Pump(kind);
        port.Device->Service();
        if (kind != PumpKind::Batch) FollowWakeFd(port);
    }
}

std::vector<int> ComLineOutputWaitFds() {
    std::vector<int> fds;
    for (const ComPort& port : ports) {
        if (port.Line && port.Line->OutputWaitFd() >= 0) fds.push_back(port.Line->OutputWaitFd());
    }
    return fds;
}
