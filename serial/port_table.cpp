/*
 * Routes port operations through one table of driver entries and keeps the list of open ports.
 * StartPortTable comes first: it fills the table with stubs, empties the slots and hooks the exit
 * step, after which a driver can write its own entries over the stubs. A driver puts an opened
 * port in a slot with TakeFreeSlot and removes it with EmptySlot. Ports still in a slot at exit
 * are closed through the routine kept in their own record.
 */
#include "serial/port_table.h"

#include "platform/runtime/runtime.h"
#include "serial/port_record.h"
#include "serial/port_status.h"

// Every entry is null until StartPortTable runs; apart from RaisePortError, the wrappers call
// entries without a test.
PortDriverEntries PortDriverTable{};
PortHandle PortSlots[PortSlotCount + 1] = {};

namespace {

// Stands in for an entry no driver has filled: 8905, and false (0) where a result is due.
template <typename Routine>
struct NoDriver;
// Splits the entry's pointer type into result and arguments, so one template yields a stub of the
// exact signature for each entry. For InputAvailable, Result is bool and the stub answers false.
template <typename Result, typename... Arguments>
struct NoDriver<Result (*)(Arguments...)> {
    // The arguments are ignored, so reference parameters keep the caller's values; only PortStatus
    // tells that nothing was done.
    static Result Call(Arguments...) {
        PortStatus = StatusNoDriver;
        return Result();
    }
};

template <typename Routine>
void PresetStub(Routine& entry) {
    entry = NoDriver<Routine>::Call;
}

// The step that headed the exit chain before ours, put back when ours runs.
ExitProcedure PreviousExitProc = nullptr;
bool ExitStepRegistered = false;

// Closes every port still open, in slot order, each through the driver that opened it.
void PortTableExit() {
    // Unhooks this step before any port is closed, and clears the mark so that a later
    // StartPortTable can register it again.
    ExitProc = PreviousExitProc;
    ExitStepRegistered = false;
    for (uint8_t slot = 1; slot <= PortSlotCount; ++slot) {
        // CloseRoutine comes from the record, not the table, because the table may by now hold
        // another driver's entries. The slot itself is passed by reference, so a routine that sets
        // its handle to nil empties the slot too.
        if (PortSlots[slot] != nullptr) PortSlots[slot]->CloseRoutine(PortSlots[slot]);
    }
}

}  // namespace

bool NeverAbort() {
    return false;
}

uint8_t TakeFreeSlot(PortHandle port, uint8_t first, uint8_t last) {
    for (uint8_t slot = first; slot <= last; ++slot) {
        if (PortSlots[slot] == nullptr) {
            PortSlots[slot] = port;
            port->SlotNumber = slot;
            return slot;
        }
    }
    return 0;
}

// Call this while the record still exists, since SlotNumber is read from it. A port that never got
// a slot has number 0 and is ignored, and the pointer comparison keeps a stale number from
// emptying another port's slot.
void EmptySlot(PortHandle port) {
    uint8_t slot = port->SlotNumber;
    if (slot >= 1 && slot <= PortSlotCount && PortSlots[slot] == port) PortSlots[slot] = nullptr;
}

// Run this before a driver installs its entries, which it would otherwise overwrite with stubs.
// Slots are cleared without closing their ports, so close open ports before starting again.
void StartPortTable() {
    PortDriverEntries& t = PortDriverTable;
    PresetStub(t.OpenPortConfigured);
    PresetStub(t.OpenPortAsIs);
    PresetStub(t.ClosePort);
    PresetStub(t.ConfigureLine);
    PresetStub(t.QueryLine);
    PresetStub(t.DriveModemLines);
    PresetStub(t.QueryModemLines);
    PresetStub(t.TakeChar);
    PresetStub(t.LookAheadChar);
    PresetStub(t.QueueChar);
    PresetStub(t.KickTransmitter);
    PresetStub(t.InputAvailable);
    PresetStub(t.OutputRoom);
    PresetStub(t.TransmitBreak);
    PresetStub(t.AttachPort);
    PresetStub(t.DetachPort);
    PresetStub(t.SnapshotPort);
    PresetStub(t.RestorePortSnapshot);
    // Null rather than a stub: the RaisePortError wrapper tests for it and stores the code itself.
    t.RaisePortError = nullptr;
    PresetStub(t.RefreshLineStatus);
    PresetStub(t.ModemStatusByte);
    PresetStub(t.ConfigureHardwareFlow);
    PresetStub(t.HardwareFlowState);
    PresetStub(t.ConfigureSoftwareFlow);
    PresetStub(t.SoftwareFlowState);
    PresetStub(t.SoftwareFlowControl);
    PresetStub(t.BufferCounts);
    PresetStub(t.PurgeBuffers);
    PresetStub(t.SetComDefaults);

    for (PortHandle& slot : PortSlots) slot = nullptr;
    // Once only: a second start-up must not chain the step to itself. An empty chain
    // cannot hold it, whatever the mark says (the chain was cleared from outside).
    if (!ExitStepRegistered || ExitProc == nullptr) {
        // On a first start the old head is saved and ours takes its place. On a repeat with the
        // mark set and a chain present this is skipped; otherwise PreviousExitProc would become
        // PortTableExit itself and the older steps would be lost.
        PreviousExitProc = ExitProc;
        ExitProc = PortTableExit;
        ExitStepRegistered = true;
    }
}

void OpenPortConfigured(PortHandle& port, uint8_t comIndex, int32_t baud, uint8_t parity, uint8_t dataBits,
                        uint8_t stopBits, uint16_t inSize, uint16_t outSize, uint16_t options) {
    PortDriverTable.OpenPortConfigured(port, comIndex, baud, parity, dataBits, stopBits, inSize, outSize,
                                       options);
}

void OpenPortAsIs(PortHandle& port, uint8_t comIndex, uint16_t inSize, uint16_t outSize) {
    PortDriverTable.OpenPortAsIs(port, comIndex, inSize, outSize);
}

// Uses the driver now in the table, unlike the exit step, which uses the record's CloseRoutine.
void ClosePort(PortHandle& port) {
    PortDriverTable.ClosePort(port);
}

void ConfigureLine(PortHandle port, int32_t baud, uint8_t parity, uint8_t dataBits, uint8_t stopBits) {
    PortDriverTable.ConfigureLine(port, baud, parity, dataBits, stopBits);
}

// With no driver installed the four results are left unset, so check PortStatus before using them.
void QueryLine(PortHandle port, int32_t& baud, uint8_t& parity, uint8_t& dataBits, uint8_t& stopBits,
               bool fromDevice) {
    PortDriverTable.QueryLine(port, baud, parity, dataBits, stopBits, fromDevice);
}

// Both lines are always given; to change just one, use SetDtr or SetRts, which fill in the other
// from McrShadow.
void DriveModemLines(PortHandle port, bool dtr, bool rts) {
    PortDriverTable.DriveModemLines(port, dtr, rts);
}

void QueryModemLines(PortHandle port, bool& dtr, bool& rts) {
    PortDriverTable.QueryModemLines(port, dtr, rts);
}

// The character comes back only through c, so PortStatus has to tell a received byte from a
// failure.
void TakeChar(PortHandle port, uint8_t& c) {
    PortDriverTable.TakeChar(port, c);
}

void LookAheadChar(PortHandle port, uint8_t& c, uint16_t position) {
    PortDriverTable.LookAheadChar(port, c, position);
}

void KickTransmitter(PortHandle port) {
    PortDriverTable.KickTransmitter(port);
}

// False can also mean that no driver is installed, in which case PortStatus is 8905.
bool InputAvailable(PortHandle port) {
    return PortDriverTable.InputAvailable(port);
}

void TransmitBreak(PortHandle port) {
    PortDriverTable.TransmitBreak(port);
}

void AttachPort(PortHandle port, bool installVector) {
    PortDriverTable.AttachPort(port, installVector);
}

void DetachPort(PortHandle port, bool restoreVector) {
    PortDriverTable.DetachPort(port, restoreVector);
}

void SnapshotPort(PortHandle port, UartSnapshot& snapshot) {
    PortDriverTable.SnapshotPort(port, snapshot);
}

void RestorePortSnapshot(PortHandle port, const UartSnapshot& snapshot) {
    PortDriverTable.RestorePortSnapshot(port, snapshot);
}

void RaisePortError(PortHandle port, uint16_t code) {
    // The entry has no stub (a stub's 8905 would lose the code); every driver's entry
    // stores the code, so with none installed the code is stored here.
    if (PortDriverTable.RaisePortError == nullptr) {
        PortStatus = code;
        return;
    }
    // The code is passed on unchanged, so the caller adds StatusReportedOffset first, as
    // DrainOutput does.
    PortDriverTable.RaisePortError(port, code);
}

uint8_t RefreshLineStatus(PortHandle port) {
    return PortDriverTable.RefreshLineStatus(port);
}

// EnableHardwareFlow passes enable as true; switching flow control off takes a direct call with
// false.
void ConfigureHardwareFlow(PortHandle port, bool enable, uint16_t stopAt, uint16_t resumeAt,
                           uint16_t flowOptions) {
    PortDriverTable.ConfigureHardwareFlow(port, enable, stopAt, resumeAt, flowOptions);
}

uint8_t HardwareFlowState(PortHandle port) {
    return PortDriverTable.HardwareFlowState(port);
}

void ConfigureSoftwareFlow(PortHandle port, bool enable, uint16_t stopAt, uint16_t resumeAt,
                           uint16_t flowOptions) {
    PortDriverTable.ConfigureSoftwareFlow(port, enable, stopAt, resumeAt, flowOptions);
}

uint8_t SoftwareFlowState(PortHandle port) {
    return PortDriverTable.SoftwareFlowState(port);
}

void SoftwareFlowControl(PortHandle port, uint8_t xonChar, uint8_t xoffChar, bool resume) {
    PortDriverTable.SoftwareFlowControl(port, xonChar, xoffChar, resume);
}

void BufferCounts(PortHandle port, uint16_t& inFree, uint16_t& outFree, uint16_t& inUsed, uint16_t& outUsed) {
    PortDriverTable.BufferCounts(port, inFree, outFree, inUsed, outUsed);
}

// The two flags are independent: FlushInput passes true, false and FlushOutput false, true.
void PurgeBuffers(PortHandle port, bool input, bool output) {
    PortDriverTable.PurgeBuffers(port, input, output);
}

// Takes a port index instead of a handle, so it needs no open port.
void SetComDefaults(uint8_t comIndex, uint16_t base, uint8_t irq, uint8_t vector) {
    PortDriverTable.SetComDefaults(comIndex, base, irq, vector);
}
