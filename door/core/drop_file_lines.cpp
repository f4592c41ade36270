// Reading a drop file's lines and the fields on them, with the messages for what is wrong.
#include <cstddef>
#include <cstdint>
#include <string>

#include "door/core/drop_file.h"
#include "platform/door_reach.h"
#include "platform/dos/dos.h"
#include "platform/runtime/runtime.h"
#include "support/text_format.h"

namespace {

constexpr uint8_t CtrlZ = 26;
constexpr uint8_t Cr = 13;
constexpr uint8_t Lf = 10;
// Far more than any drop file holds: a file named by mistake (a log, a binary) is read this
// far and no further.
constexpr int MaxDropFileBytes = 65536;
constexpr int MaxDropFileLines = 200;
constexpr int DropFileUnusable = 1;

bool IsBlank(uint8_t c) {
    return c == ' ' || c == '\t';
}

Text Trimmed(const Text& line) {
    int first = 1, last = line.Length();
    while (first <= last && IsBlank(line.At(first))) ++first;
    while (last >= first && IsBlank(line.At(last))) --last;
    return line.Copy(first, last - first + 1);
}

std::string Message(const DropFileLines& file, int line, std::string_view what) {
    std::string text = "GANTRY 2.67: " + file.HostName;
    if (line > 0) text += " line " + std::to_string(line);
    text += ": ";
    text += what;
    return text;
}

// The digits of a whole line with an optional sign; false for anything else. Values too big
// for 32 bits come out as the largest 64-bit ones, so range checks still catch them.
bool ParseDecimal(const Text& text, int64_t& value) {
    int position = 1;
    bool negative = false;
    if (position <= text.Length() && (text.At(position) == '-' || text.At(position) == '+')) {
        negative = text.At(position) == '-';
        ++position;
    }
    if (position > text.Length()) return false;
    int64_t result = 0;
    for (; position <= text.Length(); ++position) {
        uint8_t c = text.At(position);
        if (c < '0' || c > '9') return false;
        if (result < INT64_MAX / 10 - 10) result = result * 10 + (c - '0');
    }
    value = negative ? -result : result;
    return true;
}

int32_t InRange(const DropFileLines& file, int line, std::string_view field, int64_t value, int32_t min,
                int32_t max) {
    if (value >= min && value <= max) return static_cast<int32_t>(value);
    int32_t nearest = value < min ? min : max;
    DropFileWarning(file, line,
                    std::string(field) + " is outside " + std::to_string(min) + ".." + std::to_string(max) +
                        "; " + std::to_string(nearest) + " is used");
    return nearest;
}

}  // namespace

void DropFileWarning(const DropFileLines& file, int line, std::string_view what) {
    WriteHostErrorLine(Message(file, line, what));
}

void DropFileFailure(const DropFileLines& file, int line, std::string_view what) {
    WriteHostErrorLine(Message(file, line, what));
    WriteHostErrorLine("GANTRY 2.67: the door cannot start from this drop file.");
    Halt(DropFileUnusable);
}

void ReadDropFileLines(const Text& dosName, DropFileLines& file, int secretLine) {
    file.HostName = HostPathOf(dosName);
    file.Lines.clear();
    TextFile f;
    Assign(f, dosName);
    // Only read, and shared every way: the BBS may keep its own drop file open.
    f.ResetOpenMode = AccessRead | ShareDenyNone;
    bool checking = IoChecking;
    IoChecking = false;
    Reset(f);
    int error = IOResult();
    if (error != 0) {
        IoChecking = checking;
        DropFileFailure(file, 0, "cannot be read (DOS error " + std::to_string(error) + ")");
    }
    Text line;
    for (int bytes = 0;; ++bytes) {
        if (bytes == MaxDropFileBytes) {
            DropFileWarning(
                file, 0, "longer than " + std::to_string(MaxDropFileBytes) + " bytes; the rest is ignored");
            if (!line.Empty()) file.Lines.push_back(Trimmed(line));
            break;
        }
        // More lines than any format has: CheckLineCount reports them.
        if (static_cast<int>(file.Lines.size()) == MaxDropFileLines) break;
        uint8_t c = CtrlZ;
        ReadChar(f, c);
        if (IOResult() != 0 || c == CtrlZ) {
            if (!line.Empty()) file.Lines.push_back(Trimmed(line));
            break;
        }
        if (c == Cr || c == Lf) {
            // CR LF is one line end; a lone CR or LF is one too.
            if (c == Cr && PeekChar(f) == Lf) ReadChar(f, c);
            file.Lines.push_back(Trimmed(line));
            line.Clear();
        } else if (static_cast<int>(file.Lines.size()) + 1 != secretLine) {
            line += static_cast<char>(c);
        }
    }
    IOResult();
    Close(f);
    IOResult();
    IoChecking = checking;
    // The read buffer held the secret line's bytes on their way past; written through a
    // volatile pointer, as a plain clearing of a buffer about to go is left out by the compiler.
    volatile uint8_t* buffer = f.Buffer;
    for (size_t i = 0; i < sizeof f.Buffer; ++i) buffer[i] = 0;
    while (!file.Lines.empty() && file.Lines.back().Empty()) file.Lines.pop_back();
}

Text DropLine(const DropFileLines& file, int line) {
    if (line < 1 || line > static_cast<int>(file.Lines.size())) return Text();
    return file.Lines[line - 1];
}

void CheckLineCount(const DropFileLines& file, const char* format, int least, int most) {
    int count = static_cast<int>(file.Lines.size());
    if (count < least)
        DropFileFailure(file, count + 1,
                        "the file ends after " + std::to_string(count) + " lines; " + format + " has " +
                            (least == most ? "" : "at least ") + std::to_string(least));
    if (count > most)
        DropFileWarning(file, most + 1,
                        std::string("lines from here on are not part of ") + format + "; they are ignored");
}

int32_t NumberOnLine(const DropFileLines& file, int line, std::string_view field, int32_t min, int32_t max) {
    int64_t value = 0;
    if (!ParseDecimal(DropLine(file, line), value))
        DropFileFailure(file, line, std::string(field) + " is not a number");
    return InRange(file, line, field, value, min, max);
}

int32_t ShownNumberOnLine(const DropFileLines& file, int line, std::string_view field, int32_t min,
                          int32_t max, int32_t fallback) {
    int64_t value = 0;
    if (!ParseDecimal(DropLine(file, line), value)) {
        DropFileWarning(file, line,
                        std::string(field) + " is not a number; " + std::to_string(fallback) + " is used");
        return fallback;
    }
    return InRange(file, line, field, value, min, max);
}

void StoreText(uint8_t* record, TextField field, const Text& value, const DropFileLines& file, int line,
               std::string_view what) {
    if (value.Length() > field.Capacity)
        DropFileWarning(file, line,
                        std::string(what) + " is longer than " + std::to_string(field.Capacity) +
                            " characters; it is cut to " + std::to_string(field.Capacity));
    SetRecordText(record, field, value);
}

uint8_t PortOnLine(const DropFileLines& file, int line) {
    constexpr int MaxComPort = 8;
    Text port = DropLine(file, line);
    if (port.Length() > 0 && port.At(port.Length()) == ':') port.Truncate(port.Length() - 1);
    int64_t number = -1;
    bool named =
        port.Length() == 4 && UpperText(port.Copy(1, 3)) == "COM" && ParseDecimal(port.Copy(4, 1), number);
    if (!named || number < 0 || number > MaxComPort)
        DropFileFailure(file, line, "the port is none of COM0 (local) to COM8");
    return static_cast<uint8_t>(number);
}
