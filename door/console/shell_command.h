#pragma once
// The sysop's DOS shell: a command (or an interactive command processor) run with the
// door's memory swapped out and the serial port parked around it.
#include <cstdint>
#include "platform/runtime/text.h"

// Swap methods the door allows: EMS, XMS and a swap file, with the network-drive check.
constexpr uint16_t ShellSwapMethods = 519;

// Answers the swap engine's result word.
uint16_t ShellCommand(const Text& command);
