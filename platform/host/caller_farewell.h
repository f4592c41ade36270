#pragma once
// The caller a BBS's drop file names, told in one plain line that the door cannot start, for
// a program that ends on a wrong GANTRY_* setting before the door itself runs: the sysop's
// reason goes to standard error, which a board often does not show anyone.
#include "platform/machine_side.h"

#include <string>
#include <vector>

// `arguments` is the command line without the program's name; `environment` the host's.
// Nothing happens without a -F drop file naming a remote call, or without a line that reaches
// its caller (an inherited socket, or the port's GANTRY_COMn setting when that one is sound
// and needs no caller to come first).
void TellCallerDoorCannotStart(const std::vector<std::string>& arguments, char** environment);
