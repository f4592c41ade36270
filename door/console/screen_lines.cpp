/*
 * Flips the local screen between the normal font and the 8x8 one, then rebuilds what a mode change
 * undoes: the text colour, the window and the status bar. ManyLinesMode records which mode is on
 * and so picks the next one.
 */
#include "door/console/screen_lines.h"

#include "door/console/status_bar.h"
#include "door/core/door_options.h"
#include "platform/cpu/cpu.h"
#include "platform/runtime/console.h"

bool ManyLinesMode = false;

namespace {

constexpr int ScreenWidth = 80;
constexpr int BarRows = 2;

// A mode change resets the text attribute; the door's colour is kept.
void SetModeKeepingColour(int mode) {
    const uint8_t attribute = TextAttr;
    TextMode(mode);
    TextAttr = attribute;
}

}  // namespace

bool HasEgaOrBetter() {
    Registers regs;
    regs.SetAH(0x12);
    regs.SetBL(0x10);
    regs.CX = 0xFFFF;
    Intr(0x10, regs);
    return regs.CX != 0xFFFF;
}

void SetNormalLines() {
    SetModeKeepingColour(DoorOptions.MonochromeScreen ? ModeMono80 : ModeColour80);
    ManyLinesMode = false;
}

void SetManyLines() {
    if (!HasEgaOrBetter()) return;
    SetModeKeepingColour(ModeColour80 + ModeFont8x8);
    ManyLinesMode = true;
}

void ToggleScreenLines() {
    if (!HasEgaOrBetter() || ManyLinesMode)
        SetNormalLines();
    else
        SetManyLines();
    // BarShown is already true, so ShowBarLines will not touch the window; it is set here first,
    // from row 3 to the new mode's last row.
    if (BarShown) {
        Window(1, BarRows + 1, ScreenWidth, ScreenRows());
        ShowBarPage(BarPage);
    } else {
        Window(1, 1, ScreenWidth, ScreenRows());
    }
}
