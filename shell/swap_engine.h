#pragma once
// Runs a program (or the command processor) with almost all of the door's memory moved to
// expanded memory, extended memory or a swap file: only the PSP and a small resident part
// stay in the first 1408 bytes of the door's block; its other blocks are freed for the
// program and put back at the same addresses afterwards.
#include <cstdint>
#include "platform/cpu/cpu.h"
#include "platform/runtime/text.h"

// SwapMethodFlags.
constexpr uint16_t UseEms = 1;
constexpr uint16_t UseXms = 2;
constexpr uint16_t UseFile = 4;
constexpr uint16_t XmsFirst = 16;
constexpr uint16_t HiddenFile = 64;
constexpr uint16_t DosUniqueName = 128;
constexpr uint16_t NoPreallocate = 256;
constexpr uint16_t CheckNetwork = 512;
constexpr uint16_t KeepEnvironment = 16384;

// Methods.
constexpr uint8_t MethodNone = 0;
constexpr uint8_t MethodEms = 1;
constexpr uint8_t MethodXms = 2;
constexpr uint8_t MethodFile = 4;
constexpr uint8_t MethodRefused = 254;
constexpr uint8_t MethodUnprepared = 255;

// Result words besides a run's termination type and exit code.
constexpr uint16_t SwapNoMethod = 0x0101;
constexpr uint16_t SwapRefused = 0x0102;
constexpr uint16_t SwapProgramNotFound = 0x0200;
constexpr uint16_t SwapNoCommandProcessor = 0x0207;
constexpr uint16_t SwapExecFailed = 0x0300;  // plus the DOS error
constexpr uint16_t SwapNoEnvironmentMemory = 0x0400;
constexpr uint16_t SwapInvalidMethod = 0x0500;
constexpr uint16_t SwapChainDamaged = 0x0501;
constexpr uint16_t SwapWriteFailed = 0x0502;
constexpr uint16_t SwapRedirectionFailed = 0x0600;  // plus the DOS error

// The door's first paragraphs that stay resident: its PSP and the resident part.
constexpr uint16_t ResidentParagraphs = 88;
constexpr uint16_t ResidentBytes = ResidentParagraphs * 16;
constexpr int SwapFileNameBytes = 81;

// The store's units: EMS logical pages of 1024 paragraphs; file transfers in pieces of at most
// 2048 paragraphs, a remainder of up to 2303 paragraphs in one piece.
constexpr uint16_t ParagraphsPerEmsPage = 1024;
constexpr uint32_t FilePieceParagraphs = 2048;
constexpr uint32_t FileLastPieceParagraphs = 2303;
// Calls `transfer(byteOffset, byteCount)` for each file piece of `paragraphs`; false as soon as one fails.
template <typename Transfer>
bool ForEachFilePiece(uint32_t paragraphs, Transfer transfer) {
    for (uint32_t done = 0; paragraphs > 0;) {
        uint32_t piece = paragraphs <= FileLastPieceParagraphs ? paragraphs : FilePieceParagraphs;
        if (!transfer(done, static_cast<uint16_t>(piece * 16))) return false;
        done += piece * 16;
        paragraphs -= piece;
    }
    return true;
}

// The engine's state, copied into the resident part before the run in this order.
struct SwapVariables {
    FarPointer XmsEntry;
    uint16_t WalkStart = 0;
    uint16_t OwnMcb = 0;
    uint16_t EnvironmentMcb = 0;
    uint16_t KeptEnvironmentMcb = 0;
    uint16_t EmsPageFrame = 0;
    uint16_t StoreHandle = 0;
    uint16_t ExtraBlockCount = 0;
    uint8_t Method = MethodNone;
    char SwapFileName[SwapFileNameBytes] = {};
};
extern SwapVariables Swap;

// One swapped block.
struct BlockDescriptor {
    uint16_t McbSegment = 0;
    uint16_t Size = 0;
    uint16_t StartOffset = 0;
    uint16_t Count = 0;
    uint16_t BlocksAfter = 0;
};
constexpr uint16_t DescriptorBytes = 16;
constexpr uint16_t MainBlockStartOffset = 16 + ResidentBytes;

// The store's running position while the door is written out.
struct StorePosition {
    uint16_t EmsPage = 0;
    uint16_t EmsParagraph = 0;
    uint32_t Offset = 0;  // XMS and file
};
extern StorePosition SwapPosition;

uint16_t SwapExec(Text program, Text parameters, uint16_t methods, uint16_t needed, bool passEnvironment);
// The method prepared (1, 2 or 4), -1 when none could be, -2 when swapping is refused.
int16_t PrepareSwap(uint16_t methods, const Text& swapFileName);
// Writes one block and, when blocks follow, the next one's descriptor; 0 or 1282.
uint16_t SwapOutBlock(const BlockDescriptor& current, const BlockDescriptor& next);
void ReleaseStore();

// The segment the engine's code lies in, from which the resident part is copied.
uint16_t EngineCodeSegment();
// Descriptor bytes as the store holds them.
void WriteDescriptor(uint16_t segment, uint16_t offset, const BlockDescriptor& descriptor);
BlockDescriptor ReadDescriptor(uint16_t segment, uint16_t offset);
