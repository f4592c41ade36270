// The local screen on a host terminal through ncursesw.
#include "platform/host/presenter.h"

#include <curses.h>
#include <fcntl.h>
#include <unistd.h>

#include <langinfo.h>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "platform/bios/bios_services.h"
#include "platform/devices/keyboard.h"
#include "platform/door_reach.h"
#include "platform/host/terminal_description.h"
#include "platform/host/terminal_keys.h"
#include "platform/host/video_cp437.h"
#include "platform/machine.h"

namespace {

constexpr int64_t DrawIntervalMilliseconds = 15;
// How long curses itself waits for the rest of a key it knows from terminfo.
constexpr int EscapeWaitMilliseconds = 25;
// How long the rest of any key sequence may take to arrive after its ESC (in a later read, as
// over ssh or a slow line) before a lone ESC counts as the Esc key.
constexpr int64_t SequenceWaitMilliseconds = 100;
constexpr size_t MaxSequenceLength = 16;
constexpr size_t OutputBufferBytes = 64 * 1024;

// PC colour number to the curses colour of the same hue.
constexpr short CursesColourOf[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                     COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

struct PresenterState {
    ConsoleKind kind = ConsoleKind::Headless;
    SCREEN* screen = nullptr;
    FILE* input = nullptr;
    FILE* output = nullptr;
    bool ownsInput = false;  // opened here (a terminal device path); stdin is left open
    bool hasColours = false;
    bool brightColours = false;  // the terminal has 16 colours, else bright is bold
    bool suspended = false;
    std::vector<uint32_t> shown;  // cell word plus mode per terminal cell as last drawn
    int shownRows = 0, shownLines = 0, shownCols = 0;
    // On a terminal with fewer rows than the screen: the top rows (the sysop's bar) stay put and
    // the rest of the terminal shows a band of the screen that follows the cursor.
    int bandOffset = 0;
    bool cursorHidden = false;
    int64_t lastDraw = 0;
    // Video RAM and the cursor as of the last drawing, to see at a glance that nothing changed.
    std::string drawnPage;
    uint32_t drawnCursor = 0;
    // The bytes after an ESC while they may still become a key sequence, and when the ESC came.
    bool escapePending = false;
    std::string escape;
    int64_t escapeSince = 0;
};
PresenterState presenter;

// The coarse clock (a few milliseconds' resolution) costs a memory read rather than a clock
// read: PresentIfDue asks it for every character written.
int64_t MonotonicMilliseconds() {
    struct timespec now {};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

void EnsureUtf8Locale() {
    std::setlocale(LC_CTYPE, "");
    if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
}

void InitColours() {
    if (!has_colors()) return;
    start_color();
    presenter.hasColours = true;
    presenter.brightColours = COLORS >= 16 && COLOR_PAIRS > 128;
    for (int foreground = 0; foreground < 16; ++foreground) {
        for (int background = 0; background < 8; ++background) {
            short hue = CursesColourOf[foreground & 7];
            if (foreground >= 8 && presenter.brightColours) hue = static_cast<short>(hue + 8);
            if (foreground >= 8 && !presenter.brightColours) continue;
            init_pair(static_cast<short>(1 + foreground * 8 + background), hue, CursesColourOf[background]);
        }
    }
}

// A cell's attribute byte as curses attributes and colour pair. Mode 7 knows only normal,
// bright, underlined and reverse.
void CursesLook(uint8_t attribute, bool mono, attr_t& attrs, short& pair) {
    int foreground = attribute & 0x0F, background = (attribute >> 4) & 0x07;
    attrs = (attribute & 0x80) ? A_BLINK : A_NORMAL;
    if (mono) {
        bool reverse = background == 7 && (foreground & 7) == 0;
        if ((foreground & 7) == 1) attrs |= A_UNDERLINE;
        if (foreground & 8) attrs |= A_BOLD;
        foreground = reverse ? 0 : ((foreground & 7) == 0 ? 0 : 7) | (foreground & 8);
        background = reverse ? 7 : 0;
    }
    if (foreground >= 8 && !presenter.brightColours) {
        attrs |= A_BOLD;
        foreground &= 7;
    }
    pair = has_colors() ? static_cast<short>(1 + foreground * 8 + background) : 0;
}

void DrawCell(int column, int row, uint16_t cell, bool mono) {
    wchar_t glyph[2] = {static_cast<wchar_t>(Cp437Glyph(cell & 0xFF)), 0};
    attr_t attrs;
    short pair;
    CursesLook(static_cast<uint8_t>(cell >> 8), mono, attrs, pair);
    cchar_t look;
    setcchar(&look, glyph, attrs, pair, nullptr);
    mvadd_wch(row, column, &look);
}

void StartEscape() {
    presenter.escapePending = true;
    presenter.escape.clear();
    presenter.escapeSince = MonotonicMilliseconds();
}

// The ESC and what came after it as keys: a lone ESC is the Esc key, a sequence the key it
// names. An unknown cursor or function key sequence is dropped whole; ESC before anything
// else is the Esc key followed by those characters.
void FinishEscape() {
    presenter.escapePending = false;
    const std::string& sequence = presenter.escape;
    PcKey key;
    if (sequence.empty()) {
        PushKey(KeyForCharacter(27));
    } else if (KeyFromEscapeSequence(sequence, key)) {
        PushKey(key);
    } else if (sequence[0] != '[' && sequence[0] != 'O') {
        PushKey(KeyForCharacter(27));
        for (char c : sequence) PushKey(KeyFromTerminalCharacter(static_cast<unsigned char>(c)));
    }
}

// One character typed after an ESC; false when it belongs to no sequence and is a key of its own.
bool TakeEscapeCharacter(wint_t c) {
    if (c == 27 || c > 0x7F) {
        FinishEscape();
        if (c != 27) return false;
        StartEscape();
        return true;
    }
    presenter.escape += static_cast<char>(c);
    if (!EscapeSequenceIncomplete(presenter.escape) || presenter.escape.size() >= MaxSequenceLength)
        FinishEscape();
    return true;
}

void TakeTypedCharacter(wint_t c) {
    if (c == 27) {
        StartEscape();
        return;
    }
    int cp437 = Cp437FromUnicode(static_cast<char32_t>(c));
    if (cp437 >= 0) PushKey(KeyFromTerminalCharacter(static_cast<unsigned char>(cp437)));
}

// ANSI SGR text for a cell's attribute, as CursesLook draws it.
std::string SgrOf(uint8_t attribute, bool mono) {
    static const char AnsiDigit[] = "04261537";
    int foreground = attribute & 0x0F, background = (attribute >> 4) & 0x07;
    std::string sgr = "\x1b[0";
    if (attribute & 0x80) sgr += ";5";
    if (mono) {
        bool reverse = background == 7 && (foreground & 7) == 0;
        if ((foreground & 7) == 1) sgr += ";4";
        if (foreground & 8) sgr += ";1";
        foreground = reverse ? 0 : ((foreground & 7) == 0 ? 0 : 7) | (foreground & 8);
        background = reverse ? 7 : 0;
    }
    const bool bright = foreground >= 8;
    if (bright && !presenter.brightColours) sgr += ";1";
    sgr += bright && presenter.brightColours ? ";9" : ";3";
    sgr += AnsiDigit[foreground & 7];
    sgr += ";4";
    sgr += AnsiDigit[background];
    return sgr + "m";
}

// After endwin the terminal shows the shell's screen again: the last local screen is written
// there in its colours, rows and trailing blanks on black left out, so it stays in view.
void WriteFinalScreen() {
    const bool colours = presenter.hasColours;
    const bool mono = CurrentVideoMode() == 7;
    std::vector<std::string> lines;
    for (int row = 0; row < VideoRows(); ++row) {
        std::string line;
        size_t keep = 0;
        int shownAttribute = -1;
        for (int column = 0; column < VideoColumns(); ++column) {
            const uint16_t cell = VideoCell(column, row);
            const uint8_t c = cell & 0xFF, attribute = cell >> 8;
            if (colours && attribute != shownAttribute) {
                line += SgrOf(attribute, mono);
                shownAttribute = attribute;
            }
            line += Cp437ToUtf8(c);
            const bool blank = c == ' ' || c == 0 || c == 0xFF;
            const bool blackBackground = mono ? (attribute & 0x77) != 0x70 : (attribute & 0x70) == 0;
            if (!blank || (colours && !blackBackground)) keep = line.size();
        }
        line.resize(keep);
        if (keep > 0 && colours) line += "\x1b[0m";
        lines.push_back(line);
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    std::string screen;
    for (const std::string& line : lines) screen += line + "\r\n";
    std::fwrite(screen.data(), 1, screen.size(), presenter.output);
    std::fflush(presenter.output);
}

void CloseTerminalFiles() {
    if (presenter.ownsInput) std::fclose(presenter.input);
    std::fclose(presenter.output);
}

}  // namespace

void StartPresenter() {
    StartPresenter(ResolveConsoleSetting(SettingsFromEnvironment().Console));
}

void StartPresenter(const std::string& console) {
    StopPresenter();
    if (console == "none" || console.empty()) return;
    FILE* input = stdin;
    int outputFd = STDOUT_FILENO;
    bool ownsInput = false;
    if (console == "tty") {
        if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return;
    } else {
        int fd = open(console.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) return;
        if (!isatty(fd)) {
            close(fd);
            return;
        }
        input = fdopen(fd, "r");
        outputFd = fd;
        ownsInput = true;
    }
    // A stream of its own, fully buffered, so each drawing reaches the terminal in one write
    // (standard output is line-buffered on a terminal, a write per row).
    FILE* output = fdopen(fcntl(outputFd, F_DUPFD_CLOEXEC, 0), "w");
    if (output == nullptr) {
        if (ownsInput) std::fclose(input);
        return;
    }
    std::setvbuf(output, nullptr, _IOFBF, OutputBufferBytes);
    EnsureUtf8Locale();
    set_escdelay(EscapeWaitMilliseconds);
    std::string notice;
    const std::string description = TerminalDescription(outputFd, notice);
    SCREEN* screen = newterm(description.empty() ? nullptr : description.c_str(), output, input);
    if (screen == nullptr) {
        if (ownsInput) std::fclose(input);
        std::fclose(output);
        if (!notice.empty()) WriteHostNotice(notice);
        return;
    }
    presenter = PresenterState{};
    presenter.kind = ConsoleKind::Terminal;
    presenter.screen = screen;
    presenter.input = input;
    presenter.output = output;
    presenter.ownsInput = ownsInput;
    raw();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    nodelay(stdscr, TRUE);
    // Drawing is never put off because keys are waiting: the echo of a fast typist's keys
    // would lag behind, and the check costs a system call per drawing.
    typeahead(-1);
    InitColours();
    // Held while the screen is drawn on this terminal, and shown on its bottom line.
    if (!notice.empty()) WriteHostNotice(notice);
    PresentNow();
}

ConsoleKind PresenterKind() {
    return presenter.kind;
}

void PresentNow() {
    if (presenter.kind != ConsoleKind::Terminal || presenter.suspended) return;
    presenter.lastDraw = MonotonicMilliseconds();
    const int rows = VideoRows(), columns = VideoColumns();
    const bool mono = CurrentVideoMode() == 7;
    const int lines = LINES, cols = COLS;
    // The door releases its time slice often while it handles keys: when video RAM, the
    // cursor and the terminal are as last drawn, there is nothing to do.
    int column, row;
    VideoCursor(column, row);
    const uint32_t cursor = static_cast<uint32_t>(column << 16 | row << 8 | CurrentVideoMode()) ^
                            (VideoCursorHidden() ? 0x80000000u : 0u);
    const std::string_view page = VideoPageBytes();
    if (presenter.shown.size() == static_cast<size_t>(lines) * columns && lines == presenter.shownLines &&
        cols == presenter.shownCols && cursor == presenter.drawnCursor && page == presenter.drawnPage)
        return;
    presenter.drawnPage.assign(page);
    presenter.drawnCursor = cursor;
    if (rows != presenter.shownRows || lines != presenter.shownLines || cols != presenter.shownCols ||
        presenter.shown.size() != static_cast<size_t>(lines * columns)) {
        presenter.shown.assign(static_cast<size_t>(lines) * columns, 0xFFFFFFFF);
        presenter.shownRows = rows;
        presenter.shownLines = lines;
        presenter.shownCols = cols;
        presenter.bandOffset = 0;
        erase();
    }
    int cursorColumn, cursorRow;
    VideoCursor(cursorColumn, cursorRow);
    const ScreenView view = ViewOf(rows, lines, cursorRow, presenter.bandOffset);
    presenter.bandOffset = view.BandOffset;
    for (int line = 0; line < lines && line < rows; ++line) {
        const int row = view.RowOnLine(line);
        for (int column = 0; column < columns && column < cols; ++column) {
            uint32_t look = VideoCell(column, row) | (mono ? 0x10000u : 0u);
            uint32_t& shown = presenter.shown[line * columns + column];
            if (shown == look) continue;
            shown = look;
            DrawCell(column, line, static_cast<uint16_t>(look), mono);
        }
    }
    bool hidden = VideoCursorHidden();
    const int cursorLine = view.LineOfRow(cursorRow);
    if (cursorLine < 0) hidden = true;
    if (hidden != presenter.cursorHidden) {
        curs_set(hidden ? 0 : 1);
        presenter.cursorHidden = hidden;
    }
    if (cursorLine >= 0 && cursorColumn < cols) move(cursorLine, cursorColumn);
    refresh();
}

void PresentIfDue() {
    if (presenter.kind != ConsoleKind::Terminal) return;
    if (MonotonicMilliseconds() - presenter.lastDraw >= DrawIntervalMilliseconds) PresentNow();
}

void PumpTerminalInput() {
    if (presenter.kind != ConsoleKind::Terminal || presenter.suspended) return;
    wint_t c;
    int result;
    // An escape sequence that is no key queues its ESC and each of its characters.
    while (HostKeyRoom() > static_cast<int>(MaxSequenceLength) && (result = get_wch(&c)) != ERR) {
        if (result == KEY_CODE_YES) {
            if (presenter.escapePending) FinishEscape();
            PcKey key;
            if (c == KEY_RESIZE) {
                // The terminal changed size: everything is drawn afresh for the new size.
                presenter.shown.clear();
                clearok(curscr, TRUE);
                PresentNow();
            } else if (KeyFromCursesCode(static_cast<int>(c), keyname(static_cast<int>(c)), key)) {
                PushKey(key);
            }
        } else if (!presenter.escapePending || !TakeEscapeCharacter(c)) {
            TakeTypedCharacter(c);
        }
    }
    if (presenter.escapePending &&
        MonotonicMilliseconds() - presenter.escapeSince >= SequenceWaitMilliseconds)
        FinishEscape();
}

int PresenterInputFd() {
    return presenter.kind == ConsoleKind::Terminal ? fileno(presenter.input) : -1;
}

void PresenterBell() {
    if (presenter.kind == ConsoleKind::Terminal && !presenter.suspended) beep();
}

void StopPresenter() {
    if (presenter.kind != ConsoleKind::Terminal) return;
    if (presenter.suspended) ResumePresenter();
    PresentNow();
    endwin();
    WriteFinalScreen();
    delscreen(presenter.screen);
    CloseTerminalFiles();
    presenter = PresenterState{};
}

int PresenterOutputFd() {
    return presenter.kind == ConsoleKind::Terminal && presenter.output != nullptr ? fileno(presenter.output)
                                                                                  : -1;
}

void DropPresenterTerminal() {
    if (presenter.kind != ConsoleKind::Terminal) return;
    endwin();
    delscreen(presenter.screen);
    CloseTerminalFiles();
    presenter = PresenterState{};
}

void SuspendPresenter() {
    if (presenter.kind != ConsoleKind::Terminal || presenter.suspended) return;
    PresentNow();
    def_prog_mode();
    endwin();
    presenter.suspended = true;
}

void ResumePresenter() {
    if (presenter.kind != ConsoleKind::Terminal || !presenter.suspended) return;
    reset_prog_mode();
    presenter.suspended = false;
    clearok(curscr, TRUE);
    presenter.shown.clear();
    PresentNow();
}

int ScreenView::RowOnLine(int line) const {
    if (Lines >= Rows || line < PinnedRows) return line;
    return line + BandOffset;
}

int ScreenView::LineOfRow(int row) const {
    if (Lines >= Rows) return row < Lines ? row : -1;
    if (row < PinnedRows) return row < Lines ? row : -1;
    const int line = row - BandOffset;
    return line >= PinnedRows && line < Lines ? line : -1;
}

ScreenView ViewOf(int rows, int lines, int cursorRow, int previousBandOffset) {
    ScreenView view{.Rows = rows, .Lines = lines};
    if (lines >= rows || lines <= ScreenView::PinnedRows) return view;
    const int band = lines - ScreenView::PinnedRows;
    int offset = previousBandOffset;
    if (cursorRow >= ScreenView::PinnedRows) {
        const int firstRow = ScreenView::PinnedRows + offset;
        if (cursorRow < firstRow) offset = cursorRow - ScreenView::PinnedRows;
        if (cursorRow >= firstRow + band) offset = cursorRow - ScreenView::PinnedRows - band + 1;
    }
    const int mostOffset = rows - lines;
    view.BandOffset = offset < 0 ? 0 : offset > mostOffset ? mostOffset : offset;
    return view;
}
