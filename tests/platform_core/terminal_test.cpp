/*
 * Checks the translation between a terminal and the PC: CP437 bytes to Unicode glyphs and back,
 * and escape sequences, curses codes and typed characters to PcKey values. The later tests drive
 * the speaker log, delays and time-slice interrupts on the fixture's machine, mostly on the test
 * clock, where elapsed time can be compared exactly. The clock choice outlives a test, so the one
 * test that switches to the host clock sets the test clock again at its end.
 */
#include <curses.h>

#include "machine_fixture.h"
#include "platform/devices/speaker.h"
#include "platform/host/presenter.h"
#include "platform/host/terminal_keys.h"
#include "platform/host/video_cp437.h"

namespace {

// Control bytes count as pictures here, not as commands: 0x1B gives a left arrow rather than
// Escape, and 0x00 gives a space.
TEST(Cp437, GlyphsAreTheUnicodeCharactersThePcDraws) {
    struct Case {
        unsigned char c;
        const char* utf8;
    } cases[] = {{'A', "A"},       {0x01, "\u263A"}, {0x04, "\u2666"}, {0x18, "\u2191"}, {0x1B, "\u2190"},
                 {0x7F, "\u2302"}, {0x80, "\u00C7"}, {0x9E, "\u20A7"}, {0xB0, "\u2591"}, {0xC4, "\u2500"},
                 {0xC9, "\u2554"}, {0xDB, "\u2588"}, {0xE1, "\u00DF"}, {0xEE, "\u03B5"}, {0xFA, "\u00B7"},
                 {0xFE, "\u25A0"}, {0x00, " "}};
    for (const Case& c : cases) EXPECT_EQ(Cp437ToUtf8(c.c), c.utf8) << int(c.c);
}

TEST(Cp437, EveryByteHasADistinctGlyphThatMapsBack) {
    // The round trip also proves the glyphs distinct: if two bytes shared one, the reverse lookup
    // could return only one of them and the other would fail.
    for (int c = 0x80; c < 256; ++c) {
        EXPECT_NE(Cp437Glyph(static_cast<unsigned char>(c)), 0u) << c;
        EXPECT_EQ(Cp437FromUnicode(Cp437Glyph(static_cast<unsigned char>(c))), c) << c;
    }
    EXPECT_EQ(Cp437FromUnicode(U'\u20AC'), -1);  // the euro sign is not in the code page
}

// The ESC byte itself is left out, so the terminal's ESC [ A is listed as "[A".
struct SequenceCase {
    const char* afterEscape;
    uint8_t scan;
    bool shift;
};

TEST(TerminalKeys, EscapeSequencesBecomePcKeys) {
    // Terminals spell one key in several ways: "[H", "OH", "[1~" and "[7~" are all Home, 0x47. In
    // "[1;2A" the 2 means Shift, which keeps Up's scan code and sets the flag, while the 5 of
    // "[1;5D" means Ctrl, which changes Left's 0x4B to 0x73 and leaves the flag clear. A lone
    // letter after ESC is Alt with that letter.
    const SequenceCase cases[] = {
        {"[A", 0x48, false},    {"OA", 0x48, false},    {"[B", 0x50, false},    {"[D", 0x4B, false},
        {"[C", 0x4D, false},    {"[H", 0x47, false},    {"[F", 0x4F, false},    {"[1~", 0x47, false},
        {"[4~", 0x4F, false},   {"[5~", 0x49, false},   {"[6~", 0x51, false},   {"[2~", 0x52, false},
        {"[3~", 0x53, false},   {"OP", 0x3B, false},    {"[11~", 0x3B, false},  {"[15~", 0x3F, false},
        {"[21~", 0x44, false},  {"[23~", 0x85, false},  {"[24~", 0x86, false},  {"[1;2A", 0x48, true},
        {"[1;2B", 0x50, true},  {"[1;2H", 0x47, true},  {"[3;2~", 0x53, true},  {"[5;2~", 0x49, true},
        {"[6;2~", 0x51, true},  {"[1;5D", 0x73, false}, {"[1;5C", 0x74, false}, {"[1;2P", 0x54, true},
        {"[24;2~", 0x88, true}, {"[Z", 0x0F, true},     {"c", 0x2E, false},     {"C", 0x2E, true},
        {"q", 0x10, false},     {"9", 0x80, false},     {"[7~", 0x47, false},   {"[8~", 0x4F, false},
        {"[K", 0x4F, false},    {"OH", 0x47, false},    {"OF", 0x4F, false},    {"[[A", 0x3B, false},
        {"[[E", 0x3F, false},
    };
    for (const SequenceCase& c : cases) {
        PcKey key;
        ASSERT_TRUE(KeyFromEscapeSequence(c.afterEscape, key)) << c.afterEscape;
        // Character 0 marks a key known by its scan code alone, which holds for the Alt letters
        // too.
        EXPECT_EQ(key.Character, 0) << c.afterEscape;
        EXPECT_EQ(key.ScanCode, c.scan) << c.afterEscape;
        EXPECT_EQ(key.Shift, c.shift) << c.afterEscape;
    }
}

TEST(TerminalKeys, UnknownOrBrokenSequencesAreNoKey) {
    PcKey key;
    // An unfinished sequence such as "[" is no key either; the checks below tell it apart from one
    // that can never become a key.
    for (const char* s : {"[", "[9~", "[1;2;3A", "[X", "-", "[99999~", "", "ab"}) {
        EXPECT_FALSE(KeyFromEscapeSequence(s, key)) << s;
    }
    // Incomplete means that more bytes could still finish the sequence: "[1;" lacks its final
    // letter, and "[[" waits for the letter that makes it "[[A".
    EXPECT_TRUE(EscapeSequenceIncomplete("["));
    EXPECT_TRUE(EscapeSequenceIncomplete("[1;"));
    EXPECT_TRUE(EscapeSequenceIncomplete("O"));
    EXPECT_FALSE(EscapeSequenceIncomplete("[1;2A"));
    EXPECT_FALSE(EscapeSequenceIncomplete("x"));
    EXPECT_TRUE(EscapeSequenceIncomplete("[["));
    EXPECT_TRUE(EscapeSequenceIncomplete("[?1"));
    EXPECT_FALSE(EscapeSequenceIncomplete("[?1;2c"));
    EXPECT_FALSE(EscapeSequenceIncomplete("[1\x18"));  // a control character breaks it off
}

TEST(TerminalKeys, CursesKeyCodesBecomePcKeys) {
    // Codes above KEY_MAX have no fixed meaning, so the capability name decides for them. A
    // trailing 2 in the name is Shift and a 5 is Ctrl: "kUP5" gives 0x8D without the shift flag.
    struct Case {
        int code;
        const char* name;
        uint8_t character, scan;
        bool shift;
    } cases[] = {
        {KEY_UP, nullptr, 0, 0x48, false},        {KEY_F(1), nullptr, 0, 0x3B, false},
        {KEY_F(10), nullptr, 0, 0x44, false},     {KEY_F(11), nullptr, 0, 0x85, false},
        {KEY_F(12), nullptr, 0, 0x86, false},     {KEY_F(13), nullptr, 0, 0x54, true},
        {KEY_SR, nullptr, 0, 0x48, true},         {KEY_SF, nullptr, 0, 0x50, true},
        {KEY_SLEFT, nullptr, 0, 0x4B, true},      {KEY_SRIGHT, nullptr, 0, 0x4D, true},
        {KEY_SHOME, nullptr, 0, 0x47, true},      {KEY_SEND, nullptr, 0, 0x4F, true},
        {KEY_SIC, nullptr, 0, 0x52, true},        {KEY_SDC, nullptr, 0, 0x53, true},
        {KEY_SPREVIOUS, nullptr, 0, 0x49, true},  {KEY_SNEXT, nullptr, 0, 0x51, true},
        {KEY_BACKSPACE, nullptr, 8, 0x0E, false}, {KEY_ENTER, nullptr, 13, 0x1C, false},
        {KEY_NPAGE, nullptr, 0, 0x51, false},     {KEY_DC, nullptr, 0, 0x53, false},
        {KEY_MAX + 5, "kPRV", 0, 0x49, true},     {KEY_MAX + 6, "kNXT2", 0, 0x51, true},
        {KEY_MAX + 7, "kUP5", 0, 0x8D, false},    {KEY_MAX + 8, "kUP", 0, 0x48, true},
    };
    for (const Case& c : cases) {
        PcKey key;
        ASSERT_TRUE(KeyFromCursesCode(c.code, c.name, key)) << c.code;
        EXPECT_EQ(key.Character, c.character) << c.code;
        EXPECT_EQ(key.ScanCode, c.scan) << c.code;
        EXPECT_EQ(key.Shift, c.shift) << c.code;
    }
    PcKey key;
    EXPECT_FALSE(KeyFromCursesCode(KEY_MAX + 9, "kfoo", key));
}

TEST(TerminalKeys, TypedCharacters) {
    // Many terminals send DEL for the Backspace key, so 0x7F has to arrive as character 8.
    EXPECT_EQ(KeyFromTerminalCharacter(0x7F).Character, 8);
    EXPECT_EQ(KeyFromTerminalCharacter(0x7F).ScanCode, 0x0E);
    EXPECT_EQ(KeyFromTerminalCharacter('\r').ScanCode, 0x1C);
    EXPECT_EQ(KeyFromTerminalCharacter('y').ScanCode, 0x15);
    EXPECT_EQ(KeyFromTerminalCharacter(0x82).Character, 0x82);
}

using SpeakerTest = MachineTest;

TEST_F(SpeakerTest, TonesAndSilencesAreLoggedWithTheirDurations) {
    Sound(400);
    Delay(150);
    Sound(300);
    Delay(100);
    NoSound();
    Delay(20);
    NoSound();  // still silent: the silence goes on
    std::vector<SpeakerEvent> log = SpeakerLog();
    // Each change of tone closes the event before it, so 400 Hz gets the 150 ms of its Delay. The
    // second NoSound opens no fourth event, and the silence still running already counts its 20
    // ms.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].Hertz, 400);
    EXPECT_EQ(log[0].Milliseconds, 150);
    EXPECT_EQ(log[1].Hertz, 300);
    EXPECT_EQ(log[1].Milliseconds, 100);
    EXPECT_EQ(log[2].Hertz, 0);
    EXPECT_EQ(log[2].Milliseconds, 20);
    ClearSpeakerLog();
    EXPECT_TRUE(SpeakerLog().empty());
}

TEST_F(SpeakerTest, DelayOnTheTestClockAdvancesItAndTicks) {
    int32_t before = static_cast<int32_t>(PeekLong(BiosDataSegment, BdaTickCount));
    int64_t start = ClockMilliseconds();
    Delay(1000);
    EXPECT_EQ(ClockMilliseconds() - start, 1000);
    // The BIOS clock runs at about 18.2 ticks a second, so 1000 ms is 18 whole ticks; the exact
    // count depends on where within a tick the delay starts.
    EXPECT_EQ(static_cast<int32_t>(PeekLong(BiosDataSegment, BdaTickCount)) - before, 18);
    // Zero and negative delays must leave the clock where it is.
    Delay(0);
    Delay(-5);
    EXPECT_EQ(ClockMilliseconds() - start, 1000);
}

using TimeSliceTest = MachineTest;

TEST_F(TimeSliceTest, ReleaseCallsTheIdleHookAndReturnsOnTheTestClock) {
    // Static, so the lambda can use it without a capture; it is reset because the value survives a
    // repeated run of the test.
    static int idleCalls;
    idleCalls = 0;
    SetIdleHook([] { ++idleCalls; });
    int64_t start = ClockMilliseconds();
    Registers regs;
    regs.AX = 0x1000;
    Intr(0x15, regs);
    // The DOS multiplex call for releasing a time slice answers AL = 0 when it is supported; AL is
    // already 0 in 0x1680, so the handler has to leave or set it so.
    regs.AX = 0x1680;
    Intr(0x2F, regs);
    EXPECT_EQ(regs.AL(), 0);
    EXPECT_EQ(idleCalls, 2);
    EXPECT_EQ(ClockMilliseconds(), start);
}

TEST_F(TimeSliceTest, ReleaseOnTheHostClockSleepsUntilTheNextTick) {
    UseHostClock();
    StartMachine(MachineSettings{.Video = "vga", .Model = "at", .Console = "none"});
    for (int i = 0; i < 3; ++i) {
        int32_t before = ClockTicksSinceMidnight();
        Registers regs;
        regs.AX = 0x1000;
        Intr(0x15, regs);
        // An unchanged tick count would mean that the release came back without waiting for the
        // next tick.
        EXPECT_NE(ClockTicksSinceMidnight(), before);
        EXPECT_EQ(static_cast<int32_t>(PeekLong(BiosDataSegment, BdaTickCount)), ClockTicksSinceMidnight());
    }
    SetTestClock(2000, 1, 1, 0, 0, 0);
}

TEST(Presenter, HeadlessWhenAskedOrWithoutATerminal) {
    StartTestMachine();
    EXPECT_EQ(PresenterKind(), ConsoleKind::Headless);
    EXPECT_EQ(PresenterInputFd(), -1);
    StartPresenter("/nonexistent/terminal");
    EXPECT_EQ(PresenterKind(), ConsoleKind::Headless);
    StartPresenter("/dev/null");  // not a terminal
    EXPECT_EQ(PresenterKind(), ConsoleKind::Headless);
    EXPECT_EQ(ResolveConsoleSetting("none"), "none");
    // This test uses no fixture, so it has to stop the machine it started.
    StopMachine();
}

}  // namespace
