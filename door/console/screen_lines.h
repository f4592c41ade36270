#pragma once
// The local screen's 25 lines, or the 43 (EGA) or 50 (VGA) lines of the 8x8 font, with the
// status bar kept in place.
extern bool ManyLinesMode;

// Shift+End: the next mode, 25 lines whenever there is no EGA or better.
void ToggleScreenLines();
// Video BIOS "get EGA information": a CGA or MDA BIOS leaves CX as it was.
bool HasEgaOrBetter();
void SetNormalLines();
void SetManyLines();
