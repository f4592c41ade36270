/*
 * Describes the BBS's raw records as tables of offsets and sizes, and turns field names into
 * constants while compiling. The lookups search a table by name, the static assertions check each
 * table against its record size, and the namespaces at the end publish the results. Code that
 * holds a record's bytes passes those constants to accessors such as RecordText and RecordWord, so
 * no structure is ever laid over the bytes. To move a field, change its table row; the constants
 * follow.
 */
#pragma once
// Where each field of the BBS's records lies: one row of name, kind, offset and size per field,
// read by the door (through the named offsets below) and by the door-file tool (by name).
#include <cstdint>
#include <span>
#include <string_view>

// The shown accessors read a Word as unsigned and an Integer as signed, both 16 bits, and a
// Longint as signed 32 bits. A Flag is one byte, set when it is not zero.
enum class FieldKind { Text, Byte, Flag, Word, Integer, Longint };

// One row of a layout table. LayoutFits holds Kind and Size to each other, so a row with a Longint
// of 2 bytes stops the build.
struct RecordField {
    const char* Name;
    FieldKind Kind;
    // Counted in bytes from 0 at the start of the record; for a table it is where the first entry
    // begins.
    uint16_t Offset;
    // Bytes: a text's length byte and its room; 1 for a byte or flag, 2 for a word or integer,
    // 4 for a longint. A table's Count entries each take this many, one after the other.
    uint16_t Size;
    // Rows that leave this out describe a single field.
    uint8_t Count = 1;
    // The most characters a text field holds.
    constexpr uint8_t Capacity() const { return static_cast<uint8_t>(Size - 1); }
};

// Sizes the buffer in DoorInfoRecord and is the most ReadDoorFiles reads. The last field listed
// ends at 1385; the bytes after it have no name here but are still carried along.
constexpr uint16_t DoorFileSize = 1704;
// Also both a buffer size and a read limit; a shorter file leaves the rest of the buffer zero.
constexpr uint16_t BoardConfigSize = 15211;
constexpr uint16_t ConferenceRecordSize = 718;
constexpr uint16_t BoardStatsSize = 139;

// The door record, PCEDOOR.DA<node>.
inline constexpr RecordField DoorFileLayout[] = {
    {"UserName", FieldKind::Text, 0, 31},
    {"UserLocation", FieldKind::Text, 31, 47},
    {"PhoneNumber", FieldKind::Text, 78, 16},
    {"LastCallTime", FieldKind::Text, 94, 9},
    {"LastCallDate", FieldKind::Text, 103, 9},
    {"FirstCallDate", FieldKind::Text, 112, 9},
    {"BirthDate", FieldKind::Text, 121, 9},
    {"MessagesPosted", FieldKind::Word, 1139, 2},
    {"MessagesReceived", FieldKind::Word, 1141, 2},
    {"SecurityLevel", FieldKind::Word, 1143, 2},
    {"LastConference", FieldKind::Word, 1145, 2},
    {"CallCount", FieldKind::Word, 1147, 2},
    {"UploadCount", FieldKind::Word, 1149, 2},
    {"DownloadCount", FieldKind::Word, 1151, 2},
    {"Ratio", FieldKind::Word, 1153, 2},
    {"RatioType", FieldKind::Word, 1155, 2},
    {"PageLength", FieldKind::Word, 1157, 2},
    {"ComputerType", FieldKind::Word, 1159, 2},
    {"TimePerDay", FieldKind::Word, 1161, 2},
    {"DownloadBytesToday", FieldKind::Longint, 1165, 4},
    {"UploadVolume", FieldKind::Longint, 1173, 4},
    {"DownloadVolume", FieldKind::Longint, 1177, 4},
    {"KillUserFlag", FieldKind::Flag, 1184, 1},
    {"VipFlag", FieldKind::Flag, 1193, 1},
    {"UserComment", FieldKind::Text, 1205, 46},
    {"UploadedThisWeek", FieldKind::Longint, 1251, 4},
    {"DownloadedThisWeek", FieldKind::Longint, 1255, 4},
    {"TopUploadCps", FieldKind::Word, 1260, 2},
    {"TopDownloadCps", FieldKind::Word, 1262, 2},
    {"ByteCredit", FieldKind::Longint, 1264, 4},
    {"FileCredit", FieldKind::Word, 1268, 2},
    {"UploadedThisMonth", FieldKind::Longint, 1272, 4},
    {"DownloadedThisMonth", FieldKind::Longint, 1276, 4},
    {"ChatFlag", FieldKind::Flag, 1285, 1},
    {"ComPort", FieldKind::Byte, 1306, 1},
    {"ConnectBaud", FieldKind::Longint, 1307, 4},
    {"LockedBaud", FieldKind::Longint, 1311, 4},
    {"Conference", FieldKind::Byte, 1315, 1},
    {"NodeNumberInFile", FieldKind::Byte, 1316, 1},
    {"TimeLeft", FieldKind::Integer, 1317, 2},
    {"AnsiFlag", FieldKind::Flag, 1319, 1},
    {"LocalFlag", FieldKind::Flag, 1383, 1},
    {"CommDriver", FieldKind::Byte, 1384, 1},
};

// The configuration record, EXPRESS.CF<node>.
inline constexpr RecordField BoardConfigLayout[] = {
    {"BoardName", FieldKind::Text, 501, 31},
    {"SysopName", FieldKind::Text, 532, 31},
    // Entry i names computer type i; the table runs up to TextFilePath.
    {"ComputerTypeNames", FieldKind::Text, 1232, 16, 35},
    {"TextFilePath", FieldKind::Text, 1798, 80},
    {"BbsColour1", FieldKind::Text, 1920, 11},
    {"BbsColour2", FieldKind::Text, 1931, 11},
    {"BbsColour3", FieldKind::Text, 1942, 11},
    {"BbsColour4", FieldKind::Text, 1953, 11},
    {"SysopChatColour", FieldKind::Text, 3662, 11},
    {"CallerChatColour", FieldKind::Text, 3673, 11},
    {"NonStandardIrq", FieldKind::Byte, 5053, 1},
    {"NonStandardBase", FieldKind::Word, 5054, 2},
    {"BoardLocation", FieldKind::Text, 5271, 31},
};

// One CONFER.CFG record.
inline constexpr RecordField ConferenceLayout[] = {
    {"ConferenceName", FieldKind::Text, 0, 17},
    // The path's room runs up to the message-base flag; the door uses at most 79 of it.
    {"ConferencePath", FieldKind::Text, 17, 80},
    {"ConferenceHasMessageBase", FieldKind::Flag, 691, 1},
};

// The first BBS.DAT record.
inline constexpr RecordField BoardStatsLayout[] = {
    {"TotalCalls", FieldKind::Longint, 0, 4},
    {"CallsToday", FieldKind::Word, 17, 2},
};

// A length-prefixed text field: the length byte at Offset, then up to Capacity characters.
struct TextField {
    // Points at the length byte; the characters start one byte later.
    uint16_t Offset;
    // Leaves out the length byte: the 31 bytes of UserName hold 30 characters. SetRecordText cuts
    // longer values to this.
    uint8_t Capacity;
};

// Looks a field up while compiling: a name missing from the layout, or of the wrong kind,
// does not compile.
consteval const RecordField& LayoutField(std::span<const RecordField> layout, std::string_view name) {
    // The first row with the name wins. The result refers to the table itself, which lives as long
    // as the program.
    for (const RecordField& field : layout)
        if (std::string_view(field.Name) == name) return field;
    // Evaluation during compilation may not reach a throw, so getting here is a compile error;
    // nothing is ever thrown at run time.
    throw "no field of that name in the layout";
}
consteval TextField TextFieldOf(std::span<const RecordField> layout, std::string_view name) {
    const RecordField& field = LayoutField(layout, name);
    // Without this test a number's offset could pass as a text, and its first byte would be read
    // as a length.
    if (field.Kind != FieldKind::Text) throw "not a text field";
    return {field.Offset, field.Capacity()};
}
consteval uint16_t OffsetOf(std::span<const RecordField> layout, std::string_view name) {
    // Takes a field of any kind, so the caller must choose the accessor that matches the Kind in
    // the row.
    return LayoutField(layout, name).Offset;
}

// True when every field has its kind's size and lies inside the record, apart from the others.
consteval bool LayoutFits(std::span<const RecordField> layout, uint16_t recordSize) {
    for (const RecordField& field : layout) {
        // The 0 for a text is a placeholder: the test below checks texts against a range instead.
        const int numberSize = field.Kind == FieldKind::Text                                    ? 0
                               : field.Kind == FieldKind::Byte || field.Kind == FieldKind::Flag ? 1
                               : field.Kind == FieldKind::Longint                               ? 4
                                                                                                : 2;
        // A text needs its length byte and room for at least one character; beyond 256 bytes the
        // capacity would no longer fit in one byte.
        if (field.Kind == FieldKind::Text ? field.Size < 2 || field.Size > 256 : field.Size != numberSize)
            return false;
        // One past the field's last byte, all entries included: ComputerTypeNames ends at 1232 +
        // 16 * 35 = 1792, short of TextFilePath at 1798.
        const int end = field.Offset + field.Size * field.Count;
        if (end > recordSize) return false;
        // Looking only for starts inside this field is enough, since every pair is met both ways
        // round and the later of two overlapping fields starts inside the earlier. Neighbours may
        // touch: UserName ends at 31, where UserLocation starts.
        for (const RecordField& other : layout)
            if (&other != &field && field.Offset <= other.Offset && other.Offset < end) return false;
    }
    return true;
}
// These run wherever the header is included, so a bad row fails the build instead of misreading a
// record. Gaps between fields are allowed.
static_assert(LayoutFits(DoorFileLayout, DoorFileSize));
static_assert(LayoutFits(BoardConfigLayout, BoardConfigSize));
static_assert(LayoutFits(ConferenceLayout, ConferenceRecordSize));
static_assert(LayoutFits(BoardStatsLayout, BoardStatsSize));

namespace DoorFileFields {
// Becomes {0, 30}: offset 0 and 30 characters after the length byte.
constexpr TextField UserName = TextFieldOf(DoorFileLayout, "UserName");
constexpr TextField UserLocation = TextFieldOf(DoorFileLayout, "UserLocation");
constexpr TextField PhoneNumber = TextFieldOf(DoorFileLayout, "PhoneNumber");
constexpr TextField LastCallTime = TextFieldOf(DoorFileLayout, "LastCallTime");
constexpr TextField LastCallDate = TextFieldOf(DoorFileLayout, "LastCallDate");
constexpr TextField FirstCallDate = TextFieldOf(DoorFileLayout, "FirstCallDate");
constexpr TextField BirthDate = TextFieldOf(DoorFileLayout, "BirthDate");
// From here on most constants are bare offsets, which carry neither size nor signedness.
constexpr uint16_t MessagesPosted = OffsetOf(DoorFileLayout, "MessagesPosted");
constexpr uint16_t MessagesReceived = OffsetOf(DoorFileLayout, "MessagesReceived");
constexpr uint16_t SecurityLevel = OffsetOf(DoorFileLayout, "SecurityLevel");
constexpr uint16_t LastConference = OffsetOf(DoorFileLayout, "LastConference");
constexpr uint16_t CallCount = OffsetOf(DoorFileLayout, "CallCount");
constexpr uint16_t UploadCount = OffsetOf(DoorFileLayout, "UploadCount");
constexpr uint16_t DownloadCount = OffsetOf(DoorFileLayout, "DownloadCount");
constexpr uint16_t Ratio = OffsetOf(DoorFileLayout, "Ratio");
constexpr uint16_t RatioType = OffsetOf(DoorFileLayout, "RatioType");
constexpr uint16_t PageLength = OffsetOf(DoorFileLayout, "PageLength");
constexpr uint16_t ComputerType = OffsetOf(DoorFileLayout, "ComputerType");
constexpr uint16_t TimePerDay = OffsetOf(DoorFileLayout, "TimePerDay");
// Four bytes wide, so it needs DoorLongint; DoorWord would return only the low half.
constexpr uint16_t DownloadBytesToday = OffsetOf(DoorFileLayout, "DownloadBytesToday");
constexpr uint16_t UploadVolume = OffsetOf(DoorFileLayout, "UploadVolume");
constexpr uint16_t DownloadVolume = OffsetOf(DoorFileLayout, "DownloadVolume");
constexpr uint16_t KillUserFlag = OffsetOf(DoorFileLayout, "KillUserFlag");
constexpr uint16_t VipFlag = OffsetOf(DoorFileLayout, "VipFlag");
constexpr TextField UserComment = TextFieldOf(DoorFileLayout, "UserComment");
constexpr uint16_t UploadedThisWeek = OffsetOf(DoorFileLayout, "UploadedThisWeek");
constexpr uint16_t DownloadedThisWeek = OffsetOf(DoorFileLayout, "DownloadedThisWeek");
constexpr uint16_t TopUploadCps = OffsetOf(DoorFileLayout, "TopUploadCps");
constexpr uint16_t TopDownloadCps = OffsetOf(DoorFileLayout, "TopDownloadCps");
constexpr uint16_t ByteCredit = OffsetOf(DoorFileLayout, "ByteCredit");
constexpr uint16_t FileCredit = OffsetOf(DoorFileLayout, "FileCredit");
constexpr uint16_t UploadedThisMonth = OffsetOf(DoorFileLayout, "UploadedThisMonth");
constexpr uint16_t DownloadedThisMonth = OffsetOf(DoorFileLayout, "DownloadedThisMonth");
constexpr uint16_t ChatFlag = OffsetOf(DoorFileLayout, "ChatFlag");
constexpr uint16_t ComPort = OffsetOf(DoorFileLayout, "ComPort");
// Lies at the odd offset 1307. RecordLongint builds the value byte by byte, so alignment does not
// matter.
constexpr uint16_t ConnectBaud = OffsetOf(DoorFileLayout, "ConnectBaud");
constexpr uint16_t LockedBaud = OffsetOf(DoorFileLayout, "LockedBaud");
constexpr uint16_t Conference = OffsetOf(DoorFileLayout, "Conference");
// The file names are built from DoorOptions.NodeNumber instead, as they are needed before this
// byte can be read.
constexpr uint16_t NodeNumberInFile = OffsetOf(DoorFileLayout, "NodeNumberInFile");
// Signed, so ReadDoorFiles takes it with RecordInteger; through DoorWord, -1 would come out as
// 65535.
constexpr uint16_t TimeLeft = OffsetOf(DoorFileLayout, "TimeLeft");
// Sets DoorOptions.AnsiColour when a door file or drop file is loaded; the -A switch can still
// turn colour off afterwards.
constexpr uint16_t AnsiFlag = OffsetOf(DoorFileLayout, "AnsiFlag");
constexpr uint16_t LocalFlag = OffsetOf(DoorFileLayout, "LocalFlag");
constexpr uint16_t CommDriver = OffsetOf(DoorFileLayout, "CommDriver");
}  // namespace DoorFileFields

namespace BoardConfigFields {
constexpr TextField BoardName = TextFieldOf(BoardConfigLayout, "BoardName");
constexpr TextField SysopName = TextFieldOf(BoardConfigLayout, "SysopName");
// An offset rather than a TextField, because it marks a whole table: the second entry starts at
// 1232 + 16 = 1248.
constexpr uint16_t ComputerTypeNames = OffsetOf(BoardConfigLayout, "ComputerTypeNames");
// The step from one entry to the next. It includes the length byte, so a name has at most 15
// characters.
constexpr uint16_t ComputerTypeEntrySize = LayoutField(BoardConfigLayout, "ComputerTypeNames").Size;
// Bounds the table at 35 entries; the last one starts at 1776.
constexpr uint16_t ComputerTypeEntries = LayoutField(BoardConfigLayout, "ComputerTypeNames").Count;
// The inactivity timeout appends its file name directly to this text, so the stored path has to
// bring its own trailing separator.
constexpr TextField TextFilePath = TextFieldOf(BoardConfigLayout, "TextFilePath");
constexpr TextField BbsColour1 = TextFieldOf(BoardConfigLayout, "BbsColour1");
constexpr TextField BbsColour2 = TextFieldOf(BoardConfigLayout, "BbsColour2");
constexpr TextField BbsColour3 = TextFieldOf(BoardConfigLayout, "BbsColour3");
constexpr TextField BbsColour4 = TextFieldOf(BoardConfigLayout, "BbsColour4");
constexpr TextField SysopChatColour = TextFieldOf(BoardConfigLayout, "SysopChatColour");
constexpr TextField CallerChatColour = TextFieldOf(BoardConfigLayout, "CallerChatColour");
// A single byte directly before NonStandardBase; reading it as a word would mix in the low byte of
// that field.
constexpr uint16_t NonStandardIrq = OffsetOf(BoardConfigLayout, "NonStandardIrq");
constexpr uint16_t NonStandardBase = OffsetOf(BoardConfigLayout, "NonStandardBase");
constexpr TextField BoardLocation = TextFieldOf(BoardConfigLayout, "BoardLocation");
}  // namespace BoardConfigFields

namespace ConferenceFields {
// Only the offset is published for these texts, so a reader has to supply the capacity itself: 16
// for this 17-byte field.
constexpr uint16_t ConferenceName = OffsetOf(ConferenceLayout, "ConferenceName");
constexpr uint16_t ConferencePath = OffsetOf(ConferenceLayout, "ConferencePath");
constexpr uint16_t ConferenceHasMessageBase = OffsetOf(ConferenceLayout, "ConferenceHasMessageBase");
}  // namespace ConferenceFields

namespace BoardStatsFields {
constexpr uint16_t TotalCalls = OffsetOf(BoardStatsLayout, "TotalCalls");
// Starts at 17 although TotalCalls ends at 4; the 13 bytes between are not described.
constexpr uint16_t CallsToday = OffsetOf(BoardStatsLayout, "CallsToday");
}  // namespace BoardStatsFields
