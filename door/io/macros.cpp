/*
 * Expands macros in a text, one at a time from the left. ExpandMacros finds the first "@",
 * FindMacro matches the name against a table, MacroValue fetches the value, and the search starts
 * again from the beginning until no "@" is left, a name is unknown or the expansion limit is
 * reached. The conference name and the call totals read their files afresh into ConferenceRecord,
 * MsgBasePath and BoardStats, so expanding a text can change these globals. Read errors leave
 * earlier or zero data in them instead of ending the door.
 */
#include "door/io/macros.h"

#include <cstring>

#include "door/core/door_info.h"
#include "door/core/door_options.h"
#include "door/io/door_output.h"
#include "platform/runtime/runtime.h"
#include "support/shared_files.h"
#include "support/text_format.h"

uint8_t ConferenceRecord[ConferenceRecordSize] = {};
// Starts empty, not as "NODIR", which LookupConference sets when it finds no message base.
Text MsgBasePath;
uint8_t BoardStats[BoardStatsSize] = {};

namespace {

// Counts the closing "@", so a name has at most 20 characters before it.
constexpr int MaxMacroNameLength = 21;
constexpr uint8_t LastConferenceNumber = 200;
constexpr int MsgBasePathLength = 79;

// A new macro needs a value here, a row in MacroNames and a case in MacroValue; without the case
// it expands to nothing.
enum class Macro {
    UserName,
    Location,
    BoardName,
    Sysop,
    BbsLocation,
    KitVersion,
    SecLevels,
    PhoneNr,
    LastTime,
    LastDate,
    LastConf,
    MPosted,
    MRecived,
    Ups,
    Downs,
    Ratio,
    RatioType,
    ComputerType,
    TimeDay,
    TopUpCps,
    TopDownCps,
    DownBDay,
    UpK,
    DownK,
    ConfName,
    Calls,
    TimeLeft,
    Date,
    Time,
    NodeNr,
    TotalsCalls,
    TodayCalls,
    Baud,
    MoreOff,
    MoreOn,
    Cls,
};

struct MacroName {
    // Must be upper case: FindMacro raises the name from the text but not this one.
    const char* Name;  // with its closing "@"
    Macro Which;
};

// In the order they are tried.
constexpr MacroName MacroNames[] = {
    {"USERNAME@", Macro::UserName},
    {"LOCATION@", Macro::Location},
    {"BOARDNAME@", Macro::BoardName},
    {"SYSOP@", Macro::Sysop},
    {"BBSLOCATION@", Macro::BbsLocation},
    {"KITVERSION@", Macro::KitVersion},
    {"SECLEVELS@", Macro::SecLevels},
    {"PHONENR@", Macro::PhoneNr},
    {"LASTTIME@", Macro::LastTime},
    {"LASTDATE@", Macro::LastDate},
    {"LASTCONF@", Macro::LastConf},
    {"MPOSTED@", Macro::MPosted},
    {"MRECIVED@", Macro::MRecived},
    {"UPS@", Macro::Ups},
    {"DOWNS@", Macro::Downs},
    {"RATIO@", Macro::Ratio},
    {"RATIOTYPE@", Macro::RatioType},
    {"COMPUTERTYPE@", Macro::ComputerType},
    {"TIMEDAY@", Macro::TimeDay},
    {"TOPUPCPS@", Macro::TopUpCps},
    {"TOPDOWNCPS@", Macro::TopDownCps},
    {"DOWNBDAY@", Macro::DownBDay},
    {"UPK@", Macro::UpK},
    {"DOWNK@", Macro::DownK},
    {"CONFNAME@", Macro::ConfName},
    {"CALLS@", Macro::Calls},
    {"TIMELEFT@", Macro::TimeLeft},
    {"DATE@", Macro::Date},
    {"TIME@", Macro::Time},
    {"NODENR@", Macro::NodeNr},
    {"TOTALSCALLS@", Macro::TotalsCalls},
    {"TODAYCALLS@", Macro::TodayCalls},
    {"BAUD@", Macro::Baud},
    {"MOREOFF@", Macro::MoreOff},
    {"MOREON@", Macro::MoreOn},
    {"CLS@", Macro::Cls},
};

// Indexed by the door record's RatioType; the limit of 4 in RatioTypeName has to follow the number
// of entries.
constexpr const char* RatioTypeNames[] = {"files+bytes", "files only", "bytes only", "disabled"};

Text Number(int32_t value) {
    return NumberText(value, 0);
}

Text DoorWordText(uint16_t offset) {
    return Number(DoorWord(offset));
}

Text ComputerTypeName() {
    uint16_t type = DoorWord(DoorFileFields::ComputerType);
    // A type past the table gives an empty text instead of reading beyond it. Entry n starts n
    // entry sizes after the table's start.
    if (type >= BoardConfigFields::ComputerTypeEntries) return Text();
    TextField entry{static_cast<uint16_t>(BoardConfigFields::ComputerTypeNames +
                                          type * BoardConfigFields::ComputerTypeEntrySize),
                    static_cast<uint8_t>(BoardConfigFields::ComputerTypeEntrySize - 1)};
    return BoardText(entry);
}

Text RatioTypeName() {
    uint16_t type = DoorWord(DoorFileFields::RatioType);
    return type < 4 ? Text(RatioTypeNames[type]) : Text();
}

Text ConferenceName() {
    // The lookup also sets MsgBasePath. When it can't read the record, the name returned is still
    // that of the conference read before.
    LookupConference(DoorByte(DoorFileFields::Conference));
    return RecordText(ConferenceRecord, TextFieldOf(ConferenceLayout, "ConferenceName"));
}

Text MacroValue(Macro which) {
    using namespace DoorFileFields;
    switch (which) {
        case Macro::UserName:
            return DoorText(UserName);
        case Macro::Location:
            return DoorText(UserLocation);
        case Macro::BoardName:
            return BoardText(BoardConfigFields::BoardName);
        case Macro::Sysop:
            return BoardText(BoardConfigFields::SysopName);
        case Macro::BbsLocation:
            return BoardText(BoardConfigFields::BoardLocation);
        case Macro::KitVersion:
            return "2.67";
        case Macro::SecLevels:
            return DoorWordText(SecurityLevel);
        case Macro::PhoneNr:
            return DoorText(PhoneNumber);
        case Macro::LastTime:
            return DoorText(LastCallTime);
        case Macro::LastDate:
            return DoorText(LastCallDate);
        case Macro::LastConf:
            return DoorWordText(LastConference);
        case Macro::MPosted:
            return DoorWordText(MessagesPosted);
        case Macro::MRecived:
            return DoorWordText(MessagesReceived);
        case Macro::Ups:
            return DoorWordText(UploadCount);
        case Macro::Downs:
            return DoorWordText(DownloadCount);
        case Macro::Ratio:
            return DoorWordText(Ratio);
        case Macro::RatioType:
            return RatioTypeName();
        case Macro::ComputerType:
            return ComputerTypeName();
        case Macro::TimeDay:
            return DoorWordText(TimePerDay);
        case Macro::TopUpCps:
            return DoorWordText(TopUploadCps);
        case Macro::TopDownCps:
            return DoorWordText(TopDownloadCps);
        case Macro::DownBDay:
            return Number(DoorLongint(DownloadBytesToday));
        case Macro::UpK:
            return Number(DoorLongint(UploadVolume));
        case Macro::DownK:
            return Number(DoorLongint(DownloadVolume));
        case Macro::ConfName:
            return ConferenceName();
        case Macro::Calls:
            return DoorWordText(CallCount);
        case Macro::TimeLeft:
            // Read as signed, unlike the word values above, so a time that has run below zero
            // shows as a negative number.
            return Number(RecordInteger(DoorInfo.DoorFile, TimeLeft));
        case Macro::Date:
            return DateText('M');
        case Macro::Time:
            return TimeText();
        case Macro::NodeNr:
            return Number(DoorByte(NodeNumberInFile));
        case Macro::TotalsCalls:
            // Read at each use, so the total is the file's current one; it shows as 0 when BBS.DAT
            // can't be opened.
            ReadBoardStats();
            return Number(RecordLongint(BoardStats, BoardStatsFields::TotalCalls));
        case Macro::TodayCalls:
            ReadBoardStats();
            return Number(RecordWord(BoardStats, BoardStatsFields::CallsToday));
        case Macro::Baud:
            return DoorOptions.LocalMode ? Text("Local") : Number(DoorLongint(ConnectBaud));
        // These names just vanish from the text. For Cls, ExpandMacros clears the screen once the
        // name is gone.
        case Macro::MoreOff:
        case Macro::MoreOn:
        case Macro::Cls:
            return Text();
    }
    return Text();
}

// The macro whose name starts the text, or false.
bool FindMacro(const Text& name, Macro& which) {
    Text upper = UpperText(name);
    for (const MacroName& macro : MacroNames) {
        // Whole names are compared, closing "@" included, so "RATIO@" is never taken for
        // "RATIOTYPE@" and the table's order doesn't affect the result.
        if (upper == macro.Name) {
            which = macro.Which;
            return true;
        }
    }
    return false;
}

// Opens a BBS file for reading while others may read; the record files of the run-time
// open with the global sharing mode.
bool OpenBbsFile(RecordFile& file, const char* name, uint16_t recordSize) {
    SetShareMode(true, false);
    return OpenRecordShared(file, DoorInfo.BbsDirectory + name, recordSize, BbsRecordOpenTries);
}

// Reads the conference record at `index` into ConferenceRecord and closes the file. Only a
// complete record replaces it; read errors leave it as it was rather than end the door.
void ReadConferenceRecord(RecordFile& file, int32_t index) {
    bool savedChecking = IoChecking;
    // With checking off, a failed call leaves its error for IOResult, which returns and clears it.
    // It is asked before the seek and again before the close, as a pending error would make the
    // next call do nothing.
    IoChecking = false;
    int32_t records = FileSize(file);
    if (IOResult() == 0 && records > index) {
        Seek(file, index);
        uint8_t record[ConferenceRecordSize] = {};
        uint16_t got = 0;
        ReadRecordPart(file, record, got);
        if (IOResult() == 0 && got == ConferenceRecordSize) std::memcpy(ConferenceRecord, record, got);
    }
    Close(file);
    // Drops an error from the close, so that it can't surface at a later, unrelated file call.
    IOResult();
    IoChecking = savedChecking;
}

}  // namespace

void ReadBoardStats() {
    // Cleared before the open, so a failure leaves zeros and not the counts of an earlier read.
    std::memset(BoardStats, 0, sizeof BoardStats);
    RecordFile file;
    if (!OpenBbsFile(file, "BBS.DAT", BoardStatsSize)) return;
    // A short file gives what it holds, the rest zero.
    bool savedChecking = IoChecking;
    IoChecking = false;
    uint16_t got = 0;
    ReadRecordPart(file, BoardStats, got);
    // A pending read error would make the close do nothing and leave the file open.
    IOResult();
    Close(file);
    IOResult();
    IoChecking = savedChecking;
}

void LookupConference(uint8_t number) {
    // Numbers above 200 change nothing: the record and MsgBasePath keep their values.
    if (number > LastConferenceNumber) return;
    RecordFile file;
    if (!OpenBbsFile(file, "CONFER.CFG", ConferenceRecordSize)) {
        // ConferenceRecord is not touched here, so it may still describe an earlier conference
        // while the path says there is none.
        MsgBasePath = "NODIR";
        return;
    }
    // Conferences 0 and 1 share the first record. A number past the last complete record
    // keeps the record (and so the name) of the previous lookup.
    int32_t index = number > 1 ? number - 1 : 0;
    // Conference 5 reads index 4. If that record can't be read whole, the path below is built from
    // the record kept from before.
    ReadConferenceRecord(file, index);
    Text path = RecordText(ConferenceRecord, TextField{ConferenceFields::ConferencePath, 255});
    if (!path.Empty() && ConferenceRecord[ConferenceFields::ConferenceHasMessageBase] != 0) {
        // No separator is added, so the stored path has to end in a backslash: "C:\BBS\" gives
        // "C:\BBS\MSGBASE\".
        MsgBasePath = path + "MSGBASE\\";
        MsgBasePath.Truncate(MsgBasePathLength);
    } else {
        MsgBasePath = "NODIR";
    }
}

void ExpandMacros(Text& text) {
    // Handled apart from the table: only the first one is replaced, and only in upper case. The
    // sequence put in its place erases from the cursor to the end of the line.
    int clearLine = text.Pos("@CLREOL@");
    if (clearLine != 0) {
        text.Delete(clearLine, 8);
        text.Insert(clearLine, "\x1b[0K");
    }
    for (int expansions = 0; expansions < MaxMacroExpansions; ++expansions) {
        // Searching from the start each time is what expands macros inside a value just inserted.
        int p = text.Pos('@');
        if (p == 0) return;
        Text name;
        int closing = 0;
        // In "Hi @TIME@!" p is 4, name becomes "TIME@" and closing is 9; "Hi " and "!" are then
        // joined around the value.
        for (int i = p + 1; i <= text.Length() && name.Length() < MaxMacroNameLength; ++i) {
            name += static_cast<char>(text.At(i));
            if (text.At(i) == '@') {
                closing = i;
                break;
            }
        }
        Macro which;
        // An "@" that opens no known macro ends the whole pass: it stays in the text, and so do
        // any macros after it.
        if (closing == 0 || !FindMacro(name, which)) return;
        Text expanded = text.Copy(1, p - 1);
        expanded += MacroValue(which);
        expanded += text.Copy(closing + 1, Text::MaxLength);
        text = expanded;
        // Clears at once, before the caller can write the result, so "A@CLS@B" clears the screen
        // and returns "AB".
        if (which == Macro::Cls) DoorClearScreen();
    }
}
