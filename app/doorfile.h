#pragma once
// The door-file tool: writes and dumps the BBS's door records (PCEDOOR.DA<n>, EXPRESS.CF<n>,
// CONFER.CFG, BBS.DAT) as readable Name=Value lines, so a sysop or a test can make door
// files without a BBS.
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "door/core/door_record_layout.h"

// A record's fields one by one: a table of entries in the door's layout becomes one field
// per entry, named Table[i] with i counted from 0.
struct RecordLayout {
    const char* Kind;  // "door", "config", "conference", "stats"
    uint16_t Size;
    std::vector<RecordField> Fields;
};

// The layout of a kind of record; nil for an unknown kind.
const RecordLayout* FindLayout(std::string_view kind);
// A field by name, letter case ignored; nil when the layout has no such field.
const RecordField* FindField(const RecordLayout& layout, std::string_view name);

// Stores `value` in the field. Texts take "\\", "\e" (ESC) and "\xHH" escapes. False, with
// a message in `error`, for a value the field cannot hold.
bool SetFieldValue(const RecordField& field, uint8_t* record, std::string_view value, std::string& error);
// The field's value as SetFieldValue reads it back (control bytes and bytes from 127 up escaped).
std::string FieldValueText(const RecordField& field, const uint8_t* record);

// Exit codes of the tool.
constexpr int ToolOk = 0;
constexpr int ToolFileError = 1;
constexpr int ToolBadInput = 2;

// The tool's command line without the program name:
//   --help                         the usage, on `out`
//   write <kind> <file> [record]   Name=Value lines from `in` ("[n]" starts record n)
//   dump <kind> <file> [record]    every field of every record (or of one) as Name=Value;
//                                  exit code 1 when the file's size is not the kind's record
int RunDoorFileTool(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                    std::ostream& err);
