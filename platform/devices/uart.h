#pragma once
// An 8250-family UART (8250B, 16450, 16550, 16550A) on the I/O bus, its registers as the
// data sheets describe them, with a host line where the modem would be. The chip does not
// pace at its baud rate: the holding register leaves as soon as the host line takes it, the
// 16550A's transmit FIFO whenever the line is serviced or LSR is read, and the divisor and
// line format are only kept and read back.
#include "platform/machine_side.h"

#include <cstdint>
#include <string_view>

#include "platform/bios/uart_registers.h"
#include "platform/cpu/board.h"  // SerialChip
#include "platform/cpu/io_bus.h"
#include "platform/devices/pic.h"
#include "platform/host/host_line.h"
#include "platform/ring_buffer.h"

enum class UartType { Ns8250B, Ns16450, Ns16550, Ns16550A };

// "8250B", "16450", "16550", "16550A" (any case); false for anything else.
bool ParseUartType(std::string_view text, UartType& type);

class Uart final : public SerialChip {
  public:
    static constexpr size_t FifoDepth = UartBits::FifoDepth;

    // The host line must outlive the UART; the interrupt line is its output to the 8259.
    Uart(UartType type, InterruptLine irq, HostLine& line);
    ~Uart() override;

    uint8_t ReadPort(uint16_t offset) override;
    void WritePort(uint16_t offset, uint8_t value) override;
    void WriteThrRun(const uint8_t* bytes, size_t count) override;

    // Power-on values of every register.
    void Reset();
    // Takes what the host line has for the chip and gives it what waits to go: received bytes
    // into the FIFO, held bytes out, the modem inputs into MSR.
    void Service() override;

    // Received characters the door's side can still read: the receive FIFO and what the host
    // line holds for it (nothing of the line's in loop-back, which cuts it off, or while the
    // receiver is held).
    size_t InputWaiting() const;

    // A caller's line may bring bytes before any driver runs (keys typed ahead at connect):
    // the receiver then takes nothing from the line until a driver arms it (received-data
    // interrupt enabled with OUT2 on, or a BIOS or FOSSIL service using the port), so the
    // driver's emptying of the chip at its open loses none of them.
    void HoldReceiverUntilArmed();
    void ArmReceiver() override;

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
    // The call state as the registers now stand; each register handler that can change MSR or
    // either FIFO ends with it, as do Service and Reset (a write to the transmit FIFO sets the
    // one field it can change).
    void PublishCallState() {
        callState_.ModemStatus = msr_;
        callState_.ReceivedWaiting = !receiveFifo_.Empty();
        callState_.OutputWaiting = !transmitFifo_.Empty();
    }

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
