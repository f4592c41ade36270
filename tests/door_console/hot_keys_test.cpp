/*
 * Checks the keys that the sysop's console acts on itself and those it must pass on to the door. A
 * test either hands a key code straight to HandleHotKey, or queues keyboard entries and lets
 * WatchForKey work through them until one comes back as ordinary input. The effects are then read
 * from the door record, the status bar's rows, the speaker log and the bytes on the scripted line.
 * Keys that end the door run in a child process through RunDoor, because the fixture's guard would
 * otherwise stop the whole test program.
 */
#include "door/console/hot_keys.h"
#include "shell/command_resolution.h"
#include "shell/environment_copy.h"

#include <string>

#include "console_fixture.h"
#include "door/console/status_bar.h"
#include "door/console/watchdog.h"
#include "door/core/door_info.h"
#include "door/core/door_options.h"
#include "door/io/key_input.h"
#include "platform/bios/bios_services.h"
#include "platform/devices/keyboard.h"
#include "platform/devices/speaker.h"
#include "platform/host/clock.h"
#include "platform/runtime/console.h"
#include "platform/runtime/runtime.h"
#include "tests/common/temp_directory.h"

namespace {

namespace Scan {
// The door's code for such a key is its scan code plus 128: Up's 48h is 72 and arrives as 200,
// Alt+Q's 10h arrives as 144.
constexpr uint8_t Home = 0x47, Up = 0x48, PgUp = 0x49, Left = 0x4B, Right = 0x4D, End = 0x4F, Down = 0x50,
                  PgDn = 0x51, Ins = 0x52, Del = 0x53;
constexpr uint8_t AltQ = 0x10, AltT = 0x14, AltS = 0x1F, AltG = 0x22, AltH = 0x23, AltJ = 0x24, AltL = 0x26,
                  AltZ = 0x2C, AltC = 0x2E;
}  // namespace Scan

void PushShifted(uint8_t scan) {
    PushKey(PcKey{0, scan, true});
}
// Alt needs no flag, since an Alt key has a scan code of its own; `shift` is the Shift key held
// beside it.
void PushAlt(uint8_t scan, bool shift = false) {
    PushKey(PcKey{0, scan, shift});
}

uint16_t Level() {
    return DoorWord(DoorFileFields::SecurityLevel);
}
void SetLevel(uint16_t level) {
    SetRecordWord(DoorInfo.DoorFile, DoorFileFields::SecurityLevel, level);
}

int ClicksHeard() {
    int clicks = 0;
    // A click is a 200 Hz event in the log, and the comparison adds 1 for each. The kill-user
    // sweep stays between 2000 and 4000 Hz, so it adds none.
    for (const SpeakerEvent& e : SpeakerLog()) clicks += e.Hertz == 200;
    return clicks;
}

class HotKeysTest : public ConsoleTest {
  protected:
    // The keys typed, then "x" to end the wait: every key before it must have been consumed.
    void TypeAndWait() {
        PushKeys("x");
        // The step keeps the clock moving during the wait, and the null callback replaces one set
        // earlier in the test.
        ScriptTime(100, nullptr);
        EXPECT_EQ(WatchForKey(), 'x');
    }
    // A call with its door file: `minutes` of allowance from a call that started at 10:00.
    void Allowance(int16_t minutes) {
        DoorInfo.DoorFileLoaded = true;
        DoorInfo.TimeLeftAtStart = minutes;
        // The same time as the fixture's clock starts at, so no minutes are used up until a test
        // moves the clock.
        DoorInfo.StartTime = ClockTime{10, 0, 0, 0};
        DoorOptions.TimeLimitActive = true;
    }
};

TEST_F(HotKeysTest, FunctionKeysShowTheBarPagesAndTenRemovesIt) {
    for (uint8_t page = 1; page <= 9; ++page) {
        uint8_t key = static_cast<uint8_t>(KeyCode::F1 + page - 1);
        EXPECT_TRUE(HandleHotKey(key)) << "F" << int(page);
        EXPECT_EQ(BarPage, page);
        EXPECT_TRUE(BarShown);
    }
    uint8_t f10 = KeyCode::F10;
    EXPECT_TRUE(HandleHotKey(f10));
    EXPECT_FALSE(BarShown);
    // Taking the bar away keeps the number of the last page shown.
    EXPECT_EQ(BarPage, 9);
    EXPECT_EQ(WindowTop(), 1);
}

TEST_F(HotKeysTest, OtherKeysAreNotConsumedAndDrawNothing) {
    // 186 and 197 lie just outside F1 to F10, which are 187 to 196.
    const uint8_t keys[] = {'a', KeyCode::Enter, KeyCode::Escape, 186, 197, KeyCode::Up, KeyCode::PgUp, 139,
                            140, KeyCode::AltZ};
    for (uint8_t original : keys) {
        uint8_t key = original;
        EXPECT_FALSE(HandleHotKey(key)) << int(original);
        // The key goes in by reference, so a refused one has to come back with its value
        // unchanged.
        EXPECT_EQ(key, original);
    }
    EXPECT_FALSE(BarShown);
    EXPECT_EQ(BarPage, 0);
    EXPECT_EQ(Row(1), "");
}

TEST_F(HotKeysTest, FunctionKeysNeverReachTheDoor) {
    PushKey(PcKey{0, 0x3C, true});   // Shift+F2
    PushKey(PcKey{0, 0x3D, false});  // F3
    TypeAndWait();
    // Both keys are handled in the one wait, and the later one, F3, decides the page.
    EXPECT_EQ(BarPage, 3);
    EXPECT_TRUE(BarShown);
}

// A PC keyboard gives Shift+F1 to F10 as scan codes 54h to 5Dh (codes 212 to 221): they are the
// same pages as the unshifted keys and never reach the door, at a prompt or in a chat.
TEST_F(HotKeysTest, ShiftedFunctionKeysShowThePagesToo) {
    for (uint8_t n = 1; n <= 9; ++n) {
        // The codes follow on from 54h, so n = 9 gives 5Ch, and 5Dh below is Shift+F10.
        PushShifted(static_cast<uint8_t>(0x54 + n - 1));
        TypeAndWait();
        EXPECT_EQ(BarPage, n) << "Shift+F" << int(n);
        EXPECT_TRUE(BarShown) << "Shift+F" << int(n);
    }
    PushShifted(0x5D);
    TypeAndWait();
    EXPECT_FALSE(BarShown);
}

// The sysop's typed characters share codes with hot keys (CP437 "É" is Alt+Q's 144, "«" Alt+C's
// 174, "ú" Alt+H's 163, "╚" Up's 200): typed, they are text for the door, never a hot key.
TEST_F(HotKeysTest, TypedCharactersAreNeverHotKeys) {
    ScriptTime(100, nullptr);
    for (uint8_t c : {144, 174, 163, 162, 148, 159, 164, 166, 187, 196, 200, 212}) {
        // A character with scan code 0 is typed text. Shift is marked as held because that is the
        // state in which codes such as 200 (Up) would act as hot keys.
        PushKey(PcKey{c, 0, true});
        EXPECT_EQ(WatchForKey(), c) << int(c);
    }
    EXPECT_FALSE(BarShown);
}

TEST_F(HotKeysTest, UnshiftedEditingAndCursorKeysReachTheDoorUnchanged) {
    const struct {
        uint8_t scan, code;
    } keys[] = {{Scan::Ins, KeyCode::Ins},     {Scan::Del, KeyCode::Del},   {Scan::Home, KeyCode::Home},
                {Scan::End, KeyCode::End},     {Scan::PgUp, KeyCode::PgUp}, {Scan::PgDn, KeyCode::PgDn},
                {Scan::Up, KeyCode::Up},       {Scan::Down, KeyCode::Down}, {Scan::Left, KeyCode::Left},
                {Scan::Right, KeyCode::Right}, {Scan::AltZ, KeyCode::AltZ}};
    // Both values lie well inside their ranges, so a step in either direction by one of these keys
    // would show in the checks below.
    SetLevel(100);
    Allowance(30);
    ScriptTime(100, nullptr);
    for (const auto& k : keys) {
        PushKey(PcKey{0, k.scan, false});
        EXPECT_EQ(WatchForKey(), k.code);
    }
    EXPECT_EQ(Level(), 100);
    EXPECT_EQ(DoorInfo.TimeLeftAtStart, 30);
    EXPECT_EQ(DoorByte(DoorFileFields::VipFlag), 0);
    EXPECT_EQ(DoorByte(DoorFileFields::KillUserFlag), 0);
    EXPECT_EQ(ClicksHeard(), 0);
    EXPECT_EQ(ScreenRows(), 25);
}

TEST_F(HotKeysTest, LevelKeysStepByFiveAndStayWithinNoughtTo255) {
    // The result is judged after the step of 5, without wrapping: 251 + 5 = 256 becomes 255, and
    // 65533 + 5 also becomes 255 and not 2. Downwards a result outside the range becomes 0,
    // whether below it (3 - 5) or still above it (261 - 5 = 256), while 258 - 5 = 253 is kept.
    const struct {
        uint16_t before;
        uint8_t scan;
        uint16_t after;
    } cases[] = {{100, Scan::PgUp, 105}, {100, Scan::PgDn, 95},  {3, Scan::PgDn, 0},
                 {0, Scan::PgDn, 0},     {253, Scan::PgUp, 255}, {255, Scan::PgUp, 255},
                 {251, Scan::PgUp, 255}, {300, Scan::PgUp, 255}, {261, Scan::PgDn, 0},
                 {258, Scan::PgDn, 253}, {65535, Scan::PgDn, 0}, {65533, Scan::PgUp, 255}};
    for (const auto& c : cases) {
        SetLevel(c.before);
        // Cleared for each case so that the count below belongs to this key alone. The click is
        // expected even where the level cannot move, as at 255.
        ClearSpeakerLog();
        PushShifted(c.scan);
        TypeAndWait();
        EXPECT_EQ(Level(), c.after) << "from " << c.before << (c.scan == Scan::PgUp ? " up" : " down");
        EXPECT_EQ(ClicksHeard(), 1);
    }
}

TEST_F(HotKeysTest, TimeKeysChangeTheAllowanceWithinNoughtTo999) {
    // Up and Down step by 1, Right and Left by 5, and the sum is then held to the range: 998 + 5
    // gives 999, and -20 + 1 = -19 gives 0.
    const struct {
        int16_t before;
        uint8_t scan;
        int16_t after;
    } cases[] = {{30, Scan::Up, 31},      {30, Scan::Down, 29}, {30, Scan::Right, 35},
                 {30, Scan::Left, 25},    {3, Scan::Left, 0},   {0, Scan::Down, 0},
                 {998, Scan::Right, 999}, {999, Scan::Up, 999}, {-20, Scan::Up, 0}};
    for (const auto& c : cases) {
        Allowance(c.before);
        // Has to follow Allowance, which switches the limit on.
        DoorOptions.TimeLimitActive = false;  // an allowance of 0 at the call's start has run out
        ClearSpeakerLog();
        PushShifted(c.scan);
        TypeAndWait();
        EXPECT_EQ(DoorInfo.TimeLeftAtStart, c.after) << "from " << c.before << " scan " << int(c.scan);
        EXPECT_EQ(ClicksHeard(), 1);
    }
}

TEST_F(HotKeysTest, MinutesLeftMayGoBelowNoughtWithoutEndingTheCall) {
    SetTestClock(1995, 3, 7, 10, 10, 0);
    // The tick count must follow the new clock time before minutes are worked out from it.
    SyncTickCount();
    Allowance(13);  // 3 minutes left at 10:10
    PushShifted(Scan::Left);
    TypeAndWait();
    EXPECT_EQ(DoorInfo.TimeLeftAtStart, 8);
    // The allowance is now 13 - 5 = 8 and ten minutes are used, which leaves -2.
    EXPECT_EQ(MinutesLeft(), -2);
    // A further key still arrives with the time limit active, so the overdrawn allowance has not
    // ended the door.
    PushKeys("y");
    EXPECT_EQ(WatchForKey(), 'y');
}

TEST_F(HotKeysTest, LevelAndMinutesAreRedrawnOnlyWhilePageTwoIsShown) {
    Allowance(30);
    SetLevel(100);
    ShowBarPage(2);
    EXPECT_EQ(RowPart(1, 7, 3), "100");
    PushShifted(Scan::PgUp);
    PushShifted(Scan::Up);
    TypeAndWait();
    EXPECT_EQ(RowPart(1, 7, 3), "105");
    // The minutes stand right-aligned in three columns, hence the leading space.
    EXPECT_EQ(RowPart(2, 7, 3), " 31");
    // The low four bits of an attribute are the text colour; the background is masked off.
    EXPECT_EQ(ReadScreenCell(7, 1).Attribute & 0x0F, BarHighlightColour);

    ShowBarPage(1);
    // Taken before the keys, so that any redraw of page 1 would show as a difference.
    const std::string row1 = Row(1), row2 = Row(2);
    PushShifted(Scan::PgUp);
    PushShifted(Scan::Down);
    TypeAndWait();
    EXPECT_EQ(Row(1), row1);
    EXPECT_EQ(Row(2), row2);
    EXPECT_EQ(Level(), 110);
    EXPECT_EQ(DoorInfo.TimeLeftAtStart, 30);
    // The level went from 105 to 110 and the minutes from 31 back to 30 behind page 1; showing
    // page 2 again must pick up both.
    ShowBarPage(2);
    EXPECT_EQ(RowPart(1, 7, 3), "110");
    EXPECT_EQ(RowPart(2, 7, 3), " 30");
}

TEST_F(HotKeysTest, VipToggleDrawsItsDiamondOnPageOneOnlyAndClicks) {
    ShowBarPage(1);
    PushShifted(Scan::Ins);
    TypeAndWait();
    EXPECT_EQ(DoorByte(DoorFileFields::VipFlag), 1);
    EXPECT_EQ(ReadScreenCell(78, 1).Character, 4);
    EXPECT_EQ(ReadScreenCell(78, 1).Attribute, 0xFA);  // blinking light green on the bar
    EXPECT_EQ(ClicksHeard(), 1);
    PushShifted(Scan::Ins);
    TypeAndWait();
    EXPECT_EQ(DoorByte(DoorFileFields::VipFlag), 0);
    EXPECT_EQ(ReadScreenCell(78, 1).Character, ' ');
    // Clearing the flag restores the cell's plain colours as well as its blank, so no blinking
    // space is left behind.
    EXPECT_EQ(ReadScreenCell(78, 1).Attribute, 0x70);

    ShowBarPage(2);
    const std::string row1 = Row(1);
    PushShifted(Scan::Ins);
    TypeAndWait();
    EXPECT_EQ(DoorByte(DoorFileFields::VipFlag), 1);
    // The flag changed, but page 2 has no diamond in this row, so the row must stay as it was.
    EXPECT_EQ(Row(1), row1);
}

TEST_F(HotKeysTest, KillUserSweepsDownWhenSetUpWhenCleared) {
    Allowance(30);  // minutes of three digits keep the box at column 62
    ShowBarPage(2);
    PushShifted(Scan::Del);
    TypeAndWait();
    EXPECT_EQ(DoorByte(DoorFileFields::KillUserFlag), 1);
    EXPECT_EQ(ReadScreenCell(62, 2).Character, 4);
    EXPECT_EQ(ReadScreenCell(62, 2).Attribute, 0xFC);
    std::vector<SpeakerEvent> log = SpeakerLog();
    // One event for each hertz from 4000 down to 2000 makes 2001, and the closing 0 that silences
    // the speaker is the last. Entry i is therefore 4000 - i, as entry 1000 shows with 3000.
    ASSERT_EQ(log.size(), 2002u);
    EXPECT_EQ(log.front().Hertz, 4000);
    EXPECT_EQ(log[1000].Hertz, 3000);
    EXPECT_EQ(log[2000].Hertz, 2000);
    EXPECT_EQ(log.back().Hertz, 0);
    // The sweep stands in place of the click that the other keys give.
    EXPECT_EQ(ClicksHeard(), 0);

    ClearSpeakerLog();
    ShowBarPage(1);
    // With page 1 shown, clearing the flag must not touch the row where page 2 has its mark; the
    // mark's absence is checked after page 2 is drawn again.
    const std::string row2 = Row(2);
    PushShifted(Scan::Del);
    TypeAndWait();
    EXPECT_EQ(DoorByte(DoorFileFields::KillUserFlag), 0);
    EXPECT_EQ(Row(2), row2);
    log = SpeakerLog();
    ASSERT_EQ(log.size(), 2002u);
    // The upward sweep has the same length, with entry i now 2000 + i.
    EXPECT_EQ(log.front().Hertz, 2000);
    EXPECT_EQ(log[2000].Hertz, 4000);
    ShowBarPage(2);
    EXPECT_EQ(ReadScreenCell(62, 2).Character, ' ');
}

TEST_F(HotKeysTest, ShiftHomeSendsTheCallerABell) {
    ConnectCaller();
    PushShifted(Scan::Home);
    TypeAndWait();
    // An exact match: neither the hot key nor the closing "x" may send the caller anything more.
    EXPECT_EQ(Line.Sent, "\x07");
}

TEST_F(HotKeysTest, AltSClearsTheCallersScreenWithOrWithoutShift) {
    ConnectCaller();
    PushAlt(Scan::AltS);
    PushAlt(Scan::AltS, true);
    TypeAndWait();
    // One clear-and-home pair for each press, so Shift makes no difference.
    EXPECT_EQ(Line.Sent, "\x1b[2J\x1b[H\x1b[2J\x1b[H");
}

TEST_F(HotKeysTest, GarbageIsTheSameFixedSequenceEveryRun) {
    auto garbage = [this] {
        return RunDoor([this] {
            ConnectCaller();
            PushAlt(Scan::AltG);
            PushAlt(Scan::AltG);
            TypeAndWait();
            Halt(0);
        });
    };
    // Each run is forked from the same parent state, so both children start from the same random
    // seed.
    ChildRun first = garbage(), second = garbage();
    // From seed 0: a count of 8 + 0, then codes 33 + random(222) ...
    const std::string firstBurst = {39, '\xE0', 77, 93, '\xB6', 103, 68, 115};
    // Two bursts of at least 8 characters each. The check is fatal because substr below relies on
    // the length.
    ASSERT_GE(first.Sent.size(), 16u);
    EXPECT_EQ(first.Sent.substr(0, 8), firstBurst);
    EXPECT_EQ(first.Sent, second.Sent);
    // Read as unsigned, since codes such as E0h would be negative in a signed char and fail the
    // lower bound. The highest possible code is 33 + 221 = 254.
    for (unsigned char c : first.Sent) {
        EXPECT_GE(c, 33);
        EXPECT_LE(c, 254);
    }
    // The first burst is the 8 characters compared above, and the second may add up to 22.
    EXPECT_LE(first.Sent.size(), 8u + 22u);
}

TEST_F(HotKeysTest, AltQThrowsTheCallerOutWithTheCountdownAndExitCodeOne) {
    ChildRun run = RunDoor([this] {
        ConnectCaller();
        DoorOptions.AnsiColour = true;
        SetRecordText(DoorInfo.BoardConfig, BoardConfigFields::BoardName, Text("Moon Base"));
        PushAlt(Scan::AltQ);
        TypeAndWait();
    });
    EXPECT_EQ(run.ExitCode, 1);
    const std::string expected =
        "\x1b[2J\x1b[H\x07\r\nThe Sysop is throwing you out of the door!\r\nStandby as control returns to "
        "Moon "
        "Base\r\n5 4 3 2 1 Poff!";
    // Fatal, because the unsigned subtraction below would wrap round for a shorter text.
    ASSERT_GE(run.Sent.size(), expected.size());
    // Compared from the end, as colour codes of no fixed length here come before the farewell.
    EXPECT_EQ(run.Sent.substr(run.Sent.size() - expected.size()), expected);
    // The first clear screen must be the one that opens the farewell, so what precedes it is the
    // colour change alone, with its 37 checked next.
    EXPECT_EQ(run.Sent.find("\x1b[2J"), run.Sent.size() - expected.size()) << "white on black comes first";
    EXPECT_NE(run.Sent.substr(0, run.Sent.size() - expected.size()).find("37"), std::string::npos);
    EXPECT_TRUE(run.DtrChanges.empty()) << "the caller goes back to the BBS";
}

TEST_F(HotKeysTest, AltHHangsUpWithExitCodeNought) {
    ChildRun run = RunDoor([this] {
        ConnectCaller();
        // Shift is held here, so this also covers Alt+H with Shift down.
        PushAlt(Scan::AltH, true);
        TypeAndWait();
    });
    EXPECT_EQ(run.ExitCode, 0);
    ASSERT_FALSE(run.DtrChanges.empty());
    // The first change must be DTR going off; the check above it keeps front() from being called
    // on an empty list.
    EXPECT_FALSE(run.DtrChanges.front().On);
}

// The level the door record held when the program ended, noted by an exit step of its own.
ExitProcedure ExitProcBeforeNote = nullptr;
// Reads the level while the program is ending, so a value written at any time before that is
// caught.
void NoteLevelAtExit() {
    ExitProc = ExitProcBeforeNote;
    ChildNotes = std::to_string(DoorWord(DoorFileFields::SecurityLevel));
}

TEST_F(HotKeysTest, AltLLocksOutWithLevel0AndTheScreen) {
    TempDirectory screens;
    screens.WriteFile("LOCKOUT.ASC", "You are locked out.\r\n");
    ChildRun run = RunDoor([this, &screens] {
        ConnectCaller();
        // Starts above 0, so the noted "0" has to come from the lockout.
        SetLevel(80);
        SetRecordText(DoorInfo.BoardConfig, BoardConfigFields::TextFilePath, Text(screens.Path()));
        // ExitProc already holds RunDoor's dump step. Going in front of it makes the note run
        // first, so ChildNotes is filled before the dump sends it to the parent.
        ExitProcBeforeNote = ExitProc;
        ExitProc = NoteLevelAtExit;
        PushAlt(Scan::AltL);
        TypeAndWait();
    });
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Notes, "0");
    EXPECT_NE(run.Sent.find("You are locked out."), std::string::npos);
    ASSERT_FALSE(run.DtrChanges.empty());
    EXPECT_FALSE(run.DtrChanges.front().On);
}

TEST_F(HotKeysTest, AltLWithoutALockoutScreenStillLocksOut) {
    TempDirectory screens;
    ChildRun run = RunDoor([this, &screens] {
        ConnectCaller();
        SetLevel(80);
        SetRecordText(DoorInfo.BoardConfig, BoardConfigFields::TextFilePath, Text(screens.Path()));
        ExitProcBeforeNote = ExitProc;
        ExitProc = NoteLevelAtExit;
        PushAlt(Scan::AltL);
        TypeAndWait();
    });
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Notes, "0");
    // With an empty screen directory the caller gets no bytes at all, yet the level still falls to
    // 0.
    EXPECT_EQ(run.Sent, "");
}

TEST_F(HotKeysTest, AltJParksThePortAndPurgesTypedAhead) {
    ConnectCaller();
    // No command processor: the shell fails at once.
    ShellEnvironment("COMSPEC=Q:\\COMMAND.COM");
    CommandProcessor.Clear();
    // Alt-J and a key typed after it, both in the BIOS buffer.
    StoreKeyInRing(PcKey{0, Scan::AltJ, false});
    // Stored directly in the ring, the keys stay there until something reads or purges them.
    StoreKeyInRing(KeyForCharacter('x'));
    ScriptTime(100, nullptr);
    Line.Input = {'q'};
    // Handed over directly instead of through WatchForKey, so the ring and the caller's "q" are
    // untouched when the shell is prepared.
    uint8_t key = KeyCode::AltJ;
    EXPECT_TRUE(HandleHotKey(key));
    EXPECT_EQ(Line.Sent, "SysOp has left the building...Thnx for waiting.");
    std::vector<std::string> order;
    for (const PortCall& call : Line.Calls) {
        // Other driver entries may be called in between; the list keeps these four, so the
        // comparison checks both their order and that each is called once.
        if (call.Entry == "SnapshotPort" || call.Entry == "DetachPort" ||
            call.Entry == "RestorePortSnapshot" || call.Entry == "AttachPort")
            order.push_back(call.Entry);
    }
    const std::vector<std::string> expected = {"SnapshotPort", "DetachPort", "RestorePortSnapshot",
                                               "AttachPort"};
    EXPECT_EQ(order, expected);
    // The caller's typed-ahead byte has to be gone too, not just the sysop's keys.
    EXPECT_TRUE(Line.Input.empty());
    EXPECT_GE(Line.OutputFlushes, 1);
    EXPECT_FALSE(LocalKeyAvailable()) << "keys typed before the shell are dropped";
}

}  // namespace
