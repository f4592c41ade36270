#pragma once
// The serial layer's blocks of memory (port records, rings, the modem's buffers).
#include <cstdint>

// The heap as the layer sees it: at most HeapLimit bytes handed out at a time. The host
// heap itself hardly ever fails, so the limit is what lets the layer (and its tests) run
// short of memory the way a full DOS heap would.
extern uint32_t HeapLimit;
extern uint32_t HeapInUse;
constexpr uint32_t UnlimitedHeap = 0xFFFFFFFF;

// Stores a block of `size` bytes in `block` and answers true, or stores nil and answers false.
bool AllocateBlock(void*& block, uint16_t size);
// Returns a block obtained with AllocateBlock (the same size) and sets it to nil; nil is left alone.
void ReleaseBlock(void*& block, uint16_t size);
