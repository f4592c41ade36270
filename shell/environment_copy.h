#pragma once
// The door's own copy of the DOS environment, which the command processor is given, so a
// changed PROMPT never touches the door's environment block.
#include <optional>
#include <vector>
#include "platform/runtime/text.h"

// Entries NAME=value in the DOS environment's order; an empty entry was removed. Absent
// until first needed.
extern std::optional<std::vector<Text>> EnvironmentCopy;

// From EnvironmentCopy when it exists, else from the DOS environment.
Text GetEnvironmentValue(const Text& name);
// Sets, changes or removes (NAME= with nothing after it) one entry of EnvironmentCopy.
void ShellEnvironment(const Text& assignment);
