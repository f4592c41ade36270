#include "door/console/chat.h"

#include <vector>

#include "door/console/watchdog.h"
#include "door/core/door_info.h"
#include "door/core/door_options.h"
#include "door/io/display_file.h"
#include "door/io/door_output.h"
#include "door/io/key_input.h"
#include "platform/runtime/console.h"
#include "support/local_screen.h"

namespace {

// What the caller's screen showed before the chat, as the local screen's window (which the
// door's output draws the same way) held it: cells row by row, the cursor and the colour.
struct CoveredScreen {
    int Columns = 0, Rows = 0;
    std::vector<ScreenCell> Cells;
    int CursorX = 1, CursorY = 1;
    uint8_t Attribute = 0x07;
};

CoveredScreen SaveCoveredScreen() {
    CoveredScreen saved;
    saved.Columns = WindowRight() - WindowLeft() + 1;
    saved.Rows = WindowBottom() - WindowTop() + 1;
    for (int row = WindowTop(); row <= WindowBottom(); ++row)
        for (int column = WindowLeft(); column <= WindowRight(); ++column)
            saved.Cells.push_back(ReadScreenCell(column, row));
    saved.CursorX = WhereX();
    saved.CursorY = WhereY();
    saved.Attribute = TextAttr;
    return saved;
}

Text ColourOf(uint8_t attribute) {
    return AnsiForeground(attribute & 0x8F) + AnsiBackground(static_cast<uint8_t>(attribute >> 4), true) +
           "m";
}

// Draws the saved screen again on both screens: the chat typed over it and may have scrolled
// it. Sent as it is (no pipe codes, macros or "@X" codes: the cells hold what those made);
// control characters, which a terminal would act on, go out as blanks; the last cell of the
// last row is left out, as writing it makes many terminals scroll.
void RedrawCoveredScreen(const CoveredScreen& saved) {
    const bool pipeCodes = PipeCodesEnabled, macros = MacrosEnabled, colourCodes = ColourCodesEnabled;
    PipeCodesEnabled = MacrosEnabled = ColourCodesEnabled = false;
    const bool colour = DoorOptions.AnsiColour;
    if (colour) DoorWrite(ColourOf(0x07));
    DoorClearScreen();
    int drawn = 0x07;
    for (int row = 1; row <= saved.Rows; ++row) {
        const ScreenCell* cells = &saved.Cells[static_cast<size_t>((row - 1) * saved.Columns)];
        int end = row == saved.Rows ? saved.Columns - 1 : saved.Columns;
        // Blanks on black at the end of a row are what the clear left there.
        while (end > 0 && cells[end - 1].Character == ' ' && (cells[end - 1].Attribute & 0x70) == 0) --end;
        if (end == 0) continue;
        DoorGotoXY(1, static_cast<uint8_t>(row));
        Text run;
        for (int column = 0; column < end; ++column) {
            const ScreenCell& cell = cells[column];
            if (colour && cell.Attribute != drawn) {
                run += ColourOf(cell.Attribute);
                drawn = cell.Attribute;
            }
            run += static_cast<char>(cell.Character < 32 ? ' ' : cell.Character);
            if (run.Length() >= 230) {
                DoorWrite(run);
                run = Text();
            }
        }
        DoorWrite(run);
    }
    if (colour) DoorWrite(ColourOf(saved.Attribute));
    DoorGotoXY(static_cast<uint8_t>(saved.CursorX), static_cast<uint8_t>(saved.CursorY));
    PipeCodesEnabled = pipeCodes;
    MacrosEnabled = macros;
    ColourCodesEnabled = colourCodes;
}

}  // namespace

void SysopChat(uint8_t& key) {
    const CoveredScreen covered = SaveCoveredScreen();
    const Text screens = BoardText(BoardConfigFields::TextFilePath);
    DisplayFile(screens + "CHATSTART", false);
    for (;;) {
        // The watchdog runs in here: carrier loss, inactivity and the time limit still end the
        // call, and the sysop's hot keys (a second chat too) still work.
        key = GetKey();
        // The ESC that ends the chat is not sent: a terminal would take it as the start of a
        // sequence and swallow the next character the caller sees.
        if (key == KeyCode::Escape) break;
        if (key == KeyCode::Backspace) {
            DoorWrite(Text("\x1b[1D "));
        } else if (key == KeyCode::Enter) {
            DoorNewLine();
        }
        // After the blank the backspace itself steps back over it; a CR goes out once more.
        const Text colour = BoardText(KeyFromCaller ? BoardConfigFields::CallerChatColour
                                                    : BoardConfigFields::SysopChatColour);
        DoorWrite(colour + static_cast<char>(key));
    }
    DisplayFile(screens + "CHATEND", false);
    // The caller is back where the chat found them: the prompt or the half-typed line.
    RedrawCoveredScreen(covered);
}
