#pragma once
// The host side a door reaches outside the emulated PC: lines for the sysop's log on the
// host's standard error, and what a descriptor the BBS left open for the door is.
#include <string>
#include <string_view>

// Writes one line to the host's standard error. While the local screen is drawn on that same
// terminal the line is held, so the screen's drawing cannot paint over it, and written once
// the screen is put away (StopMachine).
void WriteHostErrorLine(std::string_view line);
// Writes the held lines; called after the presenter has stopped.
void ReleaseHeldErrorLines();
// A line about a set-up the sysop should mend, written as WriteHostErrorLine writes it and also
// kept for the local screen's bottom line (TakeHostNotice).
void WriteHostNotice(std::string_view line);
// The latest notice not taken yet; empty when there is none.
std::string TakeHostNotice();

enum class HostHandleKind { NotOpen, Socket, Terminal, Other };
// What the descriptor `handle` of this process is.
HostHandleKind InheritedHandleKind(int handle);
