#include "platform/cpu/cpu.h"

#include <cstring>
#include <unordered_map>

#include "platform/cpu/board.h"
#include "platform/cpu/memory.h"
#include "platform/cpu/raw_memory.h"

namespace {

// Routines live in a code segment of the platform's ROM, one byte apart; the byte there is
// an IRET so that the address is a plausible interrupt entry when the door dumps vectors.
constexpr uint16_t RoutineSegment = RomBiosSegment;
constexpr uint16_t FirstRoutineOffset = 0x1000;
constexpr uint16_t LastRoutineOffset = 0xDFFF;
constexpr uint8_t IretOpcode = 0xCF;

constexpr uint8_t TimerIrq = 0;

struct CpuState {
    bool interruptFlag = true;
    bool interruptRequest = false;  // INTR: a request waits at the controllers
    InterruptAcknowledge acknowledge = nullptr;
    uint32_t deviceInterrupts = 0;  // delivered on lines other than the timer's
};
CpuState cpu;
// The scheduler sets it at each run of the device hooks; the frequent delivery points count
// it down. Wanted is set from a signal handler or by a change to the clock.
HookCountdown hookCountdown;

std::unordered_map<uint32_t, InterruptRoutine> routinesByAddress;
std::unordered_map<InterruptRoutine, FarPointer> addressesByRoutine;
uint16_t nextRoutineOffset = FirstRoutineOffset;

// The routine each vector pointed at when last called, so a call made once a byte does not
// look the address up again while the vector stays: the table entry's four bytes as they
// were then, compared as one word.
struct CalledVector {
    uint32_t Entry = 0;
    InterruptRoutine Routine = nullptr;
};
CalledVector calledVectors[256];

// The vector table is the first kilobyte of memory, which never moves.
const uint8_t* const vectorTable = MemoryBase();

// Inline: a software interrupt is made as often as a port access.
[[gnu::always_inline]] inline void CallVector(uint8_t vector, Registers& regs) {
    uint32_t entry;
    std::memcpy(&entry, vectorTable + vector * 4, sizeof entry);
    CalledVector& called = calledVectors[vector];
    if (called.Routine == nullptr || called.Entry != entry) called = {entry, RoutineAt(GetIntVec(vector))};
    if (called.Routine != nullptr) called.Routine(regs);
}

// The requests the controllers let go, highest priority first, while interrupts are enabled.
[[gnu::noinline]] void DeliverRequests() {
    while (cpu.interruptFlag && cpu.interruptRequest && cpu.acknowledge != nullptr) {
        uint8_t vector = 0, irq = 0;
        if (!cpu.acknowledge(vector, irq)) break;
        if (irq != TimerIrq) ++cpu.deviceInterrupts;
        // As the processor does: the flag is cleared for the routine and IRET restores it.
        Registers regs;
        regs.Flags = InterruptFlag;
        cpu.interruptFlag = false;
        CallVector(vector, regs);
        cpu.interruptFlag = true;
    }
}

// The request is tested first: it is seldom raised, while the interrupt flag flips around
// every byte the drivers queue, so the branch taken is the one predicted.
[[gnu::always_inline]] inline void PassPortPoint() {
    if (hookCountdown.Wanted || --hookCountdown.Port <= 0) TheBoard().RunDeliveryHooks(hookCountdown);
    if (cpu.interruptRequest && cpu.interruptFlag) DeliverRequests();
}

}  // namespace

FarPointer RegisterRoutine(InterruptRoutine routine) {
    auto known = addressesByRoutine.find(routine);
    if (known != addressesByRoutine.end()) return known->second;
    if (nextRoutineOffset > LastRoutineOffset) return FarPointer{};
    FarPointer address{RoutineSegment, nextRoutineOffset++};
    routinesByAddress[LinearAddress(address.Segment, address.Offset)] = routine;
    addressesByRoutine[routine] = address;
    WriteRawByte(address.Segment, address.Offset, IretOpcode);
    return address;
}

void RegisterRoutineAt(FarPointer address, InterruptRoutine routine) {
    routinesByAddress[LinearAddress(address.Segment, address.Offset)] = routine;
    for (CalledVector& called : calledVectors) called = {};
    WriteRawByte(address.Segment, address.Offset, IretOpcode);
}

InterruptRoutine RoutineAt(FarPointer address) {
    if (address.IsNil()) return nullptr;
    auto found = routinesByAddress.find(LinearAddress(address.Segment, address.Offset));
    return found == routinesByAddress.end() ? nullptr : found->second;
}

// The real-mode vector table: 256 far pointers at 0000:0000, offset word first.
FarPointer GetIntVec(uint8_t vector) {
    // The entry's four bytes at once, the table being the first kilobyte of memory.
    const uint8_t* entry = MemoryBase() + vector * 4;
    return FarPointer{static_cast<uint16_t>(entry[2] | entry[3] << 8),
                      static_cast<uint16_t>(entry[0] | entry[1] << 8)};
}

void SetIntVec(uint8_t vector, FarPointer address) {
    WriteRawWord(0, vector * 4, address.Offset);
    WriteRawWord(0, vector * 4 + 2, address.Segment);
}

namespace {
// A software interrupt whose delivery point has hooks or a request to take, or whose vector
// changed since it was last called.
[[gnu::noinline]] void IntrInFull(uint8_t vector, Registers& regs) {
    PassPortPoint();
    CallVector(vector, regs);
}
}  // namespace

void Intr(uint8_t vector, Registers& regs) {
    // A service call is made as often as a port access (a FOSSIL's, once a byte), so the
    // hooks run once in a while here too. The usual call, with nothing to do at its delivery
    // point and its vector's routine known, takes no frame: it ends in the routine.
    uint32_t entry;
    std::memcpy(&entry, vectorTable + vector * 4, sizeof entry);
    const CalledVector& called = calledVectors[vector];
    if (hookCountdown.Wanted || hookCountdown.Port <= 1 || (cpu.interruptRequest && cpu.interruptFlag) ||
        called.Routine == nullptr || called.Entry != entry) [[unlikely]]
        return IntrInFull(vector, regs);
    --hookCountdown.Port;
    called.Routine(regs);
}

bool DisableInterrupts() {
    bool previous = cpu.interruptFlag;
    cpu.interruptFlag = false;
    return previous;
}

void RestoreInterrupts(bool previouslyEnabled) {
    if (previouslyEnabled) {
        EnableInterrupts();
    } else {
        cpu.interruptFlag = false;
    }
}

// The driver enables interrupts again around every byte it queues, so the hooks run here as
// at a port access: pending requests go at once, host I/O in batches.
void EnableInterrupts() {
    cpu.interruptFlag = true;
    PassPortPoint();
}

bool InterruptsEnabled() {
    return cpu.interruptFlag;
}

void SetInterruptRequest(bool raised) {
    cpu.interruptRequest = raised;
}

void ConnectInterruptControllers(InterruptAcknowledge acknowledge) {
    cpu.acknowledge = acknowledge;
}

uint32_t DeviceInterruptsDelivered() {
    return cpu.deviceInterrupts;
}

void DeliverPendingInterrupts() {
    TheBoard().RunDeliveryHooks(hookCountdown);
    DeliverRequests();
}

void PassPortDeliveryPoint() {
    PassPortPoint();
}

void PassOutputDeliveryPoint() {
    if (hookCountdown.Wanted || --hookCountdown.Output <= 0) TheBoard().RunDeliveryHooks(hookCountdown);
    if (cpu.interruptRequest && cpu.interruptFlag) DeliverRequests();
}

void WantHooksAtNextDeliveryPoint() {
    hookCountdown.Wanted = 1;
}

void AddDeliveryPointHook(DeliveryPointHook hook) {
    TheBoard().AddDeliveryPointHook(hook);
}

void ResetCpu() {
    cpu.interruptFlag = true;
    for (int vector = 0; vector < 256; ++vector) SetIntVec(vector, FarPointer{});
    // Memory was cleared: put the IRET bytes of the known routines back.
    for (const auto& [routine, address] : addressesByRoutine) {
        WriteRawByte(address.Segment, address.Offset, IretOpcode);
    }
}
