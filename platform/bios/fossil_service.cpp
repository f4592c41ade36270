// A resident FOSSIL driver on int 14h. Like the real ones it sits on the port's UART: it
// moves bytes between the chip and buffers of its own whenever the machine passes a
// delivery point, applies the flow control function 0Fh asked for, and answers the calls
// from those buffers. The chip's host line does the rest, so a FOSSIL port follows the same
// host-line rules as the door's own UART driver.
#include <array>

#include "platform/bios/serial_services.h"
#include "platform/bios/uart_registers.h"
#include "platform/cpu/board.h"
#include "platform/cpu/cpu.h"
#include "platform/cpu/memory.h"
#include "platform/cpu/raw_memory.h"
#include "platform/ring_buffer.h"

namespace {

using namespace UartBits;
using namespace UartRegister;

constexpr uint8_t SerialVector = 0x14;
constexpr uint16_t Signature = 0x1954;
constexpr uint8_t Revision = 5;
constexpr uint8_t HighestFunction = 0x1B;

// Function 03h: AH bits.
constexpr uint8_t StatusInputWaiting = 0x01;
constexpr uint8_t StatusOutputRoom = 0x20;
constexpr uint8_t StatusOutputEmpty = 0x40;
// AL always has bit 3 set (revision 5).
constexpr uint8_t ModemStatusAlwaysSet = 0x08;

// Function 0Fh: AL bits.
constexpr uint8_t FlowObeyRemoteXoff = 0x01;
constexpr uint8_t FlowRtsCts = 0x02;
constexpr uint8_t FlowSendXoff = 0x08;
constexpr uint8_t Xon = 0x11;
constexpr uint8_t Xoff = 0x13;

// The input buffer holds the remote back above three quarters and lets it go again below a quarter.
constexpr size_t StopAt = FossilInputBufferSize * 3 / 4;
constexpr size_t ResumeAt = FossilInputBufferSize / 4;

// The information block of 1Bh as revision 5 lays it out.
constexpr uint16_t InfoSize = 19;
constexpr uint16_t IdentSegment = RomBiosSegment;
constexpr uint16_t IdentOffset = 0x0F00;
constexpr char Ident[] = "GANTRY FOSSIL";

// Line byte of function 00h: baud code in bits 7..5.
constexpr uint32_t RateOfCode[8] = {19200, 38400, 300, 600, 1200, 2400, 4800, 9600};
constexpr uint32_t UartClockRate = 115200;

struct FossilPort {
    // What every call reads comes first, in one cache line.
    bool Active = false;
    uint8_t Flow = 0;
    bool RemoteStopped = false;  // an XOFF came in and no XON yet
    bool HoldingRemote = false;  // RTS dropped or XOFF sent because the input is full
    bool XonXoffDue = false;     // an XON or XOFF waits to go ahead of the output
    uint8_t FlowCharacter = 0;
    uint8_t BaudCode = 0;
    uint8_t ModemStatus = 0;  // the chip's MSR as the last service read it
    // Bytes the chip takes past THR once THR is empty (a 16550A's FIFO); zero as every other
    // field, so the port table needs no initialised data.
    int FifoExtra = 0;
    // The chip as the board last gave it, kept while the board's count of port changes stays
    // where it stood before that lookup.
    SerialChip* Chip = nullptr;
    const Board* ChipBoard = nullptr;
    uint64_t ChipChanges = 0;
    RingBuffer<uint8_t, FossilInputBufferSize> Input;
    RingBuffer<uint8_t, FossilOutputBufferSize> Output;
};
std::array<FossilPort, ComPortCount> ports;
bool serving = false;  // some port is active, so the delivery hook has work

// The count is read before the lookup: one that leaves the line waiting moves it, and the
// next call looks again.
[[gnu::noinline]] SerialChip* LookUpUart(FossilPort& port, uint16_t portNumber, Board& board,
                                         uint64_t changes) {
    port.Chip = board.ComPort(portNumber + 1);
    port.ChipBoard = &board;
    port.ChipChanges = changes;
    return port.Chip;
}

// The chip behind a port (`portNumber` its index in the port table), looked up again only
// when the board's count of port changes moved.
inline SerialChip* UartOf(FossilPort& port, uint16_t portNumber) {
    Board& board = TheBoard();
    const uint64_t changes = board.ComPortChanges();
    if (port.ChipBoard == &board && port.ChipChanges == changes) return port.Chip;
    return LookUpUart(port, portNumber, board, changes);
}

uint8_t CodeOfRate(uint32_t rate) {
    uint8_t best = 2;  // 300
    for (uint8_t code = 0; code < 8; ++code)
        if (RateOfCode[code] <= rate && RateOfCode[code] >= RateOfCode[best]) best = code;
    return best;
}

void SetRts(SerialChip& uart, bool on) {
    uint8_t mcr = uart.ReadPort(Mcr);
    uart.WritePort(Mcr, static_cast<uint8_t>(on ? (mcr | McrRts) : (mcr & ~McrRts)));
}

bool ClearToSend(const FossilPort& port) {
    return !(port.Flow & FlowRtsCts) || (port.ModemStatus & MsrCts);
}

// Holds the remote back or lets it go, as the flow control asks, by the input's fill.
void PaceRemote(FossilPort& port, SerialChip& uart) {
    bool hold = port.Input.Size() >= StopAt;
    bool release = port.Input.Size() <= ResumeAt;
    if (!port.HoldingRemote && hold) {
        port.HoldingRemote = true;
        if (port.Flow & FlowRtsCts) SetRts(uart, false);
        if (port.Flow & FlowSendXoff) port.XonXoffDue = true, port.FlowCharacter = Xoff;
    } else if (port.HoldingRemote && release) {
        port.HoldingRemote = false;
        if (port.Flow & FlowRtsCts) SetRts(uart, true);
        if (port.Flow & FlowSendXoff) port.XonXoffDue = true, port.FlowCharacter = Xon;
    }
}

// Moves what the chip received into the input buffer; a full input buffer leaves the rest in
// the chip and its host line: nothing is lost.
void ServiceReceiver(FossilPort& port, SerialChip& uart) {
    while (!port.Input.Full() && (uart.ReadPort(Lsr) & LsrDataReady)) {
        uint8_t byte = uart.ReadPort(Rbr);
        if (port.Flow & FlowObeyRemoteXoff) {
            if (byte == Xoff) {
                port.RemoteStopped = true;
                continue;
            }
            if (byte == Xon) {
                port.RemoteStopped = false;
                continue;
            }
        }
        port.Input.Push(byte);
        TheBoard().NoteInputActivity();
        PaceRemote(port, uart);
    }
}

// Once LSR shows THR empty, the chip takes a FIFO's worth of what waits to go, an XON or
// XOFF first; answers how many bytes went in.
int FillChip(FossilPort& port, SerialChip& uart) {
    if (!ClearToSend(port) || !(uart.ReadPort(Lsr) & LsrThrEmpty)) return 0;
    int taken = 0;
    if (port.XonXoffDue) {
        port.XonXoffDue = false;
        uart.WritePort(Thr, port.FlowCharacter);
        ++taken;
    }
    if (port.RemoteStopped) return taken;
    uint8_t run[FifoDepth];
    const size_t count = port.Output.Peek(run, static_cast<size_t>(1 + port.FifoExtra - taken));
    port.Output.Drop(count);
    uart.WriteThrRun(run, count);
    return taken + static_cast<int>(count);
}

// Fills the chip again each time it empties (each LSR read also hands the FIFO to the line),
// until nothing waits or the line takes no more.
void ServiceTransmitter(FossilPort& port, SerialChip& uart) {
    while (FillChip(port, uart) > 0) {
    }
}

// Moves bytes both ways between the chip and the buffers. The modem status is read once a
// service: a byte at a time it would cost more than the byte.
void Service(FossilPort& port, SerialChip& uart) {
    port.ModemStatus = uart.ReadPort(Msr);
    ServiceReceiver(port, uart);
    ServiceTransmitter(port, uart);
}

// A call made once a byte (status, a byte to send) answers from the buffers and the chip's
// state as it stands: the machine's delivery points and waits move the bytes. It takes only
// what the chip has received, and starts an idle transmitter.
void ServiceForCall(FossilPort& port, SerialChip& uart) {
    const SerialChip::State& chip = uart.CallState();
    port.ModemStatus = chip.ModemStatus;
    if (chip.ReceivedWaiting) ServiceReceiver(port, uart);  // its LSR reads may hand the FIFO to the line
    if (!chip.OutputWaiting && (port.XonXoffDue || !port.Output.Empty())) FillChip(port, uart);
}

void ServiceAll() {
    if (!serving) return;
    // Only active ports: looking up a port's UART opens its line.
    for (uint16_t n = 0; n < ComPortCount; ++n) {
        if (!ports[n].Active) continue;
        if (SerialChip* uart = UartOf(ports[n], n)) Service(ports[n], *uart);
    }
}

size_t InputWaiting() {
    size_t waiting = 0;
    for (const FossilPort& port : ports)
        if (port.Active) waiting += port.Input.Size();
    return waiting;
}

// The status after a service.
uint16_t Status(FossilPort& port, SerialChip& uart) {
    uint8_t line = 0;
    if (!port.Input.Empty()) line |= StatusInputWaiting;
    if (!port.Output.Full()) line |= StatusOutputRoom;
    if (port.Output.Empty() && !uart.OutputWaiting()) line |= StatusOutputEmpty;
    uint8_t modem = static_cast<uint8_t>((port.ModemStatus & 0xF0) | ModemStatusAlwaysSet);
    return static_cast<uint16_t>(line << 8 | modem);
}

// Waits in the machine's idle wait (which moves the host lines) until `done` or the carrier
// goes: a caller who vanished never holds a waiting call for ever. The port was just served.
template <typename Done>
void WaitUntil(FossilPort& port, SerialChip& uart, Done done) {
    while (!done() && (port.ModemStatus & MsrDcd)) {
        TheBoard().IdleWait();
        Service(port, uart);
    }
}

void SetLine(FossilPort& port, SerialChip& uart, uint8_t lineByte) {
    port.BaudCode = lineByte >> 5;
    uint16_t divisor = static_cast<uint16_t>(UartClockRate / RateOfCode[port.BaudCode]);
    uint8_t lcr = lineByte & 0x07;  // word length and stop bits as the UART numbers them
    switch ((lineByte >> 3) & 0x03) {
        case 1:
            lcr |= 0x08;
            break;  // odd
        case 3:
            lcr |= 0x08 | 0x10;
            break;  // even
        default:
            break;
    }
    uart.WritePort(Lcr, LcrDlab);
    uart.WritePort(Dll, divisor & 0xFF);
    uart.WritePort(Dlm, divisor >> 8);
    uart.WritePort(Lcr, lcr);
}

void Initialise(FossilPort& port, SerialChip& uart) {
    port = FossilPort{};
    port.Active = true;
    serving = true;
    // The port as the BBS left it: its rate, the FIFO on, DTR raised, the chip's interrupts left off.
    uint8_t lcr = uart.ReadPort(Lcr);
    uart.WritePort(Lcr, lcr | LcrDlab);
    uint16_t divisor = static_cast<uint16_t>(uart.ReadPort(Dll) | uart.ReadPort(Dlm) << 8);
    uart.WritePort(Lcr, lcr);
    port.BaudCode = CodeOfRate(divisor == 0 ? UartClockRate : UartClockRate / divisor);
    uart.WritePort(Fcr, FcrEnable);
    port.FifoExtra =
        (uart.ReadPort(Iir) & IirFifoEnabled) == IirFifoEnabled ? static_cast<int>(FifoDepth) - 1 : 0;
    uart.WritePort(Mcr, static_cast<uint8_t>(uart.ReadPort(Mcr) | McrDtr | McrRts));
    uart.ArmReceiver();
}

void WriteInfo(FossilPort& port, uint16_t segment, uint16_t offset, uint16_t length, Registers& regs) {
    std::array<uint8_t, InfoSize> info{};
    auto word = [&info](size_t at, uint16_t value) {
        info[at] = value & 0xFF;
        info[at + 1] = value >> 8;
    };
    word(0, InfoSize);
    info[2] = Revision;
    info[3] = 0;
    word(4, IdentOffset);
    word(6, IdentSegment);
    word(8, FossilInputBufferSize);
    word(10, static_cast<uint16_t>(FossilInputBufferSize - port.Input.Size()));
    word(12, FossilOutputBufferSize);
    word(14, static_cast<uint16_t>(FossilOutputBufferSize - port.Output.Size()));
    info[16] = 80;
    info[17] = 25;
    info[18] = static_cast<uint8_t>(port.BaudCode << 5);
    uint16_t count = length < InfoSize ? length : InfoSize;
    for (uint16_t i = 0; i < count; ++i) PokeByte(segment, static_cast<uint16_t>(offset + i), info[i]);
    regs.AX = count;
}

// Function 19h: as many bytes of the block as the output buffer has room for, in order.
uint16_t WriteBlock(FossilPort& port, uint16_t segment, uint16_t offset, uint16_t count) {
    uint16_t taken = 0;
    while (taken < count && !port.Output.Full()) {
        port.Output.Push(ReadRawByte(segment, static_cast<uint16_t>(offset + taken)));
        ++taken;
    }
    return taken;
}

// Function 01h with the output buffer full: the call waits for room.
[[gnu::noinline]] void WaitForOutputRoom(FossilPort& port, SerialChip& uart) {
    Service(port, uart);
    WaitUntil(port, uart, [&] { return !port.Output.Full(); });
}

// Every function but the three made once a character, out of line: their path then keeps a
// small frame.
[[gnu::noinline]] void OtherFunction(FossilPort& port, SerialChip* uart, Registers& regs);

// Every call as the driver makes it: the chip served first as the call needs.
[[gnu::noinline]] void ServeCall(FossilPort& port, SerialChip* uart, Registers& regs) {
    if (uart == nullptr) return;  // no port there: the call comes back as it went
    if (port.Active) {
        switch (regs.AH()) {
            case 0x03:
                ServiceForCall(port, *uart);
                TheBoard().NoteInputLook();
                regs.AX = Status(port, *uart);
                return;
            case 0x01:
                ServiceForCall(port, *uart);
                if (port.Output.Full()) WaitForOutputRoom(port, *uart);
                port.Output.Push(regs.AL());
                ServiceForCall(port, *uart);
                regs.AX = Status(port, *uart);
                return;
            case 0x0B:
                ServiceForCall(port, *uart);
                regs.AX = port.Output.Push(regs.AL()) ? 1 : 0;
                ServiceForCall(port, *uart);
                return;
            default:
                break;
        }
    }
    OtherFunction(port, uart, regs);
}

// The three calls made once a character, on a port whose chip gives the driver nothing to
// move (nothing received, and its output still waiting for the line or none to give it),
// answer from the driver's own state and the chip's record, as ServeCall would: its service
// of the chip would only copy the modem status. Any other call takes ServeCall. Each path
// ends in a tail call or none, so the call needs no frame.
void FossilService(Registers& regs) {
    const uint16_t portNumber = regs.DX;
    if (portNumber >= ComPortCount) return;
    FossilPort& port = ports[portNumber];
    SerialChip* uart = UartOf(port, portNumber);
    if (uart == nullptr || !port.Active || uart->CallState().ReceivedWaiting)
        return ServeCall(port, uart, regs);
    const SerialChip::State& chip = uart->CallState();
    switch (regs.AH()) {
        case 0x03:
            if (!chip.OutputWaiting && (port.XonXoffDue || !port.Output.Empty())) break;
            port.ModemStatus = chip.ModemStatus;
            regs.AX = Status(port, *uart);
            return TheBoard().NoteInputLook();
        case 0x01:
        case 0x0B:
            // The byte goes behind output the chip still holds: nothing is moved after it.
            if (!chip.OutputWaiting || port.Output.Full()) break;
            port.ModemStatus = chip.ModemStatus;
            port.Output.Push(regs.AL());
            regs.AX = regs.AH() == 0x01 ? Status(port, *uart) : 1;
            return;
        default:
            break;
    }
    return ServeCall(port, uart, regs);
}

void OtherFunction(FossilPort& port, SerialChip* uart, Registers& regs) {
    if (regs.AH() == 0x04) {
        Initialise(port, *uart);
        regs.AX = Signature;
        regs.SetBH(Revision);
        regs.SetBL(HighestFunction);
        return;
    }
    if (!port.Active) return;
    ServiceForCall(port, *uart);
    switch (regs.AH()) {
        case 0x00:
            SetLine(port, *uart, regs.AL());
            regs.AX = Status(port, *uart);
            break;
        case 0x02:
            if (port.Input.Empty()) Service(port, *uart);
            WaitUntil(port, *uart, [&] { return !port.Input.Empty(); });
            if (port.Input.Empty()) {
                regs.AX = 0x87FF;  // the carrier went while waiting: timed out, with an error
                break;
            }
            regs.AX = port.Input.Pop();
            PaceRemote(port, *uart);
            break;
        case 0x05:
            port.Active = false;
            break;
        case 0x06: {
            // What waits goes before the line sees DTR drop, as it would have at any line speed.
            Service(port, *uart);
            uint8_t mcr = uart->ReadPort(Mcr);
            uart->WritePort(Mcr, static_cast<uint8_t>(regs.AL() ? (mcr | McrDtr) : (mcr & ~McrDtr)));
            break;
        }
        case 0x09:
            port.Output.Clear();
            break;
        case 0x0A:
            port.Input.Clear();
            PaceRemote(port, *uart);
            break;
        case 0x08:
            Service(port, *uart);
            WaitUntil(port, *uart, [&] { return port.Output.Empty() && !uart->OutputWaiting(); });
            break;
        case 0x0C:
            TheBoard().NoteInputLook();
            regs.AX = port.Input.Empty() ? 0xFFFF : port.Input.Front();
            break;
        case 0x0F: {
            bool wasRtsCts = port.Flow & FlowRtsCts;
            port.Flow = regs.AL() & (FlowObeyRemoteXoff | FlowRtsCts | FlowSendXoff);
            if (!(port.Flow & FlowObeyRemoteXoff)) port.RemoteStopped = false;
            // RTS/CTS switched off: the remote is not held through RTS any more.
            if (wasRtsCts && !(port.Flow & FlowRtsCts)) SetRts(*uart, true);
            port.HoldingRemote = false;
            PaceRemote(port, *uart);
            break;
        }
        case 0x19:
            regs.AX = WriteBlock(port, regs.ES, regs.DI, regs.CX);
            ServiceForCall(port, *uart);
            break;
        case 0x1B:
            WriteInfo(port, regs.ES, regs.DI, regs.CX, regs);
            break;
        default:
            break;
    }
}

}  // namespace

void ResetFossilService() {
    // A port is only made active with `serving` set: a power-on after none was leaves the
    // ports' pages (their rings) untouched.
    if (serving)
        for (FossilPort& port : ports) port.Active = false;
    serving = false;
}

void InstallFossilService() {
    ResetFossilService();
    for (size_t i = 0; i < sizeof Ident; ++i)
        WriteRawByte(IdentSegment, static_cast<uint16_t>(IdentOffset + i), static_cast<uint8_t>(Ident[i]));
    SetIntVec(SerialVector, RegisterRoutine(FossilService));
    AddDeliveryPointHook(ServiceAll);
    AddInputWaitingCheck(InputWaiting);
}
