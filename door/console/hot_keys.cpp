#include "door/console/hot_keys.h"

#include "door/console/status_bar.h"
#include "door/io/key_input.h"

namespace {

// F1..F9 show the bar pages of the same number, F10 (page 10) removes the bar.
constexpr uint8_t FirstBarPageKey = KeyCode::F1;
constexpr uint8_t LastBarPageKey = KeyCode::F10;

}  // namespace

bool HandleHotKey(uint8_t& key) {
    if (key >= FirstBarPageKey && key <= LastBarPageKey) {
        ShowBarPage(static_cast<uint8_t>(key - FirstBarPageKey + 1));
        return true;
    }
    return false;
}
