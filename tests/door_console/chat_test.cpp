#include "door/console/chat.h"

#include <string>
#include <utility>
#include <vector>

#include "console_fixture.h"
#include "door/console/hot_keys.h"
#include "door/console/status_bar.h"
#include "door/console/watchdog.h"
#include "door/core/door_info.h"
#include "door/core/door_options.h"
#include "door/io/door_output.h"
#include "door/io/key_input.h"
#include "platform/devices/keyboard.h"
#include "platform/runtime/console.h"
#include "tests/common/temp_directory.h"

namespace {

const std::string SysopColour = "\x1b[0;1;33m";
const std::string CallerColour = "\x1b[0;1;36m";
constexpr uint8_t AltCScan = 0x2E, UpScan = 0x48;

// Things that happen at given moments of scripted time: a local key, caller bytes, a drop.
struct Event {
    int64_t At;
    std::function<void()> Action;
};

class ChatTest : public ConsoleTest {
  protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        ConnectCaller();
        SetRecordText(DoorInfo.BoardConfig, BoardConfigFields::SysopChatColour, Text(SysopColour));
        SetRecordText(DoorInfo.BoardConfig, BoardConfigFields::CallerChatColour, Text(CallerColour));
        SetRecordText(DoorInfo.BoardConfig, BoardConfigFields::TextFilePath, Text(screens.Path()));
    }
    // The events, and at every idle wait a copy of the top rows: the last one shows the chat as
    // it stood when its ending Esc came, before the screen it covered was drawn again.
    void Script(std::vector<Event> events) {
        ScriptTime(10, [events = std::move(events), next = size_t{0}](int64_t now) mutable {
            while (next < events.size() && now >= events[next].At) events[next++].Action();
            for (int row = 1; row <= 3; ++row) ChatRows[row - 1] = Row(row);
            for (int column = 1; column <= 4; ++column)
                ChatColours[column - 1] = ReadScreenCell(column, 1).Attribute;
        });
    }
    static inline std::string ChatRows[3];
    static inline uint8_t ChatColours[4];
    static std::function<void()> Local(const char* keys) {
        return [keys] { PushKeys(keys); };
    }
    static std::function<void()> LocalKey(PcKey key) {
        return [key] { PushKey(key); };
    }
    static std::function<void()> Caller(const std::string& bytes) {
        return [bytes] {
            for (char c : bytes) Line.Input.push_back(static_cast<uint8_t>(c));
        };
    }
    void Chat() {
        uint8_t key = KeyCode::AltC;
        EXPECT_TRUE(HandleHotKey(key));
        EXPECT_EQ(key, KeyCode::Escape);
    }
    // What the chat sent before the screen it covered was drawn again (which starts with a
    // clear screen).
    static std::string ChatSent() {
        const size_t redraw = Line.Sent.rfind("\x1b[2J\x1b[H");
        EXPECT_NE(redraw, std::string::npos) << Line.Sent;
        return Line.Sent.substr(0, redraw);
    }
    TempDirectory screens;
};

TEST_F(ChatTest, EachSidesKeysReachBothScreensInItsOwnColourUntilEsc) {
    Script({{100, Local("o")}, {200, Caller("h")}, {300, Local("k")}, {400, Caller("i\x1b")}});
    Chat();
    EXPECT_EQ(ChatSent(), SysopColour + "o" + CallerColour + "h" + SysopColour + "k" + CallerColour + "i");
    EXPECT_EQ(ChatRows[0], "ohki");  // nothing for the ending Esc
    EXPECT_EQ(ChatColours[0], 0x0E);
    EXPECT_EQ(ChatColours[1], 0x0B);
    EXPECT_EQ(ChatColours[2], 0x0E);
    EXPECT_EQ(ChatColours[3], 0x0B);
}

TEST_F(ChatTest, BackspaceRubsOutAndEnterStartsANewLine) {
    Script({{100, Caller("ab\x08")}, {200, Local("\rc\x1b")}});
    Chat();
    EXPECT_EQ(ChatSent(), CallerColour + "a" + CallerColour + "b" + "\x1b[1D " + CallerColour + "\x08" +
                              "\r\n" + SysopColour + "\r" + SysopColour + "c");
    EXPECT_EQ(ChatRows[0], "a");
    EXPECT_EQ(ChatRows[1].substr(0, 1), "c");
}

TEST_F(ChatTest, ExtendedKeysGoOutAsOneCharacterWithTheirCode) {
    Script({{100, LocalKey(PcKey{0, UpScan, false})}, {200, Caller("\x1b[B")}, {300, Local("\x1b")}});
    Chat();
    EXPECT_EQ(ChatSent(), SysopColour + "\xC8" + CallerColour + "\xD0");
}

TEST_F(ChatTest, StartAndEndScreensFrameTheChatAndAnInnerChatNestsInside) {
    screens.WriteFile("CHATSTART.ASC", "START\r\n");
    screens.WriteFile("CHATEND.ASC", "END\r\n");
    Script({{100, Local("a")},
            {200, LocalKey(PcKey{0, AltCScan, false})},
            {300, Caller("b")},
            {400, Local("\x1b")},
            {500, Caller("c")},
            {600, Caller("\x1b")}});
    Chat();
    // The inner chat ends by drawing the outer one's screen again, cursor after the "a".
    const std::string innerRedraw = "\x1b[2J\x1b[H\x1b[1;1HSTART\x1b[2;1Ha\x1b[2;2H";
    EXPECT_EQ(ChatSent(), "START\r\n" + SysopColour + "a" + "START\r\n" + CallerColour + "b" + "END\r\n" +
                              innerRedraw + CallerColour + "c" + "END\r\n");
}

TEST_F(ChatTest, HotKeysStillWorkDuringAChatAndAreNotEchoed) {
    DoorInfo.DoorFileLoaded = true;
    DoorInfo.TimeLeftAtStart = 30;
    DoorInfo.StartTime = ClockTime{10, 0, 0, 0};
    Script({{100, LocalKey(PcKey{0, UpScan, true})}, {200, Local("\x1b")}});
    Chat();
    EXPECT_EQ(DoorInfo.TimeLeftAtStart, 31);
    EXPECT_EQ(ChatSent(), "");
}

TEST_F(ChatTest, ShiftedFunctionKeysAreHotKeysInAChat) {
    Script({{100, LocalKey(PcKey{0, 0x54, true})},  // Shift+F1
            {200, LocalKey(PcKey{0, 0x58, true})},  // Shift+F5
            {300, LocalKey(PcKey{0, 0x5D, true})},  // Shift+F10
            {400, Local("a\x1b")}});
    Chat();
    EXPECT_EQ(ChatSent(), SysopColour + "a");
    EXPECT_FALSE(BarShown);
    EXPECT_EQ(BarPage, 5);
}

// The chat types over what the caller had on the screen (the wall, the prompt, a half-typed
// line) and scrolls it away; when it ends, that screen is drawn again, in its colours, with
// the cursor where it was.
TEST_F(ChatTest, TheScreenTheChatCoveredIsDrawnAgain) {
    DoorOptions.AnsiColour = true;
    DoorSetColour(10);
    // Characters that would be codes in a text the door sends, shown as text (a wall line).
    PipeCodesEnabled = MacrosEnabled = ColourCodesEnabled = false;
    DoorWrite(Text("line 10 |07 @X0E"));
    PipeCodesEnabled = MacrosEnabled = ColourCodesEnabled = true;
    DoorNewLine();
    DoorSetColour(14);
    DoorWrite(Text("> half a li"));
    const int x = WhereX(), y = WhereY();
    Script(
        {{100, Caller("hello" + std::string(30, '\r'))}, {200, Local("sysop here\r")}, {300, Local("\x1b")}});
    Chat();
    EXPECT_EQ(Row(1), "line 10 |07 @X0E");
    EXPECT_EQ(Row(2), "> half a li");
    for (int row = 3; row <= 25; ++row) EXPECT_EQ(Row(row), "") << row;
    EXPECT_EQ(WhereX(), x);
    EXPECT_EQ(WhereY(), y);
    EXPECT_EQ(ReadScreenCell(1, 1).Attribute, 0x0A);
    EXPECT_EQ(ReadScreenCell(1, 2).Attribute, 0x0E);
    EXPECT_EQ(TextAttr, 0x0E);  // the caller types on in the colour in force before
    // The caller's terminal got the same: the redraw follows the chat's last key.
    const std::string redraw = Line.Sent.substr(ChatSent().size());
    EXPECT_NE(redraw.find("line 10 |07 @X0E"), std::string::npos) << redraw;
    EXPECT_NE(redraw.find("> half a li"), std::string::npos) << redraw;
    EXPECT_EQ(redraw.find("sysop here"), std::string::npos) << redraw;
}

TEST_F(ChatTest, BinaryChatScreensReachTheCallerUpToTheirEndOfFileMark) {
    screens.WriteFile("CHATSTART.ASC", std::string("A\x01\xFE", 3) + std::string(1, '\0') + "B\x1aHIDDEN");
    Script({{100, Local("\x1b")}});
    Chat();
    EXPECT_EQ(Line.Sent.substr(0, 5), std::string("A\x01\xFE", 3) + std::string(1, '\0') + "B");
    EXPECT_EQ(Line.Sent.find("HIDDEN"), std::string::npos);
}

TEST_F(ChatTest, ACallerDroppingCarrierEndsTheChatAndTheDoorWith99) {
    ChildRun run = RunDoor([this] {
        Script({{100, Caller("x")}, {300, [] { Line.Carrier = false; }}});
        Chat();
    });
    EXPECT_EQ(run.ExitCode, 99);
    EXPECT_EQ(run.Sent, CallerColour + "x");
}

TEST_F(ChatTest, ThreeSilentMinutesEndTheChatWithTheInactivityNotice) {
    ChildRun run = RunDoor([this] {
        ScriptTime(1000, nullptr);
        Chat();
    });
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_NE(run.Sent.find("Inactivity occured at"), std::string::npos);
}

}  // namespace
