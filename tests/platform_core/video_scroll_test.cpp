// Scrolling through int 10h against a cell-by-cell model of the screen, for whole-screen and
// partial rectangles in both directions and both screen heights.
#include <vector>

#include "machine_fixture.h"
#include "platform/bios/bios_services.h"
#include "platform/cpu/raw_memory.h"

namespace {

using VideoScrollTest = MachineTest;

struct ScrollCase {
    bool down;
    int lines, left, top, right, bottom;
    bool eightByEight;
};

// Every cell different, so a row taken from the wrong place shows.
uint16_t Pattern(int column, int row) {
    return static_cast<uint16_t>((33 + (row * 7 + column) % 90) | ((row * 3 + column) % 256) << 8);
}

// The screen as the BIOS leaves it: rows move inside the clamped rectangle, new rows blank.
std::vector<uint16_t> Model(const ScrollCase& c, int columns, int rows, uint8_t attribute) {
    std::vector<uint16_t> cells(columns * rows);
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < columns; ++column) cells[row * columns + column] = Pattern(column, row);
    const int right = std::min(c.right, columns - 1), bottom = std::min(c.bottom, rows - 1);
    const int height = bottom - c.top + 1;
    const int shift = c.lines == 0 || c.lines >= height ? height : c.lines;
    std::vector<uint16_t> before = cells;
    for (int row = c.top; row <= bottom; ++row) {
        const int source = c.down ? row - shift : row + shift;
        for (int column = c.left; column <= right; ++column) {
            const bool inside = source >= c.top && source <= bottom;
            cells[row * columns + column] =
                inside ? before[source * columns + column] : static_cast<uint16_t>(' ' | attribute << 8);
        }
    }
    return cells;
}

TEST_F(VideoScrollTest, RectanglesMoveAsTheCellModelSays) {
    const ScrollCase cases[] = {
        {false, 1, 0, 0, 79, 24, false},      // the console's scroll at the bottom
        {true, 3, 0, 0, 79, 24, false},       // whole screen down
        {false, 2, 10, 5, 40, 15, false},     // a window in the middle
        {true, 4, 10, 5, 40, 15, false},      // the same downwards
        {false, 11, 10, 5, 40, 15, false},    // as many lines as the window has: blank
        {true, 0, 0, 3, 79, 9, false},        // 0 lines: blank
        {false, 1, 70, 20, 255, 255, false},  // corners past the screen are clamped
        {false, 1, 0, 0, 0, 24, false},       // one column
        {true, 1, 0, 0, 79, 49, true},        // 50 rows
        {false, 7, 5, 30, 60, 49, true},
    };
    for (const ScrollCase& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.down ? "down " : "up ") << c.lines << " at " << c.left << ','
                                        << c.top << '-' << c.right << ',' << c.bottom);
        StartTestMachine();
        if (c.eightByEight) Call(0x10, 0x1112);
        const int columns = VideoColumns(), rows = VideoRows();
        for (int row = 0; row < rows; ++row)
            for (int column = 0; column < columns; ++column)
                VideoPutCell(column, row, Pattern(column, row) & 0xFF, Pattern(column, row) >> 8);
        Call(0x10, static_cast<uint16_t>((c.down ? 0x0700 : 0x0600) | c.lines), 0x1E00,
             static_cast<uint16_t>(c.top << 8 | c.left), static_cast<uint16_t>(c.bottom << 8 | c.right));
        const std::vector<uint16_t> expected = Model(c, columns, rows, 0x1E);
        int wrong = 0;
        for (int row = 0; row < rows; ++row)
            for (int column = 0; column < columns; ++column)
                if (VideoCell(column, row) != expected[row * columns + column] && wrong++ < 3)
                    ADD_FAILURE() << "cell " << column << ',' << row;
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(VideoScrollTest, PokedScreenSizeStaysInTheSegment) {
    // Past B800:FFFF lie the adapter ROMs and the upper memory; a door's bad width must not reach them.
    uint8_t* memory = MemoryBase();
    for (uint32_t address = 0xC8000; address < MemorySize; ++address) memory[address] = 0x5A;
    PokeWord(BiosDataSegment, BdaScreenColumns, 2000);
    PokeByte(BiosDataSegment, BdaScreenRowsMinusOne, 49);
    Call(0x10, 0x0601, 0x0700, 0x0000, 0x31FF);
    Call(0x10, 0x0702, 0x0700, 0x0000, 0x31FF);
    VideoPutCell(1999, 49, 'x', 0x07);
    uint32_t touched = 0;
    for (uint32_t address = 0xC8000; address < MemorySize; ++address) touched += memory[address] != 0x5A;
    EXPECT_EQ(touched, 0u);
    EXPECT_EQ(VideoCell(1999, 49), 'x' | 0x0700);
}

}  // namespace
