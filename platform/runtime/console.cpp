// The run-time's text console. The cursor is the BIOS cursor of page 0, so the console, the
// video BIOS and the presenter always agree where it is.
#include "platform/runtime/console.h"

#include <algorithm>

#include "platform/bios/bios_services.h"
#include "platform/cpu/board.h"
#include "platform/cpu/cpu.h"
#include "platform/cpu/memory.h"

// Writes text into a window of the emulated screen, wrapping at its right edge and scrolling at
// its bottom. Output reads the cursor from the video BIOS, draws, works out the new position and
// sets it back, so no copy of the cursor is kept here. The window is stored 0-based, while the
// public functions take and return 1-based positions. DirectVideo chooses between the direct video
// functions and int 10h, and TextAttr colours what is drawn or cleared. The window must be reset
// after a change of mode or font, because its limits come from the screen's size.
uint8_t TextAttr = 0x07;
bool DirectVideo = true;
int LastMode = ModeColour80;

namespace {

// Window corners, 0-based screen coordinates.
struct ConsoleWindow {
    int left = 0, top = 0, right = 79, bottom = 24;
};
ConsoleWindow window;

// The registers are taken by value, so what int 10h changes in them does not reach the caller.
void BiosCall(uint8_t function, Registers regs) {
    regs.SetAH(function);
    Intr(0x10, regs);
}

void SetCursor(int column, int row) {
    if (DirectVideo) {
        VideoSetCursor(column, row);
    } else {
        Registers regs;
        // The row goes in DH and the column in DL: row 5, column 10 gives 050Ah.
        regs.DX = static_cast<uint16_t>(row << 8 | column);
        BiosCall(0x02, regs);
    }
}

// Zero lines blanks the whole window, which ClrScr relies on. For the BIOS the corners are packed
// row first: a full 80x25 window gives CX 0000h and DX 184Fh.
void ScrollWindow(int lines) {
    if (DirectVideo) {
        VideoScroll(lines, TextAttr, window.left, window.top, window.right, window.bottom);
    } else {
        Registers regs;
        regs.SetAL(static_cast<uint8_t>(lines));
        regs.SetBH(TextAttr);
        regs.CX = static_cast<uint16_t>(window.top << 8 | window.left);
        regs.DX = static_cast<uint16_t>(window.bottom << 8 | window.right);
        BiosCall(0x06, regs);
    }
}

// Writes count copies of a character in the current attribute from the cursor on; the
// cursor does not move.
void PutCharacters(uint8_t character, int count) {
    int column, row;
    VideoCursor(column, row);
    if (DirectVideo) {
        VideoPutCells(column, row, count, character, TextAttr);
    } else {
        Registers regs;
        regs.SetAL(character);
        regs.SetBL(TextAttr);
        regs.CX = static_cast<uint16_t>(count);
        BiosCall(0x09, regs);
    }
}

// A cursor left below the window (put there through the BIOS) comes back to the window's
// last row, so output never runs on over rows the window keeps clear (the status bar).
void LineFeed(int& row) {
    if (row < window.bottom) {
        ++row;
    } else {
        ScrollWindow(1);
        row = window.bottom;
    }
}

void ResetWindow() {
    window = ConsoleWindow{0, 0, VideoColumns() - 1, VideoRows() - 1};
}

}  // namespace

void Window(int x1, int y1, int x2, int y2) {
    // A refused window leaves both the old window and the cursor alone. On a 25-row screen,
    // Window(1, 1, 80, 24) is stored as 0, 0, 79, 23 and keeps the last row out of scrolling.
    if (x1 < 1 || y1 < 1 || x1 > x2 || y1 > y2 || x2 > ScreenColumns() || y2 > ScreenRows()) return;
    window = ConsoleWindow{x1 - 1, y1 - 1, x2 - 1, y2 - 1};
    SetCursor(window.left, window.top);
}

int WindowLeft() {
    return window.left + 1;
}
int WindowTop() {
    return window.top + 1;
}
int WindowRight() {
    return window.right + 1;
}
int WindowBottom() {
    return window.bottom + 1;
}
int ScreenRows() {
    return VideoRows();
}
int ScreenColumns() {
    return VideoColumns();
}

void GotoXY(int x, int y) {
    int column = window.left + x - 1, row = window.top + y - 1;
    if (x < 1 || y < 1 || column > window.right || row > window.bottom) return;
    SetCursor(column, row);
}

// The result can lie outside the window, even below 1, when the cursor was moved through the BIOS.
int WhereX() {
    int column, row;
    VideoCursor(column, row);
    return column - window.left + 1;
}

int WhereY() {
    int column, row;
    VideoCursor(column, row);
    return row - window.top + 1;
}

void TextColor(int colour) {
    // The background is kept and blink is set anew each time, so a colour below 16 turns it off.
    // With attribute 17h, colour 20 gives 10h + 04h + 80h = 94h.
    TextAttr = static_cast<uint8_t>((TextAttr & 0x70) | (colour & 0x0F) | (colour >= 16 ? 0x80 : 0));
}

void TextBackground(int colour) {
    // Blink and foreground are kept, and only three bits of the colour count: 9 acts as 1, turning
    // 07h into 17h.
    TextAttr = static_cast<uint8_t>((TextAttr & 0x8F) | ((colour & 0x07) << 4));
}

void ClrScr() {
    ScrollWindow(0);
    SetCursor(window.left, window.top);
}

void ClrEol() {
    int column, row;
    VideoCursor(column, row);
    // A cursor past the right edge clears nothing. From column 70 with the edge at 79, ten blanks
    // are written and the cursor stays.
    if (column <= window.right) PutCharacters(' ', window.right - column + 1);
}

void ConsoleWriteChar(uint8_t c) {
    // Passed before the cursor is read, so a move made by whatever runs there is taken into
    // account.
    PassOutputDeliveryPoint();
    int column, row;
    VideoCursor(column, row);
    switch (c) {
        case 7:
            TheBoard().SpeakerBell();
            return;
        case 8:
            // Backspace only moves the cursor: it erases nothing and stops at the window's left
            // edge.
            if (column > window.left) --column;
            break;
        case 10:
            LineFeed(row);
            break;
        case 13:
            column = window.left;
            break;
        default:
            PutCharacters(c, 1);
            // The wrap comes at once, not with the next character: filling the last cell of the
            // bottom row already scrolls the window.
            if (++column > window.right) {
                column = window.left;
                LineFeed(row);
            }
    }
    SetCursor(column, row);
    TheBoard().PresentIfDue();
}

void ConsoleWriteRun(const uint8_t* characters, int count) {
    // VideoPutText does not go through int 10h, so with DirectVideo off each character takes the
    // BIOS route.
    if (!DirectVideo) {
        for (int i = 0; i < count; ++i) ConsoleWriteChar(characters[i]);
        return;
    }
    while (count > 0) {
        PassOutputDeliveryPoint();
        int column, row;
        VideoCursor(column, row);
        // A cursor put past the window's right edge shows one character there, then wraps.
        const int piece = std::max(1, std::min(count, window.right - column + 1));
        // The piece is at least 1, so the loop ends. With the window's columns 0 to 79 and the
        // cursor at 70, 100 characters go out as 10, 80 and 10.
        VideoPutText(column, row, characters, piece, TextAttr);
        characters += piece;
        count -= piece;
        column += piece;
        if (column > window.right) {
            column = window.left;
            LineFeed(row);
        }
        SetCursor(column, row);
        TheBoard().PresentIfDue();
    }
}

bool ConsoleActsOn(uint8_t c) {
    return c == 7 || c == 8 || c == 10 || c == 13;
}

void ConsoleWriteBytes(const uint8_t* bytes, int count) {
    // The bytes "AB", CR, LF, "C" become a run of two, two single calls and a run of one, so
    // ConsoleWriteRun is given no byte that acts.
    for (int i = 0; i < count;) {
        if (ConsoleActsOn(bytes[i])) {
            ConsoleWriteChar(bytes[i++]);
            continue;
        }
        const int start = i;
        while (i < count && !ConsoleActsOn(bytes[i])) ++i;
        ConsoleWriteRun(bytes + start, i - start);
    }
}

void ConsoleWrite(const Text& text) {
    for (int i = 0; i < text.Length(); ++i) ConsoleWriteChar(text[i]);
}

void ConsoleWrite(const char* s) {
    for (; *s != 0; ++s) ConsoleWriteChar(static_cast<uint8_t>(*s));
}

void TextMode(int mode) {
    Registers regs;
    // The mask removes ModeFont8x8 (103h becomes 3) and also bit 7, which would tell the BIOS not
    // to clear the screen.
    regs.SetAL(static_cast<uint8_t>(mode & 0x7F));
    BiosCall(0x00, regs);
    LastMode = CurrentVideoMode();
    if (mode & ModeFont8x8) {
        Registers font;
        font.AX = 0x1112;
        Intr(0x10, font);
        // The flag is recorded only if the font really gave more rows, so LastMode tells what the
        // adapter did, not what was asked.
        if (VideoRows() > 25) LastMode |= ModeFont8x8;
    }
    TextAttr = 0x07;
    // Comes after the font is loaded, as that changes the number of rows.
    ResetWindow();
}

ScreenCell ReadScreenCell(int column, int row) {
    // The low byte is the character and the high byte the attribute: 0741h is 'A' in 07h.
    uint16_t cell = VideoCell(column - 1, row - 1);
    return ScreenCell{static_cast<uint8_t>(cell & 0xFF), static_cast<uint8_t>(cell >> 8)};
}

Text ReadScreenRow(int row) {
    Text text;
    for (int column = 1; column <= ScreenColumns(); ++column)
        text += static_cast<char>(ReadScreenCell(column, row).Character);
    return text;
}

// Needs the video BIOS in place, since the mode and the window's size are read from it;
// StartMachine calls it after InstallVideoBios.
void ResetConsole() {
    TextAttr = 0x07;
    DirectVideo = true;
    LastMode = CurrentVideoMode();
    ResetWindow();
}
