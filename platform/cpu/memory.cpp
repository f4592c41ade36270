#include "platform/cpu/memory.h"
#include "platform/cpu/raw_memory.h"

#include <sys/mman.h>

#include <cstring>

#include "platform/cpu/cpu.h"

namespace {
// Page-aligned, so clearing can hand the pages back to the host instead of writing them.
alignas(4096) uint8_t memory[MemorySize];
}  // namespace

uint32_t LinearAddress(uint16_t segment, uint16_t offset) {
    // Real mode wraps at 1 MB (the A20 line is off).
    return ((static_cast<uint32_t>(segment) << 4) + offset) & (MemorySize - 1);
}

uint8_t* MemoryBase() {
    return memory;
}

uint8_t ReadRawByte(uint16_t segment, uint16_t offset) {
    return memory[LinearAddress(segment, offset)];
}

uint16_t ReadRawWord(uint16_t segment, uint16_t offset) {
    return ReadRawByte(segment, offset) | (ReadRawByte(segment, offset + 1) << 8);
}

uint32_t ReadRawLong(uint16_t segment, uint16_t offset) {
    return ReadRawWord(segment, offset) | (static_cast<uint32_t>(ReadRawWord(segment, offset + 2)) << 16);
}

void WriteRawByte(uint16_t segment, uint16_t offset, uint8_t value) {
    memory[LinearAddress(segment, offset)] = value;
}

void WriteRawWord(uint16_t segment, uint16_t offset, uint16_t value) {
    WriteRawByte(segment, offset, value & 0xFF);
    WriteRawByte(segment, offset + 1, value >> 8);
}

void WriteRawLong(uint16_t segment, uint16_t offset, uint32_t value) {
    WriteRawWord(segment, offset, value & 0xFFFF);
    WriteRawWord(segment, offset + 2, value >> 16);
}

void ClearMemory() {
    // The host gives zero pages again where they are next touched: power-on does not pay for
    // a megabyte of page faults the door never uses.
    if (madvise(memory, sizeof memory, MADV_DONTNEED) != 0) std::memset(memory, 0, sizeof memory);
}

uint8_t PeekByte(uint16_t segment, uint16_t offset) {
    DeliverPendingInterrupts();
    return ReadRawByte(segment, offset);
}

uint16_t PeekWord(uint16_t segment, uint16_t offset) {
    DeliverPendingInterrupts();
    return ReadRawWord(segment, offset);
}

uint32_t PeekLong(uint16_t segment, uint16_t offset) {
    DeliverPendingInterrupts();
    return ReadRawLong(segment, offset);
}

void PokeByte(uint16_t segment, uint16_t offset, uint8_t value) {
    DeliverPendingInterrupts();
    WriteRawByte(segment, offset, value);
}

void PokeWord(uint16_t segment, uint16_t offset, uint16_t value) {
    DeliverPendingInterrupts();
    WriteRawWord(segment, offset, value);
}

void PokeLong(uint16_t segment, uint16_t offset, uint32_t value) {
    DeliverPendingInterrupts();
    WriteRawLong(segment, offset, value);
}
