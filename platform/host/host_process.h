#pragma once
// Runs a host program for DOS's EXEC: fork and exec with an argument vector (never a
// command string), its standard input, output and error on the given descriptors, every
// other descriptor of the door closed, the terminal handed over for the run.
#include "platform/machine_side.h"

#include "platform/cpu/board.h"  // HostProgram, HostProgramResult

#include <string>
#include <vector>

// Suspends the presenter (curses leaves the screen), runs the program to its end while the
// door ignores the terminal's interrupt keys, then takes the terminal back and redraws.
HostProgramResult RunHostProgram(const HostProgram& program);
