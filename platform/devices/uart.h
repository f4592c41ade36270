#pragma once
// An 8250-family UART (8250B, 16450, 16550, 16550A) on the I/O bus, its registers as the
// data sheets describe them, with a host line where the modem would be. The chip does not
// pace at its baud rate: the holding register leaves as soon as the host line takes it, the
// 16550A's transmit FIFO whenever the line is serviced or LSR is read, and the divisor and
// line format are only kept and read back.
#include "platform/machine_side.h"

#include <cstdint>
#include <string_view>

#include "platform/cpu/io_bus.h"
#include "platform/devices/pic.h"
#include "platform/host/host_line.h"
#include "platform/ring_buffer.h"

enum class UartType { Ns8250B, Ns16450, Ns16550, Ns16550A };

// "8250B", "16450", "16550", "16550A" (any case); false for anything else.
bool ParseUartType(std::string_view text, UartType& type);

// Register offsets from the base address.
namespace UartRegister {
constexpr uint16_t Rbr = 0, Thr = 0, Dll = 0;  // DLL while LCR's DLAB is set
constexpr uint16_t Ier = 1, Dlm = 1;
constexpr uint16_t Iir = 2, Fcr = 2;
constexpr uint16_t Lcr = 3, Mcr = 4, Lsr = 5, Msr = 6, Scr = 7;
constexpr uint16_t Count = 8;
}  // namespace UartRegister

namespace UartBits {
// IER
constexpr uint8_t IerReceivedData = 0x01, IerThrEmpty = 0x02, IerLineStatus = 0x04, IerModemStatus = 0x08;
constexpr uint8_t IerWritable = 0x0F;
// IIR: bit 0 clear while an interrupt is pending; bits 3..1 name it; bits 7..6 the FIFO.
constexpr uint8_t IirNonePending = 0x01;
constexpr uint8_t IirModemStatus = 0x00, IirThrEmpty = 0x02, IirReceivedData = 0x04, IirLineStatus = 0x06;
constexpr uint8_t IirCharacterTimeout = 0x0C;
constexpr uint8_t IirFifoEnabled = 0xC0;   // 16550A
constexpr uint8_t IirFifoUnusable = 0x80;  // 16550: its FIFO is announced but not to be trusted
// FCR
constexpr uint8_t FcrEnable = 0x01, FcrClearReceive = 0x02, FcrClearTransmit = 0x04;
constexpr uint8_t FcrTriggerMask = 0xC0;
// LCR
constexpr uint8_t LcrBreak = 0x40, LcrDlab = 0x80;
// MCR
constexpr uint8_t McrDtr = 0x01, McrRts = 0x02, McrOut1 = 0x04, McrOut2 = 0x08, McrLoop = 0x10;
constexpr uint8_t McrWritable = 0x1F;
// LSR
constexpr uint8_t LsrDataReady = 0x01, LsrOverrun = 0x02, LsrParity = 0x04, LsrFraming = 0x08;
constexpr uint8_t LsrBreak = 0x10, LsrThrEmpty = 0x20, LsrTransmitterEmpty = 0x40, LsrFifoError = 0x80;
constexpr uint8_t LsrErrors = LsrOverrun | LsrParity | LsrFraming | LsrBreak;
// MSR
constexpr uint8_t MsrDeltaCts = 0x01, MsrDeltaDsr = 0x02, MsrTrailingRi = 0x04, MsrDeltaDcd = 0x08;
constexpr uint8_t MsrDeltas = 0x0F;
constexpr uint8_t MsrCts = 0x10, MsrDsr = 0x20, MsrRi = 0x40, MsrDcd = 0x80;
}  // namespace UartBits

class Uart : public PortDevice {
  public:
    // Characters each of the 16550A's FIFOs holds.
    static constexpr size_t FifoDepth = 16;

    // The host line must outlive the UART; the interrupt line is its output to the 8259.
    Uart(UartType type, InterruptLine irq, HostLine& line);
    ~Uart() override;

    uint8_t ReadPort(uint16_t offset) override;
    void WritePort(uint16_t offset, uint8_t value) override;

    // Power-on values of every register.
    void Reset();
    // Takes what the host line has for the chip and gives it what waits to go: received bytes
    // into the FIFO, held bytes out, the modem inputs into MSR.
    void Service();

    // Received characters the door's side can still read: the receive FIFO and what the host
    // line holds for it (nothing of the line's in loop-back, which cuts it off, or while the
    // receiver is held).
    size_t InputWaiting() const;
    // Bytes in THR or the transmit FIFO that the host line has not taken yet.
    bool OutputWaiting() const { return !transmitFifo_.Empty(); }
    // What a resident driver on the chip knows without reading a register: whether RBR holds
    // a character, and MSR as the chip's last service left it (its change bits untouched).
    bool ReceivedWaiting() const { return !receiveFifo_.Empty(); }
    uint8_t ModemStatus() const { return msr_; }

    // A caller's line may bring bytes before any driver runs (keys typed ahead at connect):
    // the receiver then takes nothing from the line until a driver arms it (received-data
    // interrupt enabled with OUT2 on, or a BIOS or FOSSIL service using the port), so the
    // driver's emptying of the chip at its open loses none of them.
    void HoldReceiverUntilArmed();
    void ArmReceiver();

    UartType Type() const { return type_; }
    uint8_t Irq() const { return irq_.Irq(); }
    HostLine& Line() { return line_; }

  private:
    void ArmReceiverOnInterrupts();

    // A received character with the error bits it carries into LSR when it reaches the top.
    struct ReceivedCharacter {
        uint8_t Value = 0;
        uint8_t Errors = 0;  // LsrParity, LsrFraming, LsrBreak
    };

    bool Dlab() const { return lcr_ & UartBits::LcrDlab; }
    bool Loopback() const { return mcr_ & UartBits::McrLoop; }
    // The FIFOs hold 16 characters only on a 16550A with FCR's enable bit set; elsewhere the
    // holding registers hold one.
    bool FifosInUse() const { return fifoEnabled_ && type_ == UartType::Ns16550A; }
    size_t Depth() const { return FifosInUse() ? FifoDepth : 1; }

    uint8_t ReadRbr();
    uint8_t ReadIir();
    uint8_t ReadLsr();
    uint8_t ReadMsr();
    void WriteThr(uint8_t value);
    void WriteIer(uint8_t value);
    void WriteFcr(uint8_t value);
    void WriteLcr(uint8_t value);
    void WriteMcr(uint8_t value);

    void Receive(ReceivedCharacter character);
    void RevealTopErrors();
    void FillFromLine();
    void Transmit();
    void UpdateModemInputs();
    void DriveLineOutputs();
    void UpdateInterrupt();

    const UartType type_;
    InterruptLine irq_;  // the controller sees edges: a request on each rise
    HostLine& line_;

    RingBuffer<ReceivedCharacter, FifoDepth> receiveFifo_;  // RBR and the receive FIFO
    RingBuffer<uint8_t, FifoDepth> transmitFifo_;           // THR and the transmit FIFO
    uint8_t ier_ = 0;
    uint8_t lcr_ = 0;
    uint8_t mcr_ = 0;
    uint8_t lsrErrors_ = 0;     // OE, PE, FE, BI as LSR shows them until it is read
    int erroredInFifo_ = 0;     // characters waiting with an error, for LSR's FIFO error bit
    uint8_t lastReceived_ = 0;  // RBR read while empty gives the last character again
    uint8_t msr_ = 0;           // inputs in bits 7..4, change bits in 3..0
    uint8_t scr_ = 0;
    uint8_t dll_ = 0;
    uint8_t dlm_ = 0;
    bool fifoEnabled_ = false;
    uint8_t triggerLevel_ = 1;
    // Reading IIR clears a THR-empty interrupt while THR stays empty, so the request is kept
    // apart from LSR's THRE bit.
    bool thrInterruptPending_ = false;
    uint8_t iir_ = UartBits::IirNonePending;
    bool receiverHeld_ = false;
    bool lineDtr_ = false, lineRts_ = false, lineBreak_ = false;  // as last given to the line
};
