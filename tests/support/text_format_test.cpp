/*
 * Pins down the exact output of the text helpers: number formatting and parsing, padding,
 * centring, case, clock texts and the file lookup. The pure helpers are called directly with
 * literal input and expected output. The clock and file tests use fixtures that start the test
 * machine before each test and stop it afterwards. Clock tests must set the test clock before
 * asking for a text, and file tests work in a scratch directory made anew for each test.
 */
#include "support/text_format.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include "platform/host/clock.h"
#include "platform/testing/test_machine.h"

namespace {

TEST(HexWordText, GivesFourUpperCaseDigitsWithLeadingZeros) {
    struct Case {
        uint16_t Value;
        const char* Text;
    };
    for (Case c : {Case{0, "0000"}, Case{65535, "FFFF"}, Case{2748, "0ABC"}, Case{0x1F, "001F"},
                   Case{0xA000, "A000"}}) {
        // The value is streamed so that a failing case can be told apart; it shows in decimal, so
        // 2748 stands for 0ABC.
        EXPECT_EQ(HexWordText(c.Value).Str(), c.Text) << c.Value;
    }
}

TEST(NumberText, PadsWithSpacesUpToTheWidth) {
    EXPECT_EQ(NumberText(-5, 4), "  -5");
    EXPECT_EQ(NumberText(12345, 2), "12345");
    EXPECT_EQ(NumberText(0, 0), "0");
    EXPECT_EQ(NumberText(7, 3), "  7");
    // Written as a subtraction because 2147483648 does not fit an int, so the lowest int cannot be
    // spelled as a negated literal.
    EXPECT_EQ(NumberText(-2147483647 - 1, 0), "-2147483648");
    EXPECT_EQ(NumberText(2147483647, 12), "  2147483647");
}

// At counts from 1: 253 spaces fill positions 1 to 253, and the digits take 254 and 255, the last
// position.
TEST(NumberText, WideWidthIsCutAt255) {
    Text t = NumberText(42, 255);
    EXPECT_EQ(t.Length(), 255);
    EXPECT_EQ(t.At(254), '4');
    EXPECT_EQ(t.At(255), '2');
}

// The whole text must be a number in the int16_t range, otherwise the result is 0, which a caller
// cannot tell from a real zero. Leading spaces pass but a trailing one does not, and $8000 (32768)
// gives 0 instead of wrapping to -32768.
TEST(ParseNumber, AcceptsDecimalHexSignsAndLeadingSpaces) {
    struct Case {
        const char* text;
        int16_t value;
    } cases[] = {
        {"", 0},       {"7x", 0},          {" 42", 42},   {"42", 42},       {"-17", -17},       {"+9", 9},
        {"$1F", 31},   {"$ff", 255},       {"-$10", -16}, {"32767", 32767}, {"-32768", -32768}, {"32768", 0},
        {"-32769", 0}, {"99999999999", 0}, {"42 ", 0},    {" ", 0},         {"-", 0},           {"$", 0},
        {"$G", 0},     {"1.5", 0},         {"$8000", 0},  {"$7FFF", 32767}, {"0042", 42},       {"  -0", 0},
        {"4 2", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseNumber(c.text), c.value) << "\"" << c.text << "\"";
}

TEST(TwoDigits, AddsALeadingZeroToOneDigit) {
    EXPECT_EQ(TwoDigits(7), "07");
    EXPECT_EQ(TwoDigits(0), "00");
    EXPECT_EQ(TwoDigits(10), "10");
    EXPECT_EQ(TwoDigits(123), "123");
    EXPECT_EQ(TwoDigits(65535), "65535");
}

TEST(PadRight, GivesExactlyTheWidth) {
    EXPECT_EQ(PadRight("abc", 5, '*'), "abc**");
    EXPECT_EQ(PadRight("abcdefg", 5, '*'), "abcde");
    EXPECT_EQ(PadRight("", 3, ' '), "   ");
    EXPECT_EQ(PadRight("abc", 0, '*'), "");
    EXPECT_EQ(PadRight("abc", 3, '*'), "abc");
}

// For "ab" in 5 the fill is 3: one on the left, two on the right. Cutting rounds the same way:
// "abcdefg" in 4 has 3 too many, so one goes from the front and two from the end.
TEST(CentreText, PutsTheOddFillOnTheRightAndCutsTheMiddle) {
    EXPECT_EQ(CentreText("ab", 5, '*'), "*ab**");
    EXPECT_EQ(CentreText("abc", 5, '*'), "*abc*");
    EXPECT_EQ(CentreText("abcdefg", 4, '*'), "bcde");
    EXPECT_EQ(CentreText("abcdef", 3, '*'), "bcd");
    EXPECT_EQ(CentreText("", 4, '-'), "----");
    EXPECT_EQ(CentreText("abcd", 4, '-'), "abcd");
    EXPECT_EQ(CentreText("abc", 0, '-'), "");
}

TEST(UpperText, ChangesOnlyLettersAToZ) {
    // The backquote and brace sit directly around a to z in ASCII, and @ directly before A, so a
    // range check that is off by one shows up here.
    EXPECT_EQ(UpperText("abc XyZ 123 {}`@"), "ABC XYZ 123 {}`@");
    // CP437 accented letters stay as they are.
    EXPECT_EQ(UpperText("\x81\x82\xE1"), "\x81\x82\xE1");
}

TEST(LeftText, GivesTheFirstCharacters) {
    EXPECT_EQ(LeftText("Tuesday", 3), "Tue");
    EXPECT_EQ(LeftText("ab", 5), "ab");
    EXPECT_EQ(LeftText("ab", 0), "");
}

class ClockTexts : public ::testing::Test {
  protected:
    void SetUp() override { StartTestMachine(); }
    void TearDown() override {
        UseHostClock();
        StopMachine();
    }
};

TEST_F(ClockTexts, TimeHasNoLeadingZeroOnTheHourAndTwoDigitsAfter) {
    struct Case {
        int hour, minute, second;
        const char* text;
    } cases[] = {
        {9, 5, 7, "9:05:07"}, {13, 45, 0, "13:45:00"}, {0, 0, 59, "0:00:59"}, {23, 59, 59, "23:59:59"}};
    for (const Case& c : cases) {
        SetTestClock(1995, 3, 7, c.hour, c.minute, c.second);
        EXPECT_EQ(TimeText(), c.text);
    }
}

TEST_F(ClockTexts, LongAndShortDateStylesInEitherCase) {
    SetTestClock(1995, 3, 7, 12, 0, 0);  // a Tuesday
    EXPECT_EQ(DateText('L'), "Tuesday March 7, 1995");
    EXPECT_EQ(DateText('l'), DateText('L'));
    EXPECT_EQ(DateText('M'), "Tue 1995-03-07");
    EXPECT_EQ(DateText('m'), DateText('M'));
    SetTestClock(2024, 12, 29, 0, 0, 0);  // a Sunday
    EXPECT_EQ(DateText('L'), "Sunday December 29, 2024");
    EXPECT_EQ(DateText('M'), "Sun 2024-12-29");
}

TEST_F(ClockTexts, OtherStylesGiveAnEmptyText) {
    SetTestClock(1995, 3, 7, 12, 0, 0);
    EXPECT_EQ(DateText('S'), "");
    EXPECT_EQ(DateText(' '), "");
}

class FileExistsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        StartTestMachine();
        // Short, so that a name of 79 characters fits below it.
        dir_ = std::filesystem::temp_directory_path() /
               ("s1fe" + std::to_string(std::random_device{}() % 100000));
        // The random number can repeat, so leftovers of an earlier run under the same name are
        // cleared first.
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_ / "sub");
        std::ofstream(dir_ / "present.txt") << "x";
    }
    void TearDown() override {
        std::filesystem::remove_all(dir_);
        StopMachine();
    }
    Text Dos(const std::string& name) const { return Text((dir_ / name).string()); }
    std::filesystem::path dir_;
};

TEST_F(FileExistsTest, FindsAFileAndNotAMissingOneOrADirectory) {
    EXPECT_TRUE(FileExists(Dos("present.txt")));
    EXPECT_TRUE(FileExists(Dos("PRESENT.TXT")));  // DOS names are case-blind
    EXPECT_FALSE(FileExists(Dos("absent.txt")));
    // SetUp created this directory, so the name does exist and is refused for its kind.
    EXPECT_FALSE(FileExists(Dos("sub")));
    EXPECT_FALSE(FileExists(""));
}

TEST_F(FileExistsTest, LooksOnlyAtTheFirst79Characters) {
    // A name that names the file in its first 79 characters and has more behind them.
    std::string name = (dir_ / "present.txt").string();
    // Also keeps the subtraction below from wrapping: the directory has at most 66 characters
    // here.
    ASSERT_LT(name.size(), 79u);
    // The 1 is for the path separator: a 14-character directory gets 64 letters, and 14 + 1 + 64 =
    // 79.
    std::string padded = (dir_ / std::string(79 - dir_.string().size() - 1, 'a')).string();
    ASSERT_EQ(padded.size(), 79u);
    std::ofstream(padded) << "y";
    EXPECT_TRUE(FileExists(Text(padded + "EXTRA")));
    // Differs from the existing file only in character 79, which shows that the last character
    // within the limit still counts.
    EXPECT_FALSE(FileExists(Text(padded.substr(0, 78) + "b" + "EXTRA")));
}

}  // namespace
