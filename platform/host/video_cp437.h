#pragma once
// Code page 437 as the PC's character generator draws it: the glyph of each byte, control
// range included, for the local screen and for lines that speak UTF-8.
#include "platform/machine_side.h"

#include <string>

// CP437 byte to its Unicode glyph, and back (-1 for a glyph the code page lacks).
char32_t Cp437Glyph(unsigned char c);
int Cp437FromUnicode(char32_t glyph);
// CP437 byte to its Unicode glyph, as UTF-8.
std::string Cp437ToUtf8(unsigned char c);
// The same, appended to `out`.
void AppendCp437Utf8(unsigned char c, std::string& out);
