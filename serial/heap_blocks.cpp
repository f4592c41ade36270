#include "serial/heap_blocks.h"

#include <new>

uint32_t HeapLimit = UnlimitedHeap;
uint32_t HeapInUse = 0;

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
