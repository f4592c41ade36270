#pragma once
// Standard input and output as the caller's line. A board that runs the door on a pty leaves
// it in cooked mode with echo: the caller's keys would then arrive a line at a time, echoed
// by the terminal as well as by the door, and Ctrl-C would be a signal. For the call such a
// terminal is put into raw mode (no echo, no line editing, no signals from keys, no output
// translation), and its own settings are put back when the line closes or the program ends.
// Descriptors that are not terminals are left alone.

// Takes the terminals on `inputFd` and `outputFd` (the same one, usually) into raw mode.
void TakeTerminalForLine(int inputFd, int outputFd);
// Puts back the settings TakeTerminalForLine found; nothing when it changed none.
void RestoreLineTerminal();
