#pragma once
// Draws the emulated video RAM on the host terminal with ncurses (CP437 shown as Unicode,
// 16 colours, blink), redrawing only what changed, and reads the sysop's keys there.
// Headless mode draws nothing; the screen is then only the emulated video RAM.
#include "platform/machine_side.h"

#include <string>

enum class ConsoleKind { Headless, Terminal };

// Starts the presenter for GANTRY_CONSOLE (tty, none or a terminal device path).
void StartPresenter();
// The same for a console setting already resolved: "tty", "none" or a device path. A
// terminal that cannot be opened leaves the presenter headless.
void StartPresenter(const std::string& console);
// Reads what the sysop typed on the terminal into the keyboard (without waiting).
void PumpTerminalInput();
// The descriptor the terminal's keys arrive on, -1 when headless.
int PresenterInputFd();
// The descriptor the screen is drawn on, -1 when headless.
int PresenterOutputFd();
// Rings the terminal's bell (nothing when headless).
void PresenterBell();
ConsoleKind PresenterKind();
// Draws what changed now (the platform calls this when the door waits, and at most every
// few milliseconds while it writes).
void PresentNow();
// Draws what changed if the last drawing is older than a few milliseconds.
void PresentIfDue();
// Ends curses and leaves the terminal showing the last screen, as DOS would.
void StopPresenter();
// The terminal has gone (hung up): curses is let go without drawing there again, and the
// presenter is headless from now on.
void DropPresenterTerminal();
// Hands the terminal to a child program and takes it back (shell escape).
void SuspendPresenter();
void ResumePresenter();

// Which screen rows a terminal of `lines` rows shows. With room for every row, row n is on
// line n. With fewer lines, the top PinnedRows lines keep the top rows and the lines below show
// a band of the rest that moves only as far as needed to keep the cursor's row in view.
struct ScreenView {
    static constexpr int PinnedRows = 2;
    int Rows = 25, Lines = 25;
    int BandOffset = 0;  // screen row on the first band line, minus PinnedRows
    int RowOnLine(int line) const;
    int LineOfRow(int row) const;  // -1 when the row is not in view
};
ScreenView ViewOf(int rows, int lines, int cursorRow, int previousBandOffset);
