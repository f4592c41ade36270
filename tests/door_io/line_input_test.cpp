/*
 * Edits lines with LineInput from two key sources, the caller's line and the local keyboard, and
 * checks what an edit leaves behind: the text, the bytes sent to the caller and the screen row.
 * The caller's keys are queued as raw bytes in Line.Input, the sysop's are scripted as PcKey
 * values. Both helpers return the escaped content of Line.Sent without clearing it, so a second
 * edit on the same line also returns the bytes of the first. Expected strings follow the edit in
 * order: the field is drawn, the cursor goes back to the end of the text, keys are echoed, and
 * Enter blanks the fill and ends the line.
 */
#include "door/io/line_input.h"

#include <string>
#include <vector>

#include "door/io/key_input.h"
#include "platform/host/clock.h"
#include "tests/door_io/door_io_fixture.h"

namespace {

// The backslash is a written-out character, not an ESC byte, so this matches the output of Escaped
// and not the raw bytes in Line.Sent.
const std::string L = "\\e[1D";  // cursor left, as Escaped shows it

std::string Times(const std::string& piece, int n) {
    std::string all;
    for (int i = 0; i < n; ++i) all += piece;
    return all;
}

// Character code 0 leaves the scan code to decide the key; Enter, Esc and Backspace carry a
// character code of their own.
const PcKey LocalLeft{0, 0x4B, false};
const PcKey LocalRight{0, 0x4D, false};
const PcKey LocalHome{0, 0x47, false};
const PcKey LocalEnd{0, 0x4F, false};
const PcKey LocalDel{0, 0x53, false};
const PcKey LocalUp{0, 0x48, false};
const PcKey LocalEnter{13, 0x1C, false};
const PcKey LocalEsc{27, 0x01, false};
const PcKey LocalBackspace{8, 0x0E, false};

class LineInputTest : public DoorIoTest {
  protected:
    void SetUp() override {
        DoorIoTest::SetUp();
        UseRemoteMode();
        // Time passes while the door waits, so a caller's lone Esc comes back as Esc.
        OnIdle = [] { AdvanceTestClock(1); };
        WatchIdle();
    }
    // Edits with keys typed by the caller; the answer is what the caller's line received.
    std::string EditByCaller(Text& text, uint8_t maxLen, const std::string& keys, uint8_t fill = '.',
                             bool clear = false, bool upper = false) {
        // The keys must end in Enter or in a lone Esc, the two keys that finish an edit here;
        // without one LineInput would go on waiting for input.
        for (unsigned char c : keys) Line.Input.push_back(c);
        LineInput(text, maxLen, clear, upper, fill);
        return Escaped(Line.Sent);
    }
    // Edits with keys typed by the sysop at the local keyboard.
    std::string EditLocally(Text& text, uint8_t maxLen, const std::vector<PcKey>& keys, uint8_t fill = '.') {
        // The mode stays remote, so the sysop's keys are echoed to the caller too and Line.Sent
        // shows the whole edit.
        ScriptLocalKeys(keys);
        LineInput(text, maxLen, false, false, fill);
        return Escaped(Line.Sent);
    }
};

TEST_F(LineInputTest, TypedLineInAFieldOfDots) {
    Text text;
    std::string sent = EditByCaller(text, 5, "abc\r");
    EXPECT_EQ(text, "abc");
    EXPECT_FALSE(LineInputAborted);
    // Five dots draw the field and five lefts return to its start. After "abc" two cells still
    // hold dots, which Enter overwrites with two spaces.
    EXPECT_EQ(sent, "....." + Times(L, 5) + "abc" + "  " + "\\r\\n");
    // One column more than the field is wide is read, to show that nothing was written past its
    // end.
    EXPECT_EQ(ScreenRow(1, 6), "abc   ");
    EXPECT_EQ(WhereY(), 2);
}

TEST_F(LineInputTest, FullFieldTakesTheNewKeyInPlaceOfTheLast) {
    Text text;
    std::string sent = EditByCaller(text, 5, "abcdef\r");
    EXPECT_EQ(text, "abcdf");
    // The "f" costs one left and one character, because it lands on the cell of the "e". No spaces
    // follow, as a full field has no fill to blank.
    EXPECT_EQ(sent, "....." + Times(L, 5) + "abcde" + L + "f" + "\\r\\n");
    EXPECT_EQ(ScreenRow(1, 6), "abcdf ");
}

TEST_F(LineInputTest, TypingInTheMiddleReplacesUntilTheEnd) {
    Text text("abc");
    // The cursor starts behind "abc" and two lefts put it after the "a". Then x replaces b, y
    // replaces c, and z is appended, so the text grows to four characters.
    EditByCaller(text, 10, "\x1b[D\x1b[Dxyz\r");
    EXPECT_EQ(text, "axyz");
    EXPECT_EQ(ScreenRow(1, 11), "axyz       ");
}

TEST_F(LineInputTest, FullFieldWithTheCursorInsideTypesOver) {
    Text text("abcde");
    std::string sent = EditByCaller(text, 5, "\x1b[D\x1b[Dxyz\r");
    EXPECT_EQ(text, "abcxz");
    // x and y replace d and e; z, typed at the end of the full field, replaces the last one.
    EXPECT_EQ(sent, "abcde" + L + L + "xy" + L + "z" + "\\r\\n");
    EXPECT_EQ(ScreenRow(1, 6), "abcxz ");
}

TEST_F(LineInputTest, BackspaceAtTheEnd) {
    Text text;
    std::string sent = EditByCaller(text, 5, "abc\b\r");
    EXPECT_EQ(text, "ab");
    // Backspace goes one left, puts the fill dot back over the "c" and goes left again. Three
    // cells are then unused, hence three spaces at Enter.
    EXPECT_EQ(sent, "....." + Times(L, 5) + "abc" + L + "." + L + "   " + "\\r\\n");
}

TEST_F(LineInputTest, BackspaceInTheMiddleRedrawsTheLine) {
    Text text("abcd");
    // Two lefts put the cursor after "b"; Backspace removes the "b".
    std::string sent = EditByCaller(text, 6, "\x1b[D\x1b[D\b\r");
    EXPECT_EQ(text, "acd");
    std::string start = "abcd" + Times(".", 2) + Times(L, 2);
    // Two lefts reach the start of the field, the six cells are written anew, and five lefts bring
    // the cursor from behind the field to just after the "a".
    std::string redraw = Times(L, 2) + "acd" + Times(".", 3) + Times(L, 5);
    // Enter echoes the characters right of the cursor, then spaces over the fill.
    EXPECT_EQ(sent, start + L + L + redraw + "cd" + "   " + "\\r\\n");
    EXPECT_EQ(ScreenRow(1, 7), "acd    ");
}

TEST_F(LineInputTest, EscapeRestoresTheOriginalText) {
    Text text("hello");
    // Backspace twice and a "p" make "help"; then the caller presses Esc alone.
    std::string sent = EditByCaller(text, 10, "\b\bp\x1b");
    EXPECT_EQ(text, "hello");
    EXPECT_TRUE(LineInputAborted);
    EXPECT_EQ(ScreenRow(1, 11), "hello      ");
    // The cursor stood behind "help", so four lefts reach the start. The original text follows,
    // and five spaces fill the field up to its ten cells.
    std::string tail = Times(L, 4) + "hello" + Times(" ", 5) + "\\r\\n";
    ASSERT_GE(sent.size(), tail.size());
    EXPECT_EQ(sent.substr(sent.size() - tail.size()), tail);
}

TEST_F(LineInputTest, OverlongTextIsCutEvenWhenCancelled) {
    Text text(std::string(80, 'x'));
    EditByCaller(text, 68, "\x1b");
    EXPECT_TRUE(LineInputAborted);
    // What Esc restores is the text after the cut: 68 of the 80 characters, not the full original.
    EXPECT_EQ(text.Length(), 68);
}

TEST_F(LineInputTest, ClearStartsEmpty) {
    Text text("junk");
    // With clear set, "junk" is dropped before the field is drawn; otherwise its first three
    // letters would stand where the underscores do.
    std::string sent = EditByCaller(text, 3, "\r", '_', true);
    EXPECT_EQ(text, "");
    EXPECT_EQ(sent, "___" + Times(L, 3) + "   " + "\\r\\n");
}

TEST_F(LineInputTest, UpperTurnsLettersIntoCapitals) {
    Text text;
    EditByCaller(text, 10, "ab1c\r", ' ', false, true);
    EXPECT_EQ(text, "AB1C");
}

TEST_F(LineInputTest, CallersLeftSequenceMovesTheCursor) {
    Text text("ab");
    // ESC, "[" and "D" count as one key. The cursor moves from behind the "b" onto it, and the x
    // replaces it.
    EditByCaller(text, 5, "\x1b[Dx\r");
    EXPECT_EQ(text, "ax");
}

TEST_F(LineInputTest, CallersDelIsBackspace) {
    Text text;
    // The literal is split because "d" is a hexadecimal digit: written in one piece, "\x7fd" would
    // be read as a single escape.
    EditByCaller(text, 5,
                 "abc\x7f\x7f"
                 "d\r");
    EXPECT_EQ(text, "ad");
}

// "Hi", Home, "h", End, "!" and then Home, Del, Enter, as each kind of terminal sends its keys.
TEST_F(LineInputTest, CallersEditingKeysInEachTerminalsForm) {
    struct Case {
        const char* Terminal;
        std::string Home, End, Del;
    };
    const Case cases[] = {
        {"ANSI-BBS", "\x1b[H", "\x1b[K", "\x1b[3~"},
        {"xterm", "\x1b[H", "\x1b[F", "\x1b[3~"},
        {"VT220, PuTTY, tmux, screen", "\x1b[1~", "\x1b[4~", "\x1b[3~"},
        {"rxvt", "\x1b[7~", "\x1b[8~", "\x1b[3~"},
        {"application mode", "\x1bOH", "\x1bOF", "\x1b[3~"},
    };
    for (const auto& c : cases) {
        InstallCallerLine();
        Text text;
        // The text goes through "Hi", "hi", "hi!" and "i!", so a Home, End or Del that was not
        // recognised would change the result.
        EditByCaller(text, 10, "Hi" + c.Home + "h" + c.End + "!" + c.Home + c.Del + "\r");
        EXPECT_EQ(text, "i!") << c.Terminal;
    }
}

// The CP437 box glyphs share their codes with the local cursor and editing keys; typed by the
// caller (or by the sysop as characters), they are text.
TEST_F(LineInputTest, BoxGlyphsAreTypedNotEditing) {
    const std::string glyphs = "\xC7\xC8\xCB\xCD\xCF\xD0\xD3";
    Text text;
    // "\xCD\xCD" and "cd" are separate literals because c and d would otherwise be taken into the
    // hexadecimal escape.
    EditByCaller(text, 20, "ab" + glyphs + "\xCD\xCD" + "cd\r");
    EXPECT_EQ(text.Str(), "ab" + glyphs + "\xCD\xCD" + "cd");
    EXPECT_EQ(ScreenRow(1, 13), "ab" + glyphs + "\xCD\xCD" + "cd");

    // The glyphs arrive as characters and are stored, while the real cursor key after them moves
    // the cursor. It stops on the last glyph, which the "y" then replaces.
    std::vector<PcKey> typed = PlainKeys("x" + glyphs);
    typed.push_back(LocalLeft);
    typed.push_back(PcKey{'y', 0x15, false});
    typed.push_back(LocalEnter);
    Text local;
    EditLocally(local, 20, typed);
    EXPECT_EQ(local.Str(), "x" + glyphs.substr(0, glyphs.size() - 1) + "y");
}

TEST_F(LineInputTest, TypedCodesEchoLiterallyRedrawsTranslate) {
    Text typed;
    std::string sent = EditByCaller(typed, 6, "|07\r");
    EXPECT_EQ(typed, "|07");
    EXPECT_NE(sent.find("|07"), std::string::npos);

    Line.Sent.clear();
    Text text("ab|07");
    // Cursor after "b", Backspace: the redraw writes "a|07" in one write.
    sent = EditByCaller(text, 10, "\x1b[D\x1b[D\x1b[D\b\r");
    EXPECT_EQ(text, "a|07");
    // The text keeps the three characters of the code, while the caller receives a colour
    // sequence. The two lefts and the "a" in front tie the match to the redraw, since the first
    // drawing has "ab" before the code.
    EXPECT_NE(sent.find(Times(L, 2) + "a\\e[0;37m"), std::string::npos) << sent;
}

TEST_F(LineInputTest, HomeMovesToTheStartOfTheField) {
    Text text;
    std::string sent =
        EditLocally(text, 5, {PcKey{'a', 0x1E, false}, LocalHome, PcKey{'b', 0x30, false}, LocalEnter});
    EXPECT_EQ(text, "b");
    // Home goes one left, over the "a", and the "b" replaces it. Four of the five cells are
    // unused, hence four spaces.
    EXPECT_EQ(sent, "....." + Times(L, 5) + "a" + L + "b" + "    " + "\\r\\n");
}

TEST_F(LineInputTest, DelAtTheStartShiftsTheLineLeft) {
    Text text("abc");
    std::string sent = EditLocally(text, 5, {LocalHome, LocalDel, LocalEnter});
    EXPECT_EQ(text, "bc");
    std::string start = "abc.." + Times(L, 2);
    // Three lefts are Home. Del then writes "bc" and a dot over the freed cell, and three more
    // lefts return to the start, from where Enter echoes "bc" again.
    EXPECT_EQ(sent, start + Times(L, 3) + "bc" + "." + Times(L, 3) + "bc" + "   " + "\\r\\n");
}

TEST_F(LineInputTest, DelInTheMiddleRemovesTheCharacterRightOfTheCursor) {
    Text text("abcd");
    std::string sent = EditLocally(text, 5, {LocalLeft, LocalLeft, LocalDel, LocalEnter});
    EXPECT_EQ(text, "abd");
    std::string start = "abcd." + L;
    // One left, the text from the character left of the cursor, a fill, back to the cursor.
    std::string del = L + "b" + "d" + "." + Times(L, 2);
    EXPECT_EQ(sent, start + L + L + del + "d" + "  " + "\\r\\n");
    EXPECT_EQ(ScreenRow(1, 6), "abd   ");
}

TEST_F(LineInputTest, DelAtTheEndDeletesNothing) {
    Text text("ab");
    EditLocally(text, 4, {LocalDel, LocalEnter});
    EXPECT_EQ(text, "ab");
    // Nothing stands right of the cursor here; had Del acted as Backspace, the "b" would be gone.
    EXPECT_EQ(ScreenRow(1, 5), "ab   ");
}

TEST_F(LineInputTest, RightAndEndEchoTheCharactersPassed) {
    Text text("abcd");
    std::string sent = EditLocally(text, 4, {LocalHome, LocalRight, LocalEnd, LocalEnter});
    EXPECT_EQ(text, "abcd");
    // Moving right sends the passed character itself: Right sends "a" and End sends "bcd". The
    // cursor then already stands at the end, so Enter has nothing left to echo or blank.
    EXPECT_EQ(sent, "abcd" + Times(L, 4) + "a" + "bcd" + "\\r\\n");
}

TEST_F(LineInputTest, OtherKeysDoNothing) {
    Text text("ab");
    std::string sent =
        EditLocally(text, 3, {LocalUp, PcKey{1, 0x1E, false}, PcKey{9, 0x0F, false}, LocalEnter});
    EXPECT_EQ(text, "ab");
    // No byte stands between the drawing of the field and Enter's single space, so the three keys
    // were neither stored nor echoed.
    EXPECT_EQ(sent, "ab." + L + " " + "\\r\\n");
}

TEST_F(LineInputTest, BackspaceAtTheStartDoesNothing) {
    Text text;
    std::string sent = EditLocally(text, 2, {LocalBackspace, LocalLeft, LocalEnter});
    EXPECT_EQ(text, "");
    // Neither key sends a cursor left, which would take the caller's cursor out of the field.
    EXPECT_EQ(sent, ".." + Times(L, 2) + "  " + "\\r\\n");
}

TEST_F(LineInputTest, ZeroWidthFieldTakesNothing) {
    Text text("abc");
    std::string sent = EditByCaller(text, 0, "xy\r");
    // The old text is cut to nothing, and the typed keys find no last character to replace as they
    // would in a full field.
    EXPECT_EQ(text, "");
    EXPECT_EQ(sent, "\\r\\n");
}

TEST_F(LineInputTest, AbortedFlagIsClearedByTheNextCall) {
    Text text("x");
    EditLocally(text, 3, {LocalEsc});
    EXPECT_TRUE(LineInputAborted);
    // The flag is still set from the Esc when this call starts, so it is LineInput itself that
    // resets it.
    EditLocally(text, 3, {LocalEnter});
    EXPECT_FALSE(LineInputAborted);
}

TEST_F(LineInputTest, LocalEditingMakesNoPortOperation) {
    // SetUp chose remote mode, in which the same keys would have been echoed to the port.
    UseLocalMode();
    Text text;
    ScriptLocalKeys({PcKey{'o', 0x18, false}, PcKey{'k', 0x25, false}, LocalEnter});
    LineInput(text, 68, false, false, ' ');
    EXPECT_EQ(text, "ok");
    EXPECT_EQ(Line.Calls.size(), 0u);
    EXPECT_EQ(ScreenRow(1, 3), "ok ");
}

}  // namespace
