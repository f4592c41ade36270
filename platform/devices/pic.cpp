// The master and slave 8259A: initialisation words, mask, end of interrupt, in-service priority.
#include "platform/devices/pic.h"

#include "platform/cpu/cpu.h"

namespace {

constexpr uint16_t CommandPort = 0;  // ICW1, OCW2, OCW3; reads IRR or ISR
constexpr uint16_t DataPort = 1;     // ICW2..4, OCW1 (the mask)
constexpr uint8_t CascadeLine = 2;
// What an AT BIOS leaves: timer, keyboard, cascade and diskette open on the master; the
// slave's lines closed until a driver opens one.
constexpr uint8_t MasterPowerOnMask = 0xB8;
constexpr uint8_t SlavePowerOnMask = 0xFF;

// ICW1
constexpr uint8_t Icw1Marker = 0x10;
constexpr uint8_t Icw1NeedIcw4 = 0x01;
constexpr uint8_t Icw1Single = 0x02;
// ICW4
constexpr uint8_t Icw4AutomaticEoi = 0x02;
// OCW3 (written to the command port with bit 3 set and bit 4 clear)
constexpr uint8_t Ocw3Marker = 0x08;
constexpr uint8_t Ocw3ReadRegister = 0x02;  // with bit 0: 1 reads the ISR, 0 the IRR
constexpr uint8_t Ocw3ReadIsr = 0x01;
// OCW2: bit 5 ends an interrupt, bit 6 names its level in bits 2..0.
constexpr uint8_t Ocw2LevelMask = 0x07;
constexpr uint8_t Ocw2SpecificBit = 0x40;
constexpr uint8_t Ocw2EoiBit = 0x20;

InterruptController master(0, MasterPowerOnMask);
InterruptController slave(8, SlavePowerOnMask);

// The cascade as the PC wires it: a slave line goes through the master's line 2, so the
// master's mask and in-service bit 2 hold it as they hold a line of its own.
bool GateIrq(uint8_t irq) {
    if (irq < 8) {
        if (!master.MayDeliver(irq)) return false;
        master.Acknowledge(irq);
        return true;
    }
    const int line = irq - 8;
    if (!slave.MayDeliver(line) || !master.MayDeliver(CascadeLine)) return false;
    slave.Acknowledge(line);
    master.Acknowledge(CascadeLine);
    return true;
}

}  // namespace

InterruptController::InterruptController(uint8_t firstIrq, uint8_t powerOnMask)
    : firstIrq_(firstIrq), powerOnMask_(powerOnMask) {}

void InterruptController::Reset() {
    imr_ = powerOnMask_;
    isr_ = 0;
    readIsr_ = false;
    automaticEoi_ = false;
    needIcw4_ = false;
    single_ = false;
    step_ = InitStep::Done;
}

bool InterruptController::MayDeliver(int line) const {
    const uint8_t bit = static_cast<uint8_t>(1u << line);
    const uint8_t equalOrHigher = static_cast<uint8_t>((bit << 1) - 1);
    return (imr_ & bit) == 0 && (isr_ & equalOrHigher) == 0;
}

void InterruptController::Acknowledge(int line) {
    if (!automaticEoi_) isr_ |= static_cast<uint8_t>(1u << line);
}

// The interrupt request register as the processor holds it; the master's line 2 is up while
// any slave line is.
uint8_t InterruptController::RequestBits() const {
    uint8_t bits = 0;
    for (int line = 0; line < 8; ++line) {
        if (IrqPending(static_cast<uint8_t>(firstIrq_ + line))) bits |= static_cast<uint8_t>(1u << line);
    }
    if (firstIrq_ == 0) {
        for (uint8_t irq = 8; irq < 16; ++irq) {
            if (IrqPending(irq)) bits |= 1u << CascadeLine;
        }
    }
    return bits;
}

uint8_t InterruptController::ReadPort(uint16_t offset) {
    if (offset == DataPort) return imr_;
    return readIsr_ ? isr_ : RequestBits();
}

void InterruptController::WritePort(uint16_t offset, uint8_t value) {
    if (offset == CommandPort) {
        WriteCommand(value);
    } else if (step_ != InitStep::Done) {
        WriteInitialisation(value);
    } else {
        imr_ = value;
    }
}

void InterruptController::WriteCommand(uint8_t value) {
    if (value & Icw1Marker) {
        // ICW1 starts the initialisation: mask and in-service cleared, IRR selected for reads.
        imr_ = 0;
        isr_ = 0;
        readIsr_ = false;
        automaticEoi_ = false;
        needIcw4_ = value & Icw1NeedIcw4;
        single_ = value & Icw1Single;
        step_ = InitStep::Icw2;
    } else if (value & Ocw3Marker) {
        // The poll and special-mask requests of OCW3 are accepted and have no effect here.
        if (value & Ocw3ReadRegister) readIsr_ = value & Ocw3ReadIsr;
    } else {
        EndOfInterrupt(value);
    }
}

// ICW2 (the vector base) is taken and not used: the processor's vectors stay the PC's 08h and
// 70h. ICW3 (the cascade wiring) is fixed by the board.
void InterruptController::WriteInitialisation(uint8_t value) {
    switch (step_) {
        case InitStep::Icw2:
            step_ = !single_ ? InitStep::Icw3 : needIcw4_ ? InitStep::Icw4 : InitStep::Done;
            break;
        case InitStep::Icw3:
            step_ = needIcw4_ ? InitStep::Icw4 : InitStep::Done;
            break;
        case InitStep::Icw4:
            automaticEoi_ = value & Icw4AutomaticEoi;
            step_ = InitStep::Done;
            break;
        case InitStep::Done:
            break;
    }
}

// OCW2. Priority stays fixed: the rotating forms end the interrupt as their plain forms do,
// and the set-priority and rotate-in-automatic-EOI commands change nothing.
void InterruptController::EndOfInterrupt(uint8_t command) {
    if ((command & Ocw2EoiBit) == 0) return;
    if (command & Ocw2SpecificBit) {
        isr_ &= static_cast<uint8_t>(~(1u << (command & Ocw2LevelMask)));
    } else {
        isr_ &= static_cast<uint8_t>(isr_ - 1);  // the highest-priority bit in service
    }
}

void StartInterruptControllers() {
    master.Reset();
    slave.Reset();
    UnmapPorts(master);
    UnmapPorts(slave);
    MapPorts(MasterPicCommandPort, 2, master);
    MapPorts(SlavePicCommandPort, 2, slave);
    SetIrqGate(GateIrq);
}
