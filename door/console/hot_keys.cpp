#include "door/console/hot_keys.h"

#include "door/console/chat.h"
#include "door/console/screen_lines.h"
#include "door/console/shell_command.h"
#include "door/console/status_bar.h"
#include "door/console/sysop_file_display.h"
#include "door/console/watchdog.h"
#include "door/core/door_info.h"
#include "door/io/display_file.h"
#include "door/io/door_output.h"
#include "door/io/key_input.h"
#include "platform/runtime/runtime.h"
#include "platform/runtime/sound.h"
#include "serial/tick_timers.h"
#include "shell/environment_copy.h"
#include "support/local_screen.h"
#include "support/text_format.h"

namespace {

// F1..F9 show the bar pages of the same number, F10 (page 10) removes the bar.
constexpr uint8_t FirstBarPageKey = KeyCode::F1;
constexpr uint8_t LastBarPageKey = KeyCode::F10;

constexpr char Bell = 7;
constexpr char Diamond = 4;
constexpr uint8_t BlinkingLightGreen = 138;
constexpr uint8_t BlinkingLightRed = 140;
constexpr uint16_t HighestLevel = 255;
constexpr int16_t MostMinutes = 999;
constexpr int SweepLowHertz = 2000, SweepHighHertz = 4000;
constexpr uint16_t CountdownStepMilliseconds = 200;

uint32_t garbageSeed = 0;

void DrawFlagIndicator(bool set, uint8_t colour, uint8_t column, uint8_t row) {
    if (set)
        DrawBarField(colour, BarBackground, column, row, Text(Diamond));
    else
        DrawBarField(BarTextColour, BarBackground, column, row, Text(" "));
}

bool FlagSet(uint16_t offset) {
    return DoorByte(offset) != 0;
}

void ToggleVip() {
    const bool set = !FlagSet(DoorFileFields::VipFlag);
    SetRecordByte(DoorInfo.DoorFile, DoorFileFields::VipFlag, set ? 1 : 0);
    if (BarShown && BarPage == 1) DrawFlagIndicator(set, BlinkingLightGreen, 78, 1);
    Click();
}

// The tone moves by 1 Hz a millisecond, 2001 steps: about two seconds either way.
void Sweep(int fromHertz, int toHertz) {
    const int step = fromHertz < toHertz ? 1 : -1;
    for (int hertz = fromHertz;; hertz += step) {
        Sound(hertz);
        DelayMilliseconds(1);
        if (hertz == toHertz) break;
    }
    NoSound();
}

void ToggleKillUser() {
    const bool wasSet = FlagSet(DoorFileFields::KillUserFlag);
    SetRecordByte(DoorInfo.DoorFile, DoorFileFields::KillUserFlag, wasSet ? 0 : 1);
    if (wasSet)
        Sweep(SweepLowHertz, SweepHighHertz);
    else
        Sweep(SweepHighHertz, SweepLowHertz);
    if (BarShown && BarPage == 2) DrawFlagIndicator(!wasSet, BlinkingLightRed, 62, 2);
}

// A step up past 255 stops at 255; a step down is 16-bit unsigned arithmetic, so a level
// that wraps below 0 (or was above 260 to begin with) ends at 0.
void ChangeLevel(int delta) {
    const uint16_t before = DoorWord(DoorFileFields::SecurityLevel);
    uint16_t level = delta > 0 ? (before + delta > HighestLevel ? HighestLevel : before + delta)
                               : static_cast<uint16_t>(before + delta);
    if (level > HighestLevel) level = 0;
    SetRecordWord(DoorInfo.DoorFile, DoorFileFields::SecurityLevel, level);
    if (BarShown && BarPage == 2) DrawBarField(BarHighlightColour, BarBackground, 7, 1, NumberText(level, 3));
    Click();
}

// The allowance is clamped, not the minutes left, which may still go below 0.
void ChangeTime(int delta) {
    int minutes = DoorInfo.TimeLeftAtStart + delta;
    if (minutes > MostMinutes) minutes = MostMinutes;
    if (minutes < 0) minutes = 0;
    DoorInfo.TimeLeftAtStart = static_cast<int16_t>(minutes);
    if (BarShown && BarPage == 2)
        DrawBarField(BarHighlightColour, BarBackground, 7, 2, NumberText(MinutesLeft(), 3));
    Click();
}

// The caller goes back to the BBS with the line kept up.
[[noreturn]] void ThrowCallerOut() {
    SendPipeColour(15, 0);
    DoorClearScreen();
    DoorWriteLine(Text(Bell));
    DoorWriteLine(Text("The Sysop is throwing you out of the door!"));
    DoorWriteLine(Text("Standby as control returns to ") + BoardText(BoardConfigFields::BoardName));
    for (char n = '5'; n >= '1'; --n) {
        DoorWrite(Text(n) + " ");
        DelayMilliseconds(CountdownStepMilliseconds);
    }
    DoorWrite(Text("Poff!"));
    Halt(1);
}

void SendGarbage() {
    const int count = 8 + GarbageRandom(15);
    for (int i = 0; i < count; ++i) DoorWrite(Text(static_cast<char>(33 + GarbageRandom(222))));
}

void JumpToDos() {
    DoorWrite(Text("SysOp has left the building..."));
    // The command processor shows this sentence on one line and the drive, path and ">" on the next.
    ShellEnvironment(Text("PROMPT=Type \"EXIT\" to return to GANTRY Version 2.67$_$p$g"));
    // The shell's result is not looked at: a shell that fails is silent.
    ShellCommand(Text());
    PurgeAll();
    DoorWrite(Text("Thnx for waiting."));
}

[[noreturn]] void LockCallerOut() {
    SetRecordWord(DoorInfo.DoorFile, DoorFileFields::SecurityLevel, 0);
    DisplayFile(BoardText(BoardConfigFields::TextFilePath) + "LOCKOUT", false);
    HangUpAndExit();
}

// The keys that act only with Shift held; false for any other key.
bool HandleShiftedKey(uint8_t key) {
    switch (key) {
        case KeyCode::Ins:
            ToggleVip();
            return true;
        case KeyCode::Del:
            ToggleKillUser();
            return true;
        case KeyCode::Home:
            DoorWrite(Text(Bell));
            return true;
        case KeyCode::End:
            ToggleScreenLines();
            return true;
        case KeyCode::PgUp:
            ChangeLevel(5);
            return true;
        case KeyCode::PgDn:
            ChangeLevel(-5);
            return true;
        case KeyCode::Up:
            ChangeTime(1);
            return true;
        case KeyCode::Down:
            ChangeTime(-1);
            return true;
        case KeyCode::Right:
            ChangeTime(5);
            return true;
        case KeyCode::Left:
            ChangeTime(-5);
            return true;
        default:
            return false;
    }
}

}  // namespace

uint16_t GarbageRandom(uint16_t n) {
    garbageSeed = garbageSeed * 134775813u + 1u;
    return static_cast<uint16_t>((static_cast<uint64_t>(garbageSeed) * n) >> 32);
}

void Click() {
    Sound(200);
    DelayMilliseconds(5);
    NoSound();
}

bool HandleHotKey(uint8_t& key) {
    if (key >= FirstBarPageKey && key <= LastBarPageKey) {
        ShowBarPage(static_cast<uint8_t>(key - FirstBarPageKey + 1));
        return true;
    }
    // The function keys work with Shift held too, and a PC keyboard gives them shifted as codes
    // of their own: those are the same pages, never keys for the door.
    if (key >= KeyCode::ShiftF1 && key <= KeyCode::ShiftF10) {
        ShowBarPage(static_cast<uint8_t>(key - KeyCode::ShiftF1 + 1));
        return true;
    }
    switch (key) {
        case KeyCode::AltC:
            SysopChat(key);
            return true;
        case KeyCode::AltQ:
            ThrowCallerOut();
        case KeyCode::AltH:
            HangUpAndExit();
        case KeyCode::AltG:
            SendGarbage();
            return true;
        case KeyCode::AltT:
            SysopTypeFile();
            return true;
        case KeyCode::AltS:
            DoorClearScreen();
            return true;
        case KeyCode::AltJ:
            JumpToDos();
            return true;
        case KeyCode::AltL:
            LockCallerOut();
        default:
            break;
    }
    return IsShiftDown() && HandleShiftedKey(key);
}
