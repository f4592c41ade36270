/*
 * Moves the door's memory into EMS, XMS or a swap file and starts another program in the room this
 * gives. SwapExec resolves the program, decides between chaining, a plain run and a swapped one,
 * and hands over to SwapRun. For a swapped run PrepareSwap must come first: it measures the door's
 * blocks, reserves a store big enough for them and records method and handle in Swap. SwapOutBlock
 * then fills that store strictly in sequence through WriteToStore, with SwapPosition carrying the
 * place from one block to the next. ReleaseStore gives the store back according to Swap.Method.
 */
#include "shell/swap_engine.h"

#include <cstring>
#include <vector>

#include "platform/cpu/guest_memory.h"
#include "platform/cpu/memory.h"
#include "platform/dos/dos.h"
#include "platform/dos/memory_arena.h"
#include "platform/runtime/runtime.h"
#include "shell/check_path.h"
#include "shell/command_resolution.h"
#include "shell/environment_copy.h"
#include "shell/resident_part.h"

SwapVariables Swap;
// WriteToStore only moves this forward, so it has to be set to its starting values before the
// first block of a run is written.
StorePosition SwapPosition;

namespace {

uint16_t Psp() {
    return DosGetPsp();
}

// Does nothing when called; it is registered only so that EngineCodeSegment has an address to take
// the segment from.
void ResidentMarker(Registers&) {}

Text SwapFileNameText() {
    return Text(std::string_view(Swap.SwapFileName, strnlen(Swap.SwapFileName, SwapFileNameBytes)));
}

// Copies at most 80 characters over a zeroed buffer, so the 81st byte stays zero and a longer name
// is cut.
void SetSwapFileName(const Text& name) {
    std::memset(Swap.SwapFileName, 0, SwapFileNameBytes);
    std::memcpy(Swap.SwapFileName, name.Data(), std::min(name.Length(), SwapFileNameBytes - 1));
}

bool EmsCall(Registers& regs) {
    Intr(0x67, regs);
    return regs.AH() == 0;
}

// An XMS driver is called through its entry point rather than an interrupt, and reports success as
// AX = 1, unlike EMS, where AH = 0 means success.
bool XmsCall(Registers& regs) {
    InterruptRoutine entry = RoutineAt(Swap.XmsEntry);
    if (entry == nullptr) return false;
    entry(regs);
    return regs.AX == 1;
}

// Stops at the first step that fails. Pages are allocated last, so a failure leaves nothing to
// free, and Swap.Method is set only once the handle is held.
bool PrepareEms(uint32_t paragraphs) {
    // The EMS driver's device header lies at the start of the segment that interrupt 67h points
    // into, with its name at offset 10. Comparing it first avoids calling the interrupt when no
    // driver is there.
    FarPointer vector = GetIntVec(0x67);
    const char name[] = "EMMXXXX0";
    for (uint16_t i = 0; i < 8; ++i)
        if (PeekByte(vector.Segment, static_cast<uint16_t>(10 + i)) != static_cast<uint8_t>(name[i]))
            return false;
    Registers regs;
    regs.AX = 0x4000;
    if (!EmsCall(regs)) return false;
    regs = Registers{};
    regs.AX = 0x4600;
    // The version comes back in BCD, so 30h means EMS 3.0 or later.
    if (!EmsCall(regs) || regs.AL() < 0x30) return false;
    regs = Registers{};
    regs.AX = 0x4100;
    if (!EmsCall(regs)) return false;
    Swap.EmsPageFrame = regs.BX;
    regs = Registers{};
    regs.AX = 0x4300;
    // Rounds up to whole pages: 5000 paragraphs give (5000 + 1023) / 1024 = 5 pages, which hold
    // 5120.
    regs.BX = static_cast<uint16_t>((paragraphs + ParagraphsPerEmsPage - 1) / ParagraphsPerEmsPage);
    if (!EmsCall(regs)) return false;
    Swap.StoreHandle = regs.DX;
    Swap.Method = MethodEms;
    return true;
}

bool PrepareXms(uint32_t paragraphs) {
    Registers regs;
    regs.AX = 0x4300;
    Intr(0x2F, regs);
    if (regs.AL() != 0x80) return false;
    regs = Registers{};
    regs.AX = 0x4310;
    Intr(0x2F, regs);
    Swap.XmsEntry = FarPointer{regs.ES, regs.BX};
    regs = Registers{};
    regs.SetAH(0x09);
    // XMS allocates in kilobytes of 64 paragraphs, rounded up: 5000 paragraphs give 5063 / 64 = 79
    // KB.
    regs.DX = static_cast<uint16_t>((paragraphs + 63) / 64);
    if (!XmsCall(regs)) return false;
    Swap.StoreHandle = regs.DX;
    Swap.Method = MethodXms;
    return true;
}

bool PrepareFile(uint16_t methods, uint32_t paragraphs) {
    Text name = SwapFileNameText();
    uint8_t attributes = (methods & HiddenFile) ? AttrHidden : 0;
    uint16_t handle = 0;
    uint16_t error = (methods & DosUniqueName) ? DosCreateUnique(name, attributes, handle)
                                               : DosCreate(name, attributes, handle);
    if (error != DosOk) return false;
    // ReleaseStore later deletes the file by the stored name, so the name as it stands after
    // creation is put back into Swap.
    SetSwapFileName(name);
    Swap.StoreHandle = handle;
    bool remote = false;
    bool extend = !(methods & NoPreallocate);
    if (extend && (methods & CheckNetwork) && DosIoctlIsRemote(handle, remote) == DosOk && remote)
        extend = false;
    if (extend) {
        // Writing one byte at the last offset makes DOS extend the file to full size now, so a
        // full disk shows up before any memory is given up. For 5000 paragraphs that is offset
        // 79999. The seek back to 0 is needed because the blocks are written from the current file
        // position.
        uint32_t last = paragraphs * 16 - 1, position = 0;
        uint16_t written = 0;
        uint8_t byte = 0;
        bool ok = DosSeek(handle, static_cast<int32_t>(last), SeekFromStart, position) == DosOk &&
                  position == last && DosWrite(handle, &byte, 1, written) == DosOk && written == 1 &&
                  DosSeek(handle, 0, SeekFromStart, position) == DosOk;
        if (!ok) {
            DosClose(handle);
            DosDelete(name);
            return false;
        }
    }
    Swap.Method = MethodFile;
    return true;
}

// Copies `bytes` from memory at segment:offset into the store at the running position.
bool WriteToStore(uint16_t segment, uint16_t offset, uint32_t bytes) {
    uint8_t* block = GuestBytes(segment, offset);
    switch (Swap.Method) {
        case MethodEms:
            for (uint32_t done = 0; done < bytes; done += 16) {
                // A page is mapped only when the count stands at 1024, so a run must begin with
                // EmsParagraph at 1024 to get logical page 0 into the frame. A block may end in
                // mid-page; the next one carries on there. Copying goes by 16 bytes, so `bytes`
                // must be a multiple of 16.
                if (SwapPosition.EmsParagraph == ParagraphsPerEmsPage) {
                    Registers regs;
                    regs.AX = 0x4400;
                    regs.BX = SwapPosition.EmsPage++;
                    regs.DX = Swap.StoreHandle;
                    if (!EmsCall(regs)) return false;
                    SwapPosition.EmsParagraph = 0;
                }
                std::memcpy(GuestBytes(Swap.EmsPageFrame, SwapPosition.EmsParagraph * 16), block + done, 16);
                ++SwapPosition.EmsParagraph;
            }
            return true;
        case MethodXms: {
            uint16_t psp = Psp();
            // The 16-byte XMS move structure: length, source handle and offset, target handle and
            // offset. Source handle 0 means conventional memory, with the offset field holding
            // offset then segment. It fills bytes 771 to 786, just after the descriptor at 755 to
            // 770, so a descriptor can itself be the source of the move.
            uint16_t move = Resident::XmsMove;
            SetGuestLong(psp, move, bytes);
            SetGuestWord(psp, move + 4, 0);
            SetGuestWord(psp, move + 6, offset);
            SetGuestWord(psp, move + 8, segment);
            SetGuestWord(psp, move + 10, Swap.StoreHandle);
            SetGuestLong(psp, move + 12, SwapPosition.Offset);
            Registers regs;
            regs.SetAH(0x0B);
            regs.DS = psp;
            regs.SI = move;
            if (!XmsCall(regs)) return false;
            SwapPosition.Offset += bytes;
            return true;
        }
        case MethodFile: {
            bool written = ForEachFilePiece(bytes / 16, [&](uint32_t done, uint16_t count) {
                uint16_t wrote = 0;
                // DOS reports a full disk as a short count without an error, so the count is
                // compared too.
                return DosWrite(Swap.StoreHandle, block + done, count, wrote) == DosOk && wrote == count;
            });
            SwapPosition.Offset += bytes;
            return written;
        }
        default:
            return false;
    }
}

// The environment block of the door's copy: each entry and a zero, then a final zero.
std::vector<uint8_t> BuildEnvironmentBlock() {
    std::vector<uint8_t> block;
    if (!EnvironmentCopy) return block;
    for (const Text& entry : *EnvironmentCopy) {
        if (entry.Empty()) continue;
        block.insert(block.end(), entry.Data(), entry.Data() + entry.Length());
        block.push_back(0);
    }
    if (!block.empty()) block.push_back(0);
    return block;
}

// The name under DOS below 3: GANTRY.SWP, changed from its end while such a file exists.
void OldDosSwapFileName(Text& name) {
    int position = name.Length();
    while (IsPlainFile(name)) {
        if (name.At(position) >= 'Z') {
            --position;
            if (name.At(position) == '.') --position;
        }
        name.Set(position, static_cast<uint8_t>(name.At(position) + 1));
    }
}

}  // namespace

uint16_t EngineCodeSegment() {
    return RegisterRoutine(ResidentMarker).Segment;
}

void WriteDescriptor(uint16_t segment, uint16_t offset, const BlockDescriptor& d) {
    // The three zero words pad the descriptor to one full paragraph, the unit that the EMS and
    // file stores work in.
    const uint16_t words[] = {d.McbSegment, d.Size, d.StartOffset, d.Count, d.BlocksAfter, 0, 0, 0};
    for (uint16_t i = 0; i < 8; ++i) SetGuestWord(segment, static_cast<uint16_t>(offset + i * 2), words[i]);
}

BlockDescriptor ReadDescriptor(uint16_t segment, uint16_t offset) {
    BlockDescriptor d;
    d.McbSegment = GuestWord(segment, offset);
    d.Size = GuestWord(segment, offset + 2);
    d.StartOffset = GuestWord(segment, offset + 4);
    d.Count = GuestWord(segment, offset + 6);
    d.BlocksAfter = GuestWord(segment, offset + 8);
    return d;
}

int16_t PrepareSwap(uint16_t methods, const Text& swapFileName) {
    uint16_t psp = Psp();
    Swap.OwnMcb = static_cast<uint16_t>(psp - 1);
    Swap.WalkStart = Swap.OwnMcb;
    Swap.EnvironmentMcb = static_cast<uint16_t>(GuestWord(psp, PspEnvironment) - 1);
    Swap.KeptEnvironmentMcb = (methods & KeepEnvironment) ? Swap.EnvironmentMcb : 0;
    Swap.ExtraBlockCount = 0;
    SetSwapFileName(swapFileName);
    // The resident part is laid over the door's first 88 paragraphs, so swapping is refused if the
    // engine's code segment, from which it is copied, starts within or at the end of them.
    if (EngineCodeSegment() <= psp + ResidentParagraphs) {
        Swap.Method = MethodRefused;
        return -2;
    }
    FarPointer lists = DosListOfLists();
    // DOS keeps the segment of the first MCB in the word just before its list of lists. If no
    // middle block is found there, the walk starts at the door's own block instead.
    uint16_t first = GuestWord(lists.Segment, static_cast<uint16_t>(lists.Offset - 2));
    uint16_t walk = GuestByte(first, McbSignature) == McbMiddleBlock ? first : Swap.OwnMcb;
    // The resident paragraphs stay in memory and need no room in the store.
    uint32_t paragraphs = GuestWord(Swap.OwnMcb, McbSize) - ResidentParagraphs;
    bool firstFound = false;
    for (uint16_t mcb = walk;;) {
        uint8_t signature = GuestByte(mcb, McbSignature);
        if (GuestWord(mcb, McbOwner) == psp && mcb != Swap.OwnMcb && mcb != Swap.KeptEnvironmentMcb) {
            if (!firstFound) Swap.WalkStart = mcb;
            firstFound = true;
            ++Swap.ExtraBlockCount;
            // Each extra block needs two paragraphs beyond its size; one of them holds the
            // descriptor that SwapOutBlock writes ahead of it.
            paragraphs += GuestWord(mcb, McbSize) + 2u;
        }
        // Tested after the owner check, so that the last block of the chain is counted as well.
        if (signature != McbMiddleBlock) break;
        mcb = static_cast<uint16_t>(mcb + GuestWord(mcb, McbSize) + 1);
    }
    if (!firstFound) Swap.WalkStart = 0;
    bool xmsFirst = methods & XmsFirst;
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Gives the order EMS, XMS, file, or XMS, EMS, file with XmsFirst; the file is always the
        // last resort.
        int which = attempt == 2 ? 2 : (attempt == 0) == !xmsFirst ? 0 : 1;
        if (which == 0 && (methods & UseEms) && PrepareEms(paragraphs)) return MethodEms;
        if (which == 1 && (methods & UseXms) && PrepareXms(paragraphs)) return MethodXms;
        if (which == 2 && (methods & UseFile)) {
            if (PrepareFile(methods, paragraphs)) return MethodFile;
            break;
        }
    }
    Swap.Method = MethodUnprepared;
    return -1;
}

// StartOffset counts from the MCB, so the main block starts at 1424: 16 bytes of MCB and 1408
// resident bytes are passed over. The next block's descriptor follows the data, so a reader going
// through the store in order learns about each block just before reaching it. A failed write
// releases the whole store.
uint16_t SwapOutBlock(const BlockDescriptor& current, const BlockDescriptor& next) {
    bool ok =
        WriteToStore(current.McbSegment, current.StartOffset, static_cast<uint32_t>(current.Count) * 16);
    if (ok && current.BlocksAfter > 0) {
        uint16_t psp = Psp();
        // The descriptor goes out through the resident part's descriptor bytes, which are
        // saved and not yet laid out.
        WriteDescriptor(psp, Resident::CurrentDescriptor, next);
        ok = WriteToStore(psp, Resident::CurrentDescriptor, DescriptorBytes);
    }
    if (ok) return 0;
    ReleaseStore();
    return SwapWriteFailed;
}

void ReleaseStore() {
    Registers regs;
    switch (Swap.Method) {
        case MethodEms:
            regs.AX = 0x4500;
            regs.DX = Swap.StoreHandle;
            EmsCall(regs);
            break;
        case MethodXms:
            regs.SetAH(0x0A);
            regs.DX = Swap.StoreHandle;
            XmsCall(regs);
            break;
        case MethodFile:
            if (Swap.StoreHandle != 0xFFFF) DosClose(Swap.StoreHandle);
            // Marks the handle as closed, so a second call does not close a number DOS may have
            // given to another file.
            Swap.StoreHandle = 0xFFFF;
            DosDelete(SwapFileNameText());
            break;
        default:
            break;
    }
}

uint16_t SwapExec(Text program, Text parameters, uint16_t methods, uint16_t needed, bool passEnvironment) {
    LoadProgramImage();
    FindCommandProcessor();
    int kind = ResolveProgram(program);
    // A negative kind is added to the result as its amount: -3 gives 0203h.
    if (kind <= 0) return static_cast<uint16_t>(SwapProgramNotFound - kind);
    if (kind == ProgramBatchFile || kind == ProgramNone) {
        if (CommandProcessor.Empty()) return SwapNoCommandProcessor;
        Text given = parameters;
        parameters = CommandProcessorParameters;
        // The batch file's name must go into the parameters before `program` is replaced by the
        // command processor. With no program at all, only the given parameters are passed on.
        if (kind == ProgramBatchFile) parameters += Text("/c ") + program + " ";
        parameters += given;
        program = CommandProcessor;
    }
    Text stdinName, stdoutName, stderrName;
    if (parameters.View().find_first_of("<>") != std::string_view::npos &&
        !SplitRedirection(parameters, stdinName, stdoutName, stderrName))
        return SwapRedirectionFailed;
    std::vector<uint8_t> environment;
    if (passEnvironment) environment = BuildEnvironmentBlock();
    uint16_t flags;
    if (methods == 0) {
        flags = 0xFFFF;
    } else {
        uint16_t segment = 0, largest = 0;
        // A request for FFFFh paragraphs cannot be met; it is made for the size of the largest
        // free block that DOS returns on failure. If that exceeds `needed`, the program runs
        // without swapping.
        DosAllocateMemory(0xFFFF, segment, largest);
        if (largest > needed) {
            flags = 0;
        } else {
            flags = methods;
            Text name;
            if ((flags & UseFile) && !FindSwapDirectory(name)) flags &= static_cast<uint16_t>(~UseFile);
            if (flags & UseFile) {
                // The low byte is the major version; DOS creates uniquely named files itself only
                // from version 3 on.
                if ((DosVersion() & 0xFF) < 3) {
                    name += "GANTRY.SWP";
                    OldDosSwapFileName(name);
                } else {
                    flags |= DosUniqueName;
                }
            }
            // Without a new environment the program depends on the door's own, so that block must
            // stay out of the swap.
            if (environment.empty()) flags |= KeepEnvironment;
            int16_t prepared = PrepareSwap(flags, name);
            // Turns -1 into SwapNoMethod (0101h) and -2 into SwapRefused (0102h).
            if (prepared < 0) return static_cast<uint16_t>(0x100 - prepared);
        }
    }
    // The terminal's interrupt keys go to the program with EXEC; the run-time's end signals
    // wait until the door is back.
    HandBackRuntimeVectors();
    uint16_t result =
        SwapRun(flags, program, parameters, static_cast<uint16_t>(environment.size()),
                environment.empty() ? nullptr : environment.data(), stdinName, stdoutName, stderrName);
    // The early returns all come before the vectors are handed back, so this is the only place
    // that has to take them again.
    TakeRuntimeVectorsAgain();
    return result;
}
