/*
 * Forwards to the raw accessors, which skip the DeliverPendingInterrupts call that PeekByte and
 * its kin make first.
 */
#include "platform/cpu/guest_memory.h"

#include "platform/cpu/memory.h"
#include "platform/cpu/raw_memory.h"

uint8_t GuestByte(uint16_t segment, uint16_t offset) {
    return ReadRawByte(segment, offset);
}

// At offset FFFFh the high byte comes from offset 0 of the same segment.
uint16_t GuestWord(uint16_t segment, uint16_t offset) {
    return ReadRawWord(segment, offset);
}

uint32_t GuestLong(uint16_t segment, uint16_t offset) {
    return ReadRawLong(segment, offset);
}

void SetGuestByte(uint16_t segment, uint16_t offset, uint8_t value) {
    WriteRawByte(segment, offset, value);
}

void SetGuestWord(uint16_t segment, uint16_t offset, uint16_t value) {
    WriteRawWord(segment, offset, value);
}

void SetGuestLong(uint16_t segment, uint16_t offset, uint32_t value) {
    WriteRawLong(segment, offset, value);
}

// Only the start address wraps at 1 MB (FFFF:0010 gives byte 0); from there the pointer runs on
// linearly.
uint8_t* GuestBytes(uint16_t segment, uint16_t offset) {
    return MemoryBase() + LinearAddress(segment, offset);
}
