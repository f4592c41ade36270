#pragma once
// Drop files that other BBS packages write when they start a door: DOOR32.SYS, DOOR.SYS and
// DORINFO<n>.DEF. Each is plain text, one field a line. A drop file fills the same door and
// configuration records the PC-Express files fill (fields it lacks keep the values of a door
// run without door files); nothing is ever written back to it.
//
// Faults in a drop file are reported on the host's standard error, naming the file and the
// line. A fault the door can live with (a name too long for its field, a number beyond its
// field's range, extra lines) takes the stated fallback and the door goes on; one that leaves
// the call unknown (a missing line, a field that is no number, an unknown port) ends the door
// with exit code 1, as a bad command line does.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "door/core/door_info.h"
#include "platform/runtime/text.h"

// A drop file's lines as read: CR LF, LF or CR ends a line, a Ctrl-Z ends the file, spaces
// around each line are dropped, and empty lines at the end do not count.
struct DropFileLines {
    std::string HostName;  // for messages
    std::vector<Text> Lines;
};

// Reads the lines of the file `dosName`. Line `secretLine` (1-based; 0 for none) is read
// but never kept. A file that cannot be read ends the door with a message.
void ReadDropFileLines(const Text& dosName, DropFileLines& file, int secretLine = 0);

// Messages on standard error: "GANTRY 2.67: <file> line <n>: <what>" (line 0: no line).
void DropFileWarning(const DropFileLines& file, int line, std::string_view what);
[[noreturn]] void DropFileFailure(const DropFileLines& file, int line, std::string_view what);

// Line n (1-based) of the file; empty past its end.
Text DropLine(const DropFileLines& file, int line);
// Fails unless the file has at least `least` lines; warns when it has more than `most`.
void CheckLineCount(const DropFileLines& file, const char* format, int least, int most);
// The decimal number on a line (an optional sign and digits, nothing else). Not a number:
// the door ends. Beyond min..max: a warning, and the nearest end of the range.
int32_t NumberOnLine(const DropFileLines& file, int line, std::string_view field, int32_t min, int32_t max);
// The same for a field the door only shows: a line that is no number gives `fallback`, with
// a warning.
int32_t ShownNumberOnLine(const DropFileLines& file, int line, std::string_view field, int32_t min,
                          int32_t max, int32_t fallback);
// Stores a text in a record field; one longer than the field is cut, with a warning naming
// the line.
void StoreText(uint8_t* record, TextField field, const Text& value, const DropFileLines& file, int line,
               std::string_view what);
// "COM0" .. "COM8", with or without a colon, any letter case: the port number, 0 for local.
// Anything else ends the door.
uint8_t PortOnLine(const DropFileLines& file, int line);

// The three readers, each filling DoorInfo's records from the lines.
void ReadDoor32Sys(const DropFileLines& file);
void ReadDoorSys(const DropFileLines& file);
void ReadDorInfo(const DropFileLines& file);
// Line of DOOR.SYS that holds the caller's password, which is never kept.
constexpr int DoorSysPasswordLine = 14;

// The drop file named by -F: a file, or a directory searched as below. One that cannot be
// found or read ends the door.
void ReadNamedDropFile(const Text& path);
// Looks in `directory` (empty, or ending in "\" or "/") for DOOR32.SYS, DOOR.SYS,
// DORINFO<node>.DEF and DORINFO1.DEF, in that order; the first found is read. False when
// there is none.
bool ReadDropFileIn(const Text& directory);
