/*
 * Serves expanded-memory calls from storage outside the guest's memory: each handle owns a vector
 * with its pages' bytes, and mapping copies a page into the frame the guest sees. InstallEms
 * resets the shared state and points interrupt 67h at Service, which picks the function from AH
 * and puts the status back there. While a page is mapped the frame has its current bytes and the
 * handle's vector may be stale, until Unmap copies them back.
 */
#include "platform/devices/ems.h"

#include <cstring>
#include <map>
#include <vector>

#include "platform/cpu/cpu.h"
#include "platform/cpu/memory.h"
#include "platform/cpu/raw_memory.h"

namespace {

constexpr uint16_t DriverSegment = 0xE000;
constexpr uint16_t DeviceNameOffset = 10;
constexpr uint16_t EntryOffset = 0x20;
constexpr int PhysicalPages = 4;
constexpr uint16_t NoPage = 0xFFFF;
constexpr int MaxHandles = 255;

struct Mapping {
    uint16_t Handle = 0;
    uint16_t Page = NoPage;
};

struct EmsState {
    uint16_t totalPages = 0;
    uint16_t freePages = 0;
    std::map<uint16_t, std::vector<uint8_t>> handles;  // handle -> its pages' bytes
    Mapping mapped[PhysicalPages];
};
EmsState ems;

uint8_t* Frame(int physical) {
    // Physical page 2, for example, starts 0x8000 bytes into the frame.
    return MemoryBase() + LinearAddress(EmsPageFrameSegment, 0) + physical * EmsPageBytes;
}

// The frame is the memory programs see: a page's bytes are kept in the frame while it is
// mapped and copied back to its handle when another page takes its place.
void Unmap(int physical) {
    Mapping& m = ems.mapped[physical];
    auto owner = ems.handles.find(m.Handle);
    if (m.Page != NoPage && owner != ems.handles.end())
        std::memcpy(owner->second.data() + m.Page * EmsPageBytes, Frame(physical), EmsPageBytes);
    m = Mapping{};
}

void Service(Registers& regs) {
    uint8_t status = EmsOk;
    switch (regs.AH()) {
        case 0x40:  // status
            break;
        case 0x41:  // page frame segment
            regs.BX = EmsPageFrameSegment;
            break;
        case 0x42:  // unallocated and total pages
            regs.BX = ems.freePages;
            regs.DX = ems.totalPages;
            break;
        case 0x43: {  // allocate pages
            if (regs.BX == 0) {
                status = EmsZeroPages;
            } else if (regs.BX > ems.totalPages) {
                status = EmsMoreThanInstalled;
            } else if (regs.BX > ems.freePages) {
                status = EmsMoreThanFree;
            } else if (ems.handles.size() >= MaxHandles) {
                status = EmsNoHandles;
            } else {
                // Takes the lowest number not in use, counting from 1: with 1 and 3 in use the new
                // handle is 2. The MaxHandles test above keeps this search short, and 0 is left
                // for a Mapping that holds nothing.
                uint16_t handle = 1;
                while (ems.handles.count(handle)) ++handle;
                ems.handles[handle].assign(static_cast<size_t>(regs.BX) * EmsPageBytes, 0);
                ems.freePages = static_cast<uint16_t>(ems.freePages - regs.BX);
                regs.DX = handle;
            }
            break;
        }
        case 0x44: {  // map a logical page into a physical page
            auto owner = ems.handles.find(regs.DX);
            if (owner == ems.handles.end()) {
                status = EmsInvalidHandle;
            } else if (regs.AL() >= PhysicalPages) {
                status = EmsPhysicalPageOutOfRange;
            } else if (regs.BX != NoPage && regs.BX >= owner->second.size() / EmsPageBytes) {
                status = EmsLogicalPageOutOfRange;
            } else {
                // All checks have passed by now, so a refused call leaves the frame as it was. The
                // old page has to be saved before the copy below overwrites it; with BX at NoPage
                // the unmapping is all that happens.
                Unmap(regs.AL());
                if (regs.BX != NoPage) {
                    std::memcpy(Frame(regs.AL()), owner->second.data() + regs.BX * EmsPageBytes,
                                EmsPageBytes);
                    ems.mapped[regs.AL()] = Mapping{regs.DX, regs.BX};
                }
            }
            break;
        }
        case 0x45: {  // release a handle and its pages
            auto owner = ems.handles.find(regs.DX);
            if (owner == ems.handles.end()) {
                status = EmsInvalidHandle;
                break;
            }
            // Nothing is copied back, because the handle's storage goes too. The mappings must be
            // cleared, or Unmap would later write these bytes into a new handle that was given the
            // same number.
            for (Mapping& m : ems.mapped)
                if (m.Handle == regs.DX) m = Mapping{};
            ems.freePages = static_cast<uint16_t>(ems.freePages + owner->second.size() / EmsPageBytes);
            ems.handles.erase(owner);
            break;
        }
        case 0x46:  // version 4.0
            regs.SetAL(0x40);
            break;
        case 0x4B:  // handles in use
            regs.BX = static_cast<uint16_t>(ems.handles.size());
            break;
        default:
            status = EmsUndefinedFunction;
            break;
    }
    regs.SetAH(status);
}

}  // namespace

void InstallEms(uint32_t kilobytes) {
    ems = EmsState{};
    uint32_t pages = kilobytes / 16;
    if (pages == 0) return;
    // Partial pages are dropped and the count is capped to fit 16 bits: 1000 KB gives 62 pages.
    ems.totalPages = ems.freePages = static_cast<uint16_t>(pages > 0x7FFF ? 0x7FFF : pages);
    const char name[] = "EMMXXXX0";
    // Eight characters only, without the string's closing zero.
    for (uint16_t i = 0; i < 8; ++i)
        WriteRawByte(DriverSegment, DeviceNameOffset + i, static_cast<uint8_t>(name[i]));
    FarPointer entry{DriverSegment, EntryOffset};
    RegisterRoutineAt(entry, Service);
    SetIntVec(0x67, entry);
}
