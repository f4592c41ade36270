/*
 * Checks console output by reading back what reached the screen: characters, attributes, cursor
 * and bells. The first tests drive windows, colours, control characters and text modes directly
 * and compare single cells or row parts. The later ones draw the same content along two paths,
 * direct video against the BIOS, a run against single characters, or DOS output against single
 * characters, and require equal results. Those helpers start a fresh machine for every drawing, so
 * nothing carries over between the two sides. Window and GotoXY count from 1, with GotoXY relative
 * to the window, while the BIOS and VideoPutCell count from 0.
 */
#include <functional>
#include <string>
#include <vector>

#include "machine_fixture.h"
#include "platform/bios/bios_services.h"
#include "platform/devices/speaker.h"
#include "platform/dos/dos.h"

namespace {

using ConsoleTest = MachineTest;

std::string Row(int row) {
    return ReadScreenRow(row).Str();
}
// Takes a 1-based screen column, whatever window is set, and subtracts one for substr.
std::string RowPart(int row, int from, int count) {
    return Row(row).substr(from - 1, count);
}

TEST_F(ConsoleTest, WritesAtTheCursorInTheTextAttribute) {
    TextColor(14);
    TextBackground(1);
    // Background 1 goes into the high four bits and colour 14 into the low four: 1 << 4 | 14 is
    // 1Eh.
    EXPECT_EQ(TextAttr, 0x1E);
    GotoXY(3, 2);
    ConsoleWrite("Hi");
    EXPECT_EQ(RowPart(2, 3, 2), "Hi");
    EXPECT_EQ(ReadScreenCell(3, 2).Attribute, 0x1E);
    EXPECT_EQ(WhereX(), 5);
    EXPECT_EQ(WhereY(), 2);
    // The BIOS keeps the cursor 0-based with the row in the high byte, so column 5, row 2 is
    // stored as 0104h.
    EXPECT_EQ(PeekWord(BiosDataSegment, BdaCursorPositions), 0x0104);
}

TEST_F(ConsoleTest, ColourSettersKeepTheOtherHalf) {
    TextAttr = 0x07;
    // Colour 18 is colour 2 plus blink, and blink is bit 7 of the attribute: 80h | 02h gives 82h.
    // The setter for the background must leave that bit alone, which is why the next value is F2h
    // and not 72h.
    TextColor(16 + 2);  // 16 and above blink
    EXPECT_EQ(TextAttr, 0x82);
    TextBackground(15);  // only three bits count
    EXPECT_EQ(TextAttr, 0xF2);
    // 138 is 8Ah, so a colour that already carries the blink bit gives colour 10 with blink. A
    // colour below 16, as in the next call, clears the blink again.
    TextColor(138);
    EXPECT_EQ(TextAttr, 0xFA);
    TextColor(4);
    EXPECT_EQ(TextAttr, 0x74);
}

TEST_F(ConsoleTest, ControlCharactersActInsideTheWindow) {
    Window(11, 5, 30, 10);
    ConsoleWrite("abc\rX");
    EXPECT_EQ(RowPart(5, 11, 3), "Xbc");
    ConsoleWrite("\n");
    EXPECT_EQ(WhereX(), 2);  // LF alone keeps the column
    EXPECT_EQ(WhereY(), 2);
    // The cursor is at column 2, so the first backspace reaches column 1 and the other two must do
    // nothing, neither leaving the window nor going back to the row above.
    ConsoleWrite("\b\b\bZ");  // backspace stops at the window's left edge
    EXPECT_EQ(RowPart(6, 11, 1), "Z");
    ClearSpeakerLog();
    ConsoleWrite("\a");
    ASSERT_EQ(SpeakerLog().size(), 1u);
    EXPECT_EQ(SpeakerLog()[0].Hertz, BellHertz);
    EXPECT_EQ(WhereX(), 2);
}

TEST_F(ConsoleTest, WrapsAtTheWindowEdgeAndScrollsOnlyTheWindow) {
    for (int row = 1; row <= 25; ++row) {
        GotoXY(1, row);
        ConsoleWrite("#");
    }
    Window(5, 3, 9, 5);  // 5 columns, 3 rows
    TextAttr = 0x2F;
    // The 17 characters fill all three rows with the first 15. The fifth 3 lands in the last cell
    // and scrolls the window, dropping the row of 1s, and the two 4s then go on the fresh bottom
    // line, leaving the cursor at column 3.
    ConsoleWrite("11111222223333344");
    EXPECT_EQ(RowPart(3, 5, 5), "22222");
    EXPECT_EQ(RowPart(4, 5, 5), "33333");
    EXPECT_EQ(RowPart(5, 5, 5), "44   ");
    EXPECT_EQ(ReadScreenCell(9, 5).Attribute, 0x2F);  // the scrolled-in line
    EXPECT_EQ(WhereX(), 3);
    EXPECT_EQ(WhereY(), 3);
    // Nothing outside the window moved.
    for (int row = 1; row <= 25; ++row) EXPECT_EQ(RowPart(row, 1, 1), "#") << row;
    EXPECT_EQ(RowPart(2, 5, 5), "     ");
    EXPECT_EQ(RowPart(6, 5, 5), "     ");
}

TEST_F(ConsoleTest, WritingTheLastCellOfTheWindowScrollsAtOnce) {
    Window(1, 1, 80, 3);
    GotoXY(80, 3);
    ConsoleWrite("E");
    // The E is found one row higher, because filling the last cell scrolls without waiting for
    // another character.
    EXPECT_EQ(RowPart(2, 80, 1), "E");
    EXPECT_EQ(WhereX(), 1);
    EXPECT_EQ(WhereY(), 3);
}

TEST_F(ConsoleTest, PositionsOutsideTheWindowAreIgnored) {
    Window(10, 10, 20, 12);
    EXPECT_EQ(WhereX(), 1);
    EXPECT_EQ(WhereY(), 1);
    GotoXY(4, 2);
    // The window is 11 columns by 3 rows, so column 12, row 4 and column 0 each fall just outside,
    // and the cursor must stay at 4, 2 from the valid call.
    GotoXY(12, 1);
    GotoXY(1, 4);
    GotoXY(0, 1);
    EXPECT_EQ(WhereX(), 4);
    EXPECT_EQ(WhereY(), 2);
    // Column 81 is past the screen, and in the next call the left edge lies right of the right
    // edge. Both are refused whole, so the earlier window stays in force.
    Window(1, 1, 81, 25);
    Window(5, 5, 4, 6);
    EXPECT_EQ(WindowLeft(), 10);
    EXPECT_EQ(WindowBottom(), 12);
}

TEST_F(ConsoleTest, ClrScrAndClrEolFillTheWindowWithTheAttribute) {
    for (int row = 1; row <= 25; ++row) {
        GotoXY(1, row);
        // The 80th dot on row 25 fills the last cell and scrolls the screen, which leaves row 25
        // blank. The checks below therefore look only at rows further up.
        ConsoleWrite(std::string(80, '.').c_str());
    }
    Window(21, 3, 40, 6);
    TextAttr = 0x4E;
    ClrScr();
    EXPECT_EQ(WhereX(), 1);
    EXPECT_EQ(WhereY(), 1);
    // The part starts one column before the window and ends one after it, so the surviving dots
    // show that the clearing stopped at both edges.
    EXPECT_EQ(RowPart(3, 20, 22), "." + std::string(20, ' ') + ".");
    EXPECT_EQ(RowPart(2, 21, 20), std::string(20, '.'));
    EXPECT_EQ(ReadScreenCell(40, 6).Attribute, 0x4E);

    Window(1, 10, 30, 12);
    TextAttr = 0x17;
    GotoXY(26, 1);
    ClrEol();
    // Columns 26 to 30 are cleared up to the window's right edge; the dots at 25 and 31 must
    // survive.
    EXPECT_EQ(RowPart(10, 25, 7), ".     .");
    EXPECT_EQ(ReadScreenCell(30, 10).Attribute, 0x17);
    EXPECT_EQ(WhereX(), 26);
}

// The same drawing with and without direct video gives the same screen, cell for cell.
std::vector<ScreenCell> DrawScript(bool direct) {
    StartTestMachine();
    DirectVideo = direct;
    TextColor(11);
    TextBackground(4);
    ConsoleWrite("Top line\r\n");
    Window(3, 4, 22, 8);
    TextAttr = 0x1F;
    ClrScr();
    for (int i = 0; i < 9; ++i) ConsoleWrite("wrapping text that scrolls ");
    ConsoleWrite("\b\bX\r\n\n");
    GotoXY(5, 2);
    ClrEol();
    Window(1, 20, 80, 25);
    ConsoleWrite("bottom\a");
    std::vector<ScreenCell> cells;
    for (int row = 1; row <= 25; ++row)
        for (int column = 1; column <= 80; ++column) cells.push_back(ReadScreenCell(column, row));
    // The cursor travels as one extra cell at the end, so the cell-by-cell comparison covers it
    // too.
    cells.push_back(ScreenCell{static_cast<uint8_t>(WhereX()), static_cast<uint8_t>(WhereY())});
    return cells;
}

TEST_F(ConsoleTest, BiosOutputDrawsTheSameScreenAsDirectVideo) {
    std::vector<ScreenCell> direct = DrawScript(true);
    std::vector<ScreenCell> bios = DrawScript(false);
    ASSERT_EQ(direct.size(), bios.size());
    int differences = 0;
    for (size_t i = 0; i < direct.size(); ++i) {
        if (direct[i].Character != bios[i].Character || direct[i].Attribute != bios[i].Attribute)
            ++differences;
    }
    EXPECT_EQ(differences, 0);
    // Index 242 is row 4, column 3, the top left cell of the window. Without this check two
    // equally blank screens would pass.
    EXPECT_EQ(direct[80 * 3 + 2].Attribute, 0x1F);  // the window was really drawn
}

TEST_F(ConsoleTest, TextModeResetsWindowAndAttributeAndSetsTheRows) {
    Window(5, 5, 10, 10);
    TextAttr = 0x4F;
    TextMode(ModeColour80 + ModeFont8x8);
    EXPECT_EQ(ScreenRows(), 50);
    EXPECT_EQ(LastMode, ModeColour80 + ModeFont8x8);
    EXPECT_EQ(WindowBottom(), 50);
    EXPECT_EQ(WindowLeft(), 1);
    EXPECT_EQ(TextAttr, 0x07);
    GotoXY(1, 50);
    ConsoleWrite("last");
    EXPECT_EQ(RowPart(50, 1, 4), "last");

    TextMode(ModeMono80);
    EXPECT_EQ(ScreenRows(), 25);
    EXPECT_EQ(LastMode, ModeMono80);
    EXPECT_EQ(Row(1), std::string(80, ' '));
    ConsoleWrite("mono");
    // The text must land in the monochrome segment, so the mode change has to move output there as
    // well as reset the rows.
    EXPECT_EQ(PeekByte(MonoVideoSegment, 0), 'm');
}

TEST_F(ConsoleTest, EightByEightFontOnCgaStaysAtTwentyFiveRows) {
    StartTestMachine(MachineSettings{.Video = "cga", .Model = "at", .Console = "none"});
    TextMode(ModeColour80 + ModeFont8x8);
    EXPECT_EQ(ScreenRows(), 25);
    // The font flag is dropped from LastMode, which records the mode really set and not the one
    // asked for.
    EXPECT_EQ(LastMode, ModeColour80);
}

}  // namespace

namespace {

TEST_F(ConsoleTest, LineFeedBelowTheWindowScrollsIt) {
    Window(1, 1, 80, 23);  // rows 24 and 25 kept for a status bar
    GotoXY(1, 23);
    ConsoleWrite("last");
    Registers regs;
    regs.SetAH(0x02);
    regs.DX = 23 << 8;  // the BIOS cursor on row 24, outside the window
    Intr(0x10, regs);
    // The first line feed scrolls the window and brings the cursor back to row 23, where "next" is
    // written. The second moves "next" up to row 22, and "more" follows on row 23. Row 25 stays
    // blank because the cursor never moves further down.
    ConsoleWrite("bar\r\nnext\r\nmore");
    EXPECT_EQ(RowPart(24, 1, 3), "bar");  // written where the cursor was
    EXPECT_EQ(RowPart(25, 1, 4), "    ");
    EXPECT_EQ(RowPart(22, 1, 4), "next");
    EXPECT_EQ(RowPart(23, 1, 4), "more");
    EXPECT_EQ(WhereY(), 23);
}

}  // namespace

namespace {

// One starting position for DrawRun. The window corners are 1-based but the cursor is 0-based, and
// the cursor may lie outside the window.
struct RunCase {
    const char* what;
    int x1, y1, x2, y2;  // window
    int column, row;     // 0-based screen cursor, put there through the BIOS
    int length;          // characters written
    bool directVideo, fiftyRows;
};

// Video RAM and the cursor after writing the characters one at a time or as one run.
std::string DrawRun(const RunCase& c, bool asRun) {
    StartTestMachine();
    if (c.fiftyRows) TextMode(ModeColour80 + ModeFont8x8);
    for (int row = 1; row <= ScreenRows(); ++row)
        for (int column = 1; column <= 80; ++column) VideoPutCell(column - 1, row - 1, '.', 0x07);
    Window(c.x1, c.y1, c.x2, c.y2);
    Registers regs;
    regs.SetAH(0x02);
    regs.DX = static_cast<uint16_t>(c.row << 8 | c.column);
    // The BIOS call is needed because GotoXY ignores positions outside the window, and some cases
    // start there.
    Intr(0x10, regs);
    DirectVideo = c.directVideo;
    TextAttr = 0x1E;
    std::string text;
    // The 58 characters from A to z repeat. None is a control character or the dot used as
    // background, so a written cell always differs from an untouched one.
    for (int i = 0; i < c.length; ++i) text += static_cast<char>('A' + i % 58);
    const auto* characters = reinterpret_cast<const uint8_t*>(text.data());
    if (asRun) {
        ConsoleWriteRun(characters, c.length);
    } else {
        for (int i = 0; i < c.length; ++i) ConsoleWriteChar(characters[i]);
    }
    int column, row;
    VideoCursor(column, row);
    // The video page is copied into a string before the machine is stopped.
    std::string drawn(VideoPageBytes());
    StopMachine();
    return drawn + "cursor " + std::to_string(column) + "," + std::to_string(row);
}

TEST_F(ConsoleTest, ARunDrawsWhatItsCharactersDrawOneAtATime) {
    // The cases aim at the edges where a run must be split. For example, 90 characters from column
    // 75 of the last row fill 5 cells, scroll, fill 80 more, scroll again and leave 5 on the
    // bottom line.
    const RunCase cases[] = {
        {"two rows and a bit from the top left", 1, 1, 80, 25, 0, 0, 170, true, false},
        {"past the last cell: the screen scrolls", 1, 1, 80, 25, 75, 24, 90, true, false},
        {"a window in the middle wraps and scrolls in itself", 11, 5, 30, 10, 14, 5, 150, true, false},
        {"cursor past the window's right edge", 11, 5, 30, 10, 49, 6, 30, true, false},
        {"cursor below the window", 1, 1, 80, 23, 3, 23, 100, true, false},
        {"fifty rows", 1, 1, 80, 50, 70, 49, 40, true, true},
        {"through the video BIOS", 11, 5, 30, 10, 14, 9, 60, false, false},
        {"nothing", 1, 1, 80, 25, 5, 5, 0, true, false},
    };
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string single = DrawRun(c, false);
        EXPECT_EQ(DrawRun(c, true), single);
        // The screen was prefilled with dots in attribute 07h: a written character shows.
        EXPECT_EQ(single.find('A') != std::string::npos, c.length > 0);
    }
    StartTestMachine();  // for the fixture's tear-down
}

// Video RAM, the cursor and the bells after `bytes` went to the console through DOS's standard
// output, or a character at a time.
std::string DrawThroughDos(const std::string& bytes, bool throughDos) {
    StartTestMachine();
    for (int row = 1; row <= ScreenRows(); ++row)
        for (int column = 1; column <= 80; ++column) VideoPutCell(column - 1, row - 1, '.', 0x07);
    Window(11, 5, 30, 10);
    // This is screen column 25 on row 10, the window's last row. Six cells are left there, so
    // longer text soon wraps and scrolls.
    GotoXY(15, 6);
    TextAttr = 0x1E;
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    if (throughDos) {
        uint16_t done = 0;
        EXPECT_EQ(DosWrite(StdOutputHandle, data, static_cast<uint16_t>(bytes.size()), done), DosOk);
        EXPECT_EQ(done, bytes.size());
    } else {
        for (uint8_t c : bytes) ConsoleWriteChar(c);
    }
    int column, row;
    VideoCursor(column, row);
    std::string drawn(VideoPageBytes());
    drawn += "cursor " + std::to_string(column) + "," + std::to_string(row);
    // A bell changes no cell, so the count of speaker entries is added to make a lost or repeated
    // one show up in the comparison.
    drawn += " bells " + std::to_string(SpeakerLog().size());
    StopMachine();
    return drawn;
}

TEST_F(ConsoleTest, DosOutputDrawsWhatItsBytesDrawOneAtATime) {
    // The cases mix plain stretches with control characters at their start, middle and end, where
    // output that handles text in runs has to stop and resume.
    const char* const cases[] = {
        "plain words that wrap at the window's edge and on",
        "two\r\nlines\r\n",
        "a line feed alone\nthen a return alone\rover",
        "back\b\bspace at the start\r\b\b and the end",
        "a bell\a in the middle\a\a",
        "scrolls\r\n1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7 and a long last line past the edge",
        "\r\n\r\n",
    };
    for (const char* c : cases) {
        SCOPED_TRACE(c);
        const std::string single = DrawThroughDos(c, false);
        EXPECT_EQ(DrawThroughDos(c, true), single);
        EXPECT_NE(single, DrawThroughDos("", false));  // the bytes did something
    }
    StartTestMachine();  // for the fixture's tear-down
}

}  // namespace
