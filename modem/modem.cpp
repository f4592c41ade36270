/*
 * Hangs up a line by pulsing DTR, through a record that CreateModem places in a heap block and
 * FreeModem gives back.
 */
#include "modem/modem.h"

#include <new>

#include "serial/heap_blocks.h"
#include "serial/port_status.h"
#include "serial/tick_timers.h"

void CreateModem(ModemRecord*& modem, PortHandle port) {
    PortStatus = StatusOk;
    void* block = nullptr;
    if (!AllocateBlock(block, sizeof(ModemRecord))) {
        modem = nullptr;
        RaisePortError(port, StatusOutOfMemory);
        return;
    }
    modem = new (block) ModemRecord{port};
}

void FreeModem(ModemRecord*& modem) {
    void* block = modem;
    ReleaseBlock(block, sizeof(ModemRecord));
    modem = nullptr;
}

void HangUpModem(ModemRecord* modem) {
    PortStatus = StatusOk;
    // PortStatus is already StatusOk here, so a nil modem counts as success.
    if (modem == nullptr) return;
    SetDtr(modem->Port, false);
    DelayTicks(HangUpDtrTicks);
    SetDtr(modem->Port, true);
}
