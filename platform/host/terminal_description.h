#pragma once
// Which terminfo description the local screen is drawn with.
#include "platform/machine_side.h"

#include <string>

// The description to draw on the terminal at `fd`: empty for the terminal's own (TERM's), or
// the name of a stand-in that any xterm-like ANSI terminal follows where TERM has no entry on
// this system or names a terminal that cannot place the cursor (dumb). `notice` is then the
// line that tells the sysop so (also when no stand-in is installed either); empty otherwise.
std::string TerminalDescription(int fd, std::string& notice);
