#pragma once
// The resident part laid over the door's first 1408 bytes for a run, and the run itself:
// swap-out, handles and redirection, EXEC, and the way back (block rebuild, swap-in).
#include <cstdint>
#include "platform/runtime/text.h"
#include "shell/swap_engine.h"

// Offsets from the start of the PSP.
namespace Resident {
constexpr uint16_t DoorStack = 92;
constexpr uint16_t Fcb1 = 96;
constexpr uint16_t Fcb2 = 112;
constexpr uint16_t EmptyCommandLine = 128;
constexpr uint16_t ExecBlock = 130;
constexpr uint16_t EntryStackPointer = 144;
constexpr uint16_t SavedDivideVector = 146;
constexpr uint16_t SavedHandleTable = 150;  // 20 entries, count, far pointer
constexpr uint16_t TakenHandles = 176;      // entries 5 to 10 during the run
constexpr uint16_t SavedDuplicates = 182;   // standard input, output, error
constexpr uint16_t ProgramPath = 188;
constexpr uint16_t CommandTail = 270;
// The resident entry's arguments, pushed first on its stack: where the new environment
// lies before it is moved to offset 1408, its length, and the paragraphs to keep.
constexpr uint16_t EnvironmentSource = 528;
constexpr uint16_t EnvironmentLength = 530;
constexpr uint16_t KeepParagraphs = 532;
constexpr uint16_t RunMode = 534;  // 0 not swapping, 1 swapping, 2 chain
constexpr uint16_t StackTop = 654;
constexpr uint16_t VariablesCopy = 655;
constexpr uint16_t CurrentDescriptor = 755;
constexpr uint16_t XmsMove = 771;
constexpr uint16_t ExecResult = 787;
constexpr uint16_t ExecFlags = 789;
constexpr uint16_t RebuildAddress = 791;
constexpr uint16_t Code = 794;
constexpr uint16_t SwapIn = 1232;
constexpr uint16_t SavedFrom = 92;  // the door's own bytes saved around the run: 92 to 1407
constexpr uint16_t SavedBytes = ResidentBytes - SavedFrom;
}  // namespace Resident

// flags: method flags when swapping, 0 for no swapping, 0xFFFF for chain mode.
uint16_t SwapRun(uint16_t flags, const Text& program, const Text& parameters, uint16_t environmentLength,
                 const uint8_t* environment, const Text& stdinName, const Text& stdoutName,
                 const Text& stderrName);

// The MCB segment of the first block after `from` in the chain that the door's PSP owns
// (skipping its own block and the kept environment), 0 when the chain ends first, or
// 0xFFFF when it is damaged.
uint16_t NextOwnedBlock(uint16_t from, uint16_t psp, uint16_t ownMcb, uint16_t keptEnvironmentMcb);
