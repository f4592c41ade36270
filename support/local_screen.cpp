/*
 * Builds partial SGR colour texts and drives the local console through the video BIOS, the BIOS
 * keyboard flags and the run-time's screen and sound calls. Both colour routines stop before the
 * final "m", so a foreground and a continued background can be joined into one sequence. Nothing
 * is remembered between calls.
 */
#include "support/local_screen.h"

#include "platform/cpu/cpu.h"
#include "platform/cpu/memory.h"
#include "platform/runtime/console.h"
#include "platform/runtime/sound.h"

namespace {

// PC colour number 0..7 to ANSI colour digit.
constexpr char AnsiColourDigits[] = "04261537";

constexpr uint8_t BlinkBit = 0x80;
constexpr uint8_t BrightBit = 0x08;
constexpr uint8_t RightShiftBit = 0x01;
constexpr uint8_t LeftShiftBit = 0x02;

constexpr uint8_t VideoInterrupt = 0x10;
constexpr uint8_t SetCursorShapeService = 0x01;
constexpr uint8_t SetCursorPositionService = 0x02;
// Start line with bit 5 set switches the cursor off.
constexpr uint8_t CursorOffStartLine = 0x20;
constexpr uint8_t UnderlineStartLine = 6;
constexpr uint8_t UnderlineEndLine = 7;

void SetCursorShape(uint8_t startLine, uint8_t endLine) {
    Registers regs;
    regs.SetAH(SetCursorShapeService);
    regs.SetCH(startLine);
    regs.SetCL(endLine);
    Intr(VideoInterrupt, regs);
}

}  // namespace

Text AnsiForeground(uint8_t colour) {
    Text result = "\x1b[";
    result += (colour & BlinkBit) ? "5;" : "0;";
    // Colour 14 is the bright bit plus 6, and digit 6 of the table is '3', so the text becomes ESC
    // "[0;1;33".
    if (colour & BrightBit) result += "1;";
    result += '3';
    return result += AnsiColourDigits[colour & 7];
}

Text AnsiBackground(uint8_t colour, bool continued) {
    Text result = continued ? ";4" : "\x1b[4";
    return result += AnsiColourDigits[colour & 7];
}

bool IsShiftDown() {
    return (PeekByte(BiosDataSegment, BdaKeyboardFlags) & (RightShiftBit | LeftShiftBit)) != 0;
}

void BiosGotoXY(uint8_t column, uint8_t row) {
    Registers regs;
    regs.SetAH(SetCursorPositionService);
    regs.SetBH(0);
    // The BIOS counts from 0, so column 1, row 1 is sent as 0, 0.
    regs.SetDH(row - 1);
    regs.SetDL(column - 1);
    Intr(VideoInterrupt, regs);
}

void HideCursor() {
    SetCursorShape(CursorOffStartLine, 0);
}

void RestoreCursor() {
    SetCursorShape(UnderlineStartLine, UnderlineEndLine);
}

void ClearScreen() {
    ClrScr();
}

// Returns only after both tones, 250 ms in all; without NoSound the second would go on sounding.
void Beep() {
    Sound(400);
    Delay(150);
    Sound(300);
    Delay(100);
    NoSound();
}
