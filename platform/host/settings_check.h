#pragma once
// The platform's own settings (the GANTRY_* variables of the host environment), checked once
// at power-on: a mistyped value is reported and ends the program, instead of running as if
// it were unset.
#include "platform/machine_side.h"

#include <string>
#include <vector>

// The exit code of a program started with a wrong setting. It is none of the door's own
// codes: 0, 1, 2, 99, 255, the run-time errors 200 to 216, or the low byte of a port status.
constexpr int BadSettingExitCode = 78;

struct SettingsCheck {
    // One line each, naming the variable, its value and the forms it takes.
    std::vector<std::string> Errors;
    // A GANTRY_ name the platform does not know: one line each; it is ignored.
    std::vector<std::string> Warnings;
};

// Checks every GANTRY_* entry of `environment` (NAME=VALUE strings, ended by nil). An empty
// value counts as unset.
SettingsCheck CheckHostSettings(char** environment);

// Power-on's check of the process environment: each warning and error as a line on standard
// error; after an error the program ends with BadSettingExitCode, before anything is started,
// once the caller a drop file among `arguments` (the command line) names has been told.
void CheckHostSettingsAtPowerOn(const std::vector<std::string>& arguments);
