#pragma once
// What a host terminal sends, turned into the keys a PC keyboard would deliver.
#include "platform/machine_side.h"

#include <string_view>

#include "platform/devices/keyboard.h"

// The bytes a terminal sent after an ESC for one of its cursor, editing or function keys: CSI
// and SS3 sequences (xterm's, VT220's, PuTTY's, the Linux console's, ANSI-BBS End as "[K"),
// with xterm's modifier parameter (2 Shift, 3 Alt, 5 Ctrl). The sysop's terminal and the
// caller's line share it. False when the bytes are no key this knows.
bool KeyFromControlSequence(std::string_view afterEscape, PcKey& key);
// The same for the sysop's terminal, where ESC with a letter or digit is also Alt with that key.
bool KeyFromEscapeSequence(std::string_view afterEscape, PcKey& key);
// An ncurses function-key code; `name` is what keyname() calls it, which identifies the
// modified keys that terminfo describes only by extended names (kUP5, kNXT2, ...).
bool KeyFromCursesCode(int code, const char* name, PcKey& key);
// A typed character (CP437) as the PC keyboard gives it: DEL from a terminal's Backspace
// key is Backspace, CR is Enter.
PcKey KeyFromTerminalCharacter(unsigned char c);
// The door's TerminalKeyScanCode and EscapeSequenceIncomplete (platform/door_reach.h).
bool ScanCodeOfTerminalKey(std::string_view afterEscape, uint8_t& scanCode);
bool TerminalSequenceIncomplete(std::string_view afterEscape);
