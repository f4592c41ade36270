#pragma once
// The emulated processor's view of interrupts: the interrupt flag, the 256-entry vector
// table of far addresses, software interrupts through that table, and delivery of
// pending hardware interrupts at the delivery points (any platform call that touches
// memory, ports or a BIOS/DOS service, enabling interrupts, releasing the time slice).
#include <cstdint>

struct FarPointer {
    uint16_t Segment = 0;
    uint16_t Offset = 0;
    bool IsNil() const { return Segment == 0 && Offset == 0; }
    friend bool operator==(const FarPointer&, const FarPointer&) = default;
};

// Register record of a software interrupt call, as the door's Intr calls fill it.
struct Registers {
    uint16_t AX = 0, BX = 0, CX = 0, DX = 0, SI = 0, DI = 0, BP = 0, DS = 0, ES = 0, Flags = 0;
    uint8_t AL() const { return AX & 0xFF; }
    uint8_t AH() const { return AX >> 8; }
    uint8_t BL() const { return BX & 0xFF; }
    uint8_t BH() const { return BX >> 8; }
    uint8_t CL() const { return CX & 0xFF; }
    uint8_t CH() const { return CX >> 8; }
    uint8_t DL() const { return DX & 0xFF; }
    uint8_t DH() const { return DX >> 8; }
    void SetAL(uint8_t v) { AX = (AX & 0xFF00) | v; }
    void SetAH(uint8_t v) { AX = (AX & 0x00FF) | (v << 8); }
    void SetBL(uint8_t v) { BX = (BX & 0xFF00) | v; }
    void SetBH(uint8_t v) { BX = (BX & 0x00FF) | (v << 8); }
    void SetCL(uint8_t v) { CX = (CX & 0xFF00) | v; }
    void SetCH(uint8_t v) { CX = (CX & 0x00FF) | (v << 8); }
    void SetDL(uint8_t v) { DX = (DX & 0xFF00) | v; }
    void SetDH(uint8_t v) { DX = (DX & 0x00FF) | (v << 8); }
};
constexpr uint16_t CarryFlag = 0x0001;
constexpr uint16_t ZeroFlag = 0x0040;
constexpr uint16_t InterruptFlag = 0x0200;

// A routine that an interrupt vector can point at. Software interrupts (Intr) pass their
// registers; hardware interrupts pass a register record the routine may ignore.
using InterruptRoutine = void (*)(Registers& regs);

// Gives the routine a far address of its own in the emulated address space (a code
// segment of the platform's); the same routine always gets the same address.
FarPointer RegisterRoutine(InterruptRoutine routine);
// Puts a routine at a chosen far address (a driver whose entry must lie in its own segment,
// behind its device header). The address's byte becomes an IRET.
void RegisterRoutineAt(FarPointer address, InterruptRoutine routine);
// The routine at a far address, nullptr when none was registered there.
InterruptRoutine RoutineAt(FarPointer address);

FarPointer GetIntVec(uint8_t vector);
void SetIntVec(uint8_t vector, FarPointer address);

// Software interrupt: calls the routine the vector points at (BIOS, DOS, or one the door
// installed). A vector with no routine behind it returns with the registers unchanged.
void Intr(uint8_t vector, Registers& regs);

// Interrupt flag. DisableInterrupts returns the previous state for RestoreInterrupts.
bool DisableInterrupts();
void RestoreInterrupts(bool previouslyEnabled);
void EnableInterrupts();
bool InterruptsEnabled();

// The processor's side of the interrupt controllers: INTR, which they raise while a request
// waits in their request registers, and the acknowledge cycle, which asks them for the vector
// to run now and its IRQ line (false when none may go: masked, or below what is in service).
// A request is delivered at the next delivery point while the interrupt flag is set.
void SetInterruptRequest(bool raised);
// The controllers' command ports, and the byte an interrupt routine writes there at its end.
constexpr uint16_t MasterPicCommandPort = 0x20;
constexpr uint16_t SlavePicCommandPort = 0xA0;
constexpr uint8_t NonSpecificEoi = 0x20;
using InterruptAcknowledge = bool (*)(uint8_t& vector, uint8_t& irq);
void ConnectInterruptControllers(InterruptAcknowledge acknowledge);

// Delivers whatever is pending now (a delivery point in itself). Devices and tests call it.
void DeliverPendingInterrupts();
// Opens each DOS service the door calls by name (BIOS services are entered through Intr):
// as a processor takes a pending request before the INT of a service call, the service's
// entry is a delivery point, and a service works on the machine as the requests left it.
class ServiceEntry {
  public:
    ServiceEntry() { DeliverPendingInterrupts(); }
    ServiceEntry(const ServiceEntry&) = delete;
    ServiceEntry& operator=(const ServiceEntry&) = delete;
};
// The delivery point of character output, which runs for every byte the door writes: pending
// requests are delivered as at any delivery point, but the device hooks run only when the
// settable clock was changed, or else once in as many calls as the machine's scheduler allows,
// so the host clock is not read per byte.
void PassOutputDeliveryPoint();
// The same for I/O port accesses (PortIn, PortOut) and software interrupts (Intr), each
// counting down its own allowance, the hooks running once in more calls.
void PassPortDeliveryPoint();
// Devices that move host I/O (the timer, serial lines) and the run-time's end signals run a
// hook at the delivery points, which the machine's scheduler runs through the board; each hook
// batches its own system calls. Adding a hook twice keeps one.
using DeliveryPointHook = void (*)();
void AddDeliveryPointHook(DeliveryPointHook hook);
// The hooks run at the very next delivery point, even a frequent one (safe in a signal handler;
// the clock asks for it when it is set or moved).
void WantHooksAtNextDeliveryPoint();

// Power-on state of the processor: interrupts enabled, vector table in memory cleared.
// Registered routines keep their addresses.
void ResetCpu();
