#pragma once
// The sysop's DOS shell: a command run through the command processor with the serial port
// parked around it.
#include <cstdint>
#include "platform/runtime/text.h"

// Result of a shell that could not start for want of a way to swap the door out.
constexpr uint16_t ShellNoSwapMethod = 257;

// An empty command starts an interactive command processor. Returns the shell's result word.
uint16_t ShellCommand(const Text& command);
