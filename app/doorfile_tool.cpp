// The door-file tool's commands: write records from Name=Value lines, dump them as such.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>

#include "app/doorfile.h"

namespace {
// CONFER.CFG holds one record per conference; the door looks up conferences up to 200.
constexpr int LastConferenceRecord = 255;

// The caller picks the stream: asked-for help goes to the normal output, while a bad command line
// prints the same text on the error stream.
void Usage(std::ostream& err) {
    err << "usage: doorfile --help\n"
           "       doorfile write <kind> <file> [record]   (Name=Value lines on standard "
           "input)\n"
           "       doorfile dump <kind> <file> [record]\n"
           "kinds: door (PCEDOOR.DA<n>), config (EXPRESS.CF<n>), conference (CONFER.CFG), stats (BBS.DAT)\n"
           "In a conference file, a line [n] starts record n (counted from 0; conference c > 1 is record "
           "c-1).\n"
           "Texts take \\\\, \\e (ESC) and \\xHH. Lines starting with # or ; are comments.\n";
}

// Returns a view into the caller's text, which must outlive it. The '\r' is dropped at the end so
// that lines with CR LF endings read the same.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// The limit of three digits keeps the sum at 999 or less, so it cannot overflow before the range
// test. "007" is accepted as 7. `index` may be changed on failure, so callers must stop on false.
bool ParseRecordIndex(std::string_view text, int& index) {
    if (text.empty() || text.size() > 3) return false;
    index = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        index = index * 10 + (c - '0');
    }
    return index <= LastConferenceRecord;
}

// An exact comparison is enough here: the layout carries its own spelling of the kind, whatever
// letter case the user typed.
bool IsConference(const RecordLayout& layout) {
    return std::string_view(layout.Kind) == "conference";
}

// The whole file, or false with the system's reason in `why`.
bool ReadHostFile(const std::string& name, std::string& bytes, std::string& why) {
    bytes.clear();
    // A FIFO or a device would block the read or never end it: records are regular files.
    std::error_code status;
    // Passing an error code keeps this call from throwing. A missing file matches none of the
    // types below and goes on to fopen, whose errno supplies the reason.
    const auto type = std::filesystem::status(name, status).type();
    if (type == std::filesystem::file_type::fifo || type == std::filesystem::file_type::character ||
        type == std::filesystem::file_type::block || type == std::filesystem::file_type::socket) {
        why = "not a regular file";
        return false;
    }
    std::FILE* file = std::fopen(name.c_str(), "rb");
    if (file == nullptr) {
        why = std::strerror(errno);
        return false;
    }
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, n);
    // A directory opens, and its first read fails.
    const bool failed = std::ferror(file) != 0;
    // Saved before fclose, which may change errno.
    const int error = errno;
    std::fclose(file);
    if (failed) why = std::strerror(error);
    return !failed;
}

// The kind whose record has this file size, for telling a sysop which kind a file is.
const char* KindOfSize(size_t size) {
    // The first match wins, so the single-record kinds are tried before conference, which also
    // accepts multiples of its size. The test for a size above 0 matters because 0 is a multiple
    // of everything.
    for (const char* kind : {"door", "config", "stats", "conference"}) {
        const RecordLayout* layout = FindLayout(kind);
        if (size > 0 && (size == layout->Size || (IsConference(*layout) && size % layout->Size == 0)))
            return kind;
    }
    return nullptr;
}

// Grows `bytes` with zeros until record `index` is whole. With records of 100 bytes, index 2 needs
// 300 bytes and starts at 200. Growth can move the buffer, so a returned pointer must not be kept
// across another call.
uint8_t* RecordAt(std::string& bytes, const RecordLayout& layout, int index) {
    size_t end = static_cast<size_t>(index + 1) * layout.Size;
    if (bytes.size() < end) bytes.resize(end, '\0');
    return reinterpret_cast<uint8_t*>(bytes.data()) + static_cast<size_t>(index) * layout.Size;
}

// Edits the file's present contents in memory: fields and records the input does not name are
// written back as they were read.
int WriteRecords(const RecordLayout& layout, const std::string& name, int firstRecord, std::istream& in,
                 std::ostream& err) {
    std::string bytes, why;
    // A missing file starts empty (fields not given stay zero); one that is there but cannot
    // be read is refused, since writing it would zero every field the input does not name.
    std::error_code status;
    if (!ReadHostFile(name, bytes, why) && std::filesystem::exists(name, status)) {
        err << "cannot read " << name << ": " << why << "\n";
        return ToolFileError;
    }
    // Every line is checked before anything is written, so bad input leaves the file as it was.
    int record = firstRecord;
    // The first record counts as touched even when the input names no field of it, so empty input
    // for a missing file still makes one record of zeros.
    std::set<int> touched{record};
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        std::string_view text = Trim(line);
        if (text.empty() || text.front() == '#' || text.front() == ';') continue;
        auto where = [&] { return "line " + std::to_string(number) + ": "; };
        if (text.front() == '[') {
            if (!IsConference(layout)) {
                err << where() << "only conference files hold more than one record\n";
                return ToolBadInput;
            }
            // A lone "[" fails the test of its last character first, so the subtraction of 2 never
            // goes below zero.
            if (text.back() != ']' || !ParseRecordIndex(Trim(text.substr(1, text.size() - 2)), record)) {
                err << where() << "a section is [n] with n from 0 to " << LastConferenceRecord << ", not "
                    << text << "\n";
                return ToolBadInput;
            }
            touched.insert(record);
            continue;
        }
        // Splits at the first '=', so the value itself may contain more of them.
        size_t equals = text.find('=');
        if (equals == std::string_view::npos) {
            err << where() << "expected Name=Value, not \"" << text << "\"\n";
            return ToolBadInput;
        }
        std::string_view fieldName = Trim(text.substr(0, equals));
        const RecordField* field = FindField(layout, fieldName);
        if (field == nullptr) {
            err << where() << "unknown field \"" << fieldName << "\" in a " << layout.Kind << " record\n";
            return ToolBadInput;
        }
        std::string error;
        // The record's address is worked out anew for each line, since an earlier section may have
        // made the buffer grow and move.
        if (!SetFieldValue(*field, RecordAt(bytes, layout, record), Trim(text.substr(equals + 1)), error)) {
            err << where() << error << "\n";
            return ToolBadInput;
        }
    }
    // Gives a section without any fields its record too: a file of one record and an input of just
    // "[3]" end up with four.
    for (int index : touched) RecordAt(bytes, layout, index);
    std::ofstream file(name, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closed before the test, because buffered bytes may fail to reach the file only at this
    // point.
    file.close();
    if (!file) {
        err << "cannot write " << name << "\n";
        return ToolFileError;
    }
    return ToolOk;
}

// `onlyRecord` is -1 for all records. The size is checked first, so every record read below lies
// whole within the bytes.
int DumpRecords(const RecordLayout& layout, const std::string& name, int onlyRecord, std::ostream& out,
                std::ostream& err) {
    std::string bytes, why;
    if (!ReadHostFile(name, bytes, why)) {
        err << "cannot read " << name << ": " << why << "\n";
        return ToolFileError;
    }
    // The kind is told by the size: a door file dumped as a configuration is none.
    const bool sized = bytes.size() == layout.Size ||
                       (IsConference(layout) && !bytes.empty() && bytes.size() % layout.Size == 0);
    if (!sized) {
        err << name << " is not a " << layout.Kind << " record: it is " << bytes.size() << " bytes, a "
            << layout.Kind << " record " << layout.Size << (IsConference(layout) ? " bytes each" : " bytes");
        if (const char* kind = KindOfSize(bytes.size())) err << " (its size is a " << kind << " record's)";
        err << "\n";
        return ToolFileError;
    }
    const int records = static_cast<int>(bytes.size() / layout.Size);
    // The size check leaves at least one record, so -1 never ends up here.
    if (onlyRecord >= records) {
        err << name << " has no record " << onlyRecord << " (it holds " << records << ")\n";
        return ToolBadInput;
    }
    for (int index = 0; index < records; ++index) {
        if (onlyRecord >= 0 && index != onlyRecord) continue;
        // The index is below the number of records, so RecordAt does not grow the buffer here.
        const uint8_t* record = RecordAt(bytes, layout, index);
        // This is the section line that write reads, so a dump of several records can be fed back
        // to it.
        if (IsConference(layout)) out << "[" << index << "]\n";
        for (const RecordField& field : layout.Fields)
            out << field.Name << "=" << FieldValueText(field, record) << "\n";
    }
    return ToolOk;
}
}  // namespace

// Settles the command line before any file is opened. A record number is taken only for conference
// files, and the results of the two commands become the tool's exit code.
int RunDoorFileTool(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                    std::ostream& err) {
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h" || args[0] == "help")) {
        Usage(out);
        return ToolOk;
    }
    if (args.size() < 3 || args.size() > 4 || (args[0] != "write" && args[0] != "dump")) {
        Usage(err);
        return ToolBadInput;
    }
    const RecordLayout* layout = FindLayout(args[1]);
    if (layout == nullptr) {
        err << "unknown record kind \"" << args[1] << "\"\n";
        Usage(err);
        return ToolBadInput;
    }
    // -1 means that no number was given: write then starts at record 0, while dump shows every
    // record.
    int record = -1;
    if (args.size() == 4) {
        if (!IsConference(*layout) || !ParseRecordIndex(args[3], record)) {
            err << "a record number (0 to " << LastConferenceRecord
                << ") is given for conference files only\n";
            return ToolBadInput;
        }
    }
    if (args[0] == "write") return WriteRecords(*layout, args[2], record < 0 ? 0 : record, in, err);
    return DumpRecords(*layout, args[2], record, out, err);
}
