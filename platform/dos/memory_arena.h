#pragma once
// DOS memory in the emulated 1 MB: the chain of memory control blocks (MCBs) from DOS's
// first block up to 640 KB, each a paragraph header before its block, and the program
// segment prefix (PSP) of the running program. Blocks are allocated first fit; free
// neighbours are merged as the chain is walked, as DOS does.
#include <cstdint>
#include "platform/cpu/cpu.h"

constexpr uint16_t DosErrorArenaTrashed = 7;
constexpr uint16_t DosErrorNotEnoughMemory = 8;
constexpr uint16_t DosErrorInvalidBlock = 9;

// MCB header fields (offsets in the header paragraph).
constexpr uint16_t McbSignature = 0;  // 'M' a block follows, 'Z' the last block
constexpr uint16_t McbOwner = 1;      // PSP segment of the owner, 0 free
constexpr uint16_t McbSize = 3;       // paragraphs, header not counted
constexpr uint16_t McbName = 8;       // 8 bytes: the owner's program name
constexpr uint8_t McbMiddleBlock = 'M';
constexpr uint8_t McbLastBlock = 'Z';

// PSP fields.
constexpr uint16_t PspMemoryTop = 0x02;           // first segment past the program's memory
constexpr uint16_t PspParent = 0x16;              // parent's PSP
constexpr uint16_t PspHandleTable = 0x18;         // 20 bytes: system file numbers, 255 closed
constexpr uint16_t PspEnvironment = 0x2C;         // environment segment, 0 none
constexpr uint16_t PspHandleCount = 0x32;         // word
constexpr uint16_t PspHandleTablePointer = 0x34;  // far pointer to the handle table in use
constexpr uint16_t PspFcb1 = 0x5C;
constexpr uint16_t PspFcb2 = 0x6C;
constexpr uint16_t PspCommandTail = 0x80;  // length byte, text, CR
constexpr uint16_t PspParagraphs = 16;
constexpr uint8_t PspHandles = 20;
constexpr uint8_t ClosedHandleEntry = 0xFF;

// First segment past conventional memory (640 KB).
constexpr uint16_t ConventionalMemoryEnd = 0xA000;

uint16_t DosAllocateMemory(uint16_t paragraphs, uint16_t& segment, uint16_t& largest);  // 48h
uint16_t DosFreeMemory(uint16_t segment);                                               // 49h
// 4Ah; on failure `largest` is the most the block could have.
uint16_t DosResizeMemory(uint16_t segment, uint16_t paragraphs, uint16_t& largest);
// 52h: DOS's list of lists; the word just before it holds the first MCB's segment.
FarPointer DosListOfLists();
uint16_t FirstMcbSegment();
// 62h / 50h: the running program's PSP.
uint16_t DosGetPsp();
void DosSetPsp(uint16_t psp);

// Writes a PSP at `psp` for a block ending before `memoryTop`: INT 20h, parent, an empty
// handle table pointing at its own 20 entries, the environment segment and command tail.
void WritePsp(uint16_t psp, uint16_t memoryTop, uint16_t parent, uint16_t environment);
// The 8-character program name in an MCB, from a DOS or host file name.
void SetMcbName(uint16_t mcb, const char* fileName);

// Power-on: one free block from DOS's first MCB to 640 KB, no PSP.
void ResetMemoryArena();
