#pragma once
// The memory as the machine's own devices and services see it (the presenter, the BIOS, DOS).
// A guest's code uses PeekByte and PokeByte (memory.h), or, while it holds interrupts off,
// guest_memory.h.
#ifdef GANTRY_DOOR_KIT
#error "The door kit includes the services' raw memory view: use PeekByte and PokeByte, or guest_memory.h."
#endif

#include <cstdint>

#include "platform/cpu/memory.h"

// Raw view of the memory for platform devices (the presenter, the BIOS). Not a delivery point.
uint8_t* MemoryBase();
// The same accesses as Peek/Poke without being a delivery point, for the platform's own
// services (an interrupt routine must not recurse into delivery on every byte it touches).
uint8_t ReadRawByte(uint16_t segment, uint16_t offset);
uint16_t ReadRawWord(uint16_t segment, uint16_t offset);
uint32_t ReadRawLong(uint16_t segment, uint16_t offset);
void WriteRawByte(uint16_t segment, uint16_t offset, uint8_t value);
void WriteRawWord(uint16_t segment, uint16_t offset, uint16_t value);
void WriteRawLong(uint16_t segment, uint16_t offset, uint32_t value);
