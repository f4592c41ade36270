/*
 * Turns a sysop terminal's input into PC keys from three sources: the text after an ESC, an
 * ncurses key code and a plain character. Each function settles its own special cases first and
 * hands the rest on: to the control sequence parser, to the extended terminfo names or to the
 * plain character lookup.
 */
#include "platform/host/terminal_keys.h"

#include <curses.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// ESC with a capital letter is Alt with Shift held.
PcKey AltKey(unsigned char c) {
    // Expects a letter or digit. Digits 1 to 9 give scan codes 78h to 80h, so '3' gives 7Ah, and 0
    // follows with 81h. A letter is looked up in lower case: 'Q' (51h) becomes 'q' (71h), with
    // Shift kept in its own field.
    PcKey key;
    key.Shift = c >= 'A' && c <= 'Z';
    if (c >= '1' && c <= '9')
        key.ScanCode = static_cast<uint8_t>(0x78 + c - '1');
    else if (c == '0')
        key.ScanCode = 0x81;
    else
        key.ScanCode = KeyForCharacter(static_cast<unsigned char>(c | 0x20)).ScanCode;
    return key;
}

bool IsAlnum(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Extended terminfo names of modified keys: kUP5 is Ctrl-Up, kNXT2 Shift-PgDn, ...
bool KeyFromExtendedName(const char* name, PcKey& key) {
    static const struct {
        const char* prefix;
        BaseKey base;
    } names[] = {{"kUP", BaseKey::Up},     {"kDN", BaseKey::Down},  {"kLFT", BaseKey::Left},
                 {"kRIT", BaseKey::Right}, {"kHOM", BaseKey::Home}, {"kEND", BaseKey::End},
                 {"kPRV", BaseKey::PgUp},  {"kNXT", BaseKey::PgDn}, {"kIC", BaseKey::Ins},
                 {"kDC", BaseKey::Del}};
    for (const auto& entry : names) {
        size_t length = std::strlen(entry.prefix);
        if (std::strncmp(name, entry.prefix, length) != 0) continue;
        const char* rest = name + length;
        // The digit after the prefix is one more than the modifier bits: kUP5 passes 4, Ctrl. A
        // bare name counts as 2, which is Shift. Another ending, such as kUP9 or kUP55, gives 0
        // and is refused.
        int parameter = *rest == 0                                           ? 2
                        : (rest[0] >= '2' && rest[0] <= '8' && rest[1] == 0) ? rest[0] - '0'
                                                                             : 0;
        if (parameter == 0) return false;
        key = CursorKey(entry.base, parameter - 1);
        return true;
    }
    return false;
}

}  // namespace

bool KeyFromEscapeSequence(std::string_view s, PcKey& key) {
    // A lone 'O' or capital letter is a finished key here, so a longer sequence must arrive whole.
    if (s.size() == 1 && IsAlnum(static_cast<unsigned char>(s[0]))) {
        key = AltKey(static_cast<unsigned char>(s[0]));
        return true;
    }
    return KeyFromControlSequence(s, key);
}

bool KeyFromCursesCode(int code, const char* name, PcKey& key) {
    // The upper bound of 60 keeps the block index within the five entries of the modifier table.
    if (code >= KEY_F(1) && code <= KEY_F(60)) {
        // xterm numbers the modified function keys on: 13-24 Shift, 25-36 Ctrl, 49-60 Alt.
        int n = code - KEY_F(0);
        static const int modifierOfBlock[] = {0, ShiftModifier, CtrlModifier, CtrlModifier | ShiftModifier,
                                              AltModifier};
        // Twelve keys to a block: code 30 gives block 2 and key 6, so Ctrl-F6.
        int block = (n - 1) / 12;
        key = FunctionKey((n - 1) % 12 + 1, modifierOfBlock[block]);
        return true;
    }
    switch (code) {
        case KEY_UP:
            key = CursorKey(BaseKey::Up, 0);
            return true;
        case KEY_DOWN:
            key = CursorKey(BaseKey::Down, 0);
            return true;
        case KEY_LEFT:
            key = CursorKey(BaseKey::Left, 0);
            return true;
        case KEY_RIGHT:
            key = CursorKey(BaseKey::Right, 0);
            return true;
        case KEY_HOME:
        // A1, A3, C1 and C3 are the keypad's corners: Home, PgUp, End and PgDn on a PC.
        case KEY_A1:
            key = CursorKey(BaseKey::Home, 0);
            return true;
        case KEY_END:
        case KEY_C1:
            key = CursorKey(BaseKey::End, 0);
            return true;
        case KEY_PPAGE:
        case KEY_A3:
            key = CursorKey(BaseKey::PgUp, 0);
            return true;
        case KEY_NPAGE:
        case KEY_C3:
            key = CursorKey(BaseKey::PgDn, 0);
            return true;
        case KEY_IC:
            key = CursorKey(BaseKey::Ins, 0);
            return true;
        case KEY_DC:
            key = CursorKey(BaseKey::Del, 0);
            return true;
        // ncurses names these two for scrolling, but xterm-like descriptions assign them to
        // Shift-Up and Shift-Down.
        case KEY_SR:
            key = CursorKey(BaseKey::Up, ShiftModifier);
            return true;
        case KEY_SF:
            key = CursorKey(BaseKey::Down, ShiftModifier);
            return true;
        case KEY_SLEFT:
            key = CursorKey(BaseKey::Left, ShiftModifier);
            return true;
        case KEY_SRIGHT:
            key = CursorKey(BaseKey::Right, ShiftModifier);
            return true;
        case KEY_SHOME:
            key = CursorKey(BaseKey::Home, ShiftModifier);
            return true;
        case KEY_SEND:
            key = CursorKey(BaseKey::End, ShiftModifier);
            return true;
        case KEY_SIC:
            key = CursorKey(BaseKey::Ins, ShiftModifier);
            return true;
        case KEY_SDC:
            key = CursorKey(BaseKey::Del, ShiftModifier);
            return true;
        case KEY_SPREVIOUS:
            key = CursorKey(BaseKey::PgUp, ShiftModifier);
            return true;
        case KEY_SNEXT:
            key = CursorKey(BaseKey::PgDn, ShiftModifier);
            return true;
        // Shift-Tab has no character on a PC, only Tab's scan code 0Fh.
        case KEY_BTAB:
            key = PcKey{0, 0x0F, true};
            return true;
        case KEY_BACKSPACE:
            key = PcKey{8, 0x0E, false};
            return true;
        case KEY_ENTER:
            key = PcKey{13, 0x1C, false};
            return true;
        default:
            break;
    }
    // ncurses hands out codes for extended names at run time, so they can't be case labels and
    // only the name tells them apart.
    return name != nullptr && KeyFromExtendedName(name, key);
}

PcKey KeyFromTerminalCharacter(unsigned char c) {
    if (c == 0x7F) return PcKey{8, 0x0E, false};
    // Input translation can turn Enter's CR into LF, so LF counts as Enter too, and Ctrl-J can't
    // be told from it.
    if (c == '\n') return PcKey{13, 0x1C, false};
    return KeyForCharacter(c);
}
