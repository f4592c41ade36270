#include "door/io/key_input.h"

#include "door/console/watchdog.h"
#include "platform/bios/bios_services.h"
#include "platform/cpu/cpu.h"
#include "platform/cpu/memory.h"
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

TEST_F(KeyInputTest, CallersLoneEscapeComesBackAfterThePollCount) {
    UseRemoteMode();
    Line.Input = {27};
    EXPECT_EQ(GetKey(), 27);
    // 1999 polls and the last question, each asking the port once.
    EXPECT_EQ(Line.InputPollsSinceTake, 2000);
}

// The rest of a caller's cursor sequence reaches the port just before the given poll for
// input after the ESC was taken.
int RestArrivesAtPoll = 0;
bool RestDelivered = false;
bool (*ScriptedInputAvailable)(PortHandle) = nullptr;
bool InputAvailableLate(PortHandle port) {
    if (!RestDelivered && Line.Input.empty() && Line.InputPollsSinceTake + 1 == RestArrivesAtPoll) {
        Line.Input = {'[', 'A'};
        RestDelivered = true;
    }
    return ScriptedInputAvailable(port);
}

TEST_F(KeyInputTest, SequenceArrivingWithinThePollCountIsDecoded) {
    struct Case {
        int Poll;
        std::vector<uint8_t> Keys;
    };
    const Case cases[] = {
        {1, {KeyCode::Up}},
        {1999, {KeyCode::Up}},
        {2000, {KeyCode::Up}},   // the question after the count still sees it
        {2001, {27, '[', 'A'}},  // too late: a plain ESC, then the characters as they come
    };
    for (const auto& c : cases) {
        InstallCallerLine();
        UseRemoteMode();
        ScriptedInputAvailable = PortDriverTable.InputAvailable;
        PortDriverTable.InputAvailable = InputAvailableLate;
        RestArrivesAtPoll = c.Poll;
        RestDelivered = false;
        Line.Input = {27};
        std::vector<uint8_t> keys;
        for (size_t i = 0; i < c.Keys.size(); ++i) keys.push_back(GetKey());
        EXPECT_EQ(keys, c.Keys) << c.Poll;
        EXPECT_TRUE(Line.Input.empty()) << c.Poll;
    }
}

TEST_F(KeyInputTest, EscapeFollowedByAnotherCharacterIsDropped) {
    UseRemoteMode();
    Line.Input = {27, 'x', 'y'};
    EXPECT_EQ(GetKey(), 'x');
    EXPECT_EQ(GetKey(), 'y');
}

TEST_F(KeyInputTest, UnknownSequenceGivesItsThirdCharacter) {
    UseRemoteMode();
    Line.Input = {27, '[', '5', '~'};
    EXPECT_EQ(GetKey(), '5');
    EXPECT_EQ(GetKey(), '~');
    Line.Input = {27, '[', 'Z'};
    EXPECT_EQ(GetKey(), 'Z');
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
