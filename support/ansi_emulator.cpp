#include "support/ansi_emulator.h"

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

void ComputeParameters() {
    AnsiEmulatorState& s = AnsiState;
    for (int p = 0; p < AnsiMaxParameters; ++p) {
        int32_t value = 0;
        for (int d = 0; d < s.ParameterLength[p]; ++d) value = value * 10 + (s.ParameterDigits[p][d] - '0');
        // An empty text or one too large for an integer is no valid number.
        s.ParameterDefaulted[p] = s.ParameterLength[p] == 0 || value > INT16_MAX;
        s.ParameterValue[p] = s.ParameterDefaulted[p] ? 1 : static_cast<int16_t>(value);
    }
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

// One value of "m" (select graphic rendition).
void ApplyRendition(int value) {
    AnsiEmulatorState& s = AnsiState;
    uint8_t attribute = TextAttr;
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
    TextAttr = attribute;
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

// Runs a command on the parameters in ParameterValue, ParameterDefaulted and ParameterIndex.
void RunCommand(uint8_t command) {
    AnsiEmulatorState& s = AnsiState;
    int16_t* p = s.ParameterValue;
    // Colour changes are most of what doors send, and the only command that needs no cursor.
    if (command == 'm') {
        for (int i = 0; i < s.ParameterIndex; ++i) ApplyRendition(p[i]);
        return;
    }
    if (s.ParameterDefaulted[0] && (command == 'J' || command == 'K')) p[0] = 2;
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
        ComputeParameters();
        RunCommand(c);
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

// A whole sequence at c, ESC first, that the state machine would take to a known command without
// dropping a digit: its parameters are read at once and the command run. Returns the end of the
// sequence, or null when it is not such a one (split, overlong, odd or unknown), to be fed a
// character at a time.
const uint8_t* RunWholeSequence(const uint8_t* c, const uint8_t* end) {
    if (end - c < 3 || c[0] != Esc || c[1] != '[') return nullptr;
    AnsiEmulatorState& s = AnsiState;
    int count = 0, digits = 0, value = 0;
    bool afterSemicolon = false;
    for (const uint8_t* at = c + 2; at < end; ++at) {
        const uint8_t d = *at;
        if (d >= '0' && d <= '9') {
            if (++digits > AnsiMaxDigits) return nullptr;
            value = value * 10 + (d - '0');
            afterSemicolon = false;
            continue;
        }
        if (d != ';' && !IsKnownCommand(d)) return nullptr;
        if (d == ';' && (afterSemicolon || count + 1 >= AnsiMaxParameters)) return nullptr;
        // An empty text or one too large for an integer is no valid number.
        const bool defaulted = digits == 0 || value > INT16_MAX;
        s.ParameterDefaulted[count] = defaulted;
        s.ParameterValue[count] = defaulted ? 1 : static_cast<int16_t>(value);
        ++count;
        if (d == ';') {
            afterSemicolon = true;
            digits = value = 0;
            continue;
        }
        for (int p = count; p < AnsiMaxParameters; ++p) {
            s.ParameterDefaulted[p] = true;
            s.ParameterValue[p] = 1;
        }
        s.ParameterIndex = static_cast<uint8_t>(count);
        RunCommand(d);
        AnsiReset();
        return at + 1;
    }
    return nullptr;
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

}  // namespace

// Characters that, in the ground state, are shown and do nothing else: one look-up a character
// while a run of text is scanned.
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

// Fast path for ordinary text: in the ground state nothing is pending, so a run of characters
// that act on nothing goes straight to the console at once.
void AnsiWrite(const Text& text) {
    const uint8_t* c = reinterpret_cast<const uint8_t*>(text.Data());
    const uint8_t* const end = c + text.Length();
    while (c < end) {
        if (AnsiState.ParseState == AnsiGround && IsShownAsIs(*c)) {
            const uint8_t* run = c;
            while (++c < end && IsShownAsIs(*c)) {
            }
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
    for (int p = 0; p < AnsiMaxParameters; ++p) {
        s.ParameterLength[p] = 0;
        s.ParameterDefaulted[p] = false;
    }
    s.ParseState = AnsiGround;
}
