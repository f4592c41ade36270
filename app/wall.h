#pragma once
// MOONPLANK: the wall of the last ten one-line messages callers left, kept in MOONPLAN.DAT
// in the current directory, and the door's one pass over it.
#include "platform/runtime/text.h"

constexpr int WallLineCount = 10;
constexpr int WallLineLength = 75;  // a stored line is cut to this when read
constexpr int NewLineLength = 68;   // a typed line is at most this long

extern const Text WallFile;      // "MOONPLAN.DAT"
extern const Text WallLockFile;  // held open deny-all by the node that saves
extern const Text WallTempFile;  // the new wall, written whole before it replaces the old one

extern const Text DefaultWallLine;
extern const Text WallTitleLine;
extern const Text WallRuleLine;
extern const Text WallBarTitle;

// WallLines[0] is line 1 (the oldest, shown at the top), WallLines[9] line 10.
extern Text WallLines[WallLineCount];

// The wall's lock, held by one node at a time for the few file operations of its save:
// MOONPLAN.LCK beside the wall (where a link at MOONPLAN.DAT leads), held open deny-all.
// Waits a few seconds for another node to let go; the DOS error when it does not.
uint16_t LockWall(uint16_t& handle);
void UnlockWall(uint16_t handle);

// Reads the wall into WallLines, creating the file with ten default lines when it is missing.
// Neither opened nor created: "Fatal disk I/O error!" on the local screen and exit code 99.
void LoadWall();
// Stores the wall as it is on disk now, with its oldest line dropped and `newLine` appended.
// Works under the wall's lock and puts the new file in place in one step, so another node's
// line is kept and a failed save leaves the previous wall whole; a failure is a run-time error.
void SaveWall(const Text& newLine);

// The screen part of the pass: title, the ten lines, the rule.
void ShowWall();
// Reads the caller's new line and saves the wall with it; a line cancelled with Esc is not saved.
void AddWallLine();
// The whole door: start-up, load, show, one key, an optional new line, exit code 0.
[[noreturn]] void WallMain();
