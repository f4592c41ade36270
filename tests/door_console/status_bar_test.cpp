/*
 * Pins down the two-row status bar cell by cell: the text of its pages, the colour of single
 * columns, and what drawing does to the door's window, cursor and colour. Tests fill the door file
 * record in DoorInfo, call ShowBarPage, ShowBarLines, DrawBarField or RemoveBar, and read the
 * screen back. The state that carries over between calls is BarShown, BarPage and BarHighlightOn.
 * The order of calls matters, because GotoXY counts rows from the window top, which is screen row
 * 3 while the bar is up.
 */
#include <string>

#include "console_fixture.h"
#include "door/console/status_bar.h"
#include "door/core/door_info.h"
#include "door/core/door_options.h"
#include "platform/cpu/memory.h"
#include "platform/devices/speaker.h"
#include "platform/runtime/console.h"

namespace {

// Bar colours as the screen holds them: black on light grey, values in red.
constexpr uint8_t BarText = 0x70;
// Red, 4, in the low half and light grey, 7, in the high half.
constexpr uint8_t BarValue = 0x74;

// Cuts or fills with blanks to exactly the width, as the bar does with its text fields. "John Doe"
// at width 30 gets 22 blanks.
std::string Pad(const std::string& s, size_t width) {
    std::string padded = s.substr(0, width);
    padded.resize(width, ' ');
    return padded;
}

uint8_t AttributeAt(int column, int row) {
    return ReadScreenCell(column, row).Attribute;
}
uint8_t CharAt(int column, int row) {
    return ReadScreenCell(column, row).Character;
}

void SetDoorText(TextField field, const char* value) {
    SetRecordText(DoorInfo.DoorFile, field, Text(value));
}

class StatusBarTest : public ConsoleTest {};

TEST_F(StatusBarTest, CallerPageShowsNameLocationAndComment) {
    using namespace DoorFileFields;
    SetDoorText(UserName, "John Doe");
    SetDoorText(UserLocation, "Springfield");
    SetDoorText(UserComment, "Likes walls");
    ShowBarPage(1);

    // The seven characters of " User [" put the name in columns 8 to 37 and its closing bracket in
    // 38. The location then takes 40 to 69, which leaves column 78 for the Vip box. The colour
    // checks below rest on these positions.
    EXPECT_EQ(Row(1), " User [" + Pad("John Doe", 30) + "][" + Pad("Springfield", 30) + "]  Vip [ ]");
    EXPECT_EQ(Row(2), " Comment [" + Pad("Likes walls", 45) + "]  Help F5-F8   Chat [ ]");
    EXPECT_EQ(AttributeAt(1, 1), BarText);
    EXPECT_EQ(AttributeAt(7, 1), BarText);    // "["
    EXPECT_EQ(AttributeAt(8, 1), BarValue);   // "J"
    EXPECT_EQ(AttributeAt(37, 1), BarValue);  // last padding space of the name
    EXPECT_EQ(AttributeAt(38, 1), BarText);   // "]"
    EXPECT_EQ(AttributeAt(80, 1), BarText);   // the rest of the row is cleared in the bar colours
    EXPECT_EQ(AttributeAt(80, 2), BarText);
    EXPECT_EQ(BarPage, 1);
    EXPECT_TRUE(BarShown);
    // No flags set: the boxes stay empty.
    EXPECT_EQ(CharAt(78, 1), ' ');
    EXPECT_EQ(CharAt(78, 2), ' ');
}

TEST_F(StatusBarTest, CallerPageIndicatorsBlinkInTheirBoxes) {
    SetRecordByte(DoorInfo.DoorFile, DoorFileFields::VipFlag, 1);
    SetRecordByte(DoorInfo.DoorFile, DoorFileFields::ChatFlag, 1);
    ShowBarPage(1);
    // The mark is character 4, the diamond of the PC character set. Its attribute 0xFA is blink
    // 0x80, grey background 0x70 and light green 0x0A added together.
    EXPECT_EQ(RowPart(1, 77, 3), std::string("[\x04]"));
    EXPECT_EQ(RowPart(2, 77, 3), std::string("[\x04]"));
    EXPECT_EQ(AttributeAt(78, 1), 0xFA);  // blinking light green on grey
    EXPECT_EQ(AttributeAt(78, 2), 0xFC);  // blinking light red on grey
}

TEST_F(StatusBarTest, CountsPageNumbersInTheirWidths) {
    using namespace DoorFileFields;
    uint8_t* d = DoorInfo.DoorFile;
    SetRecordWord(d, SecurityLevel, 10);
    SetRecordWord(d, UploadCount, 12);
    // Volumes are shown in whole millions with the rest cut off: 1999999 gives 1, not 2, and
    // 25000000 gives 25.
    SetRecordLongint(d, UploadVolume, 1999999);
    SetRecordWord(d, MessagesPosted, 7);
    // The record holds a 16-bit word, so 123456 wraps to 57920. That is above 32767, which also
    // proves the count is printed unsigned.
    SetRecordWord(d, CallCount, 123456 % 65536);
    SetRecordWord(d, DownloadCount, 3);
    SetRecordLongint(d, DownloadVolume, 25000000);
    SetRecordWord(d, MessagesReceived, 0);
    SetRecordByte(d, KillUserFlag, 1);
    DoorInfo.DoorFileLoaded = true;
    DoorInfo.TimeLeftAtStart = 30;
    DoorInfo.StartTime = ClockTime{10, 0, 0, 0};
    ShowBarPage(2);

    EXPECT_EQ(Row(1), " LvL [ 10] UL(#/Mb) [   12/    1] Posted  [    7] Calls [57920]");
    EXPECT_EQ(Row(2), " Min [ 30] DL(#/Mb) [    3/   25] Recived [    0] Kill User [\x04]");
    EXPECT_EQ(CharAt(62, 2), 4);
    EXPECT_EQ(AttributeAt(62, 2), 0xFC);
    EXPECT_EQ(AttributeAt(27, 1), BarText);   // the "/" between count and volume
    EXPECT_EQ(AttributeAt(32, 1), BarValue);  // the volume's digit
}

// Numbers are padded to a width but not cut to it, so level 1000 widens its three-column box. With
// no allowance and a start at 9:55 on a clock standing at 10:00, the minutes come out as -5.
TEST_F(StatusBarTest, CountsPageNegativeMinutesWideNumbers) {
    using namespace DoorFileFields;
    SetRecordWord(DoorInfo.DoorFile, SecurityLevel, 1000);
    DoorInfo.TimeLeftAtStart = 0;
    DoorInfo.StartTime = ClockTime{9, 55, 0, 0};
    ShowBarPage(2);
    EXPECT_EQ(Row(1).substr(0, 11), " LvL [1000]");
    EXPECT_EQ(Row(2).substr(0, 10), " Min [ -5]");
}

// The 32-bit values are right-aligned in 11 columns, enough for the longest, -2147483648. File
// credit is stored as a word but printed signed, so 65535 reads as -1.
TEST_F(StatusBarTest, VolumesPageShowsSignedFileCredit) {
    using namespace DoorFileFields;
    uint8_t* d = DoorInfo.DoorFile;
    SetRecordLongint(d, UploadedThisWeek, 1);
    SetRecordLongint(d, UploadedThisMonth, 2000000000);
    SetRecordLongint(d, ByteCredit, -3);
    SetRecordLongint(d, DownloadedThisWeek, 4);
    SetRecordLongint(d, DownloadedThisMonth, 5);
    SetRecordWord(d, FileCredit, 65535);
    ShowBarPage(3);
    EXPECT_EQ(Row(1), " UL Week [          1]      UL Month [ 2000000000]      Byte Cred [         -3]");
    EXPECT_EQ(Row(2), " DL Week [          4]      UL Month [          5]      File Cred [         -1]");
}

// The baud field is five wide and the locked rate six, while the first label is one column longer.
// Both boxes therefore close in column 19.
TEST_F(StatusBarTest, ConnectionPageShowsRatesAndDates) {
    using namespace DoorFileFields;
    uint8_t* d = DoorInfo.DoorFile;
    SetRecordLongint(d, ConnectBaud, 2400);
    SetRecordLongint(d, LockedBaud, 19200);
    SetRecordWord(d, TopUploadCps, 230);
    SetRecordWord(d, TopDownloadCps, 1650);
    SetDoorText(LastCallDate, "03-06-95");
    SetDoorText(FirstCallDate, "01-01-94");
    SetDoorText(LastCallTime, "22:10");
    SetDoorText(BirthDate, "12-24-70");
    ShowBarPage(4);
    EXPECT_EQ(Row(1), " Baud rate  [ 2400] Top UL CPS [ 230] Lastdate [03-06-95] First date [01-01-94]");
    EXPECT_EQ(Row(2), " Lock rate [ 19200] Top DL CPS [1650] Lasttime [22:10] Birthdate  [12-24-70]");
}

struct HelpPage {
    uint8_t Page;
    std::string Line1, Line2;
};

TEST_F(StatusBarTest, HelpPagesShowTheirKeys) {
    // Characters 0x18 to 0x1b are the up, down, right and left arrows of the PC character set.
    // They must reach the screen as glyphs, although 0x1b is also the escape character.
    const HelpPage pages[] = {
        {5, " Alt: [C]hat    Send [G]arbage    [H]ang Up    [Q]uit Door    Clean [S]creen",
         "      [T]ype File    [Z]end File  [J]ump 2 Dos [L]ockout"},
        {6, " Shift: [\x18] Inc Time 1 Min    [\x1a] Inc Time 5 Min    To Inc Acx 5 [Page Up]",
         "        [\x19] Dec Time 1 Min    [\x1b] Dec Time 5 Min    To Dec Acx 5 [Page Down]"},
        {7, " Shift: [Insert] Toggle Vip  User    [Home] Will Send Bell To Wpke User Up ;)",
         "        [Delete] Toggle Kill User    [End]  Toggle 25/43/50 Screen Lines Mode"},
        {8, " [F1]..[F4] Information  [F5] Help: Alt Keys  [F6] Help: Arrow/PgUp/PgDn Keys",
         " [F7] Help: Ins/Home/Del/End Keys  [F9] About Door  [F10] Removes The Bar"},
    };
    for (const HelpPage& p : pages) {
        ShowBarPage(p.Page);
        EXPECT_EQ(Row(1), p.Line1) << "page " << int(p.Page);
        EXPECT_EQ(Row(2), p.Line2) << "page " << int(p.Page);
        EXPECT_EQ(BarPage, p.Page);
    }
    // Page 5's letters are the highlighted values.
    ShowBarPage(5);
    EXPECT_EQ(AttributeAt(8, 1), BarValue);  // "C"
    EXPECT_EQ(AttributeAt(9, 1), BarText);   // "]"
}

TEST_F(StatusBarTest, AboutPageShowsTitleCutAtTheScreenEdgeAndTheCredit) {
    std::string title(100, 'x');
    title.replace(0, 5, " Wall");
    // Index 79 falls in column 80, the last of the row, and index 80 is the first character past
    // the edge. Two different letters there show an error of one column at once.
    title[79] = 'E';
    title[80] = 'Y';
    AboutTitle = Text(title);
    ShowBarPage(9);
    // Line 1 runs on into row 2 and is overwritten there by line 2.
    EXPECT_EQ(ReadScreenRow(1).Str(), title.substr(0, 80));
    std::string line2 =
        std::string(" \xc4\xc4[ Using GANTRY Version 2.67 by the GANTRY team - Your Ticket To Ride! ]") +
        "\xc4\xc4";
    EXPECT_EQ(Row(2), line2);
    // find counts from 0 and screen columns from 1, hence the added one. The name is 11 characters
    // long, so its last letter stands 10 columns further on.
    int gantryTeam = static_cast<int>(line2.find("GANTRY team")) + 1;
    EXPECT_EQ(AttributeAt(gantryTeam, 2), BarValue);
    EXPECT_EQ(AttributeAt(gantryTeam + 10, 2), BarValue);
    EXPECT_EQ(AttributeAt(gantryTeam - 1, 2), BarText);
    EXPECT_EQ(AttributeAt(4, 2), BarValue);  // "["
    EXPECT_EQ(AttributeAt(5, 2), BarText);
    EXPECT_EQ(AttributeAt(2, 2), BarText);
    EXPECT_EQ(BarPage, 9);
}

// The bar takes rows 1 and 2, so the cursor on screen row 10 becomes window row 8 and must not
// move on the glass. Writing "Z" proves it, since the letter lands in column 5 of screen row 10 in
// the door's own colour.
TEST_F(StatusBarTest, BarShrinksTheWindowKeepsTheCursorRow) {
    TextAttr = 0x1E;
    GotoXY(5, 10);
    ShowBarPage(9);
    EXPECT_EQ(WindowTop(), 3);
    EXPECT_EQ(WindowBottom(), 25);
    EXPECT_EQ(WhereX(), 5);
    EXPECT_EQ(WhereY(), 8);
    EXPECT_EQ(TextAttr, 0x1E);
    ConsoleWrite("Z");
    EXPECT_EQ(CharAt(5, 10), 'Z');
    EXPECT_EQ(AttributeAt(5, 10), 0x1E);

    // A second page does not move the window again.
    ShowBarPage(5);
    EXPECT_EQ(WindowTop(), 3);
    EXPECT_EQ(WhereX(), 6);
    EXPECT_EQ(WhereY(), 8);
    // The cursor is visible again after drawing (underline, scan lines 6 to 7).
    EXPECT_EQ(PeekWord(BiosDataSegment, BdaCursorShape), 0x0607);
}

// A cursor on a covered row has no place in the smaller window, so it goes to the window's first
// row, screen row 3, and keeps its column.
TEST_F(StatusBarTest, CursorOnABarRowMovesToTheWindowTop) {
    for (int row : {1, 2}) {
        SCOPED_TRACE(row);
        GotoXY(4, row);
        ShowBarPage(9);
        EXPECT_EQ(WhereX(), 4);
        EXPECT_EQ(WhereY(), 1);
        ConsoleWrite("A");
        EXPECT_EQ(CharAt(4, 3), 'A');
        EXPECT_EQ(AttributeAt(4, 1), BarText);
        EXPECT_EQ(AttributeAt(4, 2), BarValue);  // the "[" of line 2, still the bar's
        // Gives rows 1 and 2 back to the window, so that the next pass's GotoXY can reach row 2 of
        // the screen.
        RemoveBar();
    }
}

TEST_F(StatusBarTest, DoorOutputScrollsBelowTheBar) {
    ShowBarPage(8);
    // With the window on rows 3 to 25 this is window row 23, the bottom line. The line feed that
    // follows has to scroll, moving "last" up to row 24 without touching the bar.
    GotoXY(1, WindowBottom() - WindowTop() + 1);
    ConsoleWrite("last\r\nnext");
    EXPECT_EQ(Row(1).substr(0, 11), " [F1]..[F4]");
    EXPECT_EQ(Row(24), "last");
    EXPECT_EQ(Row(25), "next");
}

TEST_F(StatusBarTest, RemovingTheBarGivesTheRowsBackAndClearsThem) {
    GotoXY(3, 12);
    ShowBarPage(1);
    // The freed rows are cleared in the attribute current at removal, not in the bar's grey. It is
    // therefore set after the bar has been drawn.
    TextAttr = 0x07;
    RemoveBar();
    EXPECT_FALSE(BarShown);
    // The page number outlives the bar: removal clears only BarShown.
    EXPECT_EQ(BarPage, 1);
    EXPECT_EQ(WindowTop(), 1);
    EXPECT_EQ(WhereX(), 3);
    EXPECT_EQ(WhereY(), 12);
    EXPECT_EQ(Row(1), "");
    EXPECT_EQ(Row(2), "");
    EXPECT_EQ(AttributeAt(40, 1), 0x07);
    EXPECT_EQ(AttributeAt(40, 2), 0x07);
}

TEST_F(StatusBarTest, PageTenRemovesTheBarAndOtherNumbersDoNothing) {
    ShowBarPage(4);
    ShowBarPage(10);
    EXPECT_FALSE(BarShown);
    EXPECT_EQ(BarPage, 4);
    EXPECT_EQ(WindowTop(), 1);
    // These are the values on either side of the valid pages and the largest a byte can hold. With
    // the bar hidden they must neither show it nor change the remembered page.
    for (uint8_t page : {0, 11, 255}) {
        ShowBarPage(page);
        EXPECT_FALSE(BarShown) << int(page);
        EXPECT_EQ(BarPage, 4) << int(page);
        EXPECT_EQ(Row(1), "") << int(page);
    }
}

// Row 1 belongs to the door while the bar is hidden, so a second removal must not clear it or
// shift the cursor by two rows.
TEST_F(StatusBarTest, RemovingAHiddenBarChangesNothing) {
    GotoXY(1, 1);
    ConsoleWrite("door text");
    GotoXY(4, 6);
    RemoveBar();
    EXPECT_EQ(Row(1), "door text");
    EXPECT_EQ(WindowTop(), 1);
    EXPECT_EQ(WhereX(), 4);
    EXPECT_EQ(WhereY(), 6);
}

TEST_F(StatusBarTest, CaretTogglesTheColourIntoTheNextLine) {
    ShowBarLines(Text("a^b"), Text("c^d"));
    EXPECT_EQ(Row(1), "ab");
    EXPECT_EQ(Row(2), "cd");
    EXPECT_EQ(AttributeAt(1, 1), BarText);
    EXPECT_EQ(AttributeAt(2, 1), BarValue);
    EXPECT_EQ(AttributeAt(1, 2), BarValue);  // line 2 goes on in the highlight
    EXPECT_EQ(AttributeAt(2, 2), BarText);
    EXPECT_FALSE(BarHighlightOn);

    // An odd number of marks leaves the state flipped for the next drawing, which then
    // starts in the text colour and turns the meaning of each mark round.
    ShowBarLines(Text("x^y"), Text("z"));
    EXPECT_TRUE(BarHighlightOn);
    // The flag is true on entry, yet "p" comes out in the text colour. The mark then flips the
    // flag to false, so "q" is plain as well.
    ShowBarLines(Text("p^q"), Text(""));
    EXPECT_EQ(AttributeAt(1, 1), BarText);
    EXPECT_EQ(AttributeAt(2, 1), BarText);
    EXPECT_FALSE(BarHighlightOn);
}

// The name is padded to 30 with the mark counted, so only 29 characters reach the screen, in
// columns 8 to 36. The closing bracket moves from column 38 to 37.
TEST_F(StatusBarTest, CaretInACallerFieldFlipsTheRestOfTheLine) {
    SetDoorText(DoorFileFields::UserName, "Jo^hn");
    ShowBarPage(1);
    EXPECT_EQ(RowPart(1, 8, 4), "John");
    EXPECT_EQ(AttributeAt(9, 1), BarValue);  // "o"
    EXPECT_EQ(AttributeAt(10, 1), BarText);  // "h" after the stray mark
    // The mark takes no column: the padded name ends a column early.
    EXPECT_EQ(AttributeAt(36, 1), BarText);   // the name's padding
    EXPECT_EQ(AttributeAt(37, 1), BarValue);  // the closing "]" now highlighted
    // Five marks on line 1, two on line 2: the next drawing starts flipped.
    EXPECT_TRUE(BarHighlightOn);
}

TEST_F(StatusBarTest, ControlCharactersNeverMoveTheBar) {
    // A damaged door file: the name holds a line feed, a carriage return, a bell and a backspace.
    SetDoorText(DoorFileFields::UserName, "A\nB\rC\aD\bE");
    GotoXY(1, 3);
    ConsoleWrite("door line");
    ClearSpeakerLog();
    ShowBarPage(1);
    ShowBarPage(1);  // again with the bar shown and the window below it
    // Each control code takes one column as a glyph, so the 30-wide padding still holds and the
    // rest of the row stays in place.
    EXPECT_EQ(Row(1), " User [" + Pad("A\nB\rC\aD\bE", 30) + "][" + Pad("", 30) + "]  Vip [ ]");
    EXPECT_EQ(AttributeAt(9, 1), BarValue);  // the line feed's glyph, in the value colour
    EXPECT_EQ(Row(2).substr(0, 10), " Comment [");
    EXPECT_EQ(Row(3), "door line");
    EXPECT_TRUE(SpeakerLog().empty());
    // The nine characters of "door line" left the cursor in column 10 of screen row 3, which is
    // window row 1 under the bar.
    EXPECT_EQ(WhereX(), 10);
    EXPECT_EQ(WhereY(), 1);
}

TEST_F(StatusBarTest, MonochromeMapsToGreyWhiteAndBlack) {
    DoorOptions.MonochromeScreen = true;
    struct Case {
        uint8_t Foreground, Background, Attribute;
    };
    // Background 7 gives black on grey whatever the foreground. Any other background here becomes
    // black, with foregrounds 0 to 7 shown as grey and 8 to 15 as bright white. Bit 7 of the
    // foreground is blink and is kept: 130 is 128 + 2, so it gives 0x87. Background 15 counts as
    // black here, although the colour screen shows it as grey.
    const Case cases[] = {
        {138, 15, 0x8F},  // blinking light green on grey -> blinking white on black
        {140, 15, 0x8F}, {4, 15, 0x07},  {0, 3, 0x07},   {6, 1, 0x07},   {7, 2, 0x07},
        {8, 4, 0x0F},    {10, 1, 0x0F},  {15, 4, 0x0F},  {130, 2, 0x87}, {135, 0, 0x87},
        {0, 7, 0x70},    {12, 7, 0x70},  {140, 7, 0xF0},  // black on grey, blink kept
        {128, 7, 0xF0},  {127, 7, 0x70},                  // blinking black stays blinking
    };
    for (const Case& c : cases) {
        DrawBarField(c.Foreground, c.Background, 10, 1, Text("X"));
        EXPECT_EQ(AttributeAt(10, 1), c.Attribute) << int(c.Foreground) << " on " << int(c.Background);
    }
}

// Only the low three bits of the background fit in the attribute, so 15 becomes grey, 7.
// Foreground 138 is blink plus 10, which makes 0xFA.
TEST_F(StatusBarTest, ColourScreenDrawsFieldsInTheirOwnColours) {
    DrawBarField(138, 15, 78, 1, Text("\x04"));
    EXPECT_EQ(CharAt(78, 1), 4);
    EXPECT_EQ(AttributeAt(78, 1), 0xFA);
    DrawBarField(4, 15, 7, 2, Text("123"));
    EXPECT_EQ(RowPart(2, 7, 3), "123");
    EXPECT_EQ(AttributeAt(9, 2), BarValue);
}

// The field goes to screen row 1, outside the window that starts at row 3, so drawing must step
// out of the window and restore cursor and colour afterwards.
TEST_F(StatusBarTest, FieldDrawingLeavesTheDoorCursorAndColourAlone) {
    ShowBarPage(2);
    TextAttr = 0x1E;
    GotoXY(7, 5);
    DrawBarField(4, 15, 7, 1, Text("255"));
    EXPECT_EQ(RowPart(1, 7, 3), "255");
    EXPECT_EQ(WhereX(), 7);
    EXPECT_EQ(WhereY(), 5);
    EXPECT_EQ(TextAttr, 0x1E);
}

TEST_F(StatusBarTest, FieldsOutsideTheBarRowsOrColumnsAreIgnored) {
    GotoXY(1, 3);
    ConsoleWrite("keep");
    struct Place {
        uint8_t Column, Row;
    };
    // Each place is just outside one limit or well beyond it: rows 0, 3 and 25, columns 0 and 81.
    // The cursor check below shows that a refused field does not move it either.
    for (Place p : {Place{1, 0}, Place{1, 3}, Place{10, 25}, Place{0, 1}, Place{81, 2}}) {
        DrawBarField(4, 15, p.Column, p.Row, Text("XX"));
    }
    for (int r = 1; r <= 25; ++r) EXPECT_EQ(Row(r).find('X'), std::string::npos) << "row " << r;
    EXPECT_EQ(Row(3), "keep");
    EXPECT_EQ(WhereX(), 5);
    EXPECT_EQ(WhereY(), 3);
}

}  // namespace
