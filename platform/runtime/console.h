#pragma once
// The run-time's local text console: a window on the emulated text screen, a cursor, a
// text attribute, and plain character output that writes either directly into video RAM
// or through the video BIOS (int 10h) when DirectVideo is off.
#include <cstdint>
#include "platform/runtime/text.h"

// Text modes.
constexpr int ModeColour80 = 3;
constexpr int ModeMono80 = 7;
constexpr int ModeFont8x8 = 0x100;  // added to a mode: 43 rows (EGA) or 50 rows (VGA)

// Current attribute: low 4 bits foreground, bits 4-6 background, bit 7 blink.
extern uint8_t TextAttr;
// On: write video RAM directly; off: write through int 10h.
extern bool DirectVideo;
// Mode the console was last set to (ModeColour80, ModeMono80, plus ModeFont8x8).
extern int LastMode;

// Window corners, 1-based screen coordinates. A window outside the screen is ignored.
void Window(int x1, int y1, int x2, int y2);
int WindowLeft();
int WindowTop();
int WindowRight();
int WindowBottom();
int ScreenRows();
int ScreenColumns();

// Cursor, relative to the window, 1-based. A position outside the window is ignored.
void GotoXY(int x, int y);
int WhereX();
int WhereY();

// Foreground 0..15 (16 and above set blink, as the run-time takes them) and background 0..7.
void TextColor(int colour);
void TextBackground(int colour);

void ClrScr();  // window in the current attribute, cursor top left
void ClrEol();  // from the cursor to the window's right edge

// Plain character output: CR, LF, backspace and BEL act; every other byte is shown.
// Wraps at the window's right edge and scrolls the window at its bottom.
void ConsoleWriteChar(uint8_t c);
// Whether ConsoleWriteChar acts on the byte (CR, LF, backspace, BEL) rather than showing it.
bool ConsoleActsOn(uint8_t c);
// Shows characters none of which acts (no CR, LF, backspace or BEL) as ConsoleWriteChar would
// one by one, a row's worth at a time: the output delivery point is passed once a row.
void ConsoleWriteRun(const uint8_t* characters, int count);
// Shows bytes as ConsoleWriteChar would one by one, each run between the bytes that act as
// ConsoleWriteRun shows it (DOS's console output: a line's text at once).
void ConsoleWriteBytes(const uint8_t* bytes, int count);
void ConsoleWrite(const Text& text);
void ConsoleWrite(const char* s);

// Sets a text mode (int 10h, plus the 8x8 font for ModeFont8x8) and resets the window.
void TextMode(int mode);

// Reads back a screen cell (1-based screen coordinates) from video RAM, for tests and the presenter.
struct ScreenCell {
    uint8_t Character = ' ';
    uint8_t Attribute = 0x07;
};
ScreenCell ReadScreenCell(int column, int row);
// One screen row as text (characters only), 1-based.
Text ReadScreenRow(int row);

// Power-on state: attribute 07h, direct video, the whole screen as the window.
void ResetConsole();
