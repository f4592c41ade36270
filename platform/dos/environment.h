#pragma once
// The DOS environment block in emulated memory.
#include <cstddef>
#include <cstdint>

// DOS limits an environment to 32 KB.
constexpr size_t MaxEnvironmentBytes = 0x8000;
// The command processor's name that DOS puts in COMSPEC when the host gives none.
constexpr const char* BuiltInCommandProcessor = "C:\\COMMAND.COM";

// Copies the host environment into a block allocated in the arena (NAME=value strings, an
// empty string, a word 1 and the program's name), dropping what does not fit into 32 KB,
// and answers its segment (0 when the arena has no room).
uint16_t BuildEnvironmentBlock();
