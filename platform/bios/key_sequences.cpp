/*
 * Turns the bytes a terminal sends after ESC into a PC scan code and Shift state.
 * KeyFromControlSequence checks the form of the sequence, then picks the key by its number in
 * TildeKey or by its last letter in FinalKey, and these build it through CursorKey or FunctionKey,
 * back tab aside. TerminalKeyScanCode is the same path for a caller that wants just the scan code.
 * EscapeSequenceIncomplete tells a caller gathering bytes whether to wait for more before parsing.
 * Nothing is remembered between calls.
 */
#include "platform/bios/key_sequences.h"

#include "platform/door_reach.h"

namespace {

struct ExtendedScanCodes {
    uint8_t plain, ctrl, alt;
};
// Indexed by BaseKey up to Del. Shift gives the plain code with the Shift bits set.
constexpr ExtendedScanCodes CursorKeys[] = {
    {0x48, 0x8D, 0x98}, {0x50, 0x91, 0xA0}, {0x4B, 0x73, 0x9B}, {0x4D, 0x74, 0x9D}, {0x47, 0x77, 0x97},
    {0x4F, 0x75, 0x9F}, {0x49, 0x84, 0x99}, {0x51, 0x76, 0xA1}, {0x52, 0x92, 0xA2}, {0x53, 0x93, 0xA3},
};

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
            // The numbers skip 16 and 22, so the amount taken off grows by one after each gap: 15
            // is F5, 17 is F6 (17 - 11), 21 is F10 and 23 is F11 (23 - 12).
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
            // The modifiers are left out here because the sequence already means Shift.
            key = PcKey{0, 0x0F, true};
            return true;  // back tab: Shift-Tab
        default:
            return false;
    }
}

}  // namespace

// One modifier picks the scan code, Alt before Ctrl before Shift, while the Shift flag is kept
// even when another wins. F1 to F10 lie in runs of ten and F11 and F12 in pairs elsewhere, hence
// two sets of bases: Alt-F3 is 0x68 + 2 = 0x6A, Ctrl-F12 is 0x89 + 1 = 0x8A.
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

// The base must lie between Up and Del, as F1 has no row in the table. Alt wins over Ctrl here
// too.
PcKey CursorKey(BaseKey base, int modifiers) {
    const ExtendedScanCodes& codes = CursorKeys[static_cast<int>(base)];
    PcKey key;
    key.Shift = modifiers & ShiftModifier;
    key.ScanCode = modifiers & AltModifier ? codes.alt : modifiers & CtrlModifier ? codes.ctrl : codes.plain;
    return key;
}

bool KeyFromControlSequence(std::string_view s, PcKey& key) {
    if (s.size() == 2 && s[0] == 'O') return FinalKey(s[1], 0, key);
    // The Linux console's F1 to F5.
    if (s.size() == 3 && s[0] == '[' && s[1] == '[' && s[2] >= 'A' && s[2] <= 'E') {
        // This form has to be caught before the general parser, which would stop at the second
        // bracket and refuse it. "[[C" gives 2 + 1, F3.
        key = FunctionKey(s[2] - 'A' + 1, 0);
        return true;
    }
    if (s.size() < 2 || s[0] != '[') return false;
    // CSI: numbers separated by ";", then one final character.
    int parameters[2] = {0, 0};
    // For "[1;5C" the parameters become 1 and 5, the modifiers 5 - 1 = 4 (Ctrl), and C gives
    // Ctrl-Right, 0x74.
    int count = 0;
    size_t i = 1;
    for (; i < s.size() && ((s[i] >= '0' && s[i] <= '9') || s[i] == ';'); ++i) {
        if (s[i] == ';') {
            // A second ";" is refused, which keeps the index within the two parameters.
            if (++count > 1) return false;
        } else {
            parameters[count] = parameters[count] * 10 + (s[i] - '0');
            // Checked after each digit, so a long run of digits cannot overflow the int.
            if (parameters[count] > 99) return false;
        }
    }
    // Exactly one character must be left; this also refuses a sequence that ends in its
    // parameters, so s[i] below exists.
    if (i + 1 != s.size()) return false;
    // A missing parameter reads as 0 and, like 1, means no modifiers.
    const int modifiers = parameters[1] > 1 ? parameters[1] - 1 : 0;
    if (s[i] == '~') return TildeKey(parameters[0], modifiers, key);
    return FinalKey(s[i], modifiers, key);
}

bool TerminalKeyScanCode(std::string_view afterEscape, uint8_t& scanCode) {
    PcKey key;
    // On failure the caller's scanCode keeps its old value.
    if (!KeyFromControlSequence(afterEscape, key)) return false;
    scanCode = key.ScanCode;
    return true;
}

// Looks at the last byte, so it is meant to be asked again as each byte arrives: "[1;" still
// waits, "[1;5C" is finished. False means no more bytes are due, not that the key is known.
bool EscapeSequenceIncomplete(std::string_view s) {
    if (s.empty()) return true;
    if (s[0] == 'O') return s.size() < 2;
    if (s[0] != '[') return false;
    if (s == "[[") return true;  // the Linux console's function keys have one more
    // Parameter and intermediate bytes go on; a byte from "@" to "~" ends the sequence, and
    // anything else (a control character) breaks it off.
    const unsigned char last = static_cast<unsigned char>(s.back());
    return s.size() == 1 || (last >= 0x20 && last <= 0x3F);
}
