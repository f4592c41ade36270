#pragma once
// What a host terminal sends, turned into the keys a PC keyboard would deliver, and the
// code page the PC screen draws with.
#include <string_view>

#include "platform/devices/keyboard.h"

// CP437 byte to its Unicode glyph, and back (-1 for a glyph the code page lacks).
char32_t Cp437Glyph(unsigned char c);
int Cp437FromUnicode(char32_t glyph);

// The bytes a terminal sent after an ESC: ESC with a letter or digit is Alt with that key;
// CSI and SS3 sequences are cursor, editing and function keys, with xterm's modifier
// parameter (2 Shift, 3 Alt, 5 Ctrl). False when the bytes are no key this knows.
bool KeyFromEscapeSequence(std::string_view afterEscape, PcKey& key);
// True when the bytes after ESC could still be the start of a longer sequence.
bool EscapeSequenceIncomplete(std::string_view afterEscape);
// An ncurses function-key code; `name` is what keyname() calls it, which identifies the
// modified keys that terminfo describes only by extended names (kUP5, kNXT2, ...).
bool KeyFromCursesCode(int code, const char* name, PcKey& key);
// A typed character (CP437) as the PC keyboard gives it: DEL from a terminal's Backspace
// key is Backspace, CR is Enter.
PcKey KeyFromTerminalCharacter(unsigned char c);
