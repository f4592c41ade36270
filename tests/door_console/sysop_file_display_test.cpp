/*
 * Drives the prompt that lets the sysop type a file name in the bar rows and then shows that file
 * to the caller page by page. Keys come from the scripted local keyboard, the caller's answers
 * from Line.Input, and everything sent collects in Line.Sent. Most tests call SysopTypeFile
 * directly, while the last two go through Alt+T in WatchForKey. However the prompt ends, the bar
 * page shown before it has to come back.
 */
#include "door/console/sysop_file_display.h"

#include <sys/stat.h>

#include <string>

#include "console_fixture.h"
#include "door/console/hot_keys.h"
#include "door/console/status_bar.h"
#include "door/console/watchdog.h"
#include "door/core/door_info.h"
#include "door/core/door_options.h"
#include "door/io/key_input.h"
#include "platform/bios/bios_services.h"
#include "platform/devices/keyboard.h"
#include "platform/dos/dos.h"
#include "platform/runtime/console.h"
#include "tests/common/temp_directory.h"

namespace {

// The empty name field: 76 places filled with the raised dot of the PC character set. With " ["
// before and "]" after, it takes 79 columns.
const std::string Dots(76, '\xFA');
const std::string MorePrompt = "More [Y/n] >";

std::string Lines(int count) {
    std::string text;
    for (int i = 1; i <= count; ++i) text += "line " + std::to_string(i) + "\r\n";
    return text;
}

// Moves on by one character after each hit, so overlapping matches would count too.
int Count(const std::string& haystack, const std::string& needle) {
    int n = 0;
    for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
    return n;
}

class SysopFileDisplayTest : public ConsoleTest {
  protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        ConnectCaller();
        // A page of five lines holds four of the file and the More prompt. Ten lines therefore go
        // out as 4, 4 and 2, with two prompts between them.
        SetRecordWord(DoorInfo.DoorFile, DoorFileFields::PageLength, 5);
        ShowBarPage(9);
        // Taken before any prompt covers the rows, as the picture that ExpectBarBack compares
        // with.
        pageNine[0] = Row(1);
        pageNine[1] = Row(2);
    }
    // Notes what the bar rows show once the prompt waits, then types the keys (a paste).
    void TypeAtPrompt(const std::string& keys) {
        // An empty first row tells the callback that it has not typed yet. It must be cleared on
        // each call, or a second prompt in the same test would never get its keys.
        promptRows[0].clear();
        // The callback runs after this method has returned, so it holds its own copy of the keys.
        ScriptTime(10, [this, keys](int64_t) {
            if (promptRows[0].empty()) {
                promptRows[0] = Row(1);
                promptRows[1] = Row(2);
                PushKeys(keys.c_str());
            }
        });
    }
    void ExpectBarBack() {
        EXPECT_EQ(Row(1), pageNine[0]);
        EXPECT_EQ(Row(2), pageNine[1]);
        EXPECT_EQ(BarPage, 9);
        EXPECT_EQ(WindowTop(), 3);
    }
    TempDirectory files;
    std::string pageNine[2];
    std::string promptRows[2];
};

TEST_F(SysopFileDisplayTest, PromptFillsTheBarFileGoesByPage) {
    files.WriteFile("NEWS.ASC", Lines(10));
    // Two answers for two prompts: a blank and "y" both let the display go on. They lie waiting
    // from the start, so the name prompt must not swallow them.
    Line.Input = {' ', 'y'};
    TypeAtPrompt(files.Path() + "NEWS.ASC\r");
    SysopTypeFile();
    const std::string title = "[ Enter path + filename to display or Esc to quit ]";
    ASSERT_EQ(promptRows[0].size(), 79u);  // a space and 80 characters, two of them "^" marks
    EXPECT_EQ(promptRows[0].substr(0, 2), " \xC4");
    EXPECT_NE(promptRows[0].find(title), std::string::npos);
    EXPECT_EQ(promptRows[1], " [" + Dots + "]");
    ExpectBarBack();
    EXPECT_EQ(Line.Sent.substr(0, 2), "\r\n");
    EXPECT_EQ(Count(Line.Sent, MorePrompt), 2);
    EXPECT_LT(Line.Sent.find("line 4"), Line.Sent.find(MorePrompt));
    EXPECT_GT(Line.Sent.find("line 5"), Line.Sent.find(MorePrompt));
    EXPECT_NE(Line.Sent.find("line 10"), std::string::npos);
}

TEST_F(SysopFileDisplayTest, NAtTheMorePromptStopsTheDisplay) {
    files.WriteFile("NEWS.ASC", Lines(10));
    Line.Input = {'n'};
    TypeAtPrompt(files.Path() + "NEWS.ASC\r");
    SysopTypeFile();
    EXPECT_EQ(Count(Line.Sent, MorePrompt), 1);
    EXPECT_EQ(Line.Sent.find("line 5"), std::string::npos);
}

TEST_F(SysopFileDisplayTest, NamesThatShowNothingStillBringTheBarBack) {
    files.WriteFile("HELD.ASC", Lines(3));
    mkdir((files.Path() + "ADIR").c_str(), 0755);
    uint16_t held = 0;
    // Denying all sharing makes a later open of this file fail while it still exists. That is the
    // one case in the list that gets past the existence check.
    ASSERT_EQ(DosOpen(Text(files.Path() + "HELD.ASC"), AccessReadWrite | ShareDenyAll, held), DosOk);
    const std::string names[] = {
        "",                            // Enter at once
        files.Path() + "MISSING.ASC",  // does not exist
        files.Path() + "ADIR",         // a directory
        files.Path() + "HELD.ASC",     // held by another program that lets nobody read it
        std::string(80, '%'),          // rubbish, more than fits
    };
    for (const std::string& name : names) {
        TypeAtPrompt(name + "\r");
        SysopTypeFile();
        ExpectBarBack();
    }
    DosClose(held);
    // The held file exists, so its line end goes out before the display finds it cannot open it.
    EXPECT_EQ(Line.Sent, "\r\n");
}

TEST_F(SysopFileDisplayTest, EscAbandonsTheNameTyped) {
    files.WriteFile("NEWS.ASC", Lines(2));
    TypeAtPrompt(files.Path() + "NEWS.ASC\x1b");
    SysopTypeFile();
    ExpectBarBack();
    EXPECT_EQ(Line.Sent, "");
}

TEST_F(SysopFileDisplayTest, NameStopsAt76BackspaceBringsTheDot) {
    // Four more than the field holds; the surplus must be dropped without spilling over the
    // closing bracket.
    PushKeys(std::string(80, 'x').c_str());
    std::string full, afterBackspace;
    uint8_t typedAttribute = 0;
    ScriptTime(10, [&](int64_t) {
        // Both key stores being empty means the prompt has taken everything pushed so far. The
        // strings serve as steps: first the full field is noted and two backspaces are sent, then
        // the result is noted and Esc ends the prompt.
        if (full.empty() && PendingHostKeys() == 0 && KeyRingEmpty()) {
            full = Row(2);
            typedAttribute = ReadScreenCell(3, 2).Attribute;
            PushKeys("\x08\x08");
        } else if (!full.empty() && afterBackspace.empty() && PendingHostKeys() == 0 && KeyRingEmpty()) {
            afterBackspace = Row(2);
            PushKeys("\x1b");
        }
    });
    SysopTypeFile();
    EXPECT_EQ(full, " [" + std::string(76, 'x') + "]");
    EXPECT_EQ(afterBackspace, " [" + std::string(74, 'x') + "\xFA\xFA]");
    EXPECT_EQ(typedAttribute, 0x74);  // red on the bar's grey
}

// The prompt reads an extended key as two characters, a 0 that it ignores and the scan code. Scan
// code 0x3B is 59, ";", and 0x48 is 72, "H", while 16 lies below the printable range and is
// dropped.
TEST_F(SysopFileDisplayTest, HotKeysAtThePromptTypeScanCodes) {
    PushKey(PcKey{0, 0x3B, false});  // F1: a 0, then ";"
    PushKey(PcKey{0, 0x10, false});  // Alt+Q: its scan code 16 is no character
    PushKey(PcKey{0, 0x48, true});   // Shift+Up: 72 is "H"
    std::string typed;
    ScriptTime(10, [&](int64_t) {
        if (typed.empty() && PendingHostKeys() == 0 && KeyRingEmpty()) {
            typed = Row(2);
            PushKeys("\x1b");
        }
    });
    SysopTypeFile();
    EXPECT_EQ(typed.substr(0, 5), " [;H\xFA");
    // Shift+Up adds a minute during a key wait; an unchanged allowance shows that hot keys do not
    // act inside the prompt.
    EXPECT_EQ(DoorInfo.TimeLeftAtStart, 0);
}

// Two lines fit on one page, so no More prompt appears to use up the caller's "z". It has to be
// there still when the same WatchForKey call goes on waiting.
TEST_F(SysopFileDisplayTest, AltTLeavesTheCallersKeysForTheDoor) {
    files.WriteFile("NEWS.ASC", Lines(2));
    PushKey(PcKey{0, 0x14, false});  // Alt+T
    PushKeys((files.Path() + "NEWS.ASC\r").c_str());
    Line.Input = {'z'};
    ScriptTime(10, nullptr);
    EXPECT_EQ(WatchForKey(), 'z');
    EXPECT_NE(Line.Sent.find("line 2"), std::string::npos);
}

TEST_F(SysopFileDisplayTest, CarrierLostDuringTheDisplayEnds99) {
    files.WriteFile("NEWS.ASC", Lines(10));
    ChildRun run = RunDoor([this] {
        PushKey(PcKey{0, 0x14, false});
        PushKeys((files.Path() + "NEWS.ASC\r").c_str());
        // The carrier goes only once the More prompt has been sent, so the loss is met while the
        // display waits for an answer.
        ScriptTime(10, [](int64_t) {
            if (Line.Sent.find(MorePrompt) != std::string::npos) Line.Carrier = false;
        });
        WatchForKey();
    });
    EXPECT_EQ(run.ExitCode, 99);
    EXPECT_EQ(run.Sent.find("line 5"), std::string::npos);
}

}  // namespace
