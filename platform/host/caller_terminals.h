#pragma once
// Which host terminals belong to callers. The local screen and keyboard are the sysop's: a
// terminal that is also a caller's line is never the console, or the caller would type the
// sysop's hot keys (a shell among them) and read the sysop's bar.
#include "platform/machine_side.h"

#include <string>
#include <vector>

#include "platform/host/line_setting.h"

// Where a line or the console meets the host: descriptors it uses, or a device it opens.
struct HostEnd {
    std::vector<int> Fds;
    std::string Path;
};

// The host end of a GANTRY_COMn line (none for a connection made or accepted here).
HostEnd HostEndOfLine(const LineSetting& line);
// The host end of a console setting made definite: "tty" is standard input and output.
HostEnd HostEndOfConsole(const std::string& console);
// True when both reach the same terminal: a descriptor in common, or the same device
// (/dev/tty standing for the controlling terminal).
bool SameTerminal(const HostEnd& a, const HostEnd& b);

// The machine's record of its callers' lines, kept from power-on.
void ForgetCallerLines();
// Notes a caller's line under the name the sysop knows it by ("GANTRY_COM1", "COM1").
void NoteCallerLine(const std::string& name, const HostEnd& line);
// The name of the caller's line `end` shares a terminal with; empty when it is no caller's.
std::string CallerLineOn(const HostEnd& end);
