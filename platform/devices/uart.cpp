// The 8250-family UART: one handler per register, one interrupt rule, the host line behind it.
#include "platform/devices/uart.h"

#include <algorithm>
#include <string>

#include "platform/cpu/cpu.h"

using namespace UartBits;
using namespace UartRegister;

namespace {

constexpr uint8_t FloatingBus = 0xFF;
constexpr uint8_t TriggerLevels[] = {1, 4, 8, 14};  // FCR bits 7..6

uint8_t InputBits(const ModemInputs& inputs) {
    return static_cast<uint8_t>((inputs.Cts ? MsrCts : 0) | (inputs.Dsr ? MsrDsr : 0) |
                                (inputs.Ri ? MsrRi : 0) | (inputs.Dcd ? MsrDcd : 0));
}

}  // namespace

bool ParseUartType(std::string_view text, UartType& type) {
    std::string upper(text);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    if (upper == "8250B") {
        type = UartType::Ns8250B;
    } else if (upper == "16450") {
        type = UartType::Ns16450;
    } else if (upper == "16550") {
        type = UartType::Ns16550;
    } else if (upper == "16550A") {
        type = UartType::Ns16550A;
    } else {
        return false;
    }
    return true;
}

Uart::Uart(UartType type, InterruptLine irq, HostLine& line) : type_(type), irq_(irq), line_(line) {
    Reset();
    line_.SetChangeHandler([this] { Service(); });
}

Uart::~Uart() {
    line_.SetChangeHandler(nullptr);
    UnmapPorts(*this);
}

// Power-on values (data sheets, "reset"): IER, LCR, MCR, FCR 0; IIR 01h; LSR 60h (holding
// and shift registers empty); MSR the inputs as they stand, no change bits; the divisor and
// the scratch register undefined on the chip, 0 here.
void Uart::Reset() {
    receiveFifo_.Clear();
    transmitFifo_.Clear();
    ier_ = 0;
    lcr_ = 0;
    mcr_ = 0;
    lsrErrors_ = 0;
    erroredInFifo_ = 0;
    lastReceived_ = 0;
    scr_ = 0;
    dll_ = 0;
    dlm_ = 0;
    fifoEnabled_ = false;
    triggerLevel_ = 1;
    thrInterruptPending_ = false;
    msr_ = 0;
    UpdateModemInputs();
    msr_ &= static_cast<uint8_t>(~MsrDeltas);
    DriveLineOutputs();
    irq_.Set(false);
    UpdateInterrupt();
    PublishCallState();
}

void Uart::HoldReceiverUntilArmed() {
    receiverHeld_ = true;
}

void Uart::ArmReceiver() {
    receiverHeld_ = false;
}

// The driver is ready for the interrupt of the first byte; the line's bytes come in from the
// next service.
void Uart::ArmReceiverOnInterrupts() {
    if ((ier_ & IerReceivedData) && (mcr_ & McrOut2)) receiverHeld_ = false;
}

void Uart::Service() {
    FillFromLine();
    Transmit();
    UpdateModemInputs();
    UpdateInterrupt();
    PublishCallState();
}

size_t Uart::InputWaiting() const {
    return receiveFifo_.Size() + (Loopback() || receiverHeld_ ? 0 : line_.InputWaiting());
}

uint8_t Uart::ReadPort(uint16_t offset) {
    switch (offset) {
        case Rbr:
            return Dlab() ? dll_ : ReadRbr();
        case Ier:
            return Dlab() ? dlm_ : ier_;
        case Iir:
            return ReadIir();
        case Lcr:
            return lcr_;
        case Mcr:
            return mcr_;
        case Lsr:
            return ReadLsr();
        case Msr:
            return ReadMsr();
        case Scr:
            return type_ == UartType::Ns8250B ? FloatingBus : scr_;  // the 8250B has no scratch register
        default:
            return FloatingBus;
    }
}

void Uart::WritePort(uint16_t offset, uint8_t value) {
    switch (offset) {
        case Thr:
            if (Dlab()) {
                dll_ = value;
            } else {
                WriteThr(value);
            }
            break;
        case Ier:
            if (Dlab()) {
                dlm_ = value;
            } else {
                WriteIer(value);
            }
            break;
        case Fcr:
            WriteFcr(value);
            break;
        case Lcr:
            WriteLcr(value);
            break;
        case Mcr:
            WriteMcr(value);
            break;
        case Scr:
            if (type_ != UartType::Ns8250B) scr_ = value;
            break;
        default:
            break;  // LSR and MSR are for the factory's tests; writes have no effect
    }
}

// Reading the empty receiver gives the last character again, as the register still holds it.
uint8_t Uart::ReadRbr() {
    if (!receiveFifo_.Empty()) {
        const ReceivedCharacter character = receiveFifo_.Pop();
        if (character.Errors != 0) --erroredInFifo_;
        lastReceived_ = character.Value;
        RevealTopErrors();
        FillFromLine();
        UpdateInterrupt();
        PublishCallState();
    }
    return lastReceived_;
}

// Reading IIR while it names THR empty clears that interrupt (THRE in LSR stays set).
uint8_t Uart::ReadIir() {
    const uint8_t value = iir_;
    if ((value & ~IirFifoEnabled) == IirThrEmpty) {
        thrInterruptPending_ = false;
        UpdateInterrupt();
    }
    return value;
}

// A register read does no host I/O: bytes the line refused go when the line has room again,
// which the machine's scheduler finds out (the delivery points' batches, the idle wait's
// output descriptors). Here the transmitter only offers them to the line's buffer once more.
uint8_t Uart::ReadLsr() {
    Transmit();
    uint8_t value = lsrErrors_;
    if (!receiveFifo_.Empty()) value |= LsrDataReady;
    if (transmitFifo_.Empty()) value |= LsrThrEmpty | LsrTransmitterEmpty;
    // In FIFO mode bit 7 tells of an error on any character still waiting behind the top one.
    const int behindTop =
        erroredInFifo_ - (!receiveFifo_.Empty() && receiveFifo_.Front().Errors != 0 ? 1 : 0);
    if (FifosInUse() && ((lsrErrors_ & (LsrParity | LsrFraming | LsrBreak)) || behindTop > 0))
        value |= LsrFifoError;
    lsrErrors_ = 0;
    UpdateInterrupt();
    PublishCallState();
    return value;
}

uint8_t Uart::ReadMsr() {
    UpdateModemInputs();
    const uint8_t value = msr_;
    msr_ &= static_cast<uint8_t>(~MsrDeltas);
    UpdateInterrupt();
    PublishCallState();
    return value;
}

// Writing a full holding register overwrites the byte waiting in it (a full transmit FIFO
// drops the byte), as on the chip. The holding register alone leaves at once; the FIFO goes
// to the host line at the line's pace (the next service or LSR read), so a driver fills it
// with up to sixteen bytes per THR-empty interrupt, as it would at any real line speed.
void Uart::WriteThr(uint8_t value) {
    if (transmitFifo_.Size() >= Depth()) {
        if (!FifosInUse()) transmitFifo_.Pop();
    }
    if (transmitFifo_.Size() < Depth()) transmitFifo_.Push(value);
    if (FifosInUse()) {
        // Only the first byte into an empty FIFO ends a THR-empty interrupt (the line falls,
        // so the FIFO emptying again is a new edge); the rest change nothing the chip shows.
        if (thrInterruptPending_) {
            thrInterruptPending_ = false;
            UpdateInterrupt();
        }
        callState_.OutputWaiting = true;  // all that changed: the FIFO holds a byte at least
        return;
    }
    thrInterruptPending_ = false;
    if (irq_.Up()) UpdateInterrupt();  // the line falls, so THR emptying again is a new edge
    Transmit();
    UpdateInterrupt();
    PublishCallState();
}

// In FIFO mode the bytes after the first change nothing the chip shows but the FIFO's fill,
// so a run is pushed at once; otherwise (or with DLAB set) each byte is a write of its own.
void Uart::WriteThrRun(const uint8_t* bytes, size_t count) {
    if (Dlab() || !FifosInUse()) {
        for (size_t i = 0; i < count; ++i) WritePort(Thr, bytes[i]);
        return;
    }
    if (count == 0) return;
    transmitFifo_.PushRun(bytes, std::min(count, Depth() - transmitFifo_.Size()));
    if (thrInterruptPending_) {
        thrInterruptPending_ = false;
        UpdateInterrupt();
    }
    callState_.OutputWaiting = true;  // as for one byte
}

// Setting ETBEI while THR is empty raises the THR-empty interrupt at once.
void Uart::WriteIer(uint8_t value) {
    const bool wasEnabled = ier_ & IerThrEmpty;
    ier_ = value & IerWritable;
    ArmReceiverOnInterrupts();
    if (!wasEnabled && (ier_ & IerThrEmpty) && transmitFifo_.Empty()) thrInterruptPending_ = true;
    UpdateInterrupt();
}

// The 8250B and the 16450 have no FCR. On the 16550 and 16550A a change of the enable bit
// empties both FIFOs; the clear bits and the trigger level count only with enable set.
void Uart::WriteFcr(uint8_t value) {
    if (type_ == UartType::Ns8250B || type_ == UartType::Ns16450) return;
    const bool enable = value & FcrEnable;
    const bool hadOutput = !transmitFifo_.Empty();
    if (enable != fifoEnabled_ || (enable && (value & FcrClearReceive))) {
        receiveFifo_.Clear();
        erroredInFifo_ = 0;
    }
    if (enable != fifoEnabled_ || (enable && (value & FcrClearTransmit))) transmitFifo_.Clear();
    if (hadOutput && transmitFifo_.Empty()) thrInterruptPending_ = true;
    fifoEnabled_ = enable;
    if (enable) triggerLevel_ = TriggerLevels[(value & FcrTriggerMask) >> 6];
    FillFromLine();
    UpdateInterrupt();
    PublishCallState();
}

void Uart::WriteLcr(uint8_t value) {
    lcr_ = value;
    DriveLineOutputs();
}

void Uart::WriteMcr(uint8_t value) {
    mcr_ = value & McrWritable;
    ArmReceiverOnInterrupts();
    DriveLineOutputs();
    Service();
}

// A character arriving at a full receiver is an overrun: the holding register is
// overwritten, a full FIFO keeps its characters and loses the new one.
void Uart::Receive(ReceivedCharacter character) {
    if (receiveFifo_.Size() >= Depth()) {
        lsrErrors_ |= LsrOverrun;
        if (FifosInUse()) return;
        if (receiveFifo_.Pop().Errors != 0) --erroredInFifo_;
    }
    receiveFifo_.Push(character);
    if (character.Errors != 0) ++erroredInFifo_;
    if (receiveFifo_.Size() == 1) RevealTopErrors();
}

// Parity, framing and break show in LSR when their character reaches the top of the FIFO.
void Uart::RevealTopErrors() {
    if (!receiveFifo_.Empty()) lsrErrors_ |= receiveFifo_.Front().Errors;
}

// The receiver takes what the host line has while there is room; in loop-back the line is
// cut off and the receiver hears the transmitter instead.
void Uart::FillFromLine() {
    if (Loopback() || receiverHeld_) return;
    ReceivedByte byte;
    while (receiveFifo_.Size() < Depth() && line_.Receive(byte)) {
        if (byte.Overrun) lsrErrors_ |= LsrOverrun;
        const uint8_t errors =
            static_cast<uint8_t>((byte.ParityError ? LsrParity : 0) | (byte.FramingError ? LsrFraming : 0) |
                                 (byte.Break ? LsrBreak : 0));
        Receive(ReceivedCharacter{byte.Value, errors});
    }
}

// Bytes leave as soon as the host line takes them; THR becoming empty raises its interrupt.
// A byte the line refuses stays, and the line's dropped CTS shows at once; otherwise MSR
// follows the line at the next service.
void Uart::Transmit() {
    if (transmitFifo_.Empty()) return;
    if (Loopback()) {
        while (!transmitFifo_.Empty()) Receive(ReceivedCharacter{transmitFifo_.Pop(), 0});
    } else {
        uint8_t bytes[FifoDepth];
        const size_t waiting = transmitFifo_.Peek(bytes, FifoDepth);
        const size_t taken = line_.TransmitRun(bytes, waiting);
        transmitFifo_.Drop(taken);
        if (taken < waiting) {
            UpdateModemInputs();
            return;
        }
    }
    thrInterruptPending_ = true;
}

// MSR's inputs and change bits. In loop-back the inputs are the outputs: CTS = RTS, DSR = DTR,
// RI = OUT1, DCD = OUT2 (data sheets, "loop-back"). The ring change bit marks RI going off.
void Uart::UpdateModemInputs() {
    const ModemInputs inputs = Loopback() ? ModemInputs{.Dcd = (mcr_ & McrOut2) != 0,
                                                        .Cts = (mcr_ & McrRts) != 0,
                                                        .Dsr = (mcr_ & McrDtr) != 0,
                                                        .Ri = (mcr_ & McrOut1) != 0}
                                          : line_.Inputs();
    const uint8_t now = InputBits(inputs);
    const uint8_t before = msr_ & static_cast<uint8_t>(~MsrDeltas);
    const uint8_t changed = now ^ before;
    uint8_t deltas = msr_ & MsrDeltas;
    if (changed & MsrCts) deltas |= MsrDeltaCts;
    if (changed & MsrDsr) deltas |= MsrDeltaDsr;
    if (changed & MsrDcd) deltas |= MsrDeltaDcd;
    if ((before & MsrRi) && !(now & MsrRi)) deltas |= MsrTrailingRi;
    msr_ = now | deltas;
}

// What the line sees of DTR, RTS and break. Loop-back holds the outputs inactive and the
// transmitter marking (data sheets), so the line sees DTR and RTS dropped.
void Uart::DriveLineOutputs() {
    const bool dtr = !Loopback() && (mcr_ & McrDtr);
    const bool rts = !Loopback() && (mcr_ & McrRts);
    const bool lineBreak = !Loopback() && (lcr_ & LcrBreak);
    if (dtr != lineDtr_ || rts != lineRts_) {
        lineDtr_ = dtr;
        lineRts_ = rts;
        line_.SetOutputs(dtr, rts);
    }
    if (lineBreak != lineBreak_) {
        lineBreak_ = lineBreak;
        line_.SetBreak(lineBreak);
    }
}

// The one interrupt rule: IIR names the highest-priority condition that is pending AND
// enabled in IER: line status (an error or break in LSR), then received data (the FIFO at its
// trigger level, or any character without FIFO) and, below the trigger, the character
// time-out (the receiver has gone quiet: without pacing, as soon as the line has nothing more),
// then THR empty, then modem status (a change bit in MSR). The interrupt line to the 8259 is
// up while something is named and OUT2 is on; OUT2 is held inactive in loop-back.
void Uart::UpdateInterrupt() {
    uint8_t id = IirNonePending;
    const bool received = !receiveFifo_.Empty();
    if ((ier_ & IerLineStatus) && (lsrErrors_ & LsrErrors)) {
        id = IirLineStatus;
    } else if ((ier_ & IerReceivedData) && received &&
               (!FifosInUse() || receiveFifo_.Size() >= triggerLevel_)) {
        id = IirReceivedData;
    } else if ((ier_ & IerReceivedData) && received) {
        id = IirCharacterTimeout;
    } else if ((ier_ & IerThrEmpty) && thrInterruptPending_) {
        id = IirThrEmpty;
    } else if ((ier_ & IerModemStatus) && (msr_ & MsrDeltas)) {
        id = IirModemStatus;
    }
    uint8_t fifoBits = 0;
    if (fifoEnabled_) fifoBits = type_ == UartType::Ns16550A ? IirFifoEnabled : IirFifoUnusable;
    iir_ = id | fifoBits;
    const bool up = id != IirNonePending && (mcr_ & McrOut2) && !Loopback();
    irq_.Set(up);
}
