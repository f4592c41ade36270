#pragma once
// Runs a host program for DOS's EXEC: fork and exec with an argument vector (never a
// command string), its standard input, output and error on the given descriptors, every
// other descriptor of the door closed, the terminal handed over for the run.
#include "platform/machine_side.h"

#include <string>
#include <vector>

struct HostProgram {
    std::string Path;                      // the host file to execute
    std::vector<std::string> Arguments;    // argv, the program's name first
    std::vector<std::string> Environment;  // NAME=value strings
    int StandardFds[3] = {-1, -1, -1};     // -1: /dev/null
};

struct HostProgramResult {
    int Error = 0;             // errno when it could not be started, else 0
    int ExitCode = 0;          // the low 8 bits of its exit status
    bool Interrupted = false;  // ended by a signal from the terminal (Ctrl-C)
};

// Suspends the presenter (curses leaves the screen), runs the program to its end while the
// door ignores the terminal's interrupt keys, then takes the terminal back and redraws.
HostProgramResult RunHostProgram(const HostProgram& program);
