#include "platform/host/terminal_keys.h"

#include <curses.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

enum class BaseKey { Up, Down, Left, Right, Home, End, PgUp, PgDn, Ins, Del, F1 };

// Modifier bits as xterm encodes them in its parameter minus one.
constexpr int ShiftModifier = 1, AltModifier = 2, CtrlModifier = 4;

struct ExtendedScanCodes {
    uint8_t plain, ctrl, alt;
};
// Indexed by BaseKey up to Del. Shift gives the plain code with the Shift bits set.
constexpr ExtendedScanCodes CursorKeys[] = {
    {0x48, 0x8D, 0x98}, {0x50, 0x91, 0xA0}, {0x4B, 0x73, 0x9B}, {0x4D, 0x74, 0x9D}, {0x47, 0x77, 0x97},
    {0x4F, 0x75, 0x9F}, {0x49, 0x84, 0x99}, {0x51, 0x76, 0xA1}, {0x52, 0x92, 0xA2}, {0x53, 0x93, 0xA3},
};

// Function key n (1-12) with modifiers.
PcKey FunctionKey(int n, int modifiers) {
    PcKey key;
    key.Shift = modifiers & ShiftModifier;
    if (n >= 11) {
        const uint8_t base = modifiers & AltModifier    ? 0x8B
                             : modifiers & CtrlModifier ? 0x89
                             : key.Shift                ? 0x87
                                                        : 0x85;
        key.ScanCode = static_cast<uint8_t>(base + n - 11);
    } else {
        const uint8_t base = modifiers & AltModifier    ? 0x68
                             : modifiers & CtrlModifier ? 0x5E
                             : key.Shift                ? 0x54
                                                        : 0x3B;
        key.ScanCode = static_cast<uint8_t>(base + n - 1);
    }
    return key;
}

PcKey CursorKey(BaseKey base, int modifiers) {
    const ExtendedScanCodes& codes = CursorKeys[static_cast<int>(base)];
    PcKey key;
    key.Shift = modifiers & ShiftModifier;
    key.ScanCode = modifiers & AltModifier ? codes.alt : modifiers & CtrlModifier ? codes.ctrl : codes.plain;
    return key;
}

// ESC with a capital letter is Alt with Shift held.
PcKey AltKey(unsigned char c) {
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

// The xterm "~" numbers.
bool TildeKey(int number, int modifiers, PcKey& key) {
    switch (number) {
        case 1:
        case 7:
            key = CursorKey(BaseKey::Home, modifiers);
            return true;
        case 2:
            key = CursorKey(BaseKey::Ins, modifiers);
            return true;
        case 3:
            key = CursorKey(BaseKey::Del, modifiers);
            return true;
        case 4:
        case 8:
            key = CursorKey(BaseKey::End, modifiers);
            return true;
        case 5:
            key = CursorKey(BaseKey::PgUp, modifiers);
            return true;
        case 6:
            key = CursorKey(BaseKey::PgDn, modifiers);
            return true;
        case 11:
        case 12:
        case 13:
        case 14:
        case 15:
            key = FunctionKey(number - 10, modifiers);
            return true;
        case 17:
        case 18:
        case 19:
        case 20:
        case 21:
            key = FunctionKey(number - 11, modifiers);
            return true;
        case 23:
        case 24:
            key = FunctionKey(number - 12, modifiers);
            return true;
        default:
            return false;
    }
}

bool FinalKey(char final, int modifiers, PcKey& key) {
    switch (final) {
        case 'A':
            key = CursorKey(BaseKey::Up, modifiers);
            return true;
        case 'B':
            key = CursorKey(BaseKey::Down, modifiers);
            return true;
        case 'C':
            key = CursorKey(BaseKey::Right, modifiers);
            return true;
        case 'D':
            key = CursorKey(BaseKey::Left, modifiers);
            return true;
        case 'H':
            key = CursorKey(BaseKey::Home, modifiers);
            return true;
        case 'F':
        case 'K':  // what ANSI-BBS terminals send for End
            key = CursorKey(BaseKey::End, modifiers);
            return true;
        case 'P':
        case 'Q':
        case 'R':
        case 'S':
            key = FunctionKey(final - 'P' + 1, modifiers);
            return true;
        case 'Z':
            key = PcKey{0, 0x0F, true};
            return true;  // back tab: Shift-Tab
        default:
            return false;
    }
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

bool KeyFromControlSequence(std::string_view s, PcKey& key) {
    if (s.size() == 2 && s[0] == 'O') return FinalKey(s[1], 0, key);
    // The Linux console's F1 to F5.
    if (s.size() == 3 && s[0] == '[' && s[1] == '[' && s[2] >= 'A' && s[2] <= 'E') {
        key = FunctionKey(s[2] - 'A' + 1, 0);
        return true;
    }
    if (s.size() < 2 || s[0] != '[') return false;
    // CSI: numbers separated by ";", then one final character.
    int parameters[2] = {0, 0};
    int count = 0;
    size_t i = 1;
    for (; i < s.size() && ((s[i] >= '0' && s[i] <= '9') || s[i] == ';'); ++i) {
        if (s[i] == ';') {
            if (++count > 1) return false;
        } else {
            parameters[count] = parameters[count] * 10 + (s[i] - '0');
            if (parameters[count] > 99) return false;
        }
    }
    if (i + 1 != s.size()) return false;
    const int modifiers = parameters[1] > 1 ? parameters[1] - 1 : 0;
    if (s[i] == '~') return TildeKey(parameters[0], modifiers, key);
    return FinalKey(s[i], modifiers, key);
}

bool KeyFromEscapeSequence(std::string_view s, PcKey& key) {
    if (s.size() == 1 && IsAlnum(static_cast<unsigned char>(s[0]))) {
        key = AltKey(static_cast<unsigned char>(s[0]));
        return true;
    }
    return KeyFromControlSequence(s, key);
}

bool ScanCodeOfTerminalKey(std::string_view afterEscape, uint8_t& scanCode) {
    PcKey key;
    if (!KeyFromControlSequence(afterEscape, key)) return false;
    scanCode = key.ScanCode;
    return true;
}

bool TerminalSequenceIncomplete(std::string_view s) {
    if (s.empty()) return true;
    if (s[0] == 'O') return s.size() < 2;
    if (s[0] != '[') return false;
    if (s == "[[") return true;  // the Linux console's function keys have one more
    // Parameter and intermediate bytes go on; a byte from "@" to "~" ends the sequence, and
    // anything else (a control character) breaks it off.
    const unsigned char last = static_cast<unsigned char>(s.back());
    return s.size() == 1 || (last >= 0x20 && last <= 0x3F);
}

bool KeyFromCursesCode(int code, const char* name, PcKey& key) {
    if (code >= KEY_F(1) && code <= KEY_F(60)) {
        // xterm numbers the modified function keys on: 13-24 Shift, 25-36 Ctrl, 49-60 Alt.
        int n = code - KEY_F(0);
        static const int modifierOfBlock[] = {0, ShiftModifier, CtrlModifier, CtrlModifier | ShiftModifier,
                                              AltModifier};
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
    return name != nullptr && KeyFromExtendedName(name, key);
}

PcKey KeyFromTerminalCharacter(unsigned char c) {
    if (c == 0x7F) return PcKey{8, 0x0E, false};
    if (c == '\n') return PcKey{13, 0x1C, false};
    return KeyForCharacter(c);
}
