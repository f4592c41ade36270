#pragma once
// The PC's two 8259A interrupt controllers: the master at 20h/21h (IRQ 0-7) and the slave at
// A0h/A1h (IRQ 8-15) cascaded on the master's line 2. The processor latches the requests
// (RequestIrq); the controllers decide which may go (mask, what is in service) and keep the
// in-service bits until the routine's end of interrupt.
#include "platform/machine_side.h"

#include <cstdint>

#include "platform/cpu/io_bus.h"

// The command ports, and the byte an interrupt routine writes there at its end.
constexpr uint16_t MasterPicCommandPort = 0x20;
constexpr uint16_t SlavePicCommandPort = 0xA0;
constexpr uint8_t NonSpecificEoi = 0x20;

class InterruptController : public PortDevice {
  public:
    // firstIrq is 0 for the master, 8 for the slave.
    InterruptController(uint8_t firstIrq, uint8_t powerOnMask);

    uint8_t ReadPort(uint16_t offset) override;
    void WritePort(uint16_t offset, uint8_t value) override;

    // Power-on state: the BIOS's initialisation done, its mask set, nothing in service.
    void Reset();
    // Whether a request on line 0..7 may go now: not masked, and nothing of equal or higher
    // priority in service (fixed priority, line 0 highest).
    bool MayDeliver(int line) const;
    // The processor takes the line's request: it goes into service (not in automatic EOI mode).
    void Acknowledge(int line);

  private:
    enum class InitStep { Done, Icw2, Icw3, Icw4 };

    void WriteCommand(uint8_t value);
    void WriteInitialisation(uint8_t value);
    void EndOfInterrupt(uint8_t command);
    uint8_t RequestBits() const;

    const uint8_t firstIrq_;
    const uint8_t powerOnMask_;
    uint8_t imr_ = 0;       // interrupt mask register (OCW1)
    uint8_t isr_ = 0;       // in-service register
    bool readIsr_ = false;  // OCW3 chose the ISR (else the IRR) for reads of the command port
    bool automaticEoi_ = false;
    bool needIcw4_ = false;
    bool single_ = false;
    InitStep step_ = InitStep::Done;
};

// Power-on: both controllers reset, mapped on the bus and made the processor's IRQ gate.
void StartInterruptControllers();
