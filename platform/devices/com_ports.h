#pragma once
// The machine's COM ports: a UART with its host line at the default base address and IRQ of
// each port that is bound, its host I/O moved at the delivery points and around idle waits.
#include "platform/machine_side.h"

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/cpu/board.h"  // ComPortCount
#include "platform/devices/uart.h"
#include "platform/host/host_line.h"

struct ComPortAddress {
    uint16_t Base = 0;
    uint8_t Irq = 0;
};
// COM1..COM8 as the PC (and the door's driver) expects them.
constexpr ComPortAddress ComPortAddresses[ComPortCount] = {
    {0x3F8, 4}, {0x2F8, 3}, {0x3E8, 4}, {0x2E8, 3}, {0x4220, 3}, {0x4228, 3}, {0x5220, 3}, {0x5228, 3},
};

enum class PortStart {
    AsTheBbsLeftIt,  // a BBS hands the port over in use: 8N1 at 115200 bps, DTR and RTS raised
    PowerOn,         // the chip's reset values
};

// Puts a UART of the type at COM port n (1..8) with the line behind it, replacing any there.
// The port holds the line until it is removed; whoever holds it too (a test playing the
// caller) still reads it after that.
Uart& InstallComPort(int comPort, UartType type, std::shared_ptr<HostLine> line, PortStart start);
// Power-on and the machine's stop: every port removed and its hold on the host line let go.
void RemoveComPorts();
// The UART and the host line at COM port n (1..8), nullptr where none is bound. Looking up
// a UART whose line still waits for its caller tries to open the line.
Uart* ComPortUart(int comPort);
// Moves at each install and removal, and at each UART lookup that left its line waiting.
const uint64_t& ComPortChanges();
HostLine* ComPortLine(int comPort);
// The program's controlling terminal hung up: a line on it loses carrier. True when one did.
bool ComLinesTerminalHungUp();
// Moves host I/O of every line (the delivery points in batches; the idle wait before and
// after it waits), keeping the idle wait's wake descriptors in step with the lines.
void PumpComLines(PumpKind kind);
// Received characters waiting in every port's UART and host line.
size_t ComInputWaiting();
// The shortest time any line may go without being pumped; -1 for no limit.
int ComLinePollMilliseconds();
// Descriptors of lines whose output waits for the host to take it, for the idle wait.
std::vector<int> ComLineOutputWaitFds();
