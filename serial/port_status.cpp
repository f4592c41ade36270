#include "serial/port_status.h"

#include <new>

uint16_t PortStatus = StatusOk;
uint32_t HeapLimit = UnlimitedHeap;
uint32_t HeapInUse = 0;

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

bool AllocateBlock(void*& block, uint16_t size) {
    block = nullptr;
    if (HeapInUse > HeapLimit || size > HeapLimit - HeapInUse) return false;
    // nothrow: running out of memory is a result here, never the end of the program.
    block = ::operator new(size, std::nothrow);
    if (block == nullptr) return false;
    HeapInUse += size;
    return true;
}

void ReleaseBlock(void*& block, uint16_t size) {
    if (block == nullptr) return;
    ::operator delete(block);
    HeapInUse = size > HeapInUse ? 0 : HeapInUse - size;
    block = nullptr;
}

bool WordInRange(uint16_t value, uint16_t low, uint16_t high) {
    return low <= value && value <= high;
}

Text HexWordText(uint16_t value) {
    static constexpr char Digits[] = "0123456789ABCDEF";
    Text text;
    for (int shift = 12; shift >= 0; shift -= 4) text += Digits[(value >> shift) & 0xF];
    return text;
}
