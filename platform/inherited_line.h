#pragma once
// A caller's line the door learns of after power-on, from a BBS's drop file.

// The descriptor a BBS left open for the door as the caller's line behind COM port n (1..8),
// with TELNET spoken on it but not negotiated (the BBS has done that). Not where the port's
// GANTRY_COMn setting binds it: the sysop's setting wins. False when the port keeps the line
// the settings gave it, or the descriptor gives no line (that is named on standard error).
bool AttachInheritedLine(int comPort, int fd, bool telnet);
