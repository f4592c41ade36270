/*
 * Drives the BIOS video interrupt 0x10 and checks its results in three places: the returned
 * registers, the BIOS data area and the screen cells. Register positions count rows and columns
 * from 0, whereas ReadScreenCell counts from 1 and takes the column first. Tests that need another
 * adapter start the machine again with Video.
 */
#include "machine_fixture.h"
#include "platform/bios/bios_services.h"

namespace {

using VideoBiosTest = MachineTest;

MachineSettings Video(const char* adapter) {
    return MachineSettings{.Video = adapter, .Model = "at", .Console = "none"};
}

TEST_F(VideoBiosTest, CursorPositionAndShapeGoThroughTheDataArea) {
    Call(0x10, 0x0200, 0, 0, 0x0A05);  // row 10, column 5
    EXPECT_EQ(PeekWord(BiosDataSegment, BdaCursorPositions), 0x0A05);
    // Bit 5 of the start line in CH hides the cursor, so the shape is stored as given and also
    // read as hidden.
    Call(0x10, 0x0100, 0, 0x2000);  // hidden
    EXPECT_EQ(PeekWord(BiosDataSegment, BdaCursorShape), 0x2000);
    EXPECT_TRUE(VideoCursorHidden());
    Call(0x10, 0x0100, 0, 0x0607);
    Registers cursor = Call(0x10, 0x0300);
    EXPECT_EQ(cursor.DX, 0x0A05);
    EXPECT_EQ(cursor.CX, 0x0607);
    EXPECT_FALSE(VideoCursorHidden());
}

TEST_F(VideoBiosTest, ModesThreeAndSevenUseTheirVideoSegments) {
    // AH holds the 80 columns as 0x50 and AL holds mode 3.
    EXPECT_EQ(Call(0x10, 0x0F00).AX, 0x5003);
    Call(0x10, 0x0E41);  // 'A' by teletype
    EXPECT_EQ(PeekByte(ColourVideoSegment, 0), 'A');

    Call(0x10, 0x0007);
    EXPECT_EQ(Call(0x10, 0x0F00).AL(), 7);
    EXPECT_EQ(PeekWord(BiosDataSegment, BdaCursorShape), 0x0B0C);
    // The mode set has put the cursor back at the top left, so 'B' lands in the first cell of the
    // mono segment.
    Call(0x10, 0x0E42);
    EXPECT_EQ(PeekByte(MonoVideoSegment, 0), 'B');
    EXPECT_EQ(ReadScreenCell(1, 1).Character, 'B');
}

TEST_F(VideoBiosTest, Font8x8Gives50RowsVga43Ega) {
    struct Case {
        const char* adapter;
        int rows;
    } cases[] = {{"vga", 50}, {"ega", 43}, {"cga", 25}, {"mono", 25}};
    for (const Case& c : cases) {
        StartTestMachine(Video(c.adapter));
        // Characters 8 lines high fit 50 times into the VGA's 400 lines and 43 times into the
        // EGA's 350; the other two adapters keep 25 rows.
        Call(0x10, 0x1112);
        EXPECT_EQ(VideoRows(), c.rows) << c.adapter;
        EXPECT_EQ(PeekByte(BiosDataSegment, BdaScreenRowsMinusOne) + 1, c.rows) << c.adapter;
        // The mono adapter has no mode 3, so it gets its own text mode to bring 25 rows back.
        Call(0x10, CurrentAdapter() == VideoAdapter::Mono ? 0x0007 : 0x0003);
        EXPECT_EQ(VideoRows(), 25) << c.adapter;
    }
}

// A mode set blanks every row the tallest screen shows: a later 8x8 font shows none of the old ones.
TEST_F(VideoBiosTest, ModeSetBlanksEveryRowOfAFiftyRowScreen) {
    Call(0x10, 0x1112);
    ASSERT_EQ(VideoRows(), 50);
    for (int row = 0; row < 50; ++row)
        for (int column = 0; column < 80; ++column) VideoPutCell(column, row, 'x', 0x1E);
    Call(0x10, 0x0003);
    // The mode set went back to 25 rows, so the small font is loaded again to bring the lower rows
    // into view.
    Call(0x10, 0x1112);
    int blank = 0;
    for (int row = 1; row <= 50; ++row)
        for (int column = 1; column <= 80; ++column) {
            const ScreenCell cell = ReadScreenCell(column, row);
            blank += cell.Character == ' ' && cell.Attribute == 0x07;
        }
    EXPECT_EQ(blank, 50 * 80);
}

TEST_F(VideoBiosTest, EgaInformationChangesCxOnlyOnEgaAndVga) {
    struct Case {
        const char* adapter;
        bool answers;
        bool combination;
    } cases[] = {{"vga", true, true}, {"ega", true, false}, {"cga", false, false}, {"mono", false, false}};
    for (const Case& c : cases) {
        StartTestMachine(Video(c.adapter));
        // CX starts as 0xFFFF, a marker that an adapter without this call leaves untouched.
        Registers info = Call(0x10, 0x1200, 0x0010, 0xFFFF);
        EXPECT_EQ(info.CX != 0xFFFF, c.answers) << c.adapter;
        Registers combination = Call(0x10, 0x1A00);
        EXPECT_EQ(combination.AL() == 0x1A, c.combination) << c.adapter;
    }
}

TEST_F(VideoBiosTest, MonoAdapterStartsInModeSevenAndHasNoColourMode) {
    StartTestMachine(Video("mono"));
    EXPECT_EQ(CurrentVideoMode(), 7);
    // Both bits set in the equipment word mean a monochrome display.
    EXPECT_EQ(PeekWord(BiosDataSegment, BdaEquipment) & 0x30, 0x30);
    Call(0x10, 0x0003);
    EXPECT_EQ(CurrentVideoMode(), 7);
}

TEST_F(VideoBiosTest, WriteCharAndAttributeKeepsTheCursor) {
    Call(0x10, 0x0200, 0, 0, 0x0203);
    // AL = 0x58 is the 'X', BL the attribute and CX the count. The cursor at row 2, column 3 is
    // cell (4, 3) when counted from 1, so cells 4 to 6 change.
    Call(0x10, 0x0958, 0x001E, 3);  // 'X' yellow on blue, 3 times
    for (int column = 4; column <= 6; ++column) {
        EXPECT_EQ(ReadScreenCell(column, 3).Character, 'X');
        EXPECT_EQ(ReadScreenCell(column, 3).Attribute, 0x1E);
    }
    EXPECT_EQ(ReadScreenCell(7, 3).Character, ' ');
    EXPECT_EQ(Call(0x10, 0x0300).DX, 0x0203);
    EXPECT_EQ(Call(0x10, 0x0800).AX, 0x1E58);
}

TEST_F(VideoBiosTest, ScrollUpAndDownMoveTheRectangleOnly) {
    for (int row = 0; row < 5; ++row) VideoPutCell(0, row, static_cast<uint8_t>('0' + row), 0x07);
    VideoPutCell(10, 1, 'Z', 0x07);
    // AL is the number of lines, BH the attribute for the emptied lines, CX the top left corner
    // and DX the bottom right, both inclusive.
    Call(0x10, 0x0601, 0x4F00, 0x0000, 0x0305);  // rows 0-3, columns 0-5, one line up
    EXPECT_EQ(ReadScreenCell(1, 1).Character, '1');
    EXPECT_EQ(ReadScreenCell(1, 3).Character, '3');
    EXPECT_EQ(ReadScreenCell(1, 4).Character, ' ');
    EXPECT_EQ(ReadScreenCell(1, 4).Attribute, 0x4F);
    EXPECT_EQ(ReadScreenCell(1, 5).Character, '4');   // below the rectangle
    EXPECT_EQ(ReadScreenCell(11, 2).Character, 'Z');  // beside it
    // Two lines down in the same rectangle: the '1' that had moved to the first row goes to the
    // third, and the two rows above it are filled with 0x17.
    Call(0x10, 0x0702, 0x1700, 0x0000, 0x0305);
    EXPECT_EQ(ReadScreenCell(1, 1).Attribute, 0x17);
    EXPECT_EQ(ReadScreenCell(1, 3).Character, '1');
}

TEST_F(VideoBiosTest, TeletypeWrapsAndScrollsTheWholeScreen) {
    Call(0x10, 0x0200, 0, 0, 0x184F);  // bottom right
    Call(0x10, 0x0E41);
    EXPECT_EQ(ReadScreenCell(80, 24).Character, 'A');
    // Writing in the last cell scrolls at once: 'A' moves up to row 24 and the cursor goes to row
    // 24 counted from 0, column 0.
    EXPECT_EQ(Call(0x10, 0x0300).DX, 0x1800);
    // At column 0 neither a carriage return nor a backspace may move the cursor, not even to the
    // row above.
    Call(0x10, 0x0E0D);
    Call(0x10, 0x0E08);
    EXPECT_EQ(Call(0x10, 0x0300).DX, 0x1800);
}

}  // namespace
