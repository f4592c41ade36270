#include "door/console/hot_keys.h"

#include "door/console/shell_command.h"
#include "door/console/status_bar.h"
#include "door/io/door_output.h"
#include "door/io/key_input.h"
#include "shell/environment_copy.h"

namespace {

// F1..F9 show the bar pages of the same number, F10 (page 10) removes the bar.
constexpr uint8_t FirstBarPageKey = KeyCode::F1;
constexpr uint8_t LastBarPageKey = KeyCode::F10;
constexpr uint8_t AltJ = 164;

// Alt+J: an interactive command processor while the caller waits; its result is not looked at.
void JumpToDos() {
    DoorWrite("SysOp has left the building...");
    ShellEnvironment("PROMPT=Type \"EXIT\" to return to GANTRY Version 2.67$_$p$g");
    ShellCommand(Text());
    PurgeAll();
    DoorWrite("Thnx for waiting.");
}

}  // namespace

bool HandleHotKey(uint8_t& key) {
    if (key >= FirstBarPageKey && key <= LastBarPageKey) {
        ShowBarPage(static_cast<uint8_t>(key - FirstBarPageKey + 1));
        return true;
    }
    if (key == AltJ) {
        JumpToDos();
        return true;
    }
    return false;
}
