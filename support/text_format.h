#pragma once
// Small text routines shared by the frame: numbers to text and back, fixed-width fields,
// upper case, the DOS time and date as text, and a file-existence test. No state.
#include <cstdint>
#include "platform/runtime/text.h"

// The value in decimal, with spaces in front up to `width` (0: none).
Text NumberText(int32_t value, uint8_t width);
// Four upper-case hexadecimal digits, leading zeros kept.
Text HexWordText(uint16_t value);
// The decimal (or "$" hexadecimal) value of the whole text after leading spaces, with an
// optional sign; 0 for an empty text, any other character, or a value outside 16 bits.
int16_t ParseNumber(const Text& text);
// The number in decimal, with a "0" in front when that has one character.
Text TwoDigits(uint16_t n);
// Exactly `width` characters: the text's first ones, then `fill`.
Text PadRight(const Text& text, uint8_t width, char fill);
// Exactly `width` characters: the text centred in `fill` (an odd surplus of fill goes to the
// right), or the middle `width` characters of a longer text (an odd surplus cut more on the right).
Text CentreText(const Text& text, uint8_t width, char fill);
// Letters a..z upper-cased, every other character unchanged.
// One character upper-cased (letters a..z only).
uint8_t UpperChar(uint8_t c);
Text UpperText(const Text& text);
// The first n characters, or the whole text when it is shorter.
Text LeftText(const Text& text, uint8_t n);
// The current DOS time, e.g. 9:05:07.
Text TimeText();
// The current DOS date: style L (long) "Tuesday March 7, 1995", style M (short)
// "Tue 1995-03-07", either letter case; an empty text for any other style.
Text DateText(char style);
// True when a DOS directory search for the name (cut to 79 characters) finds a file.
bool FileExists(const Text& name);
