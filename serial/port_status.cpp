/*
 * Keeps the one status word all ports share; a later operation may overwrite it, so read it
 * straight away.
 */
#include "serial/port_status.h"

#include "serial/heap_blocks.h"

uint16_t PortStatus = StatusOk;

uint16_t ReadPortStatus() {
    return PortStatus;
}

void WritePortStatus(uint16_t code) {
    PortStatus = code;
}

void StartPortStatus() {
    PortStatus = StatusOk;
    HeapLimit = UnlimitedHeap;
}

bool WordInRange(uint16_t value, uint16_t low, uint16_t high) {
    return low <= value && value <= high;
}
