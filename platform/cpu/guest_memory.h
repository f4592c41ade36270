#pragma once
// The emulated memory as a guest's own code reaches it while it holds interrupts off: what a
// resident part needs that moves the program's image out of memory and back. Unlike PeekByte
// and PokeByte (memory.h), no access here is a delivery point, so no interrupt routine of the
// program runs while its code and buffers are away.
#include <cstdint>

uint8_t GuestByte(uint16_t segment, uint16_t offset);
uint16_t GuestWord(uint16_t segment, uint16_t offset);
uint32_t GuestLong(uint16_t segment, uint16_t offset);
void SetGuestByte(uint16_t segment, uint16_t offset, uint8_t value);
void SetGuestWord(uint16_t segment, uint16_t offset, uint16_t value);
void SetGuestLong(uint16_t segment, uint16_t offset, uint32_t value);
// The memory from segment:offset on, for a block copied whole or read and written by DOS in
// one call; the block must end below the top of the 1 MB.
uint8_t* GuestBytes(uint16_t segment, uint16_t offset);
