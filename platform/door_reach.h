#pragma once
// What can reach the door on this machine: the sysop's keyboard and the callers' lines.
#include <string>

// True when a GANTRY_COMn setting binds some COM port, whether or not its line opened.
bool ComLineSet();
// True when keys can reach the local keyboard: the console is a terminal, or the machine runs
// on the settable clock, whose program scripts its time and its keys.
bool SysopKeyboardPresent();
// The name of the user the door runs as, for messages about what that user may do.
std::string HostUserName();
// True when this process may create and replace files in the host directory `path`.
bool HostMayWriteDirectory(const std::string& path);
