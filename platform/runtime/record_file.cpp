// Files of fixed-size records, positioned by record number.
#include <cstdint>

#include "platform/dos/dos.h"
#include "platform/runtime/runtime.h"
#include "platform/runtime/runtime_internal.h"

namespace {

// Reads and writes whole records through DOS handles, with errors kept in the run-time's I/O
// result. A file goes through Assign, then Reset or Rewrite, then record calls, then Close; its
// Mode tells whether the handle may be used. Apart from Assign, the public calls skip their work
// while InOutRes holds an earlier error, yet still end in CheckIo. Failures are passed to
// SetIoError, whether they come from DOS or are found here.
constexpr int ErrorReadPastEnd = 100, ErrorDiskWrite = 101, ErrorNotAssigned = 102, ErrorNotOpen = 103;

// More than a test: a false answer has already set the I/O error, so callers just skip their work.
bool IsOpen(const RecordFile& f) {
    if (!f.Assigned) {
        SetIoError(ErrorNotAssigned);
        return false;
    }
    if (f.Mode == FileModeClosed) {
        SetIoError(ErrorNotOpen);
        return false;
    }
    return true;
}

// On an error the file stays closed, as ReadyToOpen left it.
void Opened(RecordFile& f, uint16_t error, uint16_t handle, uint16_t recordSize) {
    if (error != DosOk) {
        SetIoError(error);
        return;
    }
    f.Handle = handle;
    f.Mode = FileModeInOut;
    // A record size of 0 becomes 1, so records are then single bytes and FileSize does not divide
    // by zero.
    f.RecordSize = recordSize == 0 ? 1 : recordSize;
}

// A file that is still open is closed first and marked so, which lets Reset or Rewrite reopen it;
// the result of that close is not looked at.
bool ReadyToOpen(RecordFile& f) {
    if (!f.Assigned) {
        SetIoError(ErrorNotAssigned);
        return false;
    }
    if (f.Mode != FileModeClosed) {
        DosClose(f.Handle);
        f.Mode = FileModeClosed;
    }
    return true;
}

// A short read is no error here: ReadRecord makes it one, ReadRecordPart passes the count on.
uint16_t ReadPart(RecordFile& f, void* record, uint16_t& bytesRead) {
    return DosRead(f.Handle, record, f.RecordSize, bytesRead);
}

}  // namespace

// Binding a name is no I/O: it happens even while an error is pending.
void Assign(RecordFile& f, const Text& name) {
    f = RecordFile{};
    f.Name = name;
    f.Assigned = true;
}

void Reset(RecordFile& f, uint16_t recordSize) {
    const void* caller = GANTRY_CALLER();
    if (InOutRes == 0 && ReadyToOpen(f)) {
        uint16_t handle = 0;
        uint16_t error = DosOpen(f.Name, FileMode, handle);
        Opened(f, error, handle, recordSize);
    }
    CheckIo(caller);
}

void Rewrite(RecordFile& f, uint16_t recordSize) {
    const void* caller = GANTRY_CALLER();
    if (InOutRes == 0 && ReadyToOpen(f)) {
        uint16_t handle = 0;
        // Creating a file that exists empties it, as DOS does.
        uint16_t error = DosCreate(f.Name, 0, handle);
        Opened(f, error, handle, recordSize);
    }
    CheckIo(caller);
}

void Close(RecordFile& f) {
    const void* caller = GANTRY_CALLER();
    if (InOutRes == 0 && IsOpen(f)) {
        uint16_t error = DosClose(f.Handle);
        // Marked closed even when DOS reports an error, so a second Close gives ErrorNotOpen and
        // does not use the old handle again.
        f.Mode = FileModeClosed;
        f.Handle = 0xFFFF;
        if (error != DosOk) SetIoError(error);
    }
    CheckIo(caller);
}

void Seek(RecordFile& f, int32_t record) {
    const void* caller = GANTRY_CALLER();
    if (InOutRes == 0 && IsOpen(f)) {
        // Records count from 0, and the product is taken in 64 bits so it cannot overflow before
        // the check. Record 40,000,000 of 100 bytes would be offset 4,000,000,000, above
        // INT32_MAX, so it sets ErrorReadPastEnd and the position stays.
        int64_t offset = int64_t{record} * f.RecordSize;
        uint32_t position = 0;
        if (record < 0 || offset > INT32_MAX)
            SetIoError(ErrorReadPastEnd);
        else if (uint16_t error = DosSeek(f.Handle, static_cast<int32_t>(offset), SeekFromStart, position))
            SetIoError(error);
    }
    CheckIo(caller);
}

void ReadRecord(RecordFile& f, void* record) {
    const void* caller = GANTRY_CALLER();
    if (InOutRes == 0 && IsOpen(f)) {
        uint16_t bytesRead = 0;
        // With 128-byte records, the third read of a 300-byte file gets 44 bytes and sets
        // ErrorReadPastEnd, as does a read at the very end.
        uint16_t error = ReadPart(f, record, bytesRead);
        if (error != DosOk)
            SetIoError(error);
        else if (bytesRead < f.RecordSize)
            SetIoError(ErrorReadPastEnd);
    }
    CheckIo(caller);
}

void ReadRecordPart(RecordFile& f, void* record, uint16_t& bytesRead) {
    const void* caller = GANTRY_CALLER();
    // Cleared first, so a call skipped for a pending error or a closed file reports 0 bytes.
    bytesRead = 0;
    if (InOutRes == 0 && IsOpen(f)) {
        if (uint16_t error = ReadPart(f, record, bytesRead)) SetIoError(error);
    }
    CheckIo(caller);
}

void WriteRecord(RecordFile& f, const void* record) {
    const void* caller = GANTRY_CALLER();
    if (InOutRes == 0 && IsOpen(f)) {
        uint16_t done = 0;
        // DOS reports a full disk as a short count without an error code, so the count is checked
        // as well.
        uint16_t error = DosWrite(f.Handle, record, f.RecordSize, done);
        if (error != DosOk)
            SetIoError(error);
        else if (done < f.RecordSize)
            SetIoError(ErrorDiskWrite);
    }
    CheckIo(caller);
}

int32_t FileSize(RecordFile& f) {
    const void* caller = GANTRY_CALLER();
    int32_t records = 0;
    if (InOutRes == 0 && IsOpen(f)) {
        uint32_t here = 0, end = 0, back = 0;
        uint16_t error = DosSeek(f.Handle, 0, SeekFromCurrent, here);
        if (!error) error = DosSeek(f.Handle, 0, SeekFromEnd, end);
        // Goes back to where the file stood, so asking for the size does not disturb the next read
        // or write. If any of the three seeks fails the answer is 0.
        if (!error) error = DosSeek(f.Handle, static_cast<int32_t>(here), SeekFromStart, back);
        if (error)
            SetIoError(error);
        else
            records = static_cast<int32_t>(end / f.RecordSize);
    }
    CheckIo(caller);
    return records;
}
