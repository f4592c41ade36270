#pragma once
// The BBS's door record (PCEDOOR.DA<node>) and configuration record (EXPRESS.CF<node>),
// read once at start-up and written back whole at exit. Fields are read and written in
// place in the raw records, so bytes the door does not use are carried unchanged.
#include <cstdint>
#include <string>
#include "platform/runtime/text.h"

constexpr uint16_t DoorFileSize = 1704;
constexpr uint16_t BoardConfigSize = 15211;

// A length-prefixed text field: the length byte at Offset, then up to Capacity characters.
struct TextField {
    uint16_t Offset;
    uint8_t Capacity;
};

namespace DoorFileFields {
constexpr TextField UserName{0, 30};
constexpr TextField UserLocation{31, 46};
constexpr TextField PhoneNumber{78, 15};
constexpr TextField LastCallTime{94, 8};
constexpr TextField LastCallDate{103, 8};
constexpr TextField FirstCallDate{112, 8};
constexpr TextField BirthDate{121, 8};
constexpr uint16_t MessagesPosted = 1139;      // word
constexpr uint16_t MessagesReceived = 1141;    // word
constexpr uint16_t SecurityLevel = 1143;       // word
constexpr uint16_t LastConference = 1145;      // word
constexpr uint16_t CallCount = 1147;           // word
constexpr uint16_t UploadCount = 1149;         // word
constexpr uint16_t DownloadCount = 1151;       // word
constexpr uint16_t Ratio = 1153;               // word
constexpr uint16_t RatioType = 1155;           // word
constexpr uint16_t PageLength = 1157;          // word
constexpr uint16_t ComputerType = 1159;        // word
constexpr uint16_t TimePerDay = 1161;          // word
constexpr uint16_t DownloadBytesToday = 1165;  // longint
constexpr uint16_t UploadVolume = 1173;        // longint
constexpr uint16_t DownloadVolume = 1177;      // longint
constexpr uint16_t KillUserFlag = 1184;        // flag
constexpr uint16_t VipFlag = 1193;             // flag
constexpr TextField UserComment{1205, 45};
constexpr uint16_t UploadedThisWeek = 1251;     // longint
constexpr uint16_t DownloadedThisWeek = 1255;   // longint
constexpr uint16_t TopUploadCps = 1260;         // word
constexpr uint16_t TopDownloadCps = 1262;       // word
constexpr uint16_t ByteCredit = 1264;           // longint
constexpr uint16_t FileCredit = 1268;           // word
constexpr uint16_t UploadedThisMonth = 1272;    // longint
constexpr uint16_t DownloadedThisMonth = 1276;  // longint
constexpr uint16_t ChatFlag = 1285;             // flag
constexpr uint16_t ComPort = 1306;              // byte
constexpr uint16_t ConnectBaud = 1307;          // longint
constexpr uint16_t LockedBaud = 1311;           // longint
constexpr uint16_t Conference = 1315;           // byte
constexpr uint16_t NodeNumberInFile = 1316;     // byte
constexpr uint16_t TimeLeft = 1317;             // integer
constexpr uint16_t AnsiFlag = 1319;             // flag
constexpr uint16_t LocalFlag = 1383;            // flag
constexpr uint16_t CommDriver = 1384;           // byte
}  // namespace DoorFileFields

namespace BoardConfigFields {
constexpr TextField BoardName{501, 30};
constexpr TextField SysopName{532, 30};
constexpr uint16_t ComputerTypeNames = 1232;  // 16-byte entries, each a text of at most 15
constexpr uint16_t ComputerTypeEntrySize = 16;
constexpr uint16_t ComputerTypeEntries = 35;  // the table runs up to TextFilePath
constexpr TextField TextFilePath{1798, 79};
constexpr TextField BbsColour1{1920, 10};
constexpr TextField BbsColour2{1931, 10};
constexpr TextField BbsColour3{1942, 10};
constexpr TextField BbsColour4{1953, 10};
constexpr TextField SysopChatColour{3662, 10};
constexpr TextField CallerChatColour{3673, 10};
constexpr uint16_t NonStandardIrq = 5053;   // byte
constexpr uint16_t NonStandardBase = 5054;  // word
constexpr TextField BoardLocation{5271, 30};
}  // namespace BoardConfigFields

// Little-endian field access on a raw record. A text whose length byte exceeds the
// field's capacity (a damaged file) reads as its first Capacity characters.
Text RecordText(const uint8_t* record, TextField field);
void SetRecordText(uint8_t* record, TextField field, const Text& value);
uint8_t RecordByte(const uint8_t* record, uint16_t offset);
uint16_t RecordWord(const uint8_t* record, uint16_t offset);
int16_t RecordInteger(const uint8_t* record, uint16_t offset);
int32_t RecordLongint(const uint8_t* record, uint16_t offset);
void SetRecordByte(uint8_t* record, uint16_t offset, uint8_t value);
void SetRecordWord(uint8_t* record, uint16_t offset, uint16_t value);
void SetRecordInteger(uint8_t* record, uint16_t offset, int16_t value);
void SetRecordLongint(uint8_t* record, uint16_t offset, int32_t value);

struct ClockTime {
    uint8_t Hour = 0, Minute = 0, Second = 0, Hundredths = 0;
};

// A drop file of another BBS package read in place of the PC-Express files.
enum class DropFileKind { None, Door32Sys, DoorSys, DorInfo };

// Where the caller's line comes from when a drop file names a descriptor the BBS left open
// for the door; otherwise it is the port's GANTRY_COMn setting, as under PC-Express.
enum class CallerLineKind { FromSettings, InheritedSocket, InheritedSerial };

struct DropFileState {
    DropFileKind Kind = DropFileKind::None;
    std::string HostName;  // the file read, as the host names it (for messages)
    CallerLineKind Line = CallerLineKind::FromSettings;
    int Handle = -1;
};

struct DoorInfoRecord {
    uint8_t DoorFile[DoorFileSize] = {};
    uint8_t BoardConfig[BoardConfigSize] = {};
    Text BbsDirectory;
    bool DoorFileLoaded = false;
    bool BoardConfigLoaded = false;
    // Bytes each file really held when it was read (a file shorter than its record
    // leaves the rest of the record zero); the write-back writes exactly this many.
    uint16_t DoorFileLength = 0;
    uint16_t BoardConfigLength = 0;
    int16_t TimeLeftAtStart = 0;
    ClockTime StartTime;
    // Filled by a drop file: the records then hold what it gave and are never written back.
    DropFileState DropFile;
};
extern DoorInfoRecord DoorInfo;

// Shorthands for the fields most Parts read.
inline Text DoorText(TextField f) {
    return RecordText(DoorInfo.DoorFile, f);
}
inline uint16_t DoorWord(uint16_t offset) {
    return RecordWord(DoorInfo.DoorFile, offset);
}
inline int32_t DoorLongint(uint16_t offset) {
    return RecordLongint(DoorInfo.DoorFile, offset);
}
inline uint8_t DoorByte(uint16_t offset) {
    return RecordByte(DoorInfo.DoorFile, offset);
}
inline Text BoardText(TextField f) {
    return RecordText(DoorInfo.BoardConfig, f);
}

// Sets BbsDirectory from PCEXPRESS and reads both records, or the drop file named by -F, or,
// when PCEDOOR.DA<node> is missing, a drop file found in the BBS directory. Without any of
// them there is no allowance to count down, so the time limit is switched off then.
void ReadDoorFiles();
inline bool DropFileLoaded() {
    return DoorInfo.DropFile.Kind != DropFileKind::None;
}
// The file names for the current node: BbsDirectory + "PCEDOOR.DA" / "EXPRESS.CF" + digit.
Text DoorFileName();
Text BoardConfigName();
// Minutes of the call left now, from TimeLeftAtStart and StartTime; the minutes used are
// counted on the clock modulo a day, so a call may run across midnight.
int16_t MinutesLeft();
