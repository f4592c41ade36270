#pragma once
// The door's run-time switches, read from the command line in two passes around the door files.
#include <cstdint>
#include "platform/runtime/text.h"

struct DoorOptionsRecord {
    uint8_t NodeNumber = 0;
    uint8_t FirstSwitchParam = 1;
    bool AnsiColour = false;
    bool LocalMode = true;
    bool CarrierCheck = true;
    bool QuietLocal = false;
    bool TimeLimitActive = true;
    bool InternalAnsi = false;
    bool MonochromeScreen = false;
    bool TrapRuntimeErrors = true;
    // -C was given: port bring-up leaves carrier checking off.
    bool NoCarrierSwitch = false;
    // -F<path>: the drop file, or the directory holding it, to read instead of the
    // PC-Express files; empty when not given.
    Text DropFilePath;
};
extern DoorOptionsRecord DoorOptions;

// Both switch passes around ReadDoorFiles; may end the program (help, bad parameter).
void ReadConfiguration();
void FirstSwitchPass();
void SecondSwitchPass();
[[noreturn]] void AbortStartup(uint8_t code, const Text& message);
[[noreturn]] void ShowSwitchHelp();
