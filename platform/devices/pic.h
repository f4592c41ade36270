#pragma once
// The PC's two 8259A interrupt controllers: the master at 20h/21h (IRQ 0-7) and the slave at
// A0h/A1h (IRQ 8-15) cascaded on the master's line 2. Each latches the requests of its lines
// in its request register, decides which may go (mask, what is in service), answers the
// processor's acknowledge with its vector base (ICW2) plus the line, and keeps the in-service
// bits until the routine's end of interrupt.
#include "platform/machine_side.h"

#include <cstdint>

#include "platform/cpu/cpu.h"  // the command ports and the end-of-interrupt byte
#include "platform/cpu/io_bus.h"

// A device's interrupt output, wired to IRQ line `irq` (0..15; 2 is the cascade and carries
// no device). The controllers are edge-triggered, as the BIOS programs them: a request is
// latched on each rise of the level.
class InterruptLine {
  public:
    explicit InterruptLine(uint8_t irq) : irq_(irq) {}
    void Set(bool up);
    // A rise and a fall at once: one request (the timer's tick, a key).
    void Pulse();
    bool Up() const { return up_; }
    uint8_t Irq() const { return irq_; }

  private:
    uint8_t irq_;
    bool up_ = false;
};

// True while a request on the line waits in its controller's request register.
bool IrqPending(uint8_t irq);
// The vector the line's requests are delivered on: its controller's vector base plus the line
// (08h-0Fh and 70h-77h as the BIOS programs them).
uint8_t IrqVector(uint8_t irq);

class InterruptController : public PortDevice {
  public:
    // firstIrq is 0 for the master, 8 for the slave.
    InterruptController(uint8_t firstIrq, uint8_t powerOnMask, uint8_t powerOnVectorBase);

    uint8_t ReadPort(uint16_t offset) override;
    void WritePort(uint16_t offset, uint8_t value) override;

    // Power-on state: the BIOS's initialisation done, its mask and vectors set, nothing
    // requested or in service.
    void Reset();
    // Whether a request on line 0..7 may go now: not masked, and nothing of equal or higher
    // priority in service (fixed priority, line 0 highest).
    bool MayDeliver(int line) const;
    // The processor takes the line's request: it leaves the request register and goes into
    // service (not in automatic EOI mode). Answers the line's vector.
    uint8_t Acknowledge(int line);
    void Latch(int line);
    bool Requested(int line) const { return (irr_ & (1u << line)) != 0; }
    bool AnyRequest() const { return irr_ != 0; }
    uint8_t VectorOf(int line) const { return static_cast<uint8_t>(vectorBase_ + line); }

  private:
    enum class InitStep { Done, Icw2, Icw3, Icw4 };

    void WriteCommand(uint8_t value);
    void WriteInitialisation(uint8_t value);
    void EndOfInterrupt(uint8_t command);
    uint8_t RequestBits() const;

    const uint8_t firstIrq_;
    const uint8_t powerOnMask_;
    const uint8_t powerOnVectorBase_;
    uint8_t vectorBase_;    // ICW2
    uint8_t irr_ = 0;       // interrupt request register
    uint8_t imr_ = 0;       // interrupt mask register (OCW1)
    uint8_t isr_ = 0;       // in-service register
    bool readIsr_ = false;  // OCW3 chose the ISR (else the IRR) for reads of the command port
    bool automaticEoi_ = false;
    bool needIcw4_ = false;
    bool single_ = false;
    InitStep step_ = InitStep::Done;
};

// Power-on: both controllers reset, mapped on the bus and connected to the processor.
void StartInterruptControllers();
