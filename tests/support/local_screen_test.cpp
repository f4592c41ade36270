/*
 * Checks the ANSI colour strings of AnsiForeground and AnsiBackground, then the cursor, keyboard,
 * screen and speaker routines of the local screen. The string tests need no machine. Tests on the
 * LocalScreen fixture each get a freshly started test machine, and mostly judge a routine by the
 * state it leaves behind: BIOS data area words, screen cells or the speaker log.
 */
#include "support/local_screen.h"

#include <gtest/gtest.h>

#include <vector>
#include "platform/cpu/cpu.h"
#include "platform/cpu/memory.h"
#include "platform/devices/speaker.h"
#include "platform/testing/test_machine.h"
#include "platform/runtime/console.h"

namespace {

TEST(AnsiForeground, BuildsResetOrBlinkBrightAndColourDigit) {
    struct Case {
        uint8_t colour;
        const char* text;
    } cases[] = {
        {0, "\x1b[0;30"},   {1, "\x1b[0;34"},     {2, "\x1b[0;32"},     {3, "\x1b[0;36"},
        {4, "\x1b[0;31"},   {5, "\x1b[0;35"},     {6, "\x1b[0;33"},     {7, "\x1b[0;37"},
        {8, "\x1b[0;1;30"}, {14, "\x1b[0;1;33"},  {15, "\x1b[0;1;37"},  {128, "\x1b[5;30"},
        {129, "\x1b[5;34"}, {143, "\x1b[5;1;37"}, {140, "\x1b[5;1;31"},
    };
    // The strings have no closing 'm', so more codes can follow. Blinking puts 5 in place of the
    // 0, and bright adds 1: 143 is 128 + 8 + 7, giving "5;1;37". The digit swaps the red and blue
    // bits of the colour, so 1 becomes 34 and 4 becomes 31.
    for (const Case& c : cases) EXPECT_EQ(AnsiForeground(c.colour), c.text) << int(c.colour);
}

// Bits 4 to 6 are dropped: 30 is 16 + 14 and matches 14, while 144 is 128 + 16 and matches 128.
TEST(AnsiForeground, OutOfRangeIsModulo16Bit7Blinks) {
    EXPECT_EQ(AnsiForeground(16), AnsiForeground(0));
    EXPECT_EQ(AnsiForeground(30), AnsiForeground(14));
    EXPECT_EQ(AnsiForeground(127), AnsiForeground(15));
    EXPECT_EQ(AnsiForeground(144), AnsiForeground(128));
    EXPECT_EQ(AnsiForeground(255), "\x1b[5;1;37");
    for (int colour = 0; colour < 256; ++colour) EXPECT_LE(AnsiForeground(colour).Length(), 20) << colour;
}

// With true the text starts with ';' to extend a sequence still open; with false it brings its own
// ESC and bracket.
TEST(AnsiBackground, ContinuedOrStartingItsOwnSequence) {
    EXPECT_EQ(AnsiBackground(1, true), ";44");
    EXPECT_EQ(AnsiBackground(1, false), "\x1b[44");
    EXPECT_EQ(AnsiBackground(0, false), "\x1b[40");
    EXPECT_EQ(AnsiBackground(6, true), ";43");
    EXPECT_EQ(AnsiBackground(7, true), ";47");
    // Only the three background bits count.
    EXPECT_EQ(AnsiBackground(12, true), ";41");
}

class LocalScreen : public ::testing::Test {
  protected:
    void SetUp() override { StartTestMachine(); }
    void TearDown() override { StopMachine(); }
};

// The flags 0x0C and 0xFC leave bits 0 and 1 clear, so other keyboard bits must not count as
// shift.
TEST_F(LocalScreen, ShiftIsDownWhileEitherShiftBitIsSet) {
    struct Case {
        uint8_t flags;
        bool down;
    } cases[] = {{0x00, false}, {0x01, true}, {0x02, true}, {0x03, true}, {0x0C, false}, {0xFC, false}};
    for (const Case& c : cases) {
        PokeByte(BiosDataSegment, BdaKeyboardFlags, c.flags);
        EXPECT_EQ(IsShiftDown(), c.down) << int(c.flags);
    }
}

TEST_F(LocalScreen, BiosGotoXYMovesTheHardwareCursorOfPageZero) {
    BiosGotoXY(10, 5);
    // The word holds the zero-based row in its high byte and the column in its low byte, so (10,
    // 5) is stored as 0x0409.
    EXPECT_EQ(PeekWord(BiosDataSegment, BdaCursorPositions), (4 << 8) | 9);
    BiosGotoXY(1, 1);
    EXPECT_EQ(PeekWord(BiosDataSegment, BdaCursorPositions), 0);
    BiosGotoXY(80, 25);
    EXPECT_EQ(PeekWord(BiosDataSegment, BdaCursorPositions), (24 << 8) | 79);
}

TEST_F(LocalScreen, RestoreCursorGivesTheUnderlineWhateverItWasBefore) {
    // A block cursor to start with.
    Registers regs;
    regs.SetAH(0x01);
    regs.SetCH(0);
    regs.SetCL(7);
    Intr(0x10, regs);
    ASSERT_EQ(PeekWord(BiosDataSegment, BdaCursorShape), 0x0007);
    HideCursor();
    // Bit 5 of the start line, 0x20 in the high byte, turns the cursor off.
    EXPECT_EQ(PeekWord(BiosDataSegment, BdaCursorShape), 0x2000);
    RestoreCursor();
    EXPECT_EQ(PeekWord(BiosDataSegment, BdaCursorShape), 0x0607);
    RestoreCursor();
    EXPECT_EQ(PeekWord(BiosDataSegment, BdaCursorShape), 0x0607);
}

TEST_F(LocalScreen, ClearScreenClearsOnlyTheWindowInTheCurrentAttribute) {
    for (int row = 1; row <= 25; ++row) {
        GotoXY(1, row);
        // Column 80 stays unwritten so that the cursor does not wrap; on row 25 a wrap would
        // scroll the filled rows.
        for (int column = 1; column <= 79; ++column) ConsoleWriteChar('X');
    }
    Window(11, 3, 30, 10);
    TextAttr = 0x1E;
    ClearScreen();
    // WhereX and WhereY count from the window's corner, while ReadScreenCell takes screen
    // positions, so 1, 1 here is the cell at 11, 3.
    EXPECT_EQ(WhereX(), 1);
    EXPECT_EQ(WhereY(), 1);
    EXPECT_EQ(ReadScreenCell(11, 3).Character, ' ');
    EXPECT_EQ(ReadScreenCell(11, 3).Attribute, 0x1E);
    EXPECT_EQ(ReadScreenCell(30, 10).Character, ' ');
    EXPECT_EQ(ReadScreenCell(30, 10).Attribute, 0x1E);
    EXPECT_EQ(ReadScreenCell(10, 3).Character, 'X');
    EXPECT_EQ(ReadScreenCell(31, 10).Character, 'X');
    EXPECT_EQ(ReadScreenCell(11, 2).Character, 'X');
    EXPECT_EQ(ReadScreenCell(11, 11).Character, 'X');
}

TEST_F(LocalScreen, BeepIsTwoTonesThenSilence) {
    ClearSpeakerLog();
    Beep();
    std::vector<SpeakerEvent> log = SpeakerLog();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[0].Hertz, 400);
    EXPECT_EQ(log[0].Milliseconds, 150);
    EXPECT_EQ(log[1].Hertz, 300);
    EXPECT_EQ(log[1].Milliseconds, 100);
    // Nothing sounds after it: any further event is silence.
    for (size_t i = 2; i < log.size(); ++i) EXPECT_EQ(log[i].Hertz, 0);
}

}  // namespace
