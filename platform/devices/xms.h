#pragma once
// An extended-memory (XMS 3.0) driver: interrupt 2Fh AX = 4300h answers AL = 80h when it is
// installed, AX = 4310h gives its entry point in ES:BX, called with the function in AH.
// Blocks are counted in kilobytes; moves copy between blocks and conventional memory.
#include "platform/machine_side.h"

#include <cstdint>

// Error codes in BL when AX returns 0.
constexpr uint8_t XmsNotImplemented = 0x80;
constexpr uint8_t XmsAllMemoryAllocated = 0xA0;
constexpr uint8_t XmsNoHandles = 0xA1;
constexpr uint8_t XmsInvalidHandle = 0xA2;
constexpr uint8_t XmsInvalidSourceHandle = 0xA3;
constexpr uint8_t XmsInvalidSourceOffset = 0xA4;
constexpr uint8_t XmsInvalidDestinationHandle = 0xA5;
constexpr uint8_t XmsInvalidDestinationOffset = 0xA6;
constexpr uint8_t XmsInvalidLength = 0xA7;

// Installs the driver with `kilobytes` of memory; 0 installs nothing.
void InstallXms(uint32_t kilobytes);
