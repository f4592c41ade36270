/*
 * Draws the bar on screen rows 1 and 2 and keeps the door's output in a window below it.
 * ShowBarPage picks a page function, which builds two lines of text for ShowBarLines and then adds
 * its flag marks through DrawBarField. Bar and door share one cursor, one text attribute and one
 * window, so each drawing call saves the cursor and colour first and restores them last. The first
 * page shown moves the window down, and RemoveBar moves it back.
 */
#include "door/console/status_bar.h"

#include "door/core/door_info.h"
#include "door/core/door_options.h"
#include "platform/cpu/cpu.h"
#include "platform/runtime/console.h"
#include "support/local_screen.h"
#include "support/text_format.h"

// True while the window starts below the bar. The flag and the window must change together, as the
// cursor's row is shifted by two on each switch.
bool BarShown = false;
// The last page drawn, 0 before the first. It keeps its number after the bar is removed, so it
// says nothing about whether the bar is visible.
uint8_t BarPage = 0;
uint8_t BarTextColour = 0;
uint8_t BarHighlightColour = 4;
uint8_t BarBackground = 15;
bool BarHighlightOn = false;
// First line of page 9. It goes through WriteBarLine, so a "^" in it switches the colour and is
// not shown.
Text AboutTitle;

namespace {

constexpr int BarRows = 2;
constexpr int ScreenWidth = 80;
constexpr char HighlightMark = '^';
constexpr char Diamond = 4;
constexpr char HorizontalLine = static_cast<char>(196);
constexpr char ArrowUp = 24, ArrowDown = 25, ArrowRight = 26, ArrowLeft = 27;
// The blink bit, 128, plus the colour: 128 + 10 for light green and 128 + 12 for light red.
constexpr uint8_t BlinkingLightGreen = 138;
constexpr uint8_t BlinkingLightRed = 140;
constexpr int32_t Million = 1000000;

struct LocalCursor {
    int Column = 1;
    int Row = 1;
    uint8_t Attribute = 0x07;
};
// A single slot, not a stack: a second save before the restore overwrites the first. Column and
// Row are relative to the window, so code that moves the window in between has to correct Row.
LocalCursor SavedCursor;

constexpr uint8_t VideoInterrupt = 0x10;
constexpr uint8_t GetCursorService = 0x03;
constexpr uint8_t WriteCellService = 0x09;

// The BIOS counts from 0 and over the whole screen, whatever the window: DL 79 and DH 0 come back
// as column 80, row 1.
void BiosCursor(uint8_t& column, uint8_t& row) {
    Registers regs;
    regs.SetAH(GetCursorService);
    regs.SetBH(0);
    Intr(VideoInterrupt, regs);
    column = regs.DL() + 1;
    row = regs.DH() + 1;
}

// A bell, backspace, line feed or carriage return from a damaged door record is shown as
// its glyph: acted on, it would beep or carry the bar into the door's rows. The console
// moves the cursor on as for any character; the cell is then written through the BIOS.
void WriteGlyph(uint8_t c) {
    uint8_t column, row, nextColumn, nextRow;
    BiosCursor(column, row);
    // The blank is written only to learn where the console puts the cursor next. The BIOS cell
    // write does not move the cursor, so that position is set by hand at the end.
    ConsoleWriteChar(' ');
    BiosCursor(nextColumn, nextRow);
    BiosGotoXY(column, row);
    Registers regs;
    regs.SetAH(WriteCellService);
    regs.SetAL(c);
    regs.SetBH(0);
    regs.SetBL(TextAttr);
    regs.CX = 1;
    Intr(VideoInterrupt, regs);
    BiosGotoXY(nextColumn, nextRow);
}

// Each "^" switches between the text and the highlight colour; the state carries over to
// the next line drawn, so a field holding "^" flips what follows it.
void WriteBarLine(const Text& line) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(line.Data());
    for (int i = 0; i < line.Length();) {
        const uint8_t c = bytes[i];
        if (c == HighlightMark) {
            // The mark itself takes no column: "[^C^]hat" fills six columns, with only the C in
            // the highlight colour.
            BarHighlightOn = !BarHighlightOn;
            TextColor(BarHighlightOn ? BarHighlightColour : BarTextColour);
            ++i;
        } else if (ConsoleActsOn(c)) {
            WriteGlyph(c);
            ++i;
        } else {
            // The characters up to the next mark or glyph, drawn at once.
            const int start = i;
            while (i < line.Length() && bytes[i] != HighlightMark && !ConsoleActsOn(bytes[i])) ++i;
            ConsoleWriteRun(bytes + start, i - start);
        }
    }
    // Wipes what a longer line of the previous page left on this row.
    ClrEol();
}

// A monochrome screen shows only grey, white and black: every colour is mapped onto those,
// keeping blink.
void MapMonochrome(uint8_t& foreground, uint8_t& background) {
    // Grey background stays as reverse video with black text, so 138 becomes 128 (still blinking)
    // and 14 becomes 0. On other backgrounds, which turn black, 138 becomes 143 and 4 becomes 7;
    // 7, 15, 135 and 143 pass unchanged.
    if (background == 7) {
        foreground = foreground >= 128 ? 128 : 0;
        return;
    }
    background = 0;
    if (foreground <= 6) {
        foreground = 7;
    } else if (foreground >= 8 && foreground <= 14) {
        foreground = 15;
    } else if (foreground >= 128 && foreground <= 134) {
        foreground = 135;
    } else if (foreground >= 136 && foreground <= 142) {
        foreground = 143;
    }
}

Text Number(int32_t value, uint8_t width) {
    return NumberText(value, width);
}
Text Field(TextField field, uint8_t width) {
    return PadRight(DoorText(field), width, ' ');
}
bool Flag(uint16_t offset) {
    return DoorByte(offset) != 0;
}
Text Chars(char c, int count = 1) {
    Text t;
    for (int i = 0; i < count; ++i) t += c;
    return t;
}

void DrawIndicator(bool set, uint8_t colour, uint8_t column, uint8_t row) {
    // A clear flag needs no drawing, because the page text just written has a blank between the
    // brackets.
    if (set) DrawBarField(colour, BarBackground, column, row, Chars(Diamond));
}

void ShowCallerPage() {
    using namespace DoorFileFields;
    ShowBarLines(Text(" User [^") + Field(UserName, 30) + "^][^" + Field(UserLocation, 30) + "^]  Vip [ ]",
                 Text(" Comment [^") + Field(UserComment, 45) + "^]  Help F5-F8   Chat [ ]");
    // The column follows from the widths in the line above: 7 + 30 + 2 + 30 + 8 = 77 columns come
    // before the blank in "Vip [ ]". A change to the text or a width must change it too.
    DrawIndicator(Flag(VipFlag), BlinkingLightGreen, 78, 1);
    DrawIndicator(Flag(ChatFlag), BlinkingLightRed, 78, 2);
}

void ShowCountsPage() {
    using namespace DoorFileFields;
    // The level and the minutes start at column 7 and the kill mark sits at column 62. The hot
    // keys redraw these fields in place with the same numbers, so the layout must match theirs.
    // Volumes are whole millions, rounded towards zero: 2500000 bytes show as 2.
    ShowBarLines(
        Text(" LvL [^") + Number(DoorWord(SecurityLevel), 3) + "^] UL(#/Mb) [^" +
            Number(DoorWord(UploadCount), 5) + "^/^" + Number(DoorLongint(UploadVolume) / Million, 5) +
            "^] Posted  [^" + Number(DoorWord(MessagesPosted), 5) + "^] Calls [^" +
            Number(DoorWord(CallCount), 5) + "^]",
        Text(" Min [^") + Number(MinutesLeft(), 3) + "^] DL(#/Mb) [^" + Number(DoorWord(DownloadCount), 5) +
            "^/^" + Number(DoorLongint(DownloadVolume) / Million, 5) + "^] Recived [^" +
            Number(DoorWord(MessagesReceived), 5) + "^] Kill User [ ]");
    DrawIndicator(Flag(KillUserFlag), BlinkingLightRed, 62, 2);
}

void ShowVolumesPage() {
    using namespace DoorFileFields;
    // Width 11 has room for the longest 32-bit value, -2147483648. The file credit is read as a
    // word but shown signed, so 65535 appears as -1.
    ShowBarLines(Text(" UL Week [^") + Number(DoorLongint(UploadedThisWeek), 11) + "^]      UL Month [^" +
                     Number(DoorLongint(UploadedThisMonth), 11) + "^]      Byte Cred [^" +
                     Number(DoorLongint(ByteCredit), 11) + "^]",
                 Text(" DL Week [^") + Number(DoorLongint(DownloadedThisWeek), 11) + "^]      UL Month [^" +
                     Number(DoorLongint(DownloadedThisMonth), 11) + "^]      File Cred [^" +
                     Number(static_cast<int16_t>(DoorWord(FileCredit)), 11) + "^]");
}

void ShowConnectionPage() {
    using namespace DoorFileFields;
    // Dates and times go in at their own length, without padding, so whatever follows them on the
    // row shifts with it.
    ShowBarLines(Text(" Baud rate  [^") + Number(DoorLongint(ConnectBaud), 5) + "^] Top UL CPS [^" +
                     Number(DoorWord(TopUploadCps), 4) + "^] Lastdate [^" + DoorText(LastCallDate) +
                     "^] First date [^" + DoorText(FirstCallDate) + "^]",
                 Text(" Lock rate [^") + Number(DoorLongint(LockedBaud), 6) + "^] Top DL CPS [^" +
                     Number(DoorWord(TopDownloadCps), 4) + "^] Lasttime [^" + DoorText(LastCallTime) +
                     "^] Birthdate  [^" + DoorText(BirthDate) + "^]");
}

void ShowAltKeysPage() {
    ShowBarLines(
        Text(" Alt: [^C^]hat    Send [^G^]arbage    [^H^]ang Up    [^Q^]uit Door    Clean [^S^]creen"),
        Text("      [^T^]ype File    [^Z^]end File  [^J^]ump 2 Dos [^L^]ockout"));
}

void ShowArrowKeysPage() {
    ShowBarLines(Text(" Shift: [^") + Chars(ArrowUp) + "^] Inc Time 1 Min    [^" + Chars(ArrowRight) +
                     "^] Inc Time 5 Min    To Inc Acx 5 [^Page Up^]",
                 Text("        [^") + Chars(ArrowDown) + "^] Dec Time 1 Min    [^" + Chars(ArrowLeft) +
                     "^] Dec Time 5 Min    To Dec Acx 5 [^Page Down^]");
}

void ShowEditKeysPage() {
    ShowBarLines(Text(" Shift: [^Insert^] Toggle Vip  User    [^Home^] Will Send Bell To Wpke User Up ;)"),
                 Text("        [^Delete^] Toggle Kill User    [^End^]  Toggle 25/43/50 Screen Lines Mode"));
}

void ShowFunctionKeysPage() {
    ShowBarLines(
        Text(" [^F1^]..[^F4^] Information  [^F5^] Help: Alt Keys  [^F6^] Help: Arrow/PgUp/PgDn Keys"),
        Text(" [^F7^] Help: Ins/Home/Del/End Keys  [^F9^] About Door  [^F10^] Removes The Bar"));
}

void ShowAboutPage() {
    ShowBarLines(AboutTitle, Text(" ") + Chars(HorizontalLine, 2) + "^[^ Using ^GANTRY^ Version 2.67" +
                                 " by the ^GANTRY team^" + " - Your Ticket To Ride! ^]^" +
                                 Chars(HorizontalLine, 2));
}

}  // namespace

void SaveLocalCursor() {
    SavedCursor = {WhereX(), WhereY(), TextAttr};
}

void RestoreLocalCursor() {
    GotoXY(SavedCursor.Column, SavedCursor.Row);
    TextAttr = SavedCursor.Attribute;
}

void ShowBarLines(const Text& line1, const Text& line2) {
    // Taken before the colours and the cursor change. The restore comes after any window move,
    // because GotoXY counts from the window's top row.
    SaveLocalCursor();
    HideCursor();
    TextColor(BarTextColour);
    TextBackground(BarBackground);
    BiosGotoXY(1, 1);
    WriteBarLine(line1);
    BiosGotoXY(1, 2);
    WriteBarLine(line2);
    // Only the first showing moves the window; doing it again on a page change would shift the
    // saved row twice. Screen row 10 is row 10 of the full window and row 8 of the one starting at
    // row 3.
    if (!BarShown) {
        Window(1, BarRows + 1, ScreenWidth, WindowBottom());
        // The window moved down two rows; the cursor stays on its screen row. A cursor that
        // was on a bar row goes to the window's top row rather than to a row outside it.
        SavedCursor.Row -= BarRows;
        if (SavedCursor.Row < 1) SavedCursor.Row = 1;
        BarShown = true;
    }
    RestoreLocalCursor();
    RestoreCursor();
}

void RemoveBar() {
    if (!BarShown) return;
    SaveLocalCursor();
    HideCursor();
    // The window is opened first, so that rows 1 and 2 in the loop mean the bar's rows and not the
    // door's first two.
    Window(1, 1, ScreenWidth, WindowBottom());
    for (int row = 1; row <= BarRows; ++row) {
        GotoXY(1, row);
        ClrEol();
    }
    // The reverse of the shift in ShowBarLines: window row 8 is screen row 10 again.
    SavedCursor.Row += BarRows;
    BarShown = false;
    RestoreLocalCursor();
    RestoreCursor();
}

// Writes one field at a screen position, ignoring the window. A "^" in the text is not treated as
// a mark. BarShown and BarPage are not looked at, so the caller must know that the right page is
// up, or the field lands on other text.
void DrawBarField(uint8_t foreground, uint8_t background, uint8_t column, uint8_t row, const Text& text) {
    if (row < 1 || row > BarRows || column < 1 || column > ScreenWidth) return;
    if (DoorOptions.MonochromeScreen) MapMonochrome(foreground, background);
    SaveLocalCursor();
    HideCursor();
    TextColor(foreground);
    TextBackground(background);
    BiosGotoXY(column, row);
    ConsoleWrite(text);
    RestoreLocalCursor();
    RestoreCursor();
}

void ShowBarPage(uint8_t page) {
    switch (page) {
        case 1:
            ShowCallerPage();
            break;
        case 2:
            ShowCountsPage();
            break;
        case 3:
            ShowVolumesPage();
            break;
        case 4:
            ShowConnectionPage();
            break;
        case 5:
            ShowAltKeysPage();
            break;
        case 6:
            ShowArrowKeysPage();
            break;
        case 7:
            ShowEditKeysPage();
            break;
        case 8:
            ShowFunctionKeysPage();
            break;
        case 9:
            ShowAboutPage();
            break;
        case 10:
            // Returns before BarPage is set, so the page that was up stays recorded. Page 0 and
            // unknown numbers change nothing at all.
            RemoveBar();
            return;
        default:
            return;
    }
    BarPage = page;
}
