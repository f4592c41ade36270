/*
 * Exercises WatchForKey, the key wait that also watches inactivity, the time limit and the
 * carrier, together with the hang-up and the pipe colour output. Scripted time replaces real
 * waiting: a ScriptTime callback pushes keys or changes the line at chosen moments. Cases in which
 * the door ends itself run through RunDoor, which hands back the exit code, screen rows, bytes
 * sent and DTR changes. Line.Sent is compared byte for byte, so an extra or missing warning fails
 * the test.
 */
#include <string>

#include "console_fixture.h"
#include "door/console/status_bar.h"
#include "door/console/watchdog.h"
#include "door/core/door_info.h"
#include "door/core/door_options.h"
#include "door/core/door_startup.h"
#include "door/io/colour_codes.h"
#include "door/io/door_output.h"
#include "modem/modem.h"
#include "platform/cpu/memory.h"
#include "platform/devices/keyboard.h"
#include "platform/devices/speaker.h"
#include "platform/dos/dos.h"
#include "platform/host/clock.h"
#include "platform/runtime/console.h"
#include "platform/runtime/runtime.h"
#include "serial/port_status.h"
#include "serial/tick_timers.h"

namespace {

const std::string InactivityWarningText = "Warning: Inactivity timeout in 60 sec.";
const std::string TwoMinuteWarningText = "Warning: Less then 2 minutes remaining for this call.";
const std::string ExpiredText = "Your time limit has expired, please call back tomorrow.";

// Up one row, two bells, the text, down one row, then left by the text's length, which brings the
// cursor back to where it was. The bells take no column and are not counted: the inactivity text
// has 38 characters, so the last sequence is ESC[38D.
std::string WarningBytes(const std::string& text) {
    return "\x1b[1A\x07\x07" + text + "\x1b[1B\x1b[" + std::to_string(text.size()) + "D";
}

int64_t Seconds(int64_t s) {
    return s * 1000;
}

// What the output pipeline makes of pipe codes.
std::string Translated(const char* pipeCodes) {
    Text t(pipeCodes);
    TranslatePipeCodes(t);
    return t.Str();
}

// Wipes a screen row straight in video RAM, so a later drawing of it can be told apart.
void WipeRow(int row) {
    for (int column = 0; column < 80; ++column) {
        // Each cell is two bytes, character first, so row 4 starts at offset 3 * 80 * 2 = 480.
        // Only the characters are blanked; the attributes stay.
        PokeByte(ColourVideoSegment, static_cast<uint16_t>(((row - 1) * 80 + column) * 2), ' ');
    }
}

// The local screen sounds a BEL as the two-tone beep, which starts at 400 Hz.
int BellsInSpeakerLog() {
    int bells = 0;
    for (const SpeakerEvent& e : SpeakerLog()) bells += e.Hertz == 400;
    return bells;
}

class WatchdogTest : public ConsoleTest {
  protected:
    // A door with its door file: `minutes` of allowance from a call that started at 10:00.
    void Allowance(int16_t minutes) {
        // Minutes left are the allowance less the clock minutes since 10:00, so a test picks its
        // count by setting the clock. An allowance of 3 at 10:01 leaves 2.
        DoorInfo.DoorFileLoaded = true;
        DoorInfo.TimeLeftAtStart = minutes;
        DoorInfo.StartTime = ClockTime{10, 0, 0, 0};
        DoorOptions.TimeLimitActive = true;
    }
    // A key from the local keyboard once `at` ms of scripted time have passed.
    void LocalKeyAt(int64_t at, const char* keys) {
        // The flag lives in the callback itself, hence mutable, and lets the keys go in only once
        // although the time test stays true afterwards. The pointer is kept without copying the
        // text, so pass string literals.
        ScriptTime(1000, [at, keys, pushed = false](int64_t now) mutable {
            if (!pushed && now >= at) {
                PushKeys(keys);
                pushed = true;
            }
        });
    }
};

TEST_F(WatchdogTest, LocalKeyEndsTheWait) {
    PushKeys("a");
    EXPECT_EQ(WatchForKey(), 'a');
    EXPECT_FALSE(KeyFromCaller);
}

// The warning is due at 120 s without a key; 115 s is just short of it.
TEST_F(WatchdogTest, NoWarningBeforeTwoMinutes) {
    GotoXY(10, 5);
    LocalKeyAt(Seconds(115), "k");
    EXPECT_EQ(WatchForKey(), 'k');
    EXPECT_EQ(Row(4), "");
}

TEST_F(WatchdogTest, InactivityWarningAboveTheCursorAndBack) {
    GotoXY(10, 5);
    LocalKeyAt(Seconds(125), "k");
    EXPECT_EQ(WatchForKey(), 'k');
    // The text starts in the cursor's own column, 10, one row up, so nine blanks stand before it.
    EXPECT_EQ(Row(4), std::string(9, ' ') + InactivityWarningText);
    EXPECT_EQ(WhereX(), 10);
    EXPECT_EQ(WhereY(), 5);
    EXPECT_EQ(Row(5), "");
    // The two BELs reached the local screen.
    EXPECT_EQ(BellsInSpeakerLog(), 2);
}

TEST_F(WatchdogTest, InactivityWarningInThreeExactWrites) {
    ConnectCaller();
    LocalKeyAt(Seconds(125), "k");
    EXPECT_EQ(WatchForKey(), 'k');
    // Equality with a single warning also proves that it is not repeated in the seconds between
    // 120 and 125.
    EXPECT_EQ(Line.Sent, WarningBytes(InactivityWarningText));
}

TEST_F(WatchdogTest, InactivityEndsTheCallAfterThreeMinutesWithTheNotice) {
    // No callback, so time runs on and nobody presses a key. The wait begins at 10:00:00 and ends
    // 180 s later, the 10:03:00 in the notice.
    ScriptTime(1000, nullptr);
    ChildRun run = RunDoor([] { WatchForKey(); });
    EXPECT_EQ(run.ExitCode, 0);
    ASSERT_FALSE(run.Rows.empty());
    bool found = false;
    for (const std::string& row : run.Rows) {
        if (row.find("GANTRY: Inactivity occured at ") == 0) {
            found = true;
            EXPECT_EQ(row, "GANTRY: Inactivity occured at 10:03:00 on Tuesday March 7, 1995.");
        }
    }
    EXPECT_TRUE(found);
}

TEST_F(WatchdogTest, InactivityNoticeInLightGreyThenHangUp) {
    ConnectCaller();
    DoorOptions.AnsiColour = true;
    ScriptTime(1000, nullptr);
    ChildRun run = RunDoor([] { WatchForKey(); });
    EXPECT_EQ(run.ExitCode, 0);
    // The caller gets the warning at 120 s first, and at 180 s a line end, the colour and the
    // notice. No line end follows the notice before the line is dropped.
    EXPECT_EQ(run.Sent, WarningBytes(InactivityWarningText) + "\r\n" + Translated("|07") +
                            "GANTRY: Inactivity occured at 10:03:00 on Tuesday March 7, 1995.");
    ASSERT_EQ(run.DtrChanges.size(), 2u);
    // DTR goes low and then high again, so the port is left ready after the hang-up. The time
    // between the two must last at least HangUpDtrTicks.
    EXPECT_FALSE(run.DtrChanges[0].On);
    EXPECT_TRUE(run.DtrChanges[1].On);
    EXPECT_GE(run.DtrChanges[1].Tick - run.DtrChanges[0].Tick, HangUpDtrTicks);
}

TEST_F(WatchdogTest, NoEndJustBeforeThreeMinutes) {
    LocalKeyAt(Seconds(175), "k");
    EXPECT_EQ(WatchForKey(), 'k');
}

TEST_F(WatchdogTest, HotKeyRestartsThePeriodAndTheWarningComesAgain) {
    GotoXY(10, 5);
    // F1 at 130 s (after the first warning), a key at 255 s: 125 s after the hot key, so a
    // second warning, and no end at 180 s.
    ScriptTime(1000, [](int64_t now) {
        if (now == Seconds(130)) {
            PushFunctionKey(1);
        } else if (now == Seconds(131)) {
            // Removes the first warning, so the text found in row 4 at the end can only come from
            // the second one, due at 130 + 120 = 250 s.
            WipeRow(4);
        } else if (now == Seconds(255)) {
            PushKeys("k");
        }
    });
    EXPECT_EQ(WatchForKey(), 'k');
    EXPECT_EQ(BarPage, 1);
    EXPECT_EQ(Row(4), std::string(9, ' ') + InactivityWarningText);
    EXPECT_GE(ScriptedMs(), Seconds(255));
}

TEST_F(WatchdogTest, TwoMinuteWarningIsGivenOnceAndOnlyAtTwoMinutes) {
    Allowance(3);
    SetTestClock(1995, 3, 7, 10, 1, 0);
    // Brings the tick count into line with the clock just set; the same pair of calls stands
    // wherever a test moves the time.
    SyncTickCount();
    ConnectCaller();
    DoorOptions.CarrierCheck = false;
    LocalKeyAt(Seconds(5), "k");
    EXPECT_EQ(WatchForKey(), 'k');
    EXPECT_TRUE(TwoMinuteWarned);
    EXPECT_EQ(Line.Sent, WarningBytes(TwoMinuteWarningText));

    Line.Sent.clear();
    // The clock is still within 10:01, so the count is 2 once more. Only TwoMinuteWarned keeps the
    // warning from being sent again.
    LocalKeyAt(Seconds(5), "j");
    EXPECT_EQ(WatchForKey(), 'j');
    EXPECT_EQ(Line.Sent, "");
}

// The warning needs a count of exactly 2 seen during a wait. If the count passed 2 while the door
// was busy, as here with 1 left, it is skipped and not made up later.
TEST_F(WatchdogTest, TwoMinuteWarningSkippedOutsideAWait) {
    Allowance(3);
    SetTestClock(1995, 3, 7, 10, 2, 0);
    SyncTickCount();  // 1 minute left already
    LocalKeyAt(Seconds(5), "k");
    EXPECT_EQ(WatchForKey(), 'k');
    EXPECT_FALSE(TwoMinuteWarned);
}

TEST_F(WatchdogTest, TimeLimitExpiresWhenTheCountReachesExactlyZero) {
    Allowance(1);
    SetTestClock(1995, 3, 7, 10, 0, 30);
    SyncTickCount();
    DoorOptions.AnsiColour = true;
    // Overwritten at each step, so the note that remains is the time at which the door ended.
    ScriptTime(1000, [](int64_t now) { ChildNotes = std::to_string(now); });
    ChildRun run = RunDoor([] { WatchForKey(); });
    EXPECT_EQ(run.ExitCode, 0);
    // Thirty seconds on, the clock's minute turns and nothing is left.
    EXPECT_EQ(run.Notes, "30000");
    bool found = false;
    for (const std::string& row : run.Rows) found = found || row == ExpiredText;
    EXPECT_TRUE(found);
}

TEST_F(WatchdogTest, ExpiryTellsTheCallerInGreyAndHangsUp) {
    // Nothing is left from the first look, so the call ends before either warning could be due and
    // the bytes sent hold the expiry text alone.
    Allowance(0);
    ConnectCaller();
    DoorOptions.AnsiColour = true;
    DoorOptions.CarrierCheck = false;
    ScriptTime(10, nullptr);
    ChildRun run = RunDoor([] { WatchForKey(); });
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Sent, Translated("|07|40") + "\r\n" + ExpiredText);
    EXPECT_EQ(run.DtrChanges.size(), 2u);
}

// At 10:05 the count is already -5. Expiry tests for exactly 0, so a count that jumped past it
// lets the call go on.
TEST_F(WatchdogTest, ANegativeCountNeverEndsTheCall) {
    Allowance(0);
    SetTestClock(1995, 3, 7, 10, 5, 0);
    SyncTickCount();
    LocalKeyAt(Seconds(60), "k");
    EXPECT_EQ(WatchForKey(), 'k');
    EXPECT_LT(MinutesLeft(), 0);
}

TEST_F(WatchdogTest, WithoutTheTimeLimitNeitherWarningNorExpiryHappen) {
    Allowance(2);
    DoorOptions.TimeLimitActive = false;  // the -T switch
    ConnectCaller();
    DoorOptions.CarrierCheck = false;
    // The wait runs through 2, 1 and 0 minutes left.
    LocalKeyAt(Seconds(130), "k");
    EXPECT_EQ(WatchForKey(), 'k');
    EXPECT_EQ(MinutesLeft(), 0);
    EXPECT_FALSE(TwoMinuteWarned);
    // Waiting 130 s also passes the 120 s mark, so the inactivity warning is expected. It does not
    // depend on the time limit.
    EXPECT_EQ(Line.Sent, WarningBytes(InactivityWarningText));
}

TEST_F(WatchdogTest, NoDoorFileNoExpiryAfterMidnight) {
    // No door file in the BBS directory: the allowance and start time stay 0, so at 00:00:30
    // the count stands at exactly 0 minutes left.
    char directory[] = "/tmp/door_console_XXXXXX";
    // mkdtemp writes the final name into the array, so it must be a writable buffer and not a
    // literal.
    ASSERT_NE(mkdtemp(directory), nullptr);
    setenv("PCEXPRESS", directory, 1);
    StartFreshMachine();
    SetTestClock(1995, 3, 7, 0, 0, 30);
    SyncTickCount();
    ReadDoorFiles();
    ASSERT_FALSE(DoorInfo.DoorFileLoaded);
    EXPECT_FALSE(DoorOptions.TimeLimitActive);
    EXPECT_EQ(MinutesLeft(), 0);
    // At 00:00:50 the count is still 0. The wait therefore spends its whole length at the value
    // that would end a call with the limit active.
    LocalKeyAt(Seconds(20), "k");
    EXPECT_EQ(WatchForKey(), 'k');
    unsetenv("PCEXPRESS");
    rmdir(directory);
}

TEST_F(WatchdogTest, CallerKeyEndsTheWaitAndIsMarkedAsTheCallers) {
    ConnectCaller();
    Line.Input.push_back('y');
    EXPECT_EQ(WatchForKey(), 'y');
    EXPECT_TRUE(KeyFromCaller);
}

// With both keys ready the local one wins, and the caller's stays queued for the next wait instead
// of being lost.
TEST_F(WatchdogTest, LocalKeyIsTakenBeforeTheCallers) {
    ConnectCaller();
    Line.Input.push_back('y');
    PushKeys("s");
    EXPECT_EQ(WatchForKey(), 's');
    EXPECT_FALSE(KeyFromCaller);
    EXPECT_EQ(WatchForKey(), 'y');
    EXPECT_TRUE(KeyFromCaller);
}

TEST_F(WatchdogTest, CallerNulDoesNotRestartInactivity) {
    ConnectCaller();
    ScriptTime(1000, [](int64_t now) {
        // Had the 0 restarted the period, the warning would move to 220 s, and the "k" at 125 s
        // would end the wait with nothing sent.
        if (now == Seconds(100)) Line.Input.push_back(0);
        if (now == Seconds(125)) Line.Input.push_back('k');
    });
    EXPECT_EQ(WatchForKey(), 'k');
    // The warning at 120 s shows the period ran on from the start of the wait.
    EXPECT_EQ(Line.Sent, WarningBytes(InactivityWarningText));
}

// The line error shows only after "a" has been taken. That key is still returned, while "b", which
// was waiting behind it, goes with the flush.
TEST_F(WatchdogTest, AFailedReadFlushesTheCallersInput) {
    ConnectCaller();
    Line.Input = {'a', 'b'};
    Line.StatusAfterTake = StatusOverrunError;
    EXPECT_EQ(WatchForKey(), 'a');
    EXPECT_EQ(Line.InputFlushes, 1);
    EXPECT_TRUE(Line.Input.empty());
}

TEST_F(WatchdogTest, LostCarrierEndsTheDoorWithCode99) {
    for (bool keyLeft : {false, true}) {
        SCOPED_TRACE(keyLeft ? "a key received before the carrier went" : "nothing received");
        ConnectCaller();
        Line.Carrier = false;
        if (keyLeft) Line.Input.push_back('y');
        // A key that arrived before the hang-up is still the caller's: it is taken first, and the
        // wait after it ends the call.
        ChildRun run = RunDoor([keyLeft] {
            // A different exit code, so that a lost or wrong key cannot pass for the 99 of a lost
            // carrier.
            if (keyLeft && WatchForKey() != 'y') Halt(1);
            WatchForKey();
        });
        EXPECT_EQ(run.ExitCode, 99);
        bool found = false;
        for (const std::string& row : run.Rows)
            found = found || row == "No carrier..., Exiting with error level 99.";
        EXPECT_TRUE(found);
        // The message is for the local screen only; nothing is sent to a line without a carrier.
        EXPECT_EQ(run.Sent, "");
    }
}

TEST_F(WatchdogTest, CarrierIsOnlyCheckedWhenCarrierCheckingIsOn) {
    ConnectCaller();
    DoorOptions.CarrierCheck = false;
    Line.Carrier = false;
    Line.Input.push_back('y');
    EXPECT_EQ(WatchForKey(), 'y');
    // Looked at before checking is turned on, because the second half makes the very calls that
    // must be absent here.
    EXPECT_EQ(CallsTo("ModemStatusByte").size(), 0u);

    DoorOptions.CarrierCheck = true;
    Line.Carrier = true;
    Line.Input.push_back('z');
    EXPECT_EQ(WatchForKey(), 'z');
    EXPECT_GT(CallsTo("ModemStatusByte").size(), 0u);
}

// The caller's "y" is ready from the start and must be left alone, so the wait lasts until the
// local key at 3 s. Carrier checking is off as well, so no modem status call is expected.
TEST_F(WatchdogTest, LocalModeNeverAsksThePort) {
    ConnectCaller();
    DoorOptions.LocalMode = true;
    DoorOptions.CarrierCheck = false;
    Line.Input.push_back('y');
    LocalKeyAt(Seconds(3), "k");
    EXPECT_EQ(WatchForKey(), 'k');
    EXPECT_EQ(CallsTo("InputAvailable").size(), 0u);
    EXPECT_EQ(CallsTo("ModemStatusByte").size(), 0u);
}

TEST_F(WatchdogTest, HangUpInLocalModeOnlyEnds) {
    ConnectCaller();
    DoorOptions.LocalMode = true;
    ChildRun run = RunDoor([] { HangUpAndExit(); });
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_TRUE(run.DtrChanges.empty());
}

TEST_F(WatchdogTest, HangUpThroughTheModemObjectDropsDtrForEightTicks) {
    ConnectCaller();
    ScriptTime(10, nullptr);
    ChildRun run = RunDoor([] {
        // Created inside the door run, since HangUpAndExit does not return and the object is
        // wanted only there. The next test takes the same path without it and expects the same
        // pulse.
        CreateModem(ModemObject, Port);
        HangUpAndExit();
    });
    EXPECT_EQ(run.ExitCode, 0);
    ASSERT_EQ(run.DtrChanges.size(), 2u);
    EXPECT_FALSE(run.DtrChanges[0].On);
    EXPECT_TRUE(run.DtrChanges[1].On);
    EXPECT_GE(run.DtrChanges[1].Tick - run.DtrChanges[0].Tick, HangUpDtrTicks);
}

TEST_F(WatchdogTest, HangUpWithoutAModemObjectPulsesDtrOnThePort) {
    ConnectCaller();
    ScriptTime(10, nullptr);
    ChildRun run = RunDoor([] { HangUpAndExit(); });
    EXPECT_EQ(run.ExitCode, 0);
    ASSERT_EQ(run.DtrChanges.size(), 2u);
    EXPECT_FALSE(run.DtrChanges[0].On);
    EXPECT_TRUE(run.DtrChanges[1].On);
    int32_t low = run.DtrChanges[1].Tick - run.DtrChanges[0].Tick;
    EXPECT_GE(low, HangUpDtrTicks);
    // Two ticks of slack allow for a pulse that starts or ends partway through a tick, and still
    // catch one that holds the line down too long.
    EXPECT_LE(low, HangUpDtrTicks + 2);
}

TEST_F(WatchdogTest, PipeColourSentOnlyWithColour) {
    ConnectCaller();
    DoorOptions.CarrierCheck = false;
    // Pipe codes are switched off on entry, yet the colour must go out translated, with no bare
    // "|". The switch has to read false again afterwards.
    PipeCodesEnabled = false;
    SendPipeColour(7, 0);
    EXPECT_EQ(Line.Sent, "");
    EXPECT_FALSE(PipeCodesEnabled);

    DoorOptions.AnsiColour = true;
    TextAttr = 0x1E;
    SendPipeColour(7, 0);
    EXPECT_FALSE(PipeCodesEnabled);
    EXPECT_FALSE(Line.Sent.empty());
    EXPECT_EQ(Line.Sent.find('|'), std::string::npos);
    EXPECT_EQ(TextAttr, 0x07);  // light grey on black on the local screen too

    Line.Sent.clear();
    SendPipeColour(15, 1);
    // The second argument is the background: blue, 1, in the high half and white, 15, in the low
    // half make 0x1F.
    EXPECT_EQ(TextAttr, 0x1F);
    EXPECT_EQ(Line.Sent.find('|'), std::string::npos);
}

}  // namespace
