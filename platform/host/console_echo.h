#pragma once
// What DOS's console output shows on the host besides the emulated screen, when the local
// screen is not drawn on a terminal: a BBS's log or a script sees the door's messages.
#include "platform/machine_side.h"

#include <cstddef>
#include <cstdint>

// Where console output goes on the host besides the emulated screen: nowhere (-1) while the
// screen is drawn on a terminal; headless, standard output, or standard error when standard
// output is a caller's line (a line on stdio, or on the caller's terminal).
int HostEchoFd();
// Reads the settings HostEchoFd goes by (the COM lines on standard input and output) from the
// environment: at power-on, so the writes in between need not.
void ReadHostEchoSettings();
// Writes console output to `fd`. In a UTF-8 locale the PC's characters are written as their
// glyphs, so a terminal or a log shows the line drawing; in any other locale they go out as
// the CP437 bytes they are. Control characters stay raw either way, so line ends and ESC act.
void WriteHostEcho(int fd, const uint8_t* bytes, size_t count);
