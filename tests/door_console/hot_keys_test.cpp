#include "door/console/hot_keys.h"
#include "console_fixture.h"
#include "door/console/status_bar.h"
#include "door/console/watchdog.h"
#include "door/io/key_input.h"
#include "platform/devices/keyboard.h"
#include "platform/runtime/console.h"

namespace {

class HotKeysTest : public ConsoleTest {};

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
    EXPECT_EQ(BarPage, 9);
    EXPECT_EQ(WindowTop(), 1);
}

TEST_F(HotKeysTest, OtherKeysAreNotConsumedAndDrawNothing) {
    const uint8_t keys[] = {'a', KeyCode::Enter, KeyCode::Escape, 186, 197, KeyCode::Up, KeyCode::PgUp, 139,
                            140};
    for (uint8_t original : keys) {
        uint8_t key = original;
        EXPECT_FALSE(HandleHotKey(key)) << int(original);
        EXPECT_EQ(key, original);
    }
    EXPECT_FALSE(BarShown);
    EXPECT_EQ(BarPage, 0);
    EXPECT_EQ(Row(1), "");
}

TEST_F(HotKeysTest, FunctionKeysNeverReachTheDoor) {
    PushKey(PcKey{0, 0x3C, true});   // Shift+F2
    PushKey(PcKey{0, 0x3D, false});  // F3
    PushKeys("x");
    ScriptTime(100, nullptr);
    EXPECT_EQ(WatchForKey(), 'x');
    EXPECT_EQ(BarPage, 3);
    EXPECT_TRUE(BarShown);
}

}  // namespace
