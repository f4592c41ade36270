/*
 * Rewrites a text in place: a copy is scanned for the marker, finished pieces move to a result and
 * are cut off the front, so a translator never rescans what it inserted. A marker that starts no
 * code stays as text, while a well-formed code is removed even when it yields nothing. Both
 * notations can also pick one of four colour strings from the board configuration. RunPipeline
 * translates pipe codes first, so "@X" codes in such a string can still be translated.
 */
#include "door/io/colour_codes.h"

#include <string>

#include "door/core/door_info.h"
#include "door/core/door_options.h"
#include "support/local_screen.h"
#include "support/text_format.h"

namespace {

// ANSI colour digit of PC colours 0..7.
constexpr const char* AnsiColourDigits = "04261537";

char AnsiDigit(int pcColour) {
    return AnsiColourDigits[pcColour % 8];
}

// The number must be 1 to 4, as it indexes the table unchecked; both callers test the range first.
Text BbsColour(int number) {
    static constexpr TextField Fields[4] = {BoardConfigFields::BbsColour1, BoardConfigFields::BbsColour2,
                                            BoardConfigFields::BbsColour3, BoardConfigFields::BbsColour4};
    return BoardText(Fields[number - 1]);
}

bool IsDigit(uint8_t c) {
    return c >= '0' && c <= '9';
}

// Value of an upper-case hexadecimal digit, -1 for anything else.
int HexValue(uint8_t c) {
    if (IsDigit(c)) return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

Text PipeCodeSequence(int n) {
    if (n <= 15) return AnsiForeground(n) + "m";
    // Colours 0 to 15 plus 128: |27 passes 7 + 128 = 135.
    if (n >= 20 && n <= 35) return AnsiForeground(n - 20 + 128) + "m";
    if (n >= 40 && n <= 47) return AnsiBackground(n - 40, false) + "m";
    if (n >= 51 && n <= 54) return BbsColour(n - 50);
    return Text();
}

}  // namespace

void TranslatePipeCodes(Text& text) {
    Text result;
    Text rest = text;
    for (int p = rest.Pos('|'); p != 0; p = rest.Pos('|')) {
        // The first digit stops at 5, so |60 stays as text, while |59 is removed and gives
        // nothing.
        bool code = p + 2 <= rest.Length() && rest.At(p + 1) >= '0' && rest.At(p + 1) <= '5' &&
                    IsDigit(rest.At(p + 2));
        if (!code) {
            // Only the text through the marker goes, so in "||07" the second bar is still tried.
            result += rest.Copy(1, p);
            rest.Delete(1, p);
            continue;
        }
        int n = (rest.At(p + 1) - '0') * 10 + (rest.At(p + 2) - '0');
        result += rest.Copy(1, p - 1);
        rest.Delete(1, p + 2);
        if (DoorOptions.AnsiColour) result += PipeCodeSequence(n);
    }
    text = result + rest;
}

namespace {

// ESC "[" parameters "m".
Text Sgr(const std::string& parameters) {
    return Text("\x1b[") + parameters + "m";
}

}  // namespace

bool ColourCodeSequence(uint8_t high, uint8_t low, Text& sequence) {
    sequence.Clear();
    int h = HexValue(high);
    int l = HexValue(low);
    if (h < 0 || h > 9 || l < 0) return false;
    // The foreground part: intensity, then "3" and the colour digit.
    auto foreground = [](int colour) {
        return std::string{colour >= 8 ? '1' : '0'} + ";3" + AnsiDigit(colour % 8);
    };
    std::string background = std::string{AnsiDigit(h)};
    if (h == 0) {
        sequence = Sgr("0") + Sgr(foreground(l));
    } else if (h <= 7 && l <= 14) {
        // The background comes last because a dark foreground starts with 0, which resets all
        // attributes: @X17 gives 0;37;44.
        sequence = Sgr(foreground(l) + ";4" + background);
    } else if (h <= 7) {
        // Low digit F sets no foreground colour, only bold after a reset: @X1F gives 0;1;44.
        sequence = Sgr("0;1;4" + background);
    } else if (h == 8) {
        // Low digits 9..F blink at normal intensity, like their counterparts 1..7.
        sequence = Sgr(foreground(l >= 9 ? l - 8 : l)) + Sgr("5");
    } else if (l == 0) {
        sequence = Sgr("00");
    } else if (l <= 4) {
        sequence = BbsColour(l);
    } else {
        return false;
    }
    return true;
}

void TranslateColourCodes(Text& text) {
    Text result;
    Text rest = text;
    for (int p = rest.Pos('@'); p != 0; p = rest.Pos('@')) {
        // The high digit must be decimal, so "@XA0" stays as text; the low digit is upper-cased
        // for this test only.
        bool code = p + 3 <= rest.Length() && UpperChar(rest.At(p + 1)) == 'X' && IsDigit(rest.At(p + 2)) &&
                    HexValue(UpperChar(rest.At(p + 3))) >= 0;
        if (!code) {
            result += rest.Copy(1, p);
            rest.Delete(1, p);
            continue;
        }
        uint8_t high = rest.At(p + 2);
        uint8_t low = rest.At(p + 3);
        result += rest.Copy(1, p - 1);
        rest.Delete(1, p + 3);
        Text sequence;
        if (DoorOptions.AnsiColour && ColourCodeSequence(high, low, sequence)) result += sequence;
    }
    text = result + rest;
}
