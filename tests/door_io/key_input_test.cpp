#include "door/io/key_input.h"

#include <string>
#include <utility>
#include <vector>

#include "door/console/watchdog.h"
#include "platform/bios/bios_services.h"
#include "platform/cpu/cpu.h"
#include "platform/cpu/memory.h"
#include "platform/host/clock.h"
#include "tests/door_io/door_io_fixture.h"

namespace {

using KeyInputTest = DoorIoTest;

bool KeyboardRingEmpty() {
    return PeekWord(BiosDataSegment, BdaKeyboardHead) == PeekWord(BiosDataSegment, BdaKeyboardTail);
}

TEST_F(KeyInputTest, CallersCursorSequencesBecomeKeyCodes) {
    UseRemoteMode();
    struct Case {
        char Final;
        uint8_t Key;
    };
    const Case cases[] = {{'A', KeyCode::Up},    {'a', KeyCode::Up},   {'B', KeyCode::Down},
                          {'C', KeyCode::Right}, {'D', KeyCode::Left}, {'d', KeyCode::Left},
                          {'H', KeyCode::Home},  {'K', KeyCode::End},  {'k', KeyCode::End}};
    for (const auto& c : cases) {
        Line.Input = {27, '[', static_cast<uint8_t>(c.Final)};
        EXPECT_EQ(GetKey(), c.Key) << c.Final;
        EXPECT_TRUE(Line.Input.empty());
    }
}

// The caller's bytes reach the port at their moments (milliseconds of the test clock, which
// moves one millisecond at every idle wait of the door).
struct Arrival {
    int64_t At;
    std::string Bytes;
};
int64_t Now = 0;
std::vector<Arrival> Arrivals;
void ScriptCaller(std::vector<Arrival> arrivals) {
    Now = 0;
    Arrivals = std::move(arrivals);
    OnIdle = [] {
        AdvanceTestClock(1);
        ++Now;
        while (!Arrivals.empty() && Arrivals.front().At <= Now) {
            for (char c : Arrivals.front().Bytes) Line.Input.push_back(static_cast<uint8_t>(c));
            Arrivals.erase(Arrivals.begin());
        }
    };
    WatchIdle();
}

std::vector<uint8_t> Keys(size_t count) {
    std::vector<uint8_t> keys;
    for (size_t i = 0; i < count; ++i) keys.push_back(GetKey());
    return keys;
}

TEST_F(KeyInputTest, CallersKeyArrivingInPiecesIsOneKey) {
    struct Case {
        std::vector<Arrival> Pieces;
        std::vector<uint8_t> Keys;
    };
    const Case cases[] = {
        {{{0, "\x1b"}, {5, "[A"}}, {KeyCode::Up}},
        {{{0, "\x1b"}, {30, "[A"}}, {KeyCode::Up}},
        {{{0, "\x1b"}, {30, "["}, {90, "A"}}, {KeyCode::Up}},
        {{{0, "\x1b["}, {60, "3"}, {120, "~"}}, {KeyCode::Del}},
        // Long after the ESC: the Esc key, then the characters as they come.
        {{{0, "\x1b"}, {400, "[A"}}, {27, '[', 'A'}},
    };
    for (const auto& c : cases) {
        InstallCallerLine();
        UseRemoteMode();
        ScriptCaller(c.Pieces);
        EXPECT_EQ(Keys(c.Keys.size()), c.Keys) << c.Pieces.back().At;
        EXPECT_TRUE(Line.Input.empty());
    }
}

TEST_F(KeyInputTest, CallersLoneEscapeComesBackAfterAShortWait) {
    struct Case {
        int32_t Baud;
        int64_t AtLeast;  // two characters' time at that rate, never below what a socket needs
    };
    // 0 is a socket or pty, which has no rate; 110 baud takes 182 ms for two characters.
    const Case cases[] = {{0, 100}, {2400, 100}, {110, 182}};
    for (const auto& c : cases) {
        InstallCallerLine();
        UseRemoteMode();
        SetRecordLongint(DoorInfo.DoorFile, DoorFileFields::ConnectBaud, c.Baud);
        ScriptCaller({{0, "\x1b"}});
        EXPECT_EQ(GetKey(), 27);
        EXPECT_GE(Now, c.AtLeast) << c.Baud;
        EXPECT_LE(Now, c.AtLeast + 3 * 55 + 5) << c.Baud;  // the tick count moves in steps
    }
}

TEST_F(KeyInputTest, EscapeFollowedByAnotherCharacterIsDropped) {
    UseRemoteMode();
    Line.Input = {27, 'x', 'y'};
    EXPECT_EQ(GetKey(), 'x');
    EXPECT_EQ(GetKey(), 'y');
}

// What VT220-style terminals, PuTTY, tmux, screen, xterm and ANSI-BBS terminals send for their
// cursor and editing keys, each the local key's code.
TEST_F(KeyInputTest, CallersEditingKeysInEachTerminalsForm) {
    struct Case {
        const char* Sequence;
        uint8_t Key;
    };
    const Case cases[] = {
        {"[A", KeyCode::Up},    {"[a", KeyCode::Up},    {"[B", KeyCode::Down},  {"[C", KeyCode::Right},
        {"[D", KeyCode::Left},  {"[d", KeyCode::Left},  {"[H", KeyCode::Home},  {"[K", KeyCode::End},
        {"[k", KeyCode::End},   {"[F", KeyCode::End},   {"[1~", KeyCode::Home}, {"[7~", KeyCode::Home},
        {"[4~", KeyCode::End},  {"[8~", KeyCode::End},  {"[3~", KeyCode::Del},  {"[2~", KeyCode::Ins},
        {"[5~", KeyCode::PgUp}, {"[6~", KeyCode::PgDn}, {"OA", KeyCode::Up},    {"OB", KeyCode::Down},
        {"OC", KeyCode::Right}, {"OD", KeyCode::Left},  {"OH", KeyCode::Home},  {"OF", KeyCode::End},
        {"[1;2A", KeyCode::Up}, {"[3;5~", 0x93},  // Ctrl-Del, as the local keyboard codes it
    };
    UseRemoteMode();
    for (const auto& c : cases) {
        Line.Input.push_back(27);
        for (const char* p = c.Sequence; *p != 0; ++p) Line.Input.push_back(static_cast<uint8_t>(*p));
        Line.Input.push_back('z');
        EXPECT_EQ(GetKey(), c.Key) << c.Sequence;
        EXPECT_TRUE(ExtendedKey) << c.Sequence;
        EXPECT_EQ(GetKey(), 'z') << c.Sequence;
        EXPECT_FALSE(ExtendedKey) << c.Sequence;
    }
}

TEST_F(KeyInputTest, UnknownSequenceIsDroppedWhole) {
    UseRemoteMode();
    for (const std::string sequence : {"[99~", "[?1;2c", "[1;2;3;4m", "Ox", "[200~"}) {
        Line.Input.push_back(27);
        for (char c : sequence) Line.Input.push_back(static_cast<uint8_t>(c));
        Line.Input.push_back('z');
        EXPECT_EQ(GetKey(), 'z') << sequence;
        EXPECT_TRUE(Line.Input.empty()) << sequence;
    }
}

// A caller's byte is a character whatever its code: the box glyphs share their codes with the
// local cursor keys, but only the keyboard's extended keys are editing keys.
TEST_F(KeyInputTest, CallersHighBytesAreCharacters) {
    UseRemoteMode();
    for (uint8_t byte : {199, 200, 203, 205, 207, 208, 211}) {
        Line.Input = {byte};
        EXPECT_EQ(GetKey(), byte);
        EXPECT_FALSE(ExtendedKey) << int(byte);
    }
    PushKey(PcKey{0, 0x48, false});
    EXPECT_EQ(GetKey(), KeyCode::Up);
    EXPECT_TRUE(ExtendedKey);
    PushKey(PcKey{200, 0, false});  // the sysop typing the glyph
    EXPECT_EQ(GetKey(), 200);
    EXPECT_FALSE(ExtendedKey);
}

TEST_F(KeyInputTest, CallersTypedAheadKeysStayInThePort) {
    UseRemoteMode();
    Line.Input = {'a', 'b'};
    EXPECT_EQ(GetKey(), 'a');
    ASSERT_EQ(Line.Input.size(), 1u);
    EXPECT_EQ(GetKey(), 'b');
}

TEST_F(KeyInputTest, LocalEscapeComesAtOnceWithoutPolling) {
    UseRemoteMode();
    PushKey(PcKey{27, 0x01, false});
    EXPECT_EQ(GetKey(), 27);
    EXPECT_EQ(CallsTo("InputAvailable").size(), 0u);
}

TEST_F(KeyInputTest, LocalCursorKeyIsItsExtendedCode) {
    PushKey(PcKey{0, 0x48, false});
    EXPECT_EQ(GetKey(), KeyCode::Up);
    EXPECT_EQ(Line.Calls.size(), 0u);
}

TEST_F(KeyInputTest, KeysAlreadyInTheBiosBufferAreDiscardedAfterTheFirst) {
    for (const char c : std::string("abc")) StoreKeyInRing(KeyForCharacter(c));
    EXPECT_EQ(GetKey(), 'a');
    EXPECT_TRUE(KeyboardRingEmpty());
    EXPECT_FALSE(KeyWaiting());
}

TEST_F(KeyInputTest, KeysTypedFasterThanTheDoorReadsAllArrive) {
    // A paste: every key is typed before the door reads the first.
    PushKeys("paste, all of it");
    std::string read;
    for (int i = 0; i < 16; ++i) read += static_cast<char>(GetKey());
    EXPECT_EQ(read, "paste, all of it");
    EXPECT_EQ(PendingHostKeys(), 0);
    EXPECT_FALSE(KeyWaiting());
}

TEST_F(KeyInputTest, AKeyTypedWhileTheDoorHandlesTheLastIsKept) {
    // The next key arrives after the door took 'a' but before it emptied the BIOS buffer.
    PushKeys("a");
    static bool typed;
    typed = false;
    SetIdleHook([] {
        if (!typed) PushKeys("b");
        typed = true;
    });
    EXPECT_EQ(GetKey(), 'a');
    EXPECT_TRUE(typed);
    EXPECT_EQ(GetKey(), 'b');
}

TEST_F(KeyInputTest, HotKeyIsConsumedAndTheNextKeyReturned) {
    PushKey(PcKey{0, 0x3B, false});  // F1: a status bar page
    PushKeys("bc");
    EXPECT_EQ(GetKey(), 'b');
    EXPECT_TRUE(KeyboardRingEmpty());
}

TEST_F(KeyInputTest, ExtendedScanCodesMapToKeyCodes) {
    struct Case {
        uint8_t Scan;
        uint8_t Key;
    };
    const Case cases[] = {
        {0x0F, 143},   // Shift-Tab
        {0x10, 144},   // Alt-Q
        {0x19, 153},   // Alt-P
        {0x1A, 0x1A},  // not mapped
        {0x1E, 158},   // Alt-A
        {0x26, 166},   // Alt-L
        {0x2C, 172},   // Alt-Z
        {0x32, 178},   // Alt-M
        {0x33, 0x33},          {0x3B, KeyCode::F1},   {0x44, KeyCode::F10},
        {0x47, KeyCode::Home}, {0x49, KeyCode::PgUp}, {0x4A, 0x4A},
        {0x4B, KeyCode::Left}, {0x4C, 0x4C},          {0x4D, KeyCode::Right},
        {0x4E, 0x4E},          {0x4F, KeyCode::End},  {0x50, KeyCode::Down},
        {0x51, KeyCode::PgDn}, {0x52, KeyCode::Ins},  {0x53, KeyCode::Del},
        {0x7F, 255},  // Alt-8
        {0x80, 134},  // Alt-9
        {0x85, 139},  // F11
        {0x86, 140},  // F12
        {0x89, 143},  // Ctrl-F11 shares Shift-Tab's code
        {0x8A, 144},  // Ctrl-F12 shares Alt-Q's code
        {0x8C, 146},           {0x8D, 0x8D},          {0x97, 0x97},
    };
    for (const auto& c : cases) {
        PushKey(PcKey{0, c.Scan, false});
        EXPECT_EQ(ReadLocalKey(), c.Key) << std::hex << int(c.Scan);
    }
    PushKey(PcKey{'q', 0x10, false});
    EXPECT_EQ(ReadLocalKey(), 'q');
}

TEST_F(KeyInputTest, KeyWaitingInLocalModeNeverAsksThePort) {
    Line.Input = {'x'};
    EXPECT_FALSE(KeyWaiting());
    EXPECT_EQ(Line.Calls.size(), 0u);
    PushKeys("k");
    EXPECT_TRUE(KeyWaiting());
    EXPECT_EQ(Line.Calls.size(), 0u);
}

TEST_F(KeyInputTest, KeyWaitingWithACallerAsksThePort) {
    UseRemoteMode();
    EXPECT_FALSE(KeyWaiting());
    Line.Input = {'x'};
    EXPECT_TRUE(KeyWaiting());
    EXPECT_GE(CallsTo("InputAvailable").size(), 2u);
}

Registers SeenByMultiplex;
int MultitaskerCalls = 0;
void FakeDesqview(Registers& regs) {
    ++MultitaskerCalls;
    regs.BX = 0x1234;  // what a multitasker might leave behind
}
void FakeWindows(Registers& regs) {
    ++MultitaskerCalls;
    SeenByMultiplex = regs;
}

TEST_F(KeyInputTest, TimeSliceReleaseCallsBothMultitaskersWithOneRecord) {
    SetIntVec(0x15, RegisterRoutine(FakeDesqview));
    SetIntVec(0x2F, RegisterRoutine(FakeWindows));
    MultitaskerCalls = 0;
    ReleaseTimeSlice();
    EXPECT_EQ(MultitaskerCalls, 2);
    EXPECT_EQ(SeenByMultiplex.AX, 0x1680);
    EXPECT_EQ(SeenByMultiplex.BX, 0x1234);
}

TEST_F(KeyInputTest, EmptyingTheKeyboardBufferKeepsTheInterruptFlag) {
    PushKeys("xy");
    ASSERT_TRUE(KeyWaiting());
    EnableInterrupts();
    EmptyKeyboardBuffer();
    EXPECT_TRUE(InterruptsEnabled());
    EXPECT_TRUE(KeyboardRingEmpty());
}

}  // namespace
