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
// The vector bases the BIOS programs (ICW2): IRQ 0-7 at 08h-0Fh, 8-15 at 70h-77h.
constexpr uint8_t MasterPowerOnVectorBase = 0x08;
constexpr uint8_t SlavePowerOnVectorBase = 0x70;
constexpr uint8_t Icw2VectorBits = 0xF8;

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

InterruptController master(0, MasterPowerOnMask, MasterPowerOnVectorBase);
InterruptController slave(8, SlavePowerOnMask, SlavePowerOnVectorBase);

InterruptController& ControllerOf(uint8_t irq) {
    return irq < 8 ? master : slave;
}

// The master's INT output on the processor's INTR: up while either holds a request.
void UpdateProcessorRequest() {
    SetInterruptRequest(master.AnyRequest() || slave.AnyRequest());
}

void LatchRequest(uint8_t irq) {
    if (irq >= 16 || irq == CascadeLine) return;
    ControllerOf(irq).Latch(irq & 7);
    UpdateProcessorRequest();
}

// The acknowledge cycle, with the cascade as the PC wires it: the master answers for its own
// lines in fixed priority (0 highest), and a slave line goes through the master's line 2, so
// the master's mask and in-service bit 2 hold it as they hold a line of its own.
bool AcknowledgeRequest(uint8_t& vector, uint8_t& irq) {
    for (int line = 0; line < 8; ++line) {
        if (line != CascadeLine) {
            if (!master.Requested(line) || !master.MayDeliver(line)) continue;
            vector = master.Acknowledge(line);
            irq = static_cast<uint8_t>(line);
            UpdateProcessorRequest();
            return true;
        }
        if (!slave.AnyRequest() || !master.MayDeliver(CascadeLine)) continue;
        for (int slaveLine = 0; slaveLine < 8; ++slaveLine) {
            if (!slave.Requested(slaveLine) || !slave.MayDeliver(slaveLine)) continue;
            vector = slave.Acknowledge(slaveLine);
            master.Acknowledge(CascadeLine);
            irq = static_cast<uint8_t>(8 + slaveLine);
            UpdateProcessorRequest();
            return true;
        }
    }
    return false;
}

}  // namespace

void InterruptLine::Set(bool up) {
    if (up && !up_) LatchRequest(irq_);
    up_ = up;
}

void InterruptLine::Pulse() {
    LatchRequest(irq_);
}

bool IrqPending(uint8_t irq) {
    return irq < 16 && ControllerOf(irq).Requested(irq & 7);
}

uint8_t IrqVector(uint8_t irq) {
    return ControllerOf(irq).VectorOf(irq & 7);
}

InterruptController::InterruptController(uint8_t firstIrq, uint8_t powerOnMask, uint8_t powerOnVectorBase)
    : firstIrq_(firstIrq),
      powerOnMask_(powerOnMask),
      powerOnVectorBase_(powerOnVectorBase),
      vectorBase_(powerOnVectorBase) {}

void InterruptController::Reset() {
    vectorBase_ = powerOnVectorBase_;
    irr_ = 0;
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

uint8_t InterruptController::Acknowledge(int line) {
    const auto bit = static_cast<uint8_t>(1u << line);
    irr_ &= static_cast<uint8_t>(~bit);
    if (!automaticEoi_) isr_ |= bit;
    return VectorOf(line);
}

void InterruptController::Latch(int line) {
    irr_ |= static_cast<uint8_t>(1u << line);
}

// The interrupt request register; the master's line 2 is up while any slave line is.
uint8_t InterruptController::RequestBits() const {
    if (firstIrq_ == 0 && slave.AnyRequest()) return static_cast<uint8_t>(irr_ | (1u << CascadeLine));
    return irr_;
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

// ICW2 sets the vector base the acknowledge answers with. ICW3 (the cascade wiring) is fixed
// by the board.
void InterruptController::WriteInitialisation(uint8_t value) {
    switch (step_) {
        case InitStep::Icw2:
            vectorBase_ = value & Icw2VectorBits;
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
    UpdateProcessorRequest();
    ConnectInterruptControllers(AcknowledgeRequest);
}
