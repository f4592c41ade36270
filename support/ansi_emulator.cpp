#include "support/ansi_emulator.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>

#include "platform/runtime/console.h"
#include "support/local_screen.h"

AnsiEmulatorState AnsiState;

namespace {

constexpr uint8_t Esc = 27;
constexpr uint8_t LineFeed = 10;
constexpr uint8_t FormFeed = 12;
constexpr uint8_t Bell = 7;
constexpr uint8_t CarriageReturn = 13;
constexpr uint8_t Backspace = 8;

constexpr uint8_t ForegroundBits = 0x0F;
constexpr uint8_t BoldBit = 0x08;
constexpr uint8_t BlinkBit = 0x80;
constexpr uint8_t DefaultAttribute = 0x07;

// ANSI colour digit to PC colour number.
constexpr uint8_t PcColourOfAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void AddPending(uint8_t c) {
    AnsiEmulatorState& s = AnsiState;
    if (s.PendingCount < AnsiMaxPending) s.Pending[s.PendingCount++] = c;
}

// Writes what the sequence has collected so far as plain characters.
void FlushLiteral() {
    for (int i = 0; i < AnsiState.PendingCount; ++i) ConsoleWriteChar(AnsiState.Pending[i]);
    AnsiReset();
}

// A scrolled-in line gets a black background whatever colour is in force.
void WriteLineFeed() {
    const uint8_t saved = TextAttr;
    TextAttr &= ForegroundBits;
    ConsoleWriteChar(LineFeed);
    TextAttr = saved;
}

// The parameters of one command: Count of them given, the rest 1.
struct Parameters {
    int16_t Value[AnsiMaxParameters] = {1, 1, 1, 1, 1};
    int Count = 1;
    bool FirstDefaulted = true;
};

// An empty text or one too large for an integer is no valid number.
void SetParameter(Parameters& p, int index, int32_t value, bool empty) {
    const bool defaulted = empty || value > INT16_MAX;
    p.Value[index] = defaulted ? 1 : static_cast<int16_t>(value);
    if (index == 0) p.FirstDefaulted = defaulted;
}

Parameters ComputeParameters() {
    const AnsiEmulatorState& s = AnsiState;
    Parameters parameters;
    for (int p = 0; p < AnsiMaxParameters; ++p) {
        int32_t value = 0;
        for (int d = 0; d < s.ParameterLength[p]; ++d) value = value * 10 + (s.ParameterDigits[p][d] - '0');
        SetParameter(parameters, p, value, s.ParameterLength[p] == 0);
    }
    parameters.Count = s.ParameterIndex;
    return parameters;
}

void GoTo(int column, int row) {
    GotoXY(column < 1 ? 1 : column, row < 1 ? 1 : row);
}

int WindowRows() {
    return WindowBottom() - WindowTop() + 1;
}
int WindowColumns() {
    return WindowRight() - WindowLeft() + 1;
}

// Erases columns first..last of a row. Rows and columns the window does not have are left
// alone: the cursor cannot go there, and spaces written past the right edge would wrap.
void EraseColumns(int row, int first, int last) {
    if (row < 1 || row > WindowRows() || first > WindowColumns() || last < first) return;
    GotoXY(first, row);
    if (last >= AnsiScreenColumns || last >= WindowColumns()) {
        ClrEol();
        return;
    }
    for (int column = first; column <= last; ++column) ConsoleWriteChar(' ');
}

// Erases from (x1, y1) to (x2, y2) in reading order; an end above the start erases nothing.
void EraseRegion(int x1, int y1, int x2, int y2) {
    if (y2 < y1) return;
    const int column = WhereX(), row = WhereY();
    if (y1 == y2) {
        EraseColumns(y1, x1, x2);
    } else {
        EraseColumns(y1, x1, AnsiScreenColumns);
        for (int y = y1 + 1; y < y2; ++y) EraseColumns(y, 1, AnsiScreenColumns);
        EraseColumns(y2, 1, x2);
    }
    GotoXY(column, row);
}

uint8_t SwapHalves(uint8_t attribute) {
    return static_cast<uint8_t>((attribute << 4) | (attribute >> 4));
}

// The text attribute and the modes "m" changes, held in registers over a command's values.
struct Rendition {
    uint8_t Attribute;
    bool Reverse, Bold, Blink;
};

Rendition CurrentRendition() {
    return Rendition{TextAttr, AnsiState.Reverse, AnsiState.Bold, AnsiState.Blink};
}

void SetRendition(const Rendition& rendition) {
    TextAttr = rendition.Attribute;
    AnsiState.Reverse = rendition.Reverse;
    AnsiState.Bold = rendition.Bold;
    AnsiState.Blink = rendition.Blink;
}

bool operator==(const Rendition& a, const Rendition& b) {
    return a.Attribute == b.Attribute && a.Reverse == b.Reverse && a.Bold == b.Bold && a.Blink == b.Blink;
}

// One value of "m" (select graphic rendition).
void ApplyRendition(Rendition& s, int value) {
    uint8_t attribute = s.Attribute;
    // Colours are set on the unswapped attribute, so undo reverse first.
    if (s.Reverse) attribute = SwapHalves(attribute);
    const uint8_t foreground = attribute & 0x0F;
    const uint8_t background = attribute & 0xF0;
    switch (value) {
        case 0:
            attribute = DefaultAttribute;
            s.Reverse = s.Bold = s.Blink = false;
            break;
        case 1:
        case 4:
            s.Bold = true;
            break;
        case 5:
        case 6:
            s.Blink = true;
            break;
        case 7:
            s.Reverse = true;
            break;
        case 8:
            attribute = 0x00;
            break;
        case 27:
            s.Reverse = false;
            break;
        default:
            if (value >= 30 && value <= 37) {
                attribute = background | PcColourOfAnsi[value - 30];
            } else if (value >= 40 && value <= 47) {
                attribute = foreground | (PcColourOfAnsi[value - 40] << 4);
            }
            break;
    }
    if (s.Reverse) attribute = SwapHalves(attribute);
    if (s.Bold) attribute |= BoldBit;
    if (s.Blink) attribute |= BlinkBit;
    s.Attribute = attribute;
}

// Shows an unknown sequence as it came, with form feed and bell still acting.
void ShowUnknownSequence() {
    for (int i = 0; i < AnsiState.PendingCount; ++i) {
        const uint8_t c = AnsiState.Pending[i];
        if (c == FormFeed) {
            ClearScreen();
        } else if (c == Bell) {
            Beep();
        } else {
            ConsoleWriteChar(c);
        }
    }
}

void RunCommand(uint8_t command, Parameters& parameters) {
    AnsiEmulatorState& s = AnsiState;
    int16_t* p = parameters.Value;
    // Colour changes are most of what doors send, and the only command that needs no cursor.
    if (command == 'm') {
        Rendition rendition = CurrentRendition();
        for (int i = 0; i < parameters.Count; ++i) ApplyRendition(rendition, p[i]);
        SetRendition(rendition);
        return;
    }
    if (parameters.FirstDefaulted && (command == 'J' || command == 'K')) p[0] = 2;
    if (p[0] == 0 && (command == 'A' || command == 'B' || command == 'C' || command == 'D')) p[0] = 1;
    const int x = WhereX(), y = WhereY();
    switch (command) {
        case 'H':
        case 'f':
            GoTo(p[1], p[0]);
            break;
        case 'A':
            GoTo(x, y - p[0]);
            break;
        case 'B':
            GoTo(x, y + p[0]);
            break;
        case 'C':
            GoTo(x + p[0], y);
            break;
        case 'D':
            GoTo(x - p[0], y);
            break;
        case 'J':
            if (p[0] == 0) EraseRegion(x, y, AnsiScreenColumns, AnsiScreenRows);
            if (p[0] == 1) EraseRegion(1, 1, x, y);
            if (p[0] == 2) ClearScreen();
            break;
        case 'K':
            if (p[0] == 0) EraseRegion(x, y, AnsiScreenColumns, y);
            if (p[0] == 1) EraseRegion(1, y, x, y);
            if (p[0] == 2) EraseRegion(1, y, AnsiScreenColumns, y);
            break;
        case 'h':
        case 'l':
            break;
        case 's':
            s.SavedColumn = static_cast<uint8_t>(x);
            s.SavedRow = static_cast<uint8_t>(y);
            break;
        case 'u':
            GotoXY(s.SavedColumn, s.SavedRow);
            break;
        default:
            ShowUnknownSequence();
            break;
    }
}

void FeedGround(uint8_t c) {
    switch (c) {
        case Esc:
            AnsiState.ParseState = AnsiAfterEscape;
            return;  // the ESC stays pending: it starts the sequence
        case LineFeed:
            WriteLineFeed();
            break;
        case FormFeed:
            ClearScreen();
            break;
        case Bell:
            Beep();
            break;
        default:
            ConsoleWriteChar(c);
            break;
    }
    AnsiState.PendingCount = 0;
}

void FeedSequence(uint8_t c) {
    AnsiEmulatorState& s = AnsiState;
    if (c >= '0' && c <= '9') {
        const int p = s.ParameterIndex - 1;
        if (s.ParameterLength[p] < AnsiMaxDigits)
            s.ParameterDigits[p][s.ParameterLength[p]++] = static_cast<char>(c);
        s.ParseState = AnsiInNumber;
    } else if (c == '=' || c == '?') {
        // Private-mode markers carry nothing this emulator uses.
    } else if (c == ';') {
        if (s.ParseState == AnsiAfterSemicolon) {
            FlushLiteral();
        } else {
            s.ParseState = AnsiAfterSemicolon;
            if (++s.ParameterIndex > AnsiMaxParameters) FlushLiteral();
        }
    } else {
        Parameters parameters = ComputeParameters();
        RunCommand(c, parameters);
        AnsiReset();
    }
}

constexpr bool IsKnownCommand(uint8_t c) {
    switch (c) {
        case 'H':
        case 'f':
        case 'A':
        case 'B':
        case 'C':
        case 'D':
        case 'J':
        case 'K':
        case 'h':
        case 'l':
        case 'm':
        case 's':
        case 'u':
            return true;
        default:
            return false;
    }
}

// Doors send the same few colour changes over and over. What a whole "m" sequence did is kept,
// by the characters between "ESC[" and "m" and the rendition it began from (the outcome
// depends on nothing else), so a repeat is one look-up rather than a parse.
constexpr int RememberedLength = 15;
struct RememberedRendition {
    bool Kept;
    uint8_t Length;
    uint8_t Characters[RememberedLength];
    Rendition From, To;
};
RememberedRendition remembered[64];

RememberedRendition& RememberedSlot(unsigned hash) {
    return remembered[hash % std::size(remembered)];
}

// Adds a character to a hash of the characters before it.
unsigned HashOn(unsigned hash, uint8_t c) {
    return hash * 31u + c;
}

// A repeat at `characters` (just after "ESC[") of a kept "m" sequence run from the rendition in
// force: sets what it gave and returns the end of the sequence, else null.
const uint8_t* RepeatRendition(const uint8_t* characters, const uint8_t* end) {
    const uint8_t* at = characters;
    const uint8_t* const last = characters + std::min<std::ptrdiff_t>(RememberedLength, end - characters);
    unsigned hash = 0;
    for (; at < last && ((*at >= '0' && *at <= '9') || *at == ';'); ++at) hash = HashOn(hash, *at);
    if (at == end || *at != 'm') return nullptr;
    const int length = static_cast<int>(at - characters);
    const RememberedRendition& kept = RememberedSlot(hash);
    if (!kept.Kept || kept.Length != length || !(kept.From == CurrentRendition())) return nullptr;
    for (int i = 0; i < length; ++i)
        if (kept.Characters[i] != characters[i]) return nullptr;
    SetRendition(kept.To);
    return at + 1;
}

void RememberRendition(const uint8_t* characters, int length, const Rendition& from) {
    if (length > RememberedLength) return;
    unsigned hash = 0;
    for (int i = 0; i < length; ++i) hash = HashOn(hash, characters[i]);
    RememberedRendition& kept = RememberedSlot(hash);
    kept.Kept = true;
    kept.Length = static_cast<uint8_t>(length);
    std::memcpy(kept.Characters, characters, static_cast<size_t>(length));
    kept.From = from;
    kept.To = CurrentRendition();
}

// A whole sequence at c, ESC first, that the state machine would take to a known command without
// dropping a digit: its parameters are read at once and the command run. Returns the end of the
// sequence, or null when it is not such a one (split, overlong, odd or unknown), to be fed a
// character at a time.
const uint8_t* RunWholeSequence(const uint8_t* c, const uint8_t* end) {
    if (end - c < 3 || c[0] != Esc || c[1] != '[') return nullptr;
    if (const uint8_t* next = RepeatRendition(c + 2, end)) return next;
    Parameters parameters;
    int count = 0;
    for (const uint8_t* at = c + 2;; ++at) {
        const uint8_t* const digits = at;
        int32_t value = 0;
        unsigned digit;
        while (at < end && (digit = *at - 0u - '0') <= 9) {
            if (at - digits == AnsiMaxDigits) return nullptr;  // the state machine drops the rest
            value = value * 10 + static_cast<int32_t>(digit);
            ++at;
        }
        if (at == end) return nullptr;
        const bool empty = at == digits;
        if (*at == ';') {
            // Two semicolons in a row, or one too many, are shown as they came.
            if ((empty && count > 0) || count + 1 >= AnsiMaxParameters) return nullptr;
            SetParameter(parameters, count++, value, empty);
            continue;
        }
        if (!IsKnownCommand(*at)) return nullptr;
        SetParameter(parameters, count++, value, empty);
        parameters.Count = count;
        // The parse state stays as the ground state has it: nothing pending, no digits kept.
        const Rendition from = CurrentRendition();
        RunCommand(*at, parameters);
        if (*at == 'm') RememberRendition(c + 2, static_cast<int>(at - (c + 2)), from);
        return at + 1;
    }
}

void Feed(uint8_t c) {
    AddPending(c);
    switch (AnsiState.ParseState) {
        case AnsiGround:
            FeedGround(c);
            break;
        case AnsiAfterEscape:
            if (c == '[') {
                AnsiState.ParseState = AnsiAfterBracket;
            } else {
                FlushLiteral();
            }
            break;
        default:
            FeedSequence(c);
            break;
    }
}

// Characters that, in the ground state, are shown and do nothing else.
struct ShownAsIsTable {
    bool shown[256];
    constexpr ShownAsIsTable() : shown() {
        for (int c = 0; c < 256; ++c)
            shown[c] = c != Esc && c != LineFeed && c != FormFeed && c != Bell && c != CarriageReturn &&
                       c != Backspace;
    }
};
constexpr ShownAsIsTable ShownAsIs;

bool IsShownAsIs(uint8_t c) {
    return ShownAsIs.shown[c];
}

// The end of the run of characters shown as is from c on. Every character that acts is a
// control character, below 20h: eight characters with none of those pass at once.
const uint8_t* EndOfShownRun(const uint8_t* c, const uint8_t* const end) {
    constexpr uint64_t Ones = 0x0101010101010101, HighBits = 0x8080808080808080;
    for (;;) {
        uint64_t eight;
        while (end - c >= 8 && (std::memcpy(&eight, c, 8), ((eight - Ones * 0x20) & ~eight & HighBits) == 0))
            c += 8;
        const uint8_t* const stop = c + std::min<std::ptrdiff_t>(8, end - c);
        while (c < stop && IsShownAsIs(*c)) ++c;
        if (c < stop || c == end) return c;
    }
}

}  // namespace

// Fast path for ordinary text: in the ground state nothing is pending, so a run of characters
// that act on nothing goes straight to the console at once.
void AnsiWrite(const Text& text) {
    const uint8_t* c = reinterpret_cast<const uint8_t*>(text.Data());
    const uint8_t* const end = c + text.Length();
    while (c < end) {
        if (AnsiState.ParseState == AnsiGround && IsShownAsIs(*c)) {
            const uint8_t* run = c;
            c = EndOfShownRun(c + 1, end);
            ConsoleWriteRun(run, static_cast<int>(c - run));
        } else if (const uint8_t* next =
                       AnsiState.ParseState == AnsiGround ? RunWholeSequence(c, end) : nullptr) {
            c = next;
        } else {
            Feed(*c++);
        }
    }
}

void AnsiReset() {
    AnsiEmulatorState& s = AnsiState;
    s.PendingCount = 0;
    s.ParameterIndex = 1;
    for (int p = 0; p < AnsiMaxParameters; ++p) s.ParameterLength[p] = 0;
    s.ParseState = AnsiGround;
}
