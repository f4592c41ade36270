/*
 * Checks the switch between 25 lines and the small-font line count on four scripted adapters.
 * PowerOn builds the machine, ShiftEnd sends the key through WatchForKey as a sysop would, and the
 * tests then read the screen rows, the window limits and the text mode. The bar, if shown, must
 * survive the mode change with the window still starting below it.
 */
#include "door/console/screen_lines.h"

#include <string>

#include "console_fixture.h"
#include "door/console/status_bar.h"
#include "door/console/watchdog.h"
#include "door/core/door_options.h"
#include "platform/devices/keyboard.h"
#include "platform/runtime/console.h"

namespace {

constexpr uint8_t EndScan = 0x4F;

class ScreenLinesTest : public ConsoleTest {
  protected:
    // ManyLinesMode is a global that an earlier toggle may have left set, so each power-on puts it
    // back. Mono needs both the text mode and the option.
    void PowerOn(const std::string& video) {
        StartFreshMachine(video);
        ManyLinesMode = false;
        if (video == "mono") {
            TextMode(ModeMono80);
            DoorOptions.MonochromeScreen = true;
        }
    }
    // Shift+End at the keyboard during a key wait; "x" ends the wait.
    void ShiftEnd() {
        PushKey(PcKey{0, EndScan, true});
        PushKeys("x");
        ScriptTime(10, nullptr);
        EXPECT_EQ(WatchForKey(), 'x');
    }
};

TEST_F(ScreenLinesTest, ShiftEndSwitches25AndSmallFontLines) {
    const struct {
        const char* video;
        int manyLines;
    } adapters[] = {{"vga", 50}, {"ega", 43}};
    for (const auto& adapter : adapters) {
        PowerOn(adapter.video);
        // The previous adapter's pass leaves the bar marked as shown. Without this reset
        // ShowBarPage would take the new screen's window as already shrunk.
        BarShown = false;
        ShowBarPage(5);
        const std::string bar1 = Row(1), bar2 = Row(2);
        // Yellow on blue differs from both bar colours, so a redraw that leaked its own attribute
        // would show.
        TextAttr = 0x1E;
        ShiftEnd();
        EXPECT_TRUE(ManyLinesMode) << adapter.video;
        EXPECT_EQ(ScreenRows(), adapter.manyLines);
        EXPECT_EQ(WindowTop(), 3);
        EXPECT_EQ(WindowBottom(), adapter.manyLines);
        EXPECT_EQ(Row(1), bar1);
        EXPECT_EQ(Row(2), bar2);
        EXPECT_EQ(TextAttr, 0x1E);
        ConsoleWrite("after");
        EXPECT_EQ(Row(3), "after") << "the door's output starts below the bar";

        ShiftEnd();
        EXPECT_FALSE(ManyLinesMode);
        EXPECT_EQ(ScreenRows(), 25);
        EXPECT_EQ(WindowTop(), 3);
        EXPECT_EQ(WindowBottom(), 25);
        EXPECT_EQ(Row(1), bar1);
        EXPECT_EQ(LastMode, ModeColour80);
    }
}

TEST_F(ScreenLinesTest, WithoutTheBarTheWindowIsTheWholeNewScreen) {
    PowerOn("vga");
    ToggleScreenLines();
    EXPECT_EQ(ScreenRows(), 50);
    EXPECT_EQ(WindowTop(), 1);
    EXPECT_EQ(WindowBottom(), 50);
    EXPECT_EQ(Row(1), "");
}

TEST_F(ScreenLinesTest, ACgaScreenStaysAt25LinesAndIsClearedEachTime) {
    PowerOn("cga");
    EXPECT_FALSE(HasEgaOrBetter());
    // The second pass proves that a refused switch still clears the screen and leaves nothing
    // toggled.
    for (int i = 0; i < 2; ++i) {
        GotoXY(1, 10);
        ConsoleWrite("text");
        ShiftEnd();
        EXPECT_FALSE(ManyLinesMode);
        EXPECT_EQ(ScreenRows(), 25);
        EXPECT_EQ(Row(10), "");
    }
}

TEST_F(ScreenLinesTest, AMonochromeScreenGoesBackToModeSeven) {
    PowerOn("mono");
    EXPECT_FALSE(HasEgaOrBetter());
    ShowBarPage(7);
    ShiftEnd();
    EXPECT_EQ(LastMode, ModeMono80);
    EXPECT_EQ(ScreenRows(), 25);
    // This text belongs to page 7, so the bar was drawn again after the mode was set.
    EXPECT_NE(Row(1).find("Toggle Vip"), std::string::npos);
}

TEST_F(ScreenLinesTest, AnEgaOrBetterAnswersTheEgaInformationCall) {
    PowerOn("ega");
    EXPECT_TRUE(HasEgaOrBetter());
    PowerOn("vga");
    EXPECT_TRUE(HasEgaOrBetter());
}

}  // namespace
