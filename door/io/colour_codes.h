#pragma once
// In-band colour notations turned into ANSI SGR text: pipe codes ("|" and two digits) and
// "@X" codes ("@X" and a PC text attribute in hexadecimal). With colour off both vanish.
#include <cstdint>
#include "platform/runtime/text.h"

void TranslatePipeCodes(Text& text);
void TranslateColourCodes(Text& text);

// The sequence of one "@X" code value (high digit, low digit, as written), false for a
// value with no row (high digit 9 with a low digit from 5 to F, lower-case letters).
bool ColourCodeSequence(uint8_t high, uint8_t low, Text& sequence);
