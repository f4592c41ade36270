#pragma once
// What a host terminal sends, turned into the keys a PC keyboard would deliver.
#include "platform/machine_side.h"

#include <string_view>

#include "platform/bios/key_sequences.h"
#include "platform/devices/keyboard.h"
#include "platform/door_reach.h"  // EscapeSequenceIncomplete, TerminalKeyScanCode

// The keys of KeyFromControlSequence (platform/bios/key_sequences.h) for the sysop's terminal,
// where ESC with a letter or digit is also Alt with that key.
bool KeyFromEscapeSequence(std::string_view afterEscape, PcKey& key);
// An ncurses function-key code; `name` is what keyname() calls it, which identifies the
// modified keys that terminfo describes only by extended names (kUP5, kNXT2, ...).
bool KeyFromCursesCode(int code, const char* name, PcKey& key);
// A typed character (CP437) as the PC keyboard gives it: DEL from a terminal's Backspace
// key is Backspace, CR is Enter.
PcKey KeyFromTerminalCharacter(unsigned char c);