#pragma once
// The keys a terminal's cursor, editing and function key sequences stand for, as the PC
// keyboard delivers them: for the sysop's terminal and for a caller's, whose terminal sends the
// same sequences down the line.
#include <string_view>

#include "platform/bios/bios_services.h"  // PcKey

enum class BaseKey { Up, Down, Left, Right, Home, End, PgUp, PgDn, Ins, Del, F1 };

// Modifier bits as xterm encodes them in its parameter minus one.
constexpr int ShiftModifier = 1, AltModifier = 2, CtrlModifier = 4;

// Function key n (1-12) and a cursor or editing key, with modifiers.
PcKey FunctionKey(int n, int modifiers);
PcKey CursorKey(BaseKey base, int modifiers);
// The bytes a terminal sent after an ESC for one of its cursor, editing or function keys: CSI
// and SS3 sequences (xterm's, VT220's, PuTTY's, the Linux console's, ANSI-BBS End as "[K"),
// with xterm's modifier parameter (2 Shift, 3 Alt, 5 Ctrl). False when the bytes are no key
// this knows.
bool KeyFromControlSequence(std::string_view afterEscape, PcKey& key);
