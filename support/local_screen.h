#pragma once
// The sysop's local console (text screen, BIOS keyboard flags, PC speaker) and the two
// routines that turn PC text colours into ANSI SGR text.
#include <cstdint>
#include "platform/runtime/text.h"

// ESC "[", "5;" (blinking, 128 added) or "0;", "1;" when bright (8..15), then "3" and the
// ANSI colour digit; no final "m". Only the low four bits and bit 7 of the colour count, so
// values outside 0..15 and 128..143 give the colour they hold modulo 16.
Text AnsiForeground(uint8_t colour);
// ";4" and the colour digit when `continued`, else ESC "[4" and the digit; no final "m".
// Only the low three bits of the colour count.
Text AnsiBackground(uint8_t colour, bool continued);

// True while the left or the right Shift key is held.
bool IsShiftDown();
// Puts the hardware cursor of video page 0 at a 1-based column and row.
void BiosGotoXY(uint8_t column, uint8_t row);
// Makes the hardware cursor invisible.
void HideCursor();
// Makes it a visible underline cursor again, whatever it looked like before.
void RestoreCursor();
// Clears the current text window in the current attribute, cursor at its top left.
void ClearScreen();
// Two-tone signal on the PC speaker.
void Beep();
