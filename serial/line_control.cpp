/*
 * Port operations built on the driver table's calls, so the installed driver does the hardware
 * work. State is shared through the port record and PortStatus: waits poll the record's OutCount,
 * its AbortCheck and a timer, and report by way of PortStatus. The modem line setters take the
 * line they leave alone from McrShadow, and the option calls keep the driver's own bit out of
 * reach.
 */
#include "serial/line_control.h"

#include "platform/cpu/cpu.h"
#include "serial/port_record.h"
#include "serial/port_status.h"

// The timer is tested first, so when both conditions hold the status is 2923 and AbortCheck is not
// called. PortStatus is left as it was while the wait may go on.
bool WaitExpired(PortHandle port, EventTimer& timer) {
    if (TimerExpired(timer)) {
        PortStatus = StatusTimeout;
        return true;
    }
    if (port->AbortCheck()) {
        PortStatus = StatusAborted;
        return true;
    }
    return false;
}

void DrainOutput(PortHandle port, uint16_t ticks) {
    PortStatus = StatusOk;
    EventTimer timer;
    StartTimerTicks(timer, ticks);
    // OutCount is tested before the timer, so an output that is already empty succeeds even with
    // ticks 0.
    while (PortStatus == StatusOk && port->OutCount != 0 && !WaitExpired(port, timer)) {
    }
    // WaitExpired leaves the bare code; 2923 is raised here as 2923 + 10000 = 12923.
    uint16_t base = StatusBase(PortStatus);
    if (base == StatusTimeout || base == StatusAborted) RaisePortError(port, base + StatusReportedOffset);
}

void FlushInput(PortHandle port) {
    PurgeBuffers(port, true, false);
}

void FlushOutput(PortHandle port) {
    PurgeBuffers(port, false, true);
}

void EnableHardwareFlow(PortHandle port, uint16_t stopAt, uint16_t resumeAt, uint16_t flowOptions) {
    ConfigureHardwareFlow(port, true, stopAt, resumeAt, flowOptions);
}

// The table call sets both lines at once: with McrShadow 03h, switching DTR off passes dtr false,
// rts true.
void SetDtr(PortHandle port, bool on) {
    DriveModemLines(port, on, (port->McrShadow & McrRts) != 0);
}

void SetRts(PortHandle port, bool on) {
    DriveModemLines(port, (port->McrShadow & McrDtr) != 0, on);
}

bool CarrierPresent(PortHandle port) {
    // The UART's interrupt routine writes ModemStatus too.
    bool enabled = DisableInterrupts();
    // Store and read back stay under one lock, so the byte tested is the one just fetched.
    port->ModemStatus = ModemStatusByte(port);
    uint8_t status = port->ModemStatus;
    RestoreInterrupts(enabled);
    return (status & MsrCarrierDetect) != 0;
}

bool TransmitterEmpty(PortHandle port) {
    port->LineStatus = RefreshLineStatus(port);
    return (port->LineStatus & LsrTransmitterEmpty) != 0;
}

// Bit 1000h is masked out: a mask of 1030h sets only 0030h.
void SetPortOptions(PortHandle port, uint16_t mask) {
    port->Options |= mask & ~OptionSecondController;
}

void ClearPortOptions(PortHandle port, uint16_t mask) {
    port->Options &= ~(mask & ~OptionSecondController);
}

// Every bit of the mask must be set; a mask of 0 answers true.
bool PortOptionsSet(PortHandle port, uint16_t mask) {
    return (port->Options & mask) == mask;
}

// Null becomes NeverAbort, because WaitExpired calls the routine without testing it.
void SetAbortCheck(PortHandle port, AbortCheckRoutine check) {
    port->AbortCheck = check != nullptr ? check : NeverAbort;
}
