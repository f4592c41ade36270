// Record layouts and field values of the door-file tool. Every layout is the door's own, so
// the tool and the door agree on them.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <deque>
#include <limits>
#include <span>

#include "app/doorfile.h"
#include "door/core/door_info.h"

namespace {
// Every entry of a table gets a name of its own, kept for the program's life.
const char* EntryName(const char* table, int index) {
    // A deque does not move its strings when one is added at the end, so the pointers handed out
    // earlier stay valid. In a vector, growth would move the strings and leave field names
    // dangling.
    static std::deque<std::string> names;
    return names.emplace_back(std::string(table) + "[" + std::to_string(index) + "]").c_str();
}

// A field with Count 1 is copied as it is. A table is split by stepping the offset by the size of
// one entry: Count 3, Offset 10 and Size 2 give Name[0] at 10, Name[1] at 12 and Name[2] at 14.
RecordLayout FieldByField(const char* kind, uint16_t size, std::span<const RecordField> layout) {
    RecordLayout result{kind, size, {}};
    for (const RecordField& field : layout) {
        if (field.Count == 1) {
            result.Fields.push_back(field);
            continue;
        }
        for (int i = 0; i < field.Count; ++i)
            result.Fields.push_back({EntryName(field.Name, i), field.Kind,
                                     static_cast<uint16_t>(field.Offset + i * field.Size), field.Size});
    }
    return result;
}

// The kind names are keys, not just labels: the tool compares a layout's Kind with "conference"
// and looks all four up by name without testing for nil. A renamed kind must be changed there too.
std::vector<RecordLayout> BuildLayouts() {
    return {
        FieldByField("door", DoorFileSize, DoorFileLayout),
        FieldByField("config", BoardConfigSize, BoardConfigLayout),
        FieldByField("conference", ConferenceRecordSize, ConferenceLayout),
        FieldByField("stats", BoardStatsSize, BoardStatsLayout),
    };
}

// The sizes are compared first because std::equal gets no end for `b` and would read past a
// shorter one. The casts are needed because std::tolower is undefined for a negative char.
bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Gives 0 to 15, or -1 for anything else: 'B' is lowered to 'b' and gives 1 + 10 = 11.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Appends the decoded value to `bytes`. On failure `bytes` may already hold the part before the
// bad escape, so the caller must not use it then.
bool Unescape(std::string_view value, std::string& bytes, std::string& error) {
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\') {
            bytes += value[i];
            continue;
        }
        if (i + 1 >= value.size()) {
            error = "a backslash ends the value (write \\\\ for a backslash)";
            return false;
        }
        char kind = value[++i];
        if (kind == '\\') {
            bytes += '\\';
        } else if (kind == 'e') {
            bytes += '\x1b';
        } else if (kind == 'x' && i + 2 < value.size() && HexDigit(value[i + 1]) >= 0 &&
                   HexDigit(value[i + 2]) >= 0) {
            // The condition has checked that both digits exist and are hexadecimal, so "\x4A"
            // becomes 4 * 16 + 10 = 74. An \x with fewer than two digits falls through to the
            // error below.
            bytes += static_cast<char>(HexDigit(value[i + 1]) * 16 + HexDigit(value[i + 2]));
            // Skips the two digits; the loop's own step then moves to the character after them.
            i += 2;
        } else {
            error = std::string("unknown escape \\") + kind + " (use \\\\, \\e or \\xHH)";
            return false;
        }
    }
    return true;
}

// Takes decimal or 0x hexadecimal with an optional minus, so "-0x10" gives -16; a plus sign is
// refused. `result` may be set even when the range test fails, so it counts only when the return
// is true.
bool ParseInteger(std::string_view value, int64_t low, int64_t high, int64_t& result) {
    if (value.empty()) return false;
    int base = 10;
    std::string_view digits = value;
    bool negative = false;
    if (digits.front() == '-') {
        negative = true;
        digits.remove_prefix(1);
    }
    // Asking for more than two characters leaves a bare "0x" in base 10, where the parse stops at
    // the 'x' and the value is refused.
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        base = 16;
        digits.remove_prefix(2);
    }
    // Catches a lone "-", which is empty once its sign is removed.
    if (digits.empty()) return false;
    uint64_t magnitude = 0;
    auto [end, status] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
    // from_chars stops quietly at the first character it cannot use, so "12a" parses as 12;
    // comparing the end refuses it.
    if (status != std::errc() || end != digits.data() + digits.size()) return false;
    // Must come before the casts: a larger magnitude would not fit in int64_t, while one within
    // the limit can also be negated without overflow.
    if (magnitude > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return false;
    result = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    return result >= low && result <= high;
}
}  // namespace

// The layouts are built at the first call and not changed afterwards, so the returned pointer, and
// field pointers taken from it, stay valid while the program runs.
const RecordLayout* FindLayout(std::string_view kind) {
    static const std::vector<RecordLayout> layouts = BuildLayouts();
    for (const RecordLayout& layout : layouts)
        if (SameName(layout.Kind, kind)) return &layout;
    return nullptr;
}

const RecordField* FindField(const RecordLayout& layout, std::string_view name) {
    for (const RecordField& field : layout.Fields)
        if (SameName(field.Name, name)) return &field;
    return nullptr;
}

// The value is decoded, parsed and checked in full before the record is touched, so a false return
// leaves the record unchanged.
bool SetFieldValue(const RecordField& field, uint8_t* record, std::string_view value, std::string& error) {
    if (field.Kind == FieldKind::Text) {
        std::string bytes;
        if (!Unescape(value, bytes, error)) return false;
        // The length is tested after decoding, so an escape such as \x41 counts as one character
        // and not four.
        if (bytes.size() > field.Capacity()) {
            error = std::string(field.Name) + " holds at most " + std::to_string(field.Capacity()) +
                    " characters, the value has " + std::to_string(bytes.size());
            return false;
        }
        SetRecordText(record, TextField{field.Offset, field.Capacity()}, Text(bytes));
        return true;
    }
    struct Range {
        int64_t Low, High;
        const char* Description;
    };
    Range range{};
    switch (field.Kind) {
        case FieldKind::Byte:
            range = {0, 255, "a byte, 0 to 255"};
            break;
        case FieldKind::Flag:
            range = {0, 255, "a flag, 0 (off) or 1 (on)"};
            break;
        case FieldKind::Word:
            range = {0, 65535, "a word, 0 to 65535"};
            break;
        case FieldKind::Integer:
            range = {-32768, 32767, "an integer, -32768 to 32767"};
            break;
        case FieldKind::Longint:
            range = {INT32_MIN, INT32_MAX, "a longint, -2147483648 to 2147483647"};
            break;
        // Texts have returned above; the case only completes the switch.
        case FieldKind::Text:
            break;
    }
    int64_t number = 0;
    if (!ParseInteger(value, range.Low, range.High, number)) {
        error = std::string(field.Name) + " is " + range.Description + ", not \"" + std::string(value) + "\"";
        return false;
    }
    switch (field.Kind) {
        case FieldKind::Byte:
        case FieldKind::Flag:
            SetRecordByte(record, field.Offset, static_cast<uint8_t>(number));
            break;
        case FieldKind::Word:
        case FieldKind::Integer:
            // One cast serves both kinds because the trip through int16_t keeps the 16 bits: the
            // word 40000 becomes -25536 and then 40000 again, and the integer -1 is stored as
            // 65535.
            SetRecordWord(record, field.Offset, static_cast<uint16_t>(static_cast<int16_t>(number)));
            break;
        case FieldKind::Longint:
            SetRecordLongint(record, field.Offset, static_cast<int32_t>(number));
            break;
        case FieldKind::Text:
            break;
    }
    return true;
}

std::string FieldValueText(const RecordField& field, const uint8_t* record) {
    switch (field.Kind) {
        case FieldKind::Text: {
            std::string shown;
            const Text value = RecordText(record, TextField{field.Offset, field.Capacity()});
            const std::string_view bytes = value.View();
            for (size_t i = 0; i < bytes.size(); ++i) {
                const char c = bytes[i];
                // Where char is signed, bytes from 128 up would be negative and compare below 32;
                // the unsigned copy also gives %02X two digits.
                auto byte = static_cast<unsigned char>(c);
                // Reading drops spaces around a value, so a space at either end is escaped.
                const bool edgeSpace = c == ' ' && (i == 0 || i + 1 == bytes.size());
                if (c == '\\') {
                    shown += "\\\\";
                } else if (byte == 0x1b) {
                    shown += "\\e";
                } else if (byte < 32 || byte >= 127 || edgeSpace) {
                    // Room for the backslash, the x, two digits and the closing zero: byte 7 is
                    // shown as \x07.
                    char hex[5];
                    std::snprintf(hex, sizeof hex, "\\x%02X", byte);
                    shown += hex;
                } else {
                    shown += c;
                }
            }
            return shown;
        }
        case FieldKind::Byte:
        case FieldKind::Flag:
            return std::to_string(RecordByte(record, field.Offset));
        case FieldKind::Word:
            return std::to_string(RecordWord(record, field.Offset));
        case FieldKind::Integer:
            return std::to_string(RecordInteger(record, field.Offset));
        case FieldKind::Longint:
            return std::to_string(RecordLongint(record, field.Offset));
    }
    // Reached only if Kind holds none of the listed values.
    return std::string();
}
