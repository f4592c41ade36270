// The MCB chain and the DOS memory functions on it.
#include "platform/dos/memory_arena.h"

#include <cctype>
#include <cstring>

#include "platform/cpu/memory.h"
#include "platform/cpu/raw_memory.h"
#include "platform/dos/dos.h"

namespace {

// DOS's own data below the arena: the list of lists, with the first MCB's segment before it.
constexpr uint16_t DosDataSegment = 0x0080;
constexpr uint16_t ListOfListsOffset = 0x0026;
constexpr uint16_t ArenaStart = 0x0200;

// Zero means that no program runs yet. Allocations then get owner 8, and EnvironmentSegment
// answers the block built at start-up instead of reading a PSP.
uint16_t currentPsp = 0;

uint8_t Signature(uint16_t mcb) {
    return ReadRawByte(mcb, McbSignature);
}
uint16_t Owner(uint16_t mcb) {
    return ReadRawWord(mcb, McbOwner);
}
uint16_t Size(uint16_t mcb) {
    return ReadRawWord(mcb, McbSize);
}
bool IsValid(uint16_t mcb) {
    return Signature(mcb) == McbMiddleBlock || Signature(mcb) == McbLastBlock;
}

// Bytes 5 to 15 are zeroed too, so a name set by SetMcbName is lost whenever a header is rewritten
// here.
void WriteMcb(uint16_t mcb, uint8_t signature, uint16_t owner, uint16_t size) {
    WriteRawByte(mcb, McbSignature, signature);
    WriteRawWord(mcb, McbOwner, owner);
    WriteRawWord(mcb, McbSize, size);
    for (uint16_t i = 5; i < 16; ++i) WriteRawByte(mcb, i, 0);
}

// Joins the free blocks that follow a free block into it.
void MergeFreeFollowers(uint16_t mcb) {
    // Call this only on a free block, since the merged header is written with owner 0. The block
    // takes over the signature of the one it absorbs, so absorbing the last block makes it the
    // last and ends the loop.
    while (Signature(mcb) == McbMiddleBlock) {
        uint16_t next = static_cast<uint16_t>(mcb + Size(mcb) + 1);
        if (!IsValid(next) || Owner(next) != 0) return;
        // The extra 1 is the absorbed header's own paragraph: sizes 0x10 and 0x20 join to 0x31.
        WriteMcb(mcb, Signature(next), 0, static_cast<uint16_t>(Size(mcb) + Size(next) + 1));
    }
}

// Cuts a block to `paragraphs`, the rest becoming a free block after it.
void Split(uint16_t mcb, uint16_t paragraphs) {
    // The cut block keeps its owner, as only its signature and size change. The new header costs
    // one paragraph: 0x100 cut to 0x40 leaves a free block of 0xBF, and a surplus of one paragraph
    // leaves a free block of size 0.
    uint16_t size = Size(mcb);
    if (size <= paragraphs) return;
    uint16_t rest = static_cast<uint16_t>(mcb + paragraphs + 1);
    // The old signature must be copied before the next line overwrites it, or the end of the chain
    // would be lost.
    WriteMcb(rest, Signature(mcb), 0, static_cast<uint16_t>(size - paragraphs - 1));
    WriteRawByte(mcb, McbSignature, McbMiddleBlock);
    WriteRawWord(mcb, McbSize, paragraphs);
    MergeFreeFollowers(rest);
}

// The MCB of the block at `segment`, 0 when no block of the chain starts there; sets
// `trashed` when the walk meets a header that is not one.
uint16_t FindBlock(uint16_t segment, bool& trashed) {
    trashed = false;
    for (uint16_t mcb = FirstMcbSegment();;) {
        if (!IsValid(mcb)) {
            trashed = true;
            return 0;
        }
        if (mcb + 1 == segment) return mcb;
        // Headers lie in ascending order, so once the walk is past the segment no later block can
        // start there.
        if (Signature(mcb) == McbLastBlock || mcb + 1 > segment) return 0;
        mcb = static_cast<uint16_t>(mcb + Size(mcb) + 1);
    }
}

}  // namespace

// The first free block that is large enough wins. On failure, largest holds the biggest free block
// after merging, so asking for 0xFFFF paragraphs is a way to query it.
uint16_t DosAllocateMemory(uint16_t paragraphs, uint16_t& segment, uint16_t& largest) {
    const ServiceEntry service;
    segment = 0;
    largest = 0;
    for (uint16_t mcb = FirstMcbSegment();;) {
        if (!IsValid(mcb)) return DosErrorArenaTrashed;
        if (Owner(mcb) == 0) {
            MergeFreeFollowers(mcb);
            if (Size(mcb) >= paragraphs) {
                Split(mcb, paragraphs);
                // The owner must not be 0, which would mark the block as free again.
                WriteRawWord(mcb, McbOwner, currentPsp == 0 ? 8 : currentPsp);
                segment = static_cast<uint16_t>(mcb + 1);
                return DosOk;
            }
            if (Size(mcb) > largest) largest = Size(mcb);
        }
        if (Signature(mcb) == McbLastBlock) return DosErrorNotEnoughMemory;
        mcb = static_cast<uint16_t>(mcb + Size(mcb) + 1);
    }
}

// Only the owner is cleared; joining with free neighbours waits until a later allocation or resize
// walks over them.
uint16_t DosFreeMemory(uint16_t segment) {
    const ServiceEntry service;
    bool trashed = false;
    uint16_t mcb = FindBlock(segment, trashed);
    if (trashed) return DosErrorArenaTrashed;
    if (mcb == 0) return DosErrorInvalidBlock;
    WriteRawWord(mcb, McbOwner, 0);
    return DosOk;
}

// When growth fails, the block keeps the free paragraphs it has merged, and largest reports that
// size. Shrinking goes straight to Split, which also joins the remainder to free blocks after it.
uint16_t DosResizeMemory(uint16_t segment, uint16_t paragraphs, uint16_t& largest) {
    const ServiceEntry service;
    largest = 0;
    bool trashed = false;
    uint16_t mcb = FindBlock(segment, trashed);
    if (trashed) return DosErrorArenaTrashed;
    if (mcb == 0) return DosErrorInvalidBlock;
    uint16_t owner = Owner(mcb);
    if (paragraphs > Size(mcb)) {
        // Growing takes the free blocks that follow; the block is marked free only while
        // they are merged, so its owner is kept.
        WriteRawWord(mcb, McbOwner, 0);
        MergeFreeFollowers(mcb);
        WriteRawWord(mcb, McbOwner, owner);
        if (Size(mcb) < paragraphs) {
            largest = Size(mcb);
            return DosErrorNotEnoughMemory;
        }
    }
    Split(mcb, paragraphs);
    return DosOk;
}

FarPointer DosListOfLists() {
    const ServiceEntry service;
    return FarPointer{DosDataSegment, ListOfListsOffset};
}

uint16_t FirstMcbSegment() {
    return ReadRawWord(DosDataSegment, ListOfListsOffset - 2);
}

uint16_t DosGetPsp() {
    return currentPsp;
}

void DosSetPsp(uint16_t psp) {
    currentPsp = psp;
}

void WritePsp(uint16_t psp, uint16_t memoryTop, uint16_t parent, uint16_t environment) {
    // Clearing all 256 bytes first leaves the command tail's length byte at 0, so the carriage
    // return written last makes an empty tail.
    for (uint16_t i = 0; i < PspParagraphs * 16; ++i) WriteRawByte(psp, i, 0);
    WriteRawByte(psp, 0, 0xCD);  // INT 20h
    WriteRawByte(psp, 1, 0x20);
    WriteRawWord(psp, PspMemoryTop, memoryTop);
    WriteRawWord(psp, PspParent, parent);
    for (uint16_t h = 0; h < PspHandles; ++h) WriteRawByte(psp, PspHandleTable + h, ClosedHandleEntry);
    WriteRawWord(psp, PspEnvironment, environment);
    WriteRawWord(psp, PspHandleCount, PspHandles);
    WriteRawWord(psp, PspHandleTablePointer, PspHandleTable);
    WriteRawWord(psp, PspHandleTablePointer + 2, psp);
    // Blanks fill the 8+3 name characters after each FCB's drive byte, which stays 0.
    for (uint16_t i = 0; i < 11; ++i) {
        WriteRawByte(psp, PspFcb1 + 1 + i, ' ');
        WriteRawByte(psp, PspFcb2 + 1 + i, ' ');
    }
    WriteRawByte(psp, PspCommandTail + 1, '\r');
}

void SetMcbName(uint16_t mcb, const char* fileName) {
    const char* leaf = fileName;
    for (const char* p = fileName; *p != '\0'; ++p)
        if (*p == '\\' || *p == '/' || *p == ':') leaf = p + 1;
    for (uint16_t i = 0; i < 8; ++i) {
        // The name stops at the first dot or after 8 characters, and zeros pad the rest:
        // C:\GAMES\door.exe gives DOOR and four zero bytes.
        char c = leaf[0] == '\0' || leaf[0] == '.' ? '\0' : *leaf++;
        WriteRawByte(mcb, McbName + i, static_cast<uint8_t>(std::toupper(static_cast<unsigned char>(c))));
        if (c == '\0') leaf = "";
    }
}

void ResetMemoryArena() {
    WriteRawWord(DosDataSegment, ListOfListsOffset - 2, ArenaStart);
    // The size is 0xA000 - 0x0200 - 1 = 0x9DFF paragraphs, so header and block end exactly at 640
    // KB.
    WriteMcb(ArenaStart, McbLastBlock, 0, static_cast<uint16_t>(ConventionalMemoryEnd - ArenaStart - 1));
    currentPsp = 0;
}
