// DORINFO<n>.DEF: twelve or thirteen lines; names come as first and last name on two lines.
#include <string>

#include "door/core/drop_file.h"

namespace {

using namespace DoorFileFields;

constexpr int LeastLines = 12, MostLines = 13;
constexpr int BoardNameLine = 1, SysopFirstLine = 2, SysopLastLine = 3, PortLine = 4, LineSettingsLine = 5;
constexpr int FirstNameLine = 7, LastNameLine = 8, LocationLine = 9, GraphicsLine = 10, SecurityLine = 11;
constexpr int MinutesLine = 12;

// An empty last name returns the first name alone, so a one-word name gets no trailing space.
Text FullName(const DropFileLines& file, int firstLine, int lastLine) {
    Text last = DropLine(file, lastLine);
    return last.Empty() ? DropLine(file, firstLine) : DropLine(file, firstLine) + " " + last;
}

// The speed at the front of the line settings ("2400 BAUD,N,8,1"); 0 when there is none.
int32_t BaudOf(const Text& settings) {
    // 64 bits wide, so that the multiplication cannot overflow before the limit is tested: baud is
    // at most INT32_MAX when each round begins.
    int64_t baud = 0;
    // Stops at the first character that is no digit: "2400 BAUD,N,8,1" gives 2400, and a line that
    // starts with a letter gives 0.
    for (int i = 1; i <= settings.Length() && settings.At(i) >= '0' && settings.At(i) <= '9'; ++i) {
        baud = baud * 10 + (settings.At(i) - '0');
        if (baud > INT32_MAX) return 0;
    }
    return static_cast<int32_t>(baud);
}

}  // namespace

void ReadDorInfo(const DropFileLines& file) {
    // Fewer than 12 lines ends the door, so every line read below exists, though it may be empty.
    // A 13th line is accepted but not used.
    CheckLineCount(file, "DORINFO", LeastLines, MostLines);
    uint8_t* door = DoorInfo.DoorFile;
    uint8_t* board = DoorInfo.BoardConfig;

    StoreText(board, BoardConfigFields::BoardName, DropLine(file, BoardNameLine), file, BoardNameLine,
              "the board's name");
    // The name comes from two lines; a warning that it was cut names the first of them.
    StoreText(board, BoardConfigFields::SysopName, FullName(file, SysopFirstLine, SysopLastLine), file,
              SysopFirstLine, "the sysop's name");
    uint8_t port = PortOnLine(file, PortLine);
    SetRecordByte(door, LocalFlag, port == 0 ? 1 : 0);
    SetRecordByte(door, ComPort, port);
    // BaudOf falls back to 0 without a warning, unlike the other numbers here.
    SetRecordLongint(door, ConnectBaud, BaudOf(DropLine(file, LineSettingsLine)));

    StoreText(door, UserName, FullName(file, FirstNameLine, LastNameLine), file, FirstNameLine,
              "the caller's name");
    StoreText(door, UserLocation, DropLine(file, LocationLine), file, LocationLine, "the caller's location");
    // 0 is no graphics; boards write 1 or 2 for ANSI.
    int graphics = NumberOnLine(file, GraphicsLine, "graphics", 0, 255);
    SetRecordByte(door, AnsiFlag, graphics != 0 ? 1 : 0);
    SetRecordWord(door, SecurityLevel,
                  static_cast<uint16_t>(NumberOnLine(file, SecurityLine, "security level", 0, UINT16_MAX)));
    // An empty or non-numeric line ends the door; a number outside 16 signed bits is moved to the
    // nearest limit, so the cast keeps its value.
    SetRecordInteger(
        door, TimeLeft,
        static_cast<int16_t>(NumberOnLine(file, MinutesLine, "minutes left", INT16_MIN, INT16_MAX)));
}
