/*
 * Answers a program's extended-memory calls from host memory, with each block a byte vector found
 * by its handle. The interrupt 2Fh hook hands out the entry point, and calls there go through one
 * dispatcher on AH. Allocating and freeing keep the free count in step with the block map, which
 * moves consult to turn a handle and offset into a host pointer.
 */
#include "platform/devices/xms.h"

#include <cstring>
#include <map>
#include <vector>

#include "platform/cpu/cpu.h"
#include "platform/cpu/memory.h"
#include "platform/cpu/raw_memory.h"

namespace {

constexpr int MaxHandles = 32;

struct XmsState {
    uint32_t totalKilobytes = 0;
    uint32_t freeKilobytes = 0;
    std::map<uint16_t, std::vector<uint8_t>> blocks;
    FarPointer previousMultiplex;
};
XmsState xms;

// A move's end: conventional memory (handle 0, offset as segment:offset) or a block.
uint8_t* MoveEnd(uint16_t handle, uint32_t offset, uint32_t length, uint8_t badHandle, uint8_t badOffset,
                 uint8_t& error) {
    // Here the offset is a far pointer with the segment in its high word: 12340010h means
    // 1234h:0010h.
    if (handle == 0) {
        uint32_t linear = LinearAddress(static_cast<uint16_t>(offset >> 16), static_cast<uint16_t>(offset));
        if (linear + length > MemorySize) {
            error = badOffset;
            return nullptr;
        }
        return MemoryBase() + linear;
    }
    auto block = xms.blocks.find(handle);
    if (block == xms.blocks.end()) {
        error = badHandle;
        return nullptr;
    }
    // The sum is widened to 64 bits so that a large offset cannot wrap round and pass the check.
    if (static_cast<uint64_t>(offset) + length > block->second.size()) {
        error = badOffset;
        return nullptr;
    }
    return block->second.data() + offset;
}

// The source is checked first, so its error is the one reported when both ends are bad, and
// nothing is copied until both have passed.
uint8_t Move(uint16_t segment, uint16_t offset) {
    uint32_t length = ReadRawLong(segment, offset);
    uint16_t sourceHandle = ReadRawWord(segment, offset + 4);
    uint32_t sourceOffset = ReadRawLong(segment, offset + 6);
    uint16_t destinationHandle = ReadRawWord(segment, offset + 10);
    uint32_t destinationOffset = ReadRawLong(segment, offset + 12);
    if (length & 1) return XmsInvalidLength;
    uint8_t error = 0;
    uint8_t* source =
        MoveEnd(sourceHandle, sourceOffset, length, XmsInvalidSourceHandle, XmsInvalidSourceOffset, error);
    if (source == nullptr) return error;
    uint8_t* destination = MoveEnd(destinationHandle, destinationOffset, length, XmsInvalidDestinationHandle,
                                   XmsInvalidDestinationOffset, error);
    if (destination == nullptr) return error;
    // Both ends may lie in the same block or in conventional memory and overlap, which memcpy does
    // not allow.
    std::memmove(destination, source, length);
    return 0;
}

// Blocks are separate host allocations, so free memory is never fragmented; the count is only
// capped to fit a 16-bit register, 70000 being reported as 65535.
uint32_t LargestFree() {
    return xms.freeKilobytes > 0xFFFF ? 0xFFFF : xms.freeKilobytes;
}

void Entry(Registers& regs) {
    uint8_t error = 0;
    switch (regs.AH()) {
        case 0x00:  // version 3.0, no HMA
            regs.AX = 0x0300;
            regs.BX = 0x0300;
            regs.DX = 0;
            return;
        case 0x08:  // free memory
            regs.AX = static_cast<uint16_t>(LargestFree());
            regs.DX = static_cast<uint16_t>(LargestFree());
            regs.SetBL(0);
            return;
        case 0x09: {  // allocate DX kilobytes
            if (regs.DX > xms.freeKilobytes) {
                error = XmsAllMemoryAllocated;
            } else if (xms.blocks.size() >= MaxHandles) {
                error = XmsNoHandles;
            } else {
                // Takes the lowest unused handle, so with 1 and 3 in use the next is 2. Counting
                // starts at 1 because a move reads 0 as conventional memory.
                uint16_t handle = 1;
                while (xms.blocks.count(handle)) ++handle;
                xms.blocks[handle].assign(static_cast<size_t>(regs.DX) * 1024, 0);
                // The size must be subtracted before DX is overwritten with the handle.
                xms.freeKilobytes -= regs.DX;
                regs.DX = handle;
            }
            break;
        }
        case 0x0A: {  // free a block
            auto block = xms.blocks.find(regs.DX);
            if (block == xms.blocks.end()) {
                error = XmsInvalidHandle;
            } else {
                xms.freeKilobytes += static_cast<uint32_t>(block->second.size() / 1024);
                xms.blocks.erase(block);
            }
            break;
        }
        case 0x0B:  // move, structure at DS:SI
            error = Move(regs.DS, regs.SI);
            break;
        default:
            error = XmsNotImplemented;
            break;
    }
    // Functions 00h and 08h return earlier because their AX carries a result, not this success
    // flag.
    regs.AX = error == 0 ? 1 : 0;
    if (error != 0) regs.SetBL(error);
}

void Multiplex(Registers& regs) {
    if (regs.AX == 0x4300) {
        regs.SetAL(0x80);
        return;
    }
    if (regs.AX == 0x4310) {
        FarPointer entry = RegisterRoutine(Entry);
        regs.ES = entry.Segment;
        regs.BX = entry.Offset;
        return;
    }
    if (InterruptRoutine previous = RoutineAt(xms.previousMultiplex)) previous(regs);
}

}  // namespace

void InstallXms(uint32_t kilobytes) {
    xms = XmsState{};
    if (kilobytes == 0) return;
    xms.totalKilobytes = xms.freeKilobytes = kilobytes;
    // The old vector is read before it is replaced, so that calls Multiplex does not answer can be
    // passed on to it.
    xms.previousMultiplex = GetIntVec(0x2F);
    SetIntVec(0x2F, RegisterRoutine(Multiplex));
}
