#include "door/core/door_info.h"

#include <cstring>

#include "door/core/door_options.h"
#include "door/core/drop_file.h"
#include "platform/dos/dos.h"
#include "platform/runtime/runtime.h"
#include "shell/environment_copy.h"
#include "support/shared_files.h"
#include "support/text_format.h"

DoorInfoRecord DoorInfo;

namespace {

constexpr int BbsDirectoryMaxLength = 79;
constexpr int MinutesPerDay = 24 * 60;

// Reads up to one record of a BBS file into `record` with the sharing the door reads
// them under. Returns the bytes read; 0 when the file is missing, cannot be opened in
// its tries, or is empty (a file with nothing in it is treated like a missing one).
uint16_t ReadBbsRecord(const Text& name, uint8_t* record, uint16_t recordSize) {
    std::memset(record, 0, recordSize);
    if (!FileExists(name)) return 0;
    SetShareMode(true, false);
    RecordFile file;
    if (!OpenRecordShared(file, name, recordSize, BbsRecordOpenTries)) return 0;
    uint16_t bytesRead = 0;
    ReadRecordPart(file, record, bytesRead);
    Close(file);
    return bytesRead;
}

}  // namespace

Text RecordText(const uint8_t* record, TextField field) {
    int length = record[field.Offset];
    if (length > field.Capacity) length = field.Capacity;
    return Text(std::string_view(reinterpret_cast<const char*>(record + field.Offset + 1), length));
}

void SetRecordText(uint8_t* record, TextField field, const Text& value) {
    int length = value.Length() > field.Capacity ? field.Capacity : value.Length();
    record[field.Offset] = static_cast<uint8_t>(length);
    std::memcpy(record + field.Offset + 1, value.Data(), length);
}

uint8_t RecordByte(const uint8_t* record, uint16_t offset) {
    return record[offset];
}

uint16_t RecordWord(const uint8_t* record, uint16_t offset) {
    return static_cast<uint16_t>(record[offset] | (record[offset + 1] << 8));
}

int16_t RecordInteger(const uint8_t* record, uint16_t offset) {
    return static_cast<int16_t>(RecordWord(record, offset));
}

int32_t RecordLongint(const uint8_t* record, uint16_t offset) {
    uint32_t value = static_cast<uint32_t>(record[offset]) | static_cast<uint32_t>(record[offset + 1]) << 8 |
                     static_cast<uint32_t>(record[offset + 2]) << 16 |
                     static_cast<uint32_t>(record[offset + 3]) << 24;
    return static_cast<int32_t>(value);
}

void SetRecordByte(uint8_t* record, uint16_t offset, uint8_t value) {
    record[offset] = value;
}

void SetRecordWord(uint8_t* record, uint16_t offset, uint16_t value) {
    record[offset] = static_cast<uint8_t>(value & 0xFF);
    record[offset + 1] = static_cast<uint8_t>(value >> 8);
}

void SetRecordInteger(uint8_t* record, uint16_t offset, int16_t value) {
    SetRecordWord(record, offset, static_cast<uint16_t>(value));
}

void SetRecordLongint(uint8_t* record, uint16_t offset, int32_t value) {
    uint32_t bits = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) record[offset + i] = static_cast<uint8_t>(bits >> (8 * i));
}

Text DoorFileName() {
    return DoorInfo.BbsDirectory + "PCEDOOR.DA" + NumberText(DoorOptions.NodeNumber, 0);
}

Text BoardConfigName() {
    return DoorInfo.BbsDirectory + "EXPRESS.CF" + NumberText(DoorOptions.NodeNumber, 0);
}

void ReadDoorFiles() {
    // A directory already ending in a separator gets none added; "/" counts too, since
    // on this host a sysop may name the directory the Unix way.
    Text directory = GetEnvironmentValue("PCEXPRESS");
    if (!directory.Empty()) {
        uint8_t last = directory.At(directory.Length());
        if (last != '\\' && last != '/') directory += '\\';
    }
    directory.Truncate(BbsDirectoryMaxLength);
    DoorInfo.BbsDirectory = directory;

    // A drop file takes the place of both PC-Express files: one named by -F always, one in
    // the BBS directory only where PCEDOOR.DA<node> is missing.
    if (!DoorOptions.DropFilePath.Empty()) {
        ReadNamedDropFile(DoorOptions.DropFilePath);
    } else if (FileExists(DoorFileName()) || !ReadDropFileIn(DoorInfo.BbsDirectory)) {
        DoorInfo.DoorFileLength = ReadBbsRecord(DoorFileName(), DoorInfo.DoorFile, DoorFileSize);
        DoorInfo.DoorFileLoaded = DoorInfo.DoorFileLength > 0;
        DoorInfo.BoardConfigLength = ReadBbsRecord(BoardConfigName(), DoorInfo.BoardConfig, BoardConfigSize);
        DoorInfo.BoardConfigLoaded = DoorInfo.BoardConfigLength > 0;
    }
    // The call starts now either way, so without a door file the minutes shown count the
    // time used from 0 rather than from midnight.
    ClockTime& start = DoorInfo.StartTime;
    DosGetTime(start.Hour, start.Minute, start.Second, start.Hundredths);
    if (DoorInfo.DoorFileLoaded || DropFileLoaded()) {
        using namespace DoorFileFields;
        DoorOptions.AnsiColour = DoorByte(AnsiFlag) != 0;
        DoorOptions.LocalMode = DoorByte(LocalFlag) != 0;
        DoorInfo.TimeLeftAtStart = RecordInteger(DoorInfo.DoorFile, TimeLeft);
        DoorOptions.TimeLimitActive = true;
    } else {
        // No allowance was read, so there is nothing to count down: a door run without
        // its door file must not end at once as expired.
        DoorOptions.TimeLimitActive = false;
    }
}

int16_t MinutesLeft() {
    uint8_t hour, minute;
    DosGetHourAndMinute(hour, minute);
    // Minutes used, on the clock modulo a day: a call that started at any hour may run
    // past midnight. Seconds are ignored, so a minute counts as soon as the clock's
    // minute changes.
    int now = hour * 60 + minute;
    int start = DoorInfo.StartTime.Hour * 60 + DoorInfo.StartTime.Minute;
    int used = ((now - start) % MinutesPerDay + MinutesPerDay) % MinutesPerDay;
    int left = DoorInfo.TimeLeftAtStart - used;
    if (left < INT16_MIN) left = INT16_MIN;
    return static_cast<int16_t>(left);
}
