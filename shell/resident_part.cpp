// The run. Everything from the resident entry on works only from the resident part's bytes
// in the door's first 1408 bytes (and its own stack): the door's memory is gone meanwhile.
#include "shell/resident_part.h"

#include <cstring>

#include "platform/cpu/guest_memory.h"
#include "platform/dos/dos.h"
#include "platform/dos/memory_arena.h"
#include "platform/runtime/runtime.h"

namespace {

constexpr uint8_t FarJumpOpcode = 0xEA;
constexpr uint8_t FarReturnOpcode = 0xCB;
constexpr uint8_t IretOpcode = 0xCF;
// A far jump takes five bytes (opcode, offset, segment) and IRET one, so the three stubs start at
// 0, 5 and 6 from Code. A longer stub would need the later offsets moved.
constexpr uint16_t RebuildStub = Resident::Code;
constexpr uint16_t DivideHandler = Resident::Code + 5;
constexpr uint16_t EntryStub = Resident::Code + 6;
constexpr uint16_t NoSwapping = 0, Swapping = 1, Chaining = 2;
constexpr uint8_t FailedExitCode = 255;
constexpr uint8_t FailedXmsExitCode = 0;
// Handles 5 to 10, whose table entries are hidden from the program and put back by ResidentEntry
// after it ends.
constexpr uint8_t FirstTakenHandle = 5, TakenHandleCount = 6;

// The bytes from SavedFrom on as they were before the resident part was laid over them. SwapRun
// fills this first and copies it back when it returns after the layout.
uint8_t saved[Resident::SavedBytes];

// ---- the swap variables' copy in the resident part ----
namespace Var {
// Each offset adds the size of the field before it: 4 for the far pointer, 2 for a word, 1 for
// Method. CopyVariables has to write the same widths.
constexpr uint16_t XmsEntry = Resident::VariablesCopy;
constexpr uint16_t WalkStart = XmsEntry + 4;
constexpr uint16_t OwnMcb = WalkStart + 2;
constexpr uint16_t EnvironmentMcb = OwnMcb + 2;
constexpr uint16_t KeptEnvironmentMcb = EnvironmentMcb + 2;
constexpr uint16_t EmsPageFrame = KeptEnvironmentMcb + 2;
constexpr uint16_t StoreHandle = EmsPageFrame + 2;
constexpr uint16_t ExtraBlockCount = StoreHandle + 2;
constexpr uint16_t Method = ExtraBlockCount + 2;
constexpr uint16_t SwapFileName = Method + 1;
}  // namespace Var

// The resident routines read these copies instead of Swap, which may lie in memory that has been
// given up. SwapRun calls this after swapping out, because closing the swap file changes
// StoreHandle.
void CopyVariables(uint16_t psp) {
    SetGuestWord(psp, Var::XmsEntry, Swap.XmsEntry.Offset);
    SetGuestWord(psp, Var::XmsEntry + 2, Swap.XmsEntry.Segment);
    SetGuestWord(psp, Var::WalkStart, Swap.WalkStart);
    SetGuestWord(psp, Var::OwnMcb, Swap.OwnMcb);
    SetGuestWord(psp, Var::EnvironmentMcb, Swap.EnvironmentMcb);
    SetGuestWord(psp, Var::KeptEnvironmentMcb, Swap.KeptEnvironmentMcb);
    SetGuestWord(psp, Var::EmsPageFrame, Swap.EmsPageFrame);
    SetGuestWord(psp, Var::StoreHandle, Swap.StoreHandle);
    SetGuestWord(psp, Var::ExtraBlockCount, Swap.ExtraBlockCount);
    SetGuestByte(psp, Var::Method, Swap.Method);
    for (uint16_t i = 0; i < SwapFileNameBytes; ++i)
        SetGuestByte(psp, static_cast<uint16_t>(Var::SwapFileName + i),
                     static_cast<uint8_t>(Swap.SwapFileName[i]));
}

void WriteFarJump(uint16_t psp, uint16_t at, FarPointer target) {
    SetGuestByte(psp, at, FarJumpOpcode);
    SetGuestWord(psp, at + 1, target.Offset);
    SetGuestWord(psp, at + 3, target.Segment);
}

// Follows a far jump laid out in the resident part and answers the routine's AX; a far
// return there returns at once.
uint16_t CallStub(uint16_t psp, uint16_t at) {
    // A stub holding the far return lands here and answers 0; SwapRun writes that one when nothing
    // was swapped out.
    if (GuestByte(psp, at) != FarJumpOpcode) return 0;
    FarPointer target{GuestWord(psp, at + 3), GuestWord(psp, at + 1)};
    Registers regs;
    if (InterruptRoutine routine = RoutineAt(target)) routine(regs);
    return regs.AX;
}

// ---- resident routines ----

[[noreturn]] void FailBack(uint16_t psp) {
    // The door's memory could not be restored, so there is nothing to return to and the process
    // ends. The method is read from the resident copy.
    TakeRuntimeVectorsAgain();
    DosTerminate(GuestByte(psp, Var::Method) == MethodXms ? FailedXmsExitCode : FailedExitCode);
}

// Puts a block back at its old segment S with its old size N, carving it out of the free
// memory the program left there.
bool RebuildBlock(uint16_t psp) {
    // Finds the free block that contains S, splits it so that a header stands at S, joins free
    // blocks behind it until N paragraphs fit, then splits off the surplus. A false answer can
    // leave the chain partly changed; SwapInWith ends the process then.
    BlockDescriptor d = ReadDescriptor(psp, Resident::CurrentDescriptor);
    uint16_t s = d.McbSegment, n = d.Size;
    uint16_t mcb = GuestWord(psp, Var::WalkStart);
    // The walk only goes upward, so a block below its start cannot be reached.
    if (mcb > s) return false;
    while (true) {
        uint8_t signature = GuestByte(mcb, McbSignature);
        if (signature != McbMiddleBlock && signature != McbLastBlock) return false;
        // A block covers its header paragraph plus its size: header 0x2000 with size 0x0FFF ends
        // at 0x3000. The sum is kept in 32 bits because it can pass 0xFFFF at the top of memory.
        uint32_t end = mcb + GuestWord(mcb, McbSize) + 1u;
        if (s >= mcb && s < end) break;
        if (signature == McbLastBlock) return false;
        mcb = static_cast<uint16_t>(end);
    }
    // Memory that still has an owner, such as a program that stayed resident, is not taken.
    if (GuestWord(mcb, McbOwner) != 0) return false;
    // With a free block at 0x3000 of size 0x0FFF and S at 0x3400, the lower part gets size 0x3FF
    // and the upper one 0xBFF. The upper part inherits the signature, since only it can be the
    // last block.
    if (mcb < s) {
        uint8_t signature = GuestByte(mcb, McbSignature);
        uint32_t end = mcb + GuestWord(mcb, McbSize) + 1u;
        SetGuestByte(mcb, McbSignature, McbMiddleBlock);
        SetGuestWord(mcb, McbSize, static_cast<uint16_t>(s - mcb - 1));
        SetGuestByte(s, McbSignature, signature);
        SetGuestWord(s, McbOwner, 0);
        SetGuestWord(s, McbSize, static_cast<uint16_t>(end - s - 1));
    }
    while (GuestWord(s, McbSize) < n) {
        if (GuestByte(s, McbSignature) != McbMiddleBlock) return false;
        uint16_t next = static_cast<uint16_t>(s + GuestWord(s, McbSize) + 1);
        if (GuestWord(next, McbOwner) != 0) return false;
        // The extra one is the swallowed header paragraph: 0x100 joined with 0x80 gives 0x181. The
        // signature follows, so joining the last block makes this one the last.
        SetGuestWord(s, McbSize, static_cast<uint16_t>(GuestWord(s, McbSize) + GuestWord(next, McbSize) + 1));
        SetGuestByte(s, McbSignature, GuestByte(next, McbSignature));
    }
    // One surplus paragraph is enough for a split: the rest is then a header with size 0.
    if (GuestWord(s, McbSize) > n) {
        uint16_t rest = static_cast<uint16_t>(s + n + 1);
        SetGuestByte(rest, McbSignature, GuestByte(s, McbSignature));
        SetGuestWord(rest, McbOwner, 0);
        SetGuestWord(rest, McbSize, static_cast<uint16_t>(GuestWord(s, McbSize) - n - 1));
        SetGuestByte(s, McbSignature, McbMiddleBlock);
        SetGuestWord(s, McbSize, n);
    }
    // ResidentEntry cleared the environment word when it freed that block; it is set again to the
    // data segment, one paragraph after the header.
    SetGuestWord(s, McbOwner, psp);
    if (s == GuestWord(psp, Var::EnvironmentMcb))
        SetGuestWord(psp, PspEnvironment, static_cast<uint16_t>(s + 1));
    // Extra blocks were stored in ascending order, so the next search can start here.
    SetGuestWord(psp, Var::WalkStart, s);
    return true;
}

void RebuildRoutine(Registers& regs) {
    regs.AX = RebuildBlock(DosGetPsp()) ? 1 : 0;
}

// Reads the swap image back: the main block, then each descriptor and its block.
template <typename Read, typename Release>
void SwapInWith(uint16_t psp, Read read, Release release) {
    // The image is one stream: a block's bytes, then the descriptor of the next block. The
    // descriptor just read replaces the current one in the resident part and steers the next pass,
    // so blocks come back in the order SwapRun wrote them.
    while (true) {
        BlockDescriptor d = ReadDescriptor(psp, Resident::CurrentDescriptor);
        if (!read(d.McbSegment, d.StartOffset, static_cast<uint32_t>(d.Count) * 16)) {
            release();
            FailBack(psp);
        }
        // BlocksAfter counts down to 0 at the last block, which has no descriptor behind it. A
        // main block with 2 is followed by blocks with 1 and 0.
        if (d.BlocksAfter == 0) break;
        if (!read(psp, Resident::CurrentDescriptor, DescriptorBytes)) {
            release();
            FailBack(psp);
        }
        // The memory must exist again before the next pass reads into it, and 1 is the only answer
        // that means success.
        if (CallStub(psp, GuestWord(psp, Resident::RebuildAddress)) != 1) {
            release();
            FailBack(psp);
        }
    }
    release();
}

void EmsSwapIn(Registers&) {
    uint16_t psp = DosGetPsp();
    uint16_t handle = GuestWord(psp, Var::StoreHandle);
    uint16_t frame = GuestWord(psp, Var::EmsPageFrame);
    // Starting with a full page count makes the first copy map logical page 0. Page and paragraph
    // live outside the lambda, so the next read goes on where the last one stopped.
    uint16_t page = 0, paragraph = ParagraphsPerEmsPage;
    auto call = [](Registers& regs) {
        Intr(0x67, regs);
        return regs.AH() == 0;
    };
    auto read = [&](uint16_t segment, uint16_t offset, uint32_t bytes) {
        uint8_t* block = GuestBytes(segment, offset);
        // Copying goes by whole paragraphs, so the byte count has to be a multiple of 16.
        for (uint32_t done = 0; done < bytes; done += 16) {
            if (paragraph == ParagraphsPerEmsPage) {
                Registers regs;
                // EMS function 44h maps logical page BX of handle DX into physical page 0 of the
                // frame; AH comes back 0 on success.
                regs.AX = 0x4400;
                regs.BX = page++;
                regs.DX = handle;
                if (!call(regs)) return false;
                paragraph = 0;
            }
            std::memcpy(block + done, GuestBytes(frame, paragraph * 16), 16);
            ++paragraph;
        }
        return true;
    };
    SwapInWith(psp, read, [&] {
        Registers regs;
        // EMS function 45h gives the handle and its pages back.
        regs.AX = 0x4500;
        regs.DX = handle;
        call(regs);
    });
}

void XmsSwapIn(Registers&) {
    uint16_t psp = DosGetPsp();
    uint16_t handle = GuestWord(psp, Var::StoreHandle);
    FarPointer entry{GuestWord(psp, Var::XmsEntry + 2), GuestWord(psp, Var::XmsEntry)};
    InterruptRoutine driver = RoutineAt(entry);
    uint32_t position = 0;
    auto read = [&](uint16_t segment, uint16_t offset, uint32_t bytes) {
        // The XMS move block: length, source handle and offset, destination handle and offset. It
        // is built in the resident part because the driver reads it through DS:SI.
        uint16_t move = Resident::XmsMove;
        SetGuestLong(psp, move, bytes);
        SetGuestWord(psp, move + 4, handle);
        SetGuestLong(psp, move + 6, position);
        // Handle 0 means conventional memory, and the destination offset is then read as a far
        // pointer, offset word first.
        SetGuestWord(psp, move + 10, 0);
        SetGuestWord(psp, move + 12, offset);
        SetGuestWord(psp, move + 14, segment);
        Registers regs;
        regs.SetAH(0x0B);
        regs.DS = psp;
        regs.SI = move;
        if (driver == nullptr) return false;
        driver(regs);
        // Moves the source offset past this piece, so the descriptor and block that follow are
        // read from the right place.
        position += bytes;
        return regs.AX == 1;
    };
    SwapInWith(psp, read, [&] {
        Registers regs;
        regs.SetAH(0x0A);
        regs.DX = handle;
        if (driver != nullptr) driver(regs);
    });
}

void FileSwapIn(Registers&) {
    uint16_t psp = DosGetPsp();
    Text name;
    // The name ends at the first zero, or at the field's end if it fills the field.
    for (uint16_t i = 0; i < SwapFileNameBytes; ++i) {
        uint8_t c = GuestByte(psp, static_cast<uint16_t>(Var::SwapFileName + i));
        if (c == 0) break;
        name += static_cast<char>(c);
    }
    uint16_t handle = 0xFFFF;
    // SwapRun closed the file after writing, so it is opened again by name. A failed open shows up
    // at the first read, which makes SwapInWith release the store and end the process.
    bool open = DosOpen(name, AccessRead, handle) == DosOk;
    auto read = [&](uint16_t segment, uint16_t offset, uint32_t bytes) {
        if (!open) return false;
        uint8_t* block = GuestBytes(segment, offset);
        return ForEachFilePiece(bytes / 16, [&](uint32_t done, uint16_t count) {
            uint16_t got = 0;
            // A short read counts as a failure, as the block would be restored only in part.
            return DosRead(handle, block + done, count, got) == DosOk && got == count;
        });
    };
    SwapInWith(psp, read, [&] {
        // The file is closed before it is deleted. This also runs on failure, so the swap file is
        // removed then too.
        if (open) DosClose(handle);
        open = false;
        DosDelete(name);
    });
}

void ResidentEntry(Registers&) {
    uint16_t psp = DosGetPsp();
    uint16_t mode = GuestWord(psp, Resident::RunMode);
    uint16_t keep = GuestWord(psp, Resident::KeepParagraphs);
    uint16_t length = GuestWord(psp, Resident::EnvironmentLength);
    // The move has to come before the resize, because the source lies at the end of the block that
    // is about to shrink. memmove allows the two ranges to overlap.
    if (keep > 0 && length > 0)
        std::memmove(GuestBytes(psp, ResidentBytes),
                     GuestBytes(GuestWord(psp, Resident::EnvironmentSource), 0), length);
    uint16_t largest = 0;
    uint16_t ownMcb = GuestWord(psp, Var::OwnMcb);
    uint16_t kept = GuestWord(psp, Var::KeptEnvironmentMcb);
    // Everything above the resident part and the new environment goes back to DOS. A 100-byte
    // environment takes 7 paragraphs on top of the resident 88, so 95 are kept.
    if (keep > 0) DosResizeMemory(psp, keep, largest);
    if (mode != NoSwapping) {
        uint16_t environmentMcb = GuestWord(psp, Var::EnvironmentMcb);
        for (uint16_t mcb = GuestWord(psp, Var::WalkStart); mcb != 0 && mcb != 0xFFFF;) {
            // The next block is looked up before this one is freed, so the walk does not depend on
            // a header DOS has just changed.
            uint16_t next = NextOwnedBlock(mcb, psp, ownMcb, kept);
            // The walk start may be a block of another owner, or one that is to stay, so ownership
            // is checked here too.
            bool owned = GuestWord(mcb, McbOwner) == psp && mcb != ownMcb && mcb != kept;
            if (owned) {
                DosFreeMemory(static_cast<uint16_t>(mcb + 1));
                if (mcb == environmentMcb) SetGuestWord(psp, PspEnvironment, 0);
            }
            mcb = next;
        }
    }
    uint16_t error = DosExec(FarPointer{psp, Resident::ProgramPath}, FarPointer{psp, Resident::ExecBlock});
    // The outcome is parked in the resident part, where SwapRun reads it once the door is back.
    SetGuestWord(psp, Resident::ExecResult, error);
    SetGuestWord(psp, Resident::ExecFlags, error != DosOk ? CarryFlag : 0);
    // These entries come back before the duplicates are used: the duplicates were made after the
    // entries from 5 up were closed, so they can lie among them.
    for (uint8_t i = 0; i < TakenHandleCount; ++i)
        SetGuestByte(psp, static_cast<uint16_t>(PspHandleTable + FirstTakenHandle + i),
                     GuestByte(psp, static_cast<uint16_t>(Resident::TakenHandles + i)));
    for (uint16_t h = 0; h < 3; ++h) {
        uint16_t duplicate = GuestWord(psp, static_cast<uint16_t>(Resident::SavedDuplicates + h * 2));
        if (duplicate == 0xFFFF) continue;
        DosForceDuplicateHandle(duplicate, h);
        DosClose(duplicate);
    }
    // Chaining does not return to the door: the process ends with the EXEC error, or with the low
    // byte of the program's return code.
    if (mode == Chaining) {
        TakeRuntimeVectorsAgain();
        DosTerminate(error != DosOk ? static_cast<uint8_t>(error) : static_cast<uint8_t>(DosGetReturnCode()));
    }
    if (mode == Swapping) {
        // The main block has to have its old size before SwapIn reads into it. At this point the
        // current descriptor is still the main block's, as SwapRun wrote it.
        BlockDescriptor main = ReadDescriptor(psp, Resident::CurrentDescriptor);
        if (DosResizeMemory(psp, main.Size, largest) != DosOk) {
            TakeRuntimeVectorsAgain();
            DosTerminate(FailedExitCode);
        }
        // The rebuild walks from DOS's first block: the first extra block's header may have
        // been merged into free memory by the program's allocations and the block grown back.
        SetGuestWord(psp, Var::WalkStart, FirstMcbSegment());
    }
    // Without swapping this stub is a far return, so the call does nothing.
    CallStub(psp, Resident::SwapIn);
}

InterruptRoutine SwapInRoutine(uint8_t method) {
    switch (method) {
        case MethodEms:
            return EmsSwapIn;
        case MethodXms:
            return XmsSwapIn;
        default:
            return FileSwapIn;
    }
}

// ---- engine side ----

void RestoreHandles(uint16_t psp) {
    for (uint16_t i = 0; i < PspHandles; ++i)
        SetGuestByte(psp, static_cast<uint16_t>(PspHandleTable + i),
                     GuestByte(psp, static_cast<uint16_t>(Resident::SavedHandleTable + i)));
    // The saved copy holds the 20 table entries, then the handle count at 20 and the table's far
    // pointer at 22.
    SetGuestWord(psp, PspHandleCount, GuestWord(psp, Resident::SavedHandleTable + 20));
    SetGuestLong(psp, PspHandleTablePointer, GuestLong(psp, Resident::SavedHandleTable + 22));
}

// Puts the original standard handles back from their duplicates. The slot is then marked 0xFFFF,
// so a second call would leave it alone.
void UndoRedirections(uint16_t psp) {
    for (uint16_t h = 0; h < 3; ++h) {
        uint16_t at = static_cast<uint16_t>(Resident::SavedDuplicates + h * 2);
        uint16_t duplicate = GuestWord(psp, at);
        if (duplicate == 0xFFFF) continue;
        DosForceDuplicateHandle(duplicate, h);
        DosClose(duplicate);
        SetGuestWord(psp, at, 0xFFFF);
    }
}

uint16_t Redirect(uint16_t psp, uint16_t h, const Text& name) {
    uint16_t at = static_cast<uint16_t>(Resident::SavedDuplicates + h * 2);
    // Marks the handle as not redirected until everything has worked, so undoing after an error
    // skips it.
    SetGuestWord(psp, at, 0xFFFF);
    if (name.Empty()) return DosOk;
    uint16_t file = 0;
    uint16_t error;
    if (h == StdInputHandle) {
        error = DosOpen(name, AccessRead, file);
    } else if (name.At(1) == '>') {
        // A leading '>' is the append mark set by SplitRedirection; the file name starts behind
        // it.
        Text rest(name.View().substr(1));
        uint32_t position = 0;
        error = DosOpen(rest, AccessReadWrite, file);
        if (error == DosOk) {
            // Writing starts at the old end of the file. If the file cannot be opened, it is
            // created instead.
            error = DosSeek(file, 0, SeekFromEnd, position);
            if (error != DosOk) DosClose(file);
        } else {
            error = DosCreate(rest, 0, file);
        }
    } else {
        error = DosCreate(name, 0, file);
    }
    if (error != DosOk) return error;
    uint16_t duplicate = 0;
    // The old handle is duplicated before the file is forced onto it, since the duplicate is the
    // only way back to the original.
    error = DosDuplicateHandle(h, duplicate);
    if (error == DosOk) {
        error = DosForceDuplicateHandle(file, h);
        if (error != DosOk) DosClose(duplicate);
    }
    // The standard handle now has its own reference to the file, so the first handle is closed
    // whether or not the steps above worked.
    DosClose(file);
    if (error == DosOk) SetGuestWord(psp, at, duplicate);
    return error;
}

}  // namespace

// Answers the next block above `from` that belongs to psp, passing over the two exempt ones. 0
// means the chain ended and 0xFFFF that it is damaged; `from` itself is not considered.
uint16_t NextOwnedBlock(uint16_t from, uint16_t psp, uint16_t ownMcb, uint16_t keptEnvironmentMcb) {
    for (uint16_t mcb = from;;) {
        uint8_t signature = GuestByte(mcb, McbSignature);
        if (signature != McbMiddleBlock) return signature == McbLastBlock ? 0 : 0xFFFF;
        mcb = static_cast<uint16_t>(mcb + GuestWord(mcb, McbSize) + 1);
        uint8_t next = GuestByte(mcb, McbSignature);
        // The signature is checked before the owner is read, so a wrong size does not turn
        // arbitrary bytes into a block.
        if (next != McbMiddleBlock && next != McbLastBlock) return 0xFFFF;
        if (GuestWord(mcb, McbOwner) == psp && mcb != ownMcb && mcb != keptEnvironmentMcb) return mcb;
    }
}

uint16_t SwapRun(uint16_t flags, const Text& program, const Text& parameters, uint16_t environmentLength,
                 const uint8_t* environment, const Text& stdinName, const Text& stdoutName,
                 const Text& stderrName) {
    uint16_t psp = DosGetPsp();
    uint16_t version = DosVersion();
    // The major number is in the low byte and the minor in the high one: 0x2103 is 3.33 and
    // passes, 0x1E03 is 3.30 and does not.
    bool dos333 = (version & 0xFF) > 3 || ((version & 0xFF) == 3 && (version >> 8) >= 33);
    // The engine's code has to lie above the resident part, which overwrites the first 1408 bytes.
    if (EngineCodeSegment() <= psp + ResidentParagraphs) return SwapRefused;
    uint16_t mode = flags == 0 ? NoSwapping : flags == 0xFFFF ? Chaining : Swapping;
    if (mode == Swapping && Swap.Method != MethodEms && Swap.Method != MethodXms && Swap.Method != MethodFile)
        return SwapInvalidMethod;
    std::memcpy(saved, GuestBytes(psp, Resident::SavedFrom), Resident::SavedBytes);

    if (mode == Chaining) {
        // Chaining fills in the swap variables itself. The header of a memory block lies one
        // paragraph below it, hence psp - 1, and DOS keeps its first block's segment in the word
        // before the list of lists.
        Swap.OwnMcb = static_cast<uint16_t>(psp - 1);
        FarPointer lists = DosListOfLists();
        uint16_t first = GuestWord(lists.Segment, static_cast<uint16_t>(lists.Offset - 2));
        Swap.WalkStart = GuestByte(first, McbSignature) == McbMiddleBlock ? first : Swap.OwnMcb;
        Swap.EnvironmentMcb = static_cast<uint16_t>(GuestWord(psp, PspEnvironment) - 1);
        // Without a new environment the old block is exempted from freeing, so the program can
        // still inherit it.
        Swap.KeptEnvironmentMcb = environmentLength == 0 ? Swap.EnvironmentMcb : 0;
        Swap.Method = MethodUnprepared;
    }
    uint16_t ownSize = GuestWord(static_cast<uint16_t>(psp - 1), McbSize);
    // Only the paragraphs above the resident part go to the store: a size of 0x2000 gives a count
    // of 0x1FA8.
    BlockDescriptor main{static_cast<uint16_t>(psp - 1), ownSize, MainBlockStartOffset,
                         static_cast<uint16_t>(ownSize - ResidentParagraphs), Swap.ExtraBlockCount};
    if (mode == Swapping) {
        SwapPosition = StorePosition{};
        // A full page count makes the first EMS write begin with a fresh page, as in EmsSwapIn.
        SwapPosition.EmsParagraph = ParagraphsPerEmsPage;
        BlockDescriptor current = main;
        uint16_t searchFrom = Swap.WalkStart;
        bool firstSearch = true;
        while (true) {
            BlockDescriptor next;
            // The next block is looked up before the current one is written, because its
            // descriptor is stored right behind the current block's bytes.
            if (current.BlocksAfter > 0) {
                // The walk start itself is the first extra block.
                uint16_t found = firstSearch && searchFrom != 0 && GuestWord(searchFrom, McbOwner) == psp &&
                                         searchFrom != Swap.OwnMcb && searchFrom != Swap.KeptEnvironmentMcb
                                     ? searchFrom
                                     : NextOwnedBlock(searchFrom, psp, Swap.OwnMcb, Swap.KeptEnvironmentMcb);
                firstSearch = false;
                // The chain ended, or broke, before the promised number of blocks was found.
                if (found == 0 || found == 0xFFFF) {
                    ReleaseStore();
                    return SwapChainDamaged;
                }
                searchFrom = found;
                uint16_t size = GuestWord(found, McbSize);
                // An extra block is stored from its header on, hence offset 0 and one paragraph
                // more than its size.
                next = BlockDescriptor{found, size, 0, static_cast<uint16_t>(size + 1),
                                       static_cast<uint16_t>(current.BlocksAfter - 1)};
            }
            if (SwapOutBlock(current, next) != 0) return SwapWriteFailed;
            if (current.BlocksAfter == 0) break;
            current = next;
        }
        if (Swap.Method == MethodFile) {
            // A failed close may mean that data did not reach the disk, so it is treated like a
            // failed write while the door is still whole.
            uint16_t closed = DosClose(Swap.StoreHandle);
            Swap.StoreHandle = 0xFFFF;
            if (closed != DosOk) {
                ReleaseStore();
                return SwapWriteFailed;
            }
        } else if (Swap.Method == MethodEms) {
            Registers regs;
            // Mapping logical page 0xFFFF unmaps physical page 0 of the frame.
            regs.AX = 0x4400;
            regs.BX = 0xFFFF;
            regs.DX = Swap.StoreHandle;
            Intr(0x67, regs);
        }
    }

    // Lay out the resident part.
    if (mode == Swapping)
        WriteFarJump(psp, Resident::SwapIn, RegisterRoutine(SwapInRoutine(Swap.Method)));
    else
        SetGuestByte(psp, Resident::SwapIn, FarReturnOpcode);
    SetGuestWord(psp, Resident::RebuildAddress, RebuildStub);
    WriteFarJump(psp, RebuildStub, RegisterRoutine(RebuildRoutine));
    SetGuestByte(psp, DivideHandler, IretOpcode);
    WriteFarJump(psp, EntryStub, RegisterRoutine(ResidentEntry));
    CopyVariables(psp);
    // SwapInWith starts from this descriptor; the later ones come out of the store.
    WriteDescriptor(psp, Resident::CurrentDescriptor, main);

    // Handles: the program inherits only 0 to 4.
    for (uint16_t i = 0; i < PspHandles; ++i)
        SetGuestByte(psp, static_cast<uint16_t>(Resident::SavedHandleTable + i),
                     GuestByte(psp, static_cast<uint16_t>(PspHandleTable + i)));
    SetGuestWord(psp, Resident::SavedHandleTable + 20, GuestWord(psp, PspHandleCount));
    SetGuestLong(psp, Resident::SavedHandleTable + 22, GuestLong(psp, PspHandleTablePointer));
    SetGuestWord(psp, PspHandleCount, PspHandles);
    FarPointer table{GuestWord(psp, PspHandleTablePointer + 2), GuestWord(psp, PspHandleTablePointer)};
    // When the handle table lies outside the PSP, its first five entries are copied into the PSP's
    // own table and the pointer is turned there. The old pointer was saved above for
    // RestoreHandles.
    if (dos333 && !(table.Segment == psp && table.Offset == PspHandleTable)) {
        for (uint16_t i = 0; i < 5; ++i)
            SetGuestByte(psp, static_cast<uint16_t>(PspHandleTable + i),
                         GuestByte(table.Segment, static_cast<uint16_t>(table.Offset + i)));
        SetGuestWord(psp, PspHandleTablePointer, PspHandleTable);
        SetGuestWord(psp, PspHandleTablePointer + 2, psp);
    }
    // Only the table entries are marked closed. DOS is not asked to close the files, so writing
    // the old bytes back makes the handles usable again.
    for (uint16_t i = 5; i < PspHandles; ++i)
        SetGuestByte(psp, static_cast<uint16_t>(PspHandleTable + i), ClosedHandleEntry);

    auto undo = [&](uint16_t result) {
        // Redirections are undone before RestoreHandles rewrites the table these DOS calls go
        // through.
        UndoRedirections(psp);
        RestoreHandles(psp);
        std::memcpy(GuestBytes(psp, Resident::SavedFrom), saved, Resident::SavedBytes);
        if (mode == Swapping) ReleaseStore();
        return result;
    };
    const Text* names[3] = {&stdinName, &stdoutName, &stderrName};
    // All three slots are marked before the first redirection, so an early failure does not make
    // the undo act on leftover bytes.
    for (uint16_t h = 0; h < 3; ++h)
        SetGuestWord(psp, static_cast<uint16_t>(Resident::SavedDuplicates + h * 2), 0xFFFF);
    for (uint16_t h = 0; h < 3; ++h)
        if (uint16_t error = Redirect(psp, h, *names[h]))
            return undo(static_cast<uint16_t>(SwapRedirectionFailed + error));
    // The duplicates just made may occupy entries from 5 up. They are saved for ResidentEntry and
    // hidden, so the program does not inherit them.
    for (uint8_t i = 0; i < TakenHandleCount; ++i) {
        uint16_t entry = static_cast<uint16_t>(PspHandleTable + FirstTakenHandle + i);
        SetGuestByte(psp, static_cast<uint16_t>(Resident::TakenHandles + i), GuestByte(psp, entry));
        SetGuestByte(psp, entry, ClosedHandleEntry);
    }

    // The EXEC parameter block, the FCBs, the command tail and the program's path.
    uint16_t environmentSegment = 0;
    // Stays 0 unless a block is allocated for a run without swapping; the end of the run frees it
    // by that test.
    uint16_t ownEnvironmentBlock = 0;
    if (environmentLength > 0) {
        if (mode == NoSwapping) {
            uint16_t largest = 0;
            if (DosAllocateMemory(static_cast<uint16_t>((environmentLength + 15) / 16), ownEnvironmentBlock,
                                  largest) != DosOk)
                return undo(SwapNoEnvironmentMemory);
            std::memcpy(GuestBytes(ownEnvironmentBlock, 0), environment, environmentLength);
            environmentSegment = ownEnvironmentBlock;
        } else {
            // Until the resident entry moves it to offset 1408, the block lies at the end of the
            // door's main block, whose bytes are in the store by now.
            uint16_t source = static_cast<uint16_t>(psp + ownSize - (environmentLength + 15) / 16);
            std::memcpy(GuestBytes(source, 0), environment, environmentLength);
            SetGuestWord(psp, Resident::EnvironmentSource, source);
            // This is where ResidentEntry will have moved the block by the time EXEC reads the
            // segment.
            environmentSegment = static_cast<uint16_t>(psp + ResidentParagraphs);
        }
    }
    // Zero here and in KeepParagraphs makes ResidentEntry skip both the move and the resize, so
    // the door keeps its memory.
    SetGuestWord(psp, Resident::EnvironmentLength, mode == NoSwapping ? 0 : environmentLength);
    SetGuestWord(
        psp, Resident::KeepParagraphs,
        mode == NoSwapping ? 0 : static_cast<uint16_t>(ResidentParagraphs + (environmentLength + 15) / 16));
    SetGuestWord(psp, Resident::RunMode, mode);
    SetGuestByte(psp, Resident::EmptyCommandLine, 0);
    SetGuestByte(psp, Resident::EmptyCommandLine + 1, '\r');
    // The EXEC block holds the environment segment, then far pointers to the command tail and the
    // two FCBs. Segment 0 lets the program inherit a copy of the parent's environment.
    SetGuestWord(psp, Resident::ExecBlock, environmentSegment);
    SetGuestWord(psp, Resident::ExecBlock + 2, Resident::CommandTail);
    SetGuestWord(psp, Resident::ExecBlock + 4, psp);
    SetGuestWord(psp, Resident::ExecBlock + 6, Resident::Fcb1);
    SetGuestWord(psp, Resident::ExecBlock + 8, psp);
    SetGuestWord(psp, Resident::ExecBlock + 10, Resident::Fcb2);
    SetGuestWord(psp, Resident::ExecBlock + 12, psp);
    for (uint16_t i = 0; i < 32; ++i) SetGuestByte(psp, static_cast<uint16_t>(Resident::Fcb1 + i), 0);
    // The length has to fit in one byte; longer parameters are cut at 254. The carriage return
    // behind them is not counted.
    uint8_t tailLength = static_cast<uint8_t>(std::min(parameters.Length(), 254));
    SetGuestByte(psp, Resident::CommandTail, tailLength);
    for (uint8_t i = 0; i < tailLength; ++i)
        SetGuestByte(psp, static_cast<uint16_t>(Resident::CommandTail + 1 + i), parameters[i]);
    SetGuestByte(psp, static_cast<uint16_t>(Resident::CommandTail + 1 + tailLength), '\r');
    FarPointer rest =
        DosParseFileName(FarPointer{psp, Resident::CommandTail + 1}, FarPointer{psp, Resident::Fcb1});
    // Parsing goes on where the first name ended, so the second parameter fills the second FCB.
    DosParseFileName(rest, FarPointer{psp, Resident::Fcb2});
    // At most 81 characters are copied, which leaves the last byte zero as the terminator.
    for (uint16_t i = 0; i < 82; ++i)
        SetGuestByte(psp, static_cast<uint16_t>(Resident::ProgramPath + i),
                     i < program.Length() && i < 81 ? program[i] : 0);

    // Hand over: the door's stack, the resident stack with the way back on it, interrupt 0
    // on the resident IRET, and into the resident entry.
    SetGuestWord(psp, Resident::DoorStack, psp);
    SetGuestWord(psp, Resident::DoorStack + 2, 0xFFFE);
    // The old divide vector is kept in the resident part, with the segment in the high word, and
    // is split the same way after the run.
    SetGuestLong(psp, Resident::SavedDivideVector,
                 static_cast<uint32_t>(GetIntVec(0).Segment) << 16 | GetIntVec(0).Offset);
    SetIntVec(0, FarPointer{psp, DivideHandler});
    SetGuestWord(psp, Resident::EntryStackPointer, Resident::StackTop - 4);
    CallStub(psp, EntryStub);

    // Back in the engine.
    RestoreHandles(psp);
    uint32_t divide = GuestLong(psp, Resident::SavedDivideVector);
    SetIntVec(0, FarPointer{static_cast<uint16_t>(divide >> 16), static_cast<uint16_t>(divide)});
    // The result has to be read before the saved bytes are copied back over the resident part.
    uint16_t error = GuestWord(psp, Resident::ExecResult);
    bool failed = GuestWord(psp, Resident::ExecFlags) & CarryFlag;
    std::memcpy(GuestBytes(psp, Resident::SavedFrom), saved, Resident::SavedBytes);
    if (ownEnvironmentBlock != 0) DosFreeMemory(ownEnvironmentBlock);
    // An EXEC error is added to SwapExecFailed; otherwise the answer is the program's own return
    // code.
    return failed ? static_cast<uint16_t>(SwapExecFailed + error) : DosGetReturnCode();
}
