// DOOR.SYS: 31 lines in its first form, 52 in the extended one. Line 14 holds the caller's
// password, which the line reader never keeps.
#include <string>

#include "door/core/drop_file.h"
#include "support/text_format.h"

namespace {

using namespace DoorFileFields;

// Line numbers count from 1, as DropLine expects. A file may end anywhere between the two lengths
// without a warning, so a line past 31 may be missing.
constexpr int ShortFormLines = 31, LongFormLines = 52;
constexpr int PortLine = 1, BaudLine = 2, NodeLine = 4, NameLine = 10, LocationLine = 11, PhoneLine = 12;
constexpr int SecurityLine = 15, TimesOnLine = 16, LastDateLine = 17, MinutesLine = 19, GraphicsLine = 20;
constexpr int PageLengthLine = 21, UploadsLine = 28, DownloadsLine = 29, BirthDateLine = 32;
constexpr int SysopNameLine = 35, AliasLine = 36, LastCallTimeLine = 45, CommentLine = 50;
constexpr int MessagesLine = 52;

// Dates as mm/dd/yy, the form the records keep; boards that write mm-dd-yyyy or mm/dd/yyyy
// have the century dropped.
Text RecordDate(const Text& date) {
    // Text positions count from 1, and both separators must match: "03-15-1994" gives "03", "15"
    // and "94", joined as "03/15/94".
    if (date.Length() == 10 && (date.At(3) == '-' || date.At(3) == '/') && date.At(6) == date.At(3))
        return date.Copy(1, 2) + "/" + date.Copy(4, 2) + "/" + date.Copy(9, 2);
    if (date.Length() == 8 && date.At(3) == '-' && date.At(6) == '-')
        return date.Copy(1, 2) + "/" + date.Copy(4, 2) + "/" + date.Copy(7, 2);
    // A date already in mm/dd/yy, an empty line or an unknown form passes unchanged; StoreText
    // cuts it if it is too long for its field.
    return date;
}

// For numbers the door can do without: text that is no number stores 0 with a warning, and 70000
// is held at 65535, so the cast to 16 bits loses nothing.
void StoreWord(uint8_t* record, uint16_t offset, const DropFileLines& file, int line,
               std::string_view field) {
    SetRecordWord(record, offset,
                  static_cast<uint16_t>(ShownNumberOnLine(file, line, field, 0, UINT16_MAX, 0)));
}

}  // namespace

void ReadDoorSys(const DropFileLines& file) {
    CheckLineCount(file, "DOOR.SYS", ShortFormLines, LongFormLines);
    uint8_t* door = DoorInfo.DoorFile;
    uint8_t* board = DoorInfo.BoardConfig;

    // PortOnLine returns only 0 to 8 and ends the door on anything else, so 0 here surely means
    // COM0, a local call.
    uint8_t port = PortOnLine(file, PortLine);
    SetRecordByte(door, LocalFlag, port == 0 ? 1 : 0);
    SetRecordByte(door, ComPort, port);
    SetRecordLongint(door, ConnectBaud, ShownNumberOnLine(file, BaudLine, "baud rate", 0, INT32_MAX, 0));
    SetRecordByte(door, NodeNumberInFile, static_cast<uint8_t>(NumberOnLine(file, NodeLine, "node", 0, 255)));

    int nameLine = DropLine(file, AliasLine).Empty() ? NameLine : AliasLine;
    StoreText(door, UserName, DropLine(file, nameLine), file, nameLine, "the caller's name");
    StoreText(door, UserLocation, DropLine(file, LocationLine), file, LocationLine, "the caller's location");
    StoreText(door, PhoneNumber, DropLine(file, PhoneLine), file, PhoneLine, "the phone number");
    // Unlike the StoreWord fields, a security level that is no number ends the door instead of
    // becoming 0.
    SetRecordWord(door, SecurityLevel,
                  static_cast<uint16_t>(NumberOnLine(file, SecurityLine, "security level", 0, UINT16_MAX)));
    StoreWord(door, CallCount, file, TimesOnLine, "times on");
    StoreText(door, LastCallDate, RecordDate(DropLine(file, LastDateLine)), file, LastDateLine,
              "the last call's date");
    // The field is signed: -5 is kept as it is, while 40000 becomes 32767 with a warning.
    SetRecordInteger(
        door, TimeLeft,
        static_cast<int16_t>(NumberOnLine(file, MinutesLine, "minutes left", INT16_MIN, INT16_MAX)));

    // Upper case first, so "gr" counts as GR. NG and 7E write nothing, which leaves AnsiFlag as
    // the record already had it.
    Text graphics = UpperText(DropLine(file, GraphicsLine));
    if (graphics == "GR" || graphics == "RIP") {
        SetRecordByte(door, AnsiFlag, 1);
    } else if (graphics != "NG" && graphics != "7E") {
        DropFileWarning(file, GraphicsLine, "the graphics mode is none of GR, NG, 7E, RIP; no ANSI is used");
    }
    StoreWord(door, PageLength, file, PageLengthLine, "page length");
    StoreWord(door, UploadCount, file, UploadsLine, "uploads");
    StoreWord(door, DownloadCount, file, DownloadsLine, "downloads");

    // The lines from here on are in the later forms only.
    int lines = static_cast<int>(file.Lines.size());
    // Each later line has its own count test, so a missing one leaves the record's value alone
    // instead of storing empty text. A 40-line file sets the birth date and the sysop's name but
    // not the last call's time.
    if (lines >= BirthDateLine)
        StoreText(door, BirthDate, RecordDate(DropLine(file, BirthDateLine)), file, BirthDateLine,
                  "the birth date");
    if (lines >= SysopNameLine)
        StoreText(board, BoardConfigFields::SysopName, DropLine(file, SysopNameLine), file, SysopNameLine,
                  "the sysop's name");
    if (lines >= LastCallTimeLine)
        StoreText(door, LastCallTime, DropLine(file, LastCallTimeLine), file, LastCallTimeLine,
                  "the last call's time");
    if (lines >= CommentLine)
        StoreText(door, UserComment, DropLine(file, CommentLine), file, CommentLine, "the caller's comment");
    // Without the count test, a shorter file would draw a "not a number" warning and store 0.
    if (lines >= MessagesLine) StoreWord(door, MessagesPosted, file, MessagesLine, "messages left");
}
