/*
 * Checks how pipe codes and @X codes in a text turn into ANSI sequences, or vanish when colour is
 * off. The tables run each input through both settings: Pipe and At set the colour option,
 * translate a Text in place and return it with ESC written as \e. A further test asks
 * ColourCodeSequence for each pair of digits and compares the answer with a sequence rebuilt from
 * a rule. The last one overfills the result to show where it is cut.
 */
#include "door/io/colour_codes.h"

#include "tests/door_io/door_io_fixture.h"

namespace {

struct TranslationCase {
    const char* Input;
    const char* WithColour;     // escapes written as \e
    const char* WithoutColour;  // colour off
};

class ColourCodesTest : public DoorIoTest {
  protected:
    void SetUp() override {
        DoorIoTest::SetUp();
        // These two are what |51 and |54, and likewise @X91 and @X94, insert. They are set after
        // the base SetUp, which resets DoorInfo; BbsColour2 stays empty for the |52 case.
        SetRecordText(DoorInfo.BoardConfig, BoardConfigFields::BbsColour1, "\x1b[0;1;31m");
        SetRecordText(DoorInfo.BoardConfig, BoardConfigFields::BbsColour4, "\x1b[7m");
    }
    std::string Pipe(const char* input, bool colour) {
        DoorOptions.AnsiColour = colour;
        Text text(input);
        TranslatePipeCodes(text);
        return Escaped(text);
    }
    std::string At(const char* input, bool colour) {
        DoorOptions.AnsiColour = colour;
        Text text(input);
        TranslateColourCodes(text);
        return Escaped(text);
    }
};

TEST_F(ColourCodesTest, PipeCodesBecomeSequencesOrVanish) {
    const TranslationCase cases[] = {
        {"A|07B", "A\\e[0;37mB", "AB"},
        {"|09", "\\e[0;1;34m", ""},
        {"|21", "\\e[5;34m", ""},
        {"|28", "\\e[5;1;30m", ""},
        {"|41", "\\e[44m", ""},
        {"|44", "\\e[41m", ""},
        {"|15x", "\\e[0;1;37mx", "x"},
        {"|35", "\\e[5;1;37m", ""},
        {"|47", "\\e[47m", ""},
        // Codes without a meaning disappear whatever the colour setting.
        {"a|19b|55c", "abc", "abc"},
        {"|16|36|48|50|59", "", ""},
        // Board colours are inserted exactly as configured.
        {"|51X", "\\e[0;1;31mX", "X"},
        {"|54", "\\e[7m", ""},
        {"|52", "", ""},  // an empty board colour adds nothing
        // Not codes: the "|" stays.
        {"|7", "|7", "|7"},
        {"|60", "|60", "|60"},
        {"|A1", "|A1", "|A1"},
        {"end|", "end|", "end|"},
        {"||05", "|\\e[0;35m", "|"},
        // A sequence placed in the result is never scanned again.
        {"|01|02", "\\e[0;34m\\e[0;32m", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Pipe(c.Input, true), c.WithColour) << c.Input;
        EXPECT_EQ(Pipe(c.Input, false), c.WithoutColour) << c.Input;
    }
}

TEST_F(ColourCodesTest, ColourCodesBecomeSequencesOrVanish) {
    const TranslationCase cases[] = {
        {"@X00", "\\e[0m\\e[0;30m", ""},
        {"@X07", "\\e[0m\\e[0;37m", ""},
        {"@X0F", "\\e[0m\\e[1;37m", ""},
        {"@X10", "\\e[0;30;44m", ""},
        {"@X1E", "\\e[1;33;44m", ""},
        {"@X1F", "\\e[0;1;44m", ""},
        {"@X4C", "\\e[1;31;41m", ""},
        {"@X7F", "\\e[0;1;47m", ""},
        {"@X80", "\\e[0;30m\\e[5m", ""},
        {"@X88", "\\e[1;30m\\e[5m", ""},
        {"@X89", "\\e[0;34m\\e[5m", ""},
        {"@X8F", "\\e[0;37m\\e[5m", ""},
        {"@X90", "\\e[00m", ""},
        {"@X91", "\\e[0;1;31m", ""},
        {"@X94", "\\e[7m", ""},
        // The letter X in either case; hexadecimal letters only in upper case.
        {"@x0E", "\\e[0m\\e[1;33m", ""},
        {"a@X0eb", "ab", "ab"},
        {"a@X9Fb", "ab", "ab"},
        {"a@X95b", "ab", "ab"},
        // Not codes: the text stays.
        {"@XA0", "@XA0", "@XA0"},
        {"@XG1", "@XG1", "@XG1"},
        {"x@X0", "x@X0", "x@X0"},
        {"user@host", "user@host", "user@host"},
        {"@@X01", "@\\e[0m\\e[0;34m", "@"},
        // Only codes, then a tail that is appended unchanged.
        {"@X01@X02tail", "\\e[0m\\e[0;34m\\e[0m\\e[0;32mtail", "tail"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(At(c.Input, true), c.WithColour) << c.Input;
        EXPECT_EQ(At(c.Input, false), c.WithoutColour) << c.Input;
    }
}

TEST_F(ColourCodesTest, EveryRowFollowsItsRule) {
    const char* hex = "0123456789ABCDEF";
    // Maps a PC colour number to its ANSI digit. The two orders swap red and blue: PC colour 1 is
    // blue and gives digit[1] = '4', so \e[34m, while PC colour 4 is red and gives '1'.
    const char* digit = "04261537";
    int rows = 0;
    for (int h = 0; h <= 9; ++h) {
        for (int l = 0; l < 16; ++l) {
            Text sequence;
            bool found = ColourCodeSequence(hex[h], hex[l], sequence);
            std::string expected;
            std::string f(1, digit[l % 8]);
            std::string i = l >= 8 ? "1" : "0";
            std::string b(1, digit[h % 8]);
            if (h == 0) {
                expected = "\\e[0m\\e[" + i + ";3" + f + "m";
            } else if (h <= 7) {
                // Foreground 15 breaks the pattern in rows 1 to 7: @X1E gives \e[1;33;44m, but
                // @X1F gives \e[0;1;44m without a foreground digit.
                expected = l < 15 ? "\\e[" + i + ";3" + f + ";4" + b + "m" : "\\e[0;1;4" + b + "m";
            } else if (h == 8) {
                // Row 8 blinks, and its columns from 9 up repeat the dark colours: @X89 has l = 9,
                // shown 1, and gives \e[0;34m. Only @X88 keeps shown = 8 and with it the bright
                // "1;30".
                int shown = l >= 9 ? l - 8 : l;
                expected =
                    std::string("\\e[") + (shown >= 8 ? "1" : "0") + ";3" + digit[shown % 8] + "m\\e[5m";
            }
            if (h == 9) {
                // Row 9 has sequences for columns 0 to 4 alone. Their text is left to the table
                // above, since it follows the board's colours and no rule of digits.
                EXPECT_EQ(found, l <= 4) << h << l;
            } else {
                ASSERT_TRUE(found) << h << l;
                EXPECT_EQ(Escaped(sequence), expected) << "@X" << hex[h] << hex[l];
            }
            if (found) ++rows;
        }
    }
    // Nine full rows and five entries of row 9: 9 * 16 + 5 = 149.
    EXPECT_EQ(rows, 149);
    Text sequence;
    // The second digit is refused in lower case, although 'E' in the same place is found.
    EXPECT_FALSE(ColourCodeSequence('1', 'e', sequence));
}

TEST_F(ColourCodesTest, ResultIsCutAt255) {
    DoorOptions.AnsiColour = true;
    std::string many;
    for (int i = 0; i < 60; ++i) many += "|07";  // 180 characters, each code 8 long
    Text text(many);
    TranslatePipeCodes(text);
    EXPECT_EQ(text.Length(), 255);
    // The cut takes the end, not the start: the first character is still the ESC of the first
    // sequence.
    EXPECT_EQ(text.At(1), 27);

    std::string codes;
    // The input is 60 * 4 = 240 characters and fits a Text uncut, so the limit is reached by the
    // translation: each code grows to the 11 characters of \e[0m\e[0;37m, 660 in all.
    for (int i = 0; i < 60; ++i) codes += "@X07";
    Text colours(codes);
    TranslateColourCodes(colours);
    EXPECT_EQ(colours.Length(), 255);
}

}  // namespace
