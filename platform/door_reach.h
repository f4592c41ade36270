#pragma once
// What the door reaches outside the emulated PC, and what can reach the door on this machine:
// the sysop's log on the host's standard error, the descriptors a BBS leaves open for the
// door, the callers' lines and the sysop's keyboard, the keys terminals send, the host user
// the door runs as, and the machine's scheduling as the kit's driver, timers and delays use it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Writes one line to the host's standard error. While the local screen is drawn on that same
// terminal the line is held, so the screen's drawing cannot paint over it, and written once
// the screen is put away (StopMachine).
void WriteHostErrorLine(std::string_view line);
// A line about a set-up the sysop should mend, written as WriteHostErrorLine writes it and also
// kept for the local screen's bottom line (TakeHostNotice).
void WriteHostNotice(std::string_view line);
// The latest notice not taken yet; empty when there is none.
std::string TakeHostNotice();

enum class HostDescriptorKind { NotOpen, Socket, Terminal, Other };
// What the descriptor `handle` of this process is.
HostDescriptorKind InheritedHandleKind(int handle);
// The descriptor a BBS left open for the door as the caller's line behind COM port n (1..8),
// with TELNET spoken on it but not negotiated (the BBS has done that). Not where the port's
// GANTRY_COMn setting binds it: the sysop's setting wins. False when the port keeps the line
// the settings gave it, or the descriptor gives no line (that is named on standard error).
bool AttachInheritedLine(int comPort, int fd, bool telnet);

// The bytes a terminal sent after an ESC for one of its cursor, editing or function keys, read
// as the sysop's terminal's are: the PC scan code of that key. False when the bytes are no key
// this knows.
bool TerminalKeyScanCode(std::string_view afterEscape, uint8_t& scanCode);
// True when the bytes after ESC could still be the start of a longer sequence.
bool EscapeSequenceIncomplete(std::string_view afterEscape);

// True when a GANTRY_COMn setting binds some COM port, whether or not its line opened.
bool ComLineSet();
// True when keys can reach the local keyboard: the console is a terminal, or the machine runs
// on the settable clock, whose program scripts its time and its keys.
bool SysopKeyboardPresent();
// The name of the user the door runs as, for messages about what that user may do.
std::string HostUserName();
// True when this process may create and replace files in the host directory `path`.
bool HostMayWriteDirectory(const std::string& path);

// A device or driver that holds input for the door answers how much waits for the door to
// take now (a received byte the driver has not read yet). Input held back on purpose (flow
// control) is not waiting. Adding one twice keeps one.
using InputWaitingCheck = size_t (*)();
void AddInputWaitingCheck(InputWaitingCheck check);

// What the door has read of the time changes next at BIOS tick `tick` (counted from today's
// midnight; past a day's count for tomorrow's): the door kit's timers and the time services
// say so whenever they answer. After a second in which nothing happened, the idle wait may
// sleep past ticks, up to the earliest such time, so an idle door wakes about once a second.
void WakeAtTick(int64_t tick);
// The time of day the door read changes at the next second, or (read to the minute) the next minute.
void WakeAtNextSecond();
void WakeAtNextMinute();
// Lets `microseconds` pass on the machine's clock without holding a host processor.
void PassMicroseconds(int64_t microseconds);
// The machine's fine timer: microseconds on a monotonic scale of the machine's clock, for
// the door kit's calibrated delays.
int64_t FineTimerMicroseconds();
