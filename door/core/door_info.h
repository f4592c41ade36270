#pragma once
// The BBS's door record (PCEDOOR.DA<node>) and configuration record (EXPRESS.CF<node>),
// read once at start-up and written back whole at exit. Fields are read and written in
// place in the raw records, so bytes the door does not use are carried unchanged.
#include <cstdint>
#include <string>
#include "door/core/door_record_layout.h"
#include "platform/runtime/text.h"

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
    // Zero as the program's record (static) and as DoorInfoRecord{}: without an initialiser of
    // their own, the start does not clear their 17 kB in code, so a run that never reads the
    // records (the help screen) does not touch their pages.
    uint8_t DoorFile[DoorFileSize];
    uint8_t BoardConfig[BoardConfigSize];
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
