// The pipe-code, "@X" colour-code and macro passes on any text. Without colour each code
// vanishes and nothing else changes; with colour the codes become SGR sequences and
// nothing else changes; a macro pass keeps everything before the first "@".
#include <string>

#include "door/core/door_info.h"
#include "door/core/door_options.h"
#include "door/io/colour_codes.h"
#include "door/io/macros.h"
#include "fuzz_support.h"

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsHex(char c) {
    return IsDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// The text as the colour-off passes leave it: "|" + [0-5] + digit, and "@X" + digit + hex
// digit (X and the hex digit in either case), taken out from left to right.
std::string WithoutPipeCodes(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '|' && i + 2 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '5' && IsDigit(s[i + 2])) {
            i += 2;
            continue;
        }
        out += s[i];
    }
    return out;
}

std::string WithoutColourCodes(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '@' && i + 3 < s.size() && (s[i + 1] == 'X' || s[i + 1] == 'x') && IsDigit(s[i + 2]) &&
            IsHex(s[i + 3])) {
            i += 3;
            continue;
        }
        out += s[i];
    }
    return out;
}

// Every SGR sequence (ESC "[" digits and ";" "m") taken out.
std::string WithoutSgr(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\x1b' && i + 1 < s.size() && s[i + 1] == '[') {
            size_t j = i + 2;
            while (j < s.size() && (IsDigit(s[j]) || s[j] == ';')) ++j;
            if (j < s.size() && s[j] == 'm') {
                i = j;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

std::string Translated(void (*pass)(Text&), const std::string& input, bool colour) {
    DoorOptions.AnsiColour = colour;
    Text text(input);
    pass(text);
    return text.Str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StartFuzzMachine();
    std::string input(reinterpret_cast<const char*>(data), std::min<size_t>(size, Text::MaxLength));
    // The board's four colour texts, as a BBS sets them.
    SetRecordText(DoorInfo.BoardConfig, BoardConfigFields::BbsColour1, Text("\x1b[0;37m"));
    SetRecordText(DoorInfo.BoardConfig, BoardConfigFields::BbsColour2, Text("\x1b[1;34m"));
    SetRecordText(DoorInfo.BoardConfig, BoardConfigFields::BbsColour3, Text("\x1b[1;37m"));
    SetRecordText(DoorInfo.BoardConfig, BoardConfigFields::BbsColour4, Text("\x1b[0;34;47m"));

    struct Pass {
        void (*Run)(Text&);
        std::string (*Stripped)(const std::string&);
    };
    for (Pass pass :
         {Pass{TranslatePipeCodes, WithoutPipeCodes}, Pass{TranslateColourCodes, WithoutColourCodes}}) {
        const std::string off = Translated(pass.Run, input, false);
        FUZZ_CHECK(off == pass.Stripped(input));
        // The sequences added are all SGR: taken out again, the text is the colour-off one.
        std::string plain;
        for (char c : input)
            if (c != '\x1b') plain += c;
        const std::string on = Translated(pass.Run, plain, true);
        if (on.size() < static_cast<size_t>(Text::MaxLength))
            FUZZ_CHECK(WithoutSgr(on) == pass.Stripped(plain));
    }

    Text expanded(input);
    ExpandMacros(expanded);
    const size_t at = input.find('@');
    const std::string kept = input.substr(0, at == std::string::npos ? input.size() : at);
    FUZZ_CHECK(expanded.Str().compare(0, kept.size(), kept) == 0);
    if (at == std::string::npos) FUZZ_CHECK(expanded.Str() == input);
    return 0;
}
