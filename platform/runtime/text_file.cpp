// Text files: lines ended by CR LF through a 128-byte buffer or one the program gives.
// Reading also takes a lone LF or CR as a line end and a missing final one; Ctrl-Z ends the
// file.
#include <algorithm>
#include <cstring>

#include "platform/dos/dos.h"
#include "platform/dos/dos_handles.h"
#include "platform/runtime/runtime.h"
#include "platform/runtime/runtime_internal.h"

namespace {

constexpr uint8_t CtrlZ = 26;
constexpr uint8_t Cr = 13;
constexpr uint8_t Lf = 10;
// Lies outside 0 to 255, so the peek functions return int and no byte in the file can be mistaken
// for the end.
constexpr int EndOfFile = -1;
constexpr int ErrorNotAssigned = 102, ErrorNotOpen = 103, ErrorNotInput = 104, ErrorNotOutput = 105;
constexpr int ErrorDiskWrite = 101;

// Room for a WriteLn of the longest text: a write to the screen goes out in one piece, not in
// pieces of 128 bytes.
uint8_t standardOutputBuffer[Text::MaxLength + 2];

// The result is already assigned and open for output, so writing to it needs no Assign or Rewrite
// first. The given buffer holds 255 + 2 = 257 bytes and is static, so it stays valid when the
// TextFile is copied out.
TextFile StandardOutput() {
    TextFile f;
    f.GivenBuffer = standardOutputBuffer;
    f.GivenSize = sizeof standardOutputBuffer;
    f.Handle = StdOutputHandle;
    f.Mode = FileModeOutput;
    f.Assigned = true;
    return f;
}

// Handles 0 to 4 are the ones DOS gives a program already open. CloseIfOpen leaves them open,
// since other files may still use them.
bool IsStandardHandle(uint16_t handle) {
    return handle <= 4;
}

// The order decides which error is reported: a closed file gives 103 whichever mode was wanted,
// and only an open one can give the wrong-mode error. ReadLn on a file opened by Rewrite gives
// 104.
bool CheckMode(const TextFile& f, uint16_t wanted, int wrongModeError) {
    if (!f.Assigned) {
        SetIoError(ErrorNotAssigned);
    } else if (f.Mode == FileModeClosed) {
        SetIoError(ErrorNotOpen);
    } else if (f.Mode != wanted) {
        SetIoError(wrongModeError);
    } else {
        return true;
    }
    return false;
}

// Worked out at each use rather than stored, so a copied TextFile never points into the other
// one's own Buffer.
uint8_t* BufferOf(TextFile& f) {
    return f.GivenBuffer != nullptr ? f.GivenBuffer : f.Buffer;
}

uint16_t BufferSizeOf(const TextFile& f) {
    return f.GivenBuffer != nullptr ? f.GivenSize : sizeof f.Buffer;
}

// For output files only: there BufferPos counts the bytes waiting, while in an input file it is
// the read position.
void FlushBuffer(TextFile& f) {
    if (f.BufferPos == 0) return;
    uint16_t done = 0;
    uint16_t error = DosWrite(f.Handle, BufferOf(f), f.BufferPos, done);
    // DOS reports a full disk as a successful but short write: 100 bytes done of 128 becomes error
    // 101.
    if (error == DosOk && done < f.BufferPos) error = ErrorDiskWrite;
    // Emptied after a failure too, so the lost bytes are not written again by a later flush or
    // close.
    f.BufferPos = 0;
    if (error != DosOk) SetIoError(error);
}

// The next byte without taking it, EndOfFile when there is none; refills the buffer.
int PeekByte(TextFile& f) {
    // The unread bytes are those from BufferPos up to, not including, BufferEnd. Callers take one
    // by advancing BufferPos themselves after a peek.
    if (f.BufferPos >= f.BufferEnd) {
        uint16_t done = 0;
        uint16_t error = DosRead(f.Handle, BufferOf(f), BufferSizeOf(f), done);
        f.BufferPos = 0;
        // A failed read leaves the buffer empty, so callers see an end of file and their loops
        // stop; InOutRes tells the two apart.
        f.BufferEnd = error == DosOk ? done : 0;
        if (error != DosOk) SetIoError(error);
        if (f.BufferEnd == 0) return EndOfFile;
    }
    return BufferOf(f)[f.BufferPos];
}

// A Ctrl-Z is where the text ends: it is never read past.
int PeekText(TextFile& f) {
    int c = PeekByte(f);
    return c == CtrlZ ? EndOfFile : c;
}

void PutBytes(TextFile& f, std::string_view bytes) {
    for (char c : bytes) {
        // Flushes only when another byte needs room, so 130 bytes through an empty 128-byte buffer
        // cause one write of 128 and leave 2 waiting.
        if (f.BufferPos == BufferSizeOf(f)) {
            FlushBuffer(f);
            if (InOutRes != 0) return;
        }
        BufferOf(f)[f.BufferPos++] = static_cast<uint8_t>(c);
    }
}

// After each write a device gets its bytes at once, as the screen must show them.
void FlushDevice(TextFile& f) {
    if (InOutRes == 0 && DosHandleIsDevice(f.Handle)) FlushBuffer(f);
}

void CloseIfOpen(TextFile& f) {
    if (f.Mode == FileModeClosed) return;
    // Must come before the close, as it needs the handle. If it fails, the file is still closed
    // and the error stays in InOutRes.
    if (f.Mode == FileModeOutput) FlushBuffer(f);
    if (!IsStandardHandle(f.Handle)) DosClose(f.Handle);
    f.Mode = FileModeClosed;
    f.Handle = 0xFFFF;
}

bool ReadyToOpen(TextFile& f) {
    if (!f.Assigned) {
        SetIoError(ErrorNotAssigned);
        return false;
    }
    CloseIfOpen(f);
    f.BufferPos = f.BufferEnd = 0;
    // Flushing the previous use of the file may have failed; the new open is then not tried.
    return InOutRes == 0;
}

void Opened(TextFile& f, uint16_t error, uint16_t handle, uint16_t mode) {
    // The file stays closed with handle 0xFFFF, as ReadyToOpen left it.
    if (error != DosOk) {
        SetIoError(error);
        return;
    }
    f.Handle = handle;
    f.Mode = mode;
}

// Opens for appending: the end of the file, or its first Ctrl-Z within the last 128 bytes
// (where an editor left the end marker), which is cut off.
uint16_t OpenForAppend(const Text& name, uint16_t& handle) {
    if (uint16_t error = DosOpen(name, AccessReadWrite | ShareCompatibility, handle)) return error;
    uint32_t size = 0, at = 0;
    uint16_t error = DosSeek(handle, 0, SeekFromEnd, size);
    uint8_t tail[128];
    // With a size of 1000 the tail starts at 872 and holds 128 bytes; with 50 it starts at 0 and
    // holds the whole file.
    uint32_t start = size > sizeof tail ? size - sizeof tail : 0;
    uint16_t done = 0;
    if (!error) error = DosSeek(handle, static_cast<int32_t>(start), SeekFromStart, at);
    if (!error) error = DosRead(handle, tail, static_cast<uint16_t>(size - start), done);
    if (!error) {
        const void* marker = std::memchr(tail, CtrlZ, done);
        if (marker != nullptr) {
            // A marker at index 100 of a tail starting at 872 gives a cut at 972. Without a
            // marker, the read has already left the position at the end of the file, where
            // appending begins.
            auto cut = static_cast<int32_t>(
                start + static_cast<uint32_t>(static_cast<const uint8_t*>(marker) - tail));
            error = DosSeek(handle, cut, SeekFromStart, at);
            // A DOS write of zero bytes cuts the file off at the current position.
            if (!error) error = DosWrite(handle, tail, 0, done);
        }
    }
    if (error) DosClose(handle);
    return error;
}

}  // namespace

TextFile Output = StandardOutput();

void ResetRuntimeFiles() {
    // Bytes still waiting in the old Output are dropped, not written.
    Output = StandardOutput();
    IoChecking = true;
    InOutRes = 0;
    FileMode = 2;
}

// Binding a name is no I/O: it happens even while an error is pending.
void Assign(TextFile& f, const Text& name) {
    // Clears everything, including a given buffer and ResetOpenMode, so set those after Assign. An
    // open file must be closed first, or its handle and waiting bytes are forgotten.
    f = TextFile{};
    f.Name = name;
    f.Assigned = true;
}

void Reset(TextFile& f) {
    // Taken here because the macro yields the return address of the function it stands in; inside
    // CheckIo it would name this file's code instead of the program's.
    const void* caller = GANTRY_CALLER();
    if (InOutRes == 0 && ReadyToOpen(f)) {
        uint16_t handle = StdInputHandle;
        uint16_t error = DosOk;
        // An empty name keeps the standard handle chosen above.
        if (!f.Name.Empty())
            error = DosOpen(f.Name, f.ResetOpenMode >= 0 ? static_cast<uint8_t>(f.ResetOpenMode) : AccessRead,
                            handle);
        Opened(f, error, handle, FileModeInput);
    }
    CheckIo(caller);
}

void Rewrite(TextFile& f) {
    const void* caller = GANTRY_CALLER();
    if (InOutRes == 0 && ReadyToOpen(f)) {
        uint16_t handle = StdOutputHandle;
        uint16_t error = DosOk;
        if (!f.Name.Empty()) error = DosCreate(f.Name, 0, handle);
        Opened(f, error, handle, FileModeOutput);
    }
    CheckIo(caller);
}

void Append(TextFile& f) {
    const void* caller = GANTRY_CALLER();
    if (InOutRes == 0 && ReadyToOpen(f)) {
        uint16_t handle = StdOutputHandle;
        uint16_t error = DosOk;
        if (!f.Name.Empty()) error = OpenForAppend(f.Name, handle);
        Opened(f, error, handle, FileModeOutput);
    }
    CheckIo(caller);
}

void Close(TextFile& f) {
    const void* caller = GANTRY_CALLER();
    // With an error pending nothing is closed; IOResult must clear it first.
    if (InOutRes == 0) {
        if (!f.Assigned)
            SetIoError(ErrorNotAssigned);
        else if (f.Mode == FileModeClosed)
            SetIoError(ErrorNotOpen);
        else
            CloseIfOpen(f);
    }
    CheckIo(caller);
}

void ReadLn(TextFile& f, Text& line, int maxLength) {
    const void* caller = GANTRY_CALLER();
    line.Clear();
    if (InOutRes == 0 && CheckMode(f, FileModeInput, ErrorNotInput)) {
        int c;
        while ((c = PeekText(f)) != EndOfFile && c != Cr && c != Lf) {
            // Characters beyond the limit are still consumed: with maxLength 3, "HELLO" gives
            // "HEL" and the next read starts on the following line.
            if (line.Length() < maxLength) line += static_cast<char>(c);
            ++f.BufferPos;
        }
        if (c == Cr) {
            ++f.BufferPos;
            // This peek may refill the buffer, so a CR LF split between two reads still counts as
            // one line end.
            if (PeekText(f) == Lf) ++f.BufferPos;
        } else if (c == Lf) {
            ++f.BufferPos;
        }
    }
    CheckIo(caller);
}

void ReadChar(TextFile& f, uint8_t& c) {
    const void* caller = GANTRY_CALLER();
    // Set first, so a failed read gives the same result as the end of the text.
    c = CtrlZ;
    if (InOutRes == 0 && CheckMode(f, FileModeInput, ErrorNotInput)) {
        int next = PeekText(f);
        if (next != EndOfFile) {
            c = static_cast<uint8_t>(next);
            ++f.BufferPos;
        }
    }
    CheckIo(caller);
}

int ReadCharsUntil(TextFile& f, uint8_t* out, int max, uint8_t stop) {
    const void* caller = GANTRY_CALLER();
    int count = 0;
    if (InOutRes == 0 && CheckMode(f, FileModeInput, ErrorNotInput)) {
        while (count < max) {
            // Also refills the buffer, so at least one byte is available below and every pass
            // makes progress or stops.
            if (PeekText(f) == EndOfFile) break;
            // The rest of the buffer up to the stop, the end of the text or `max`, at once.
            const uint8_t* from = BufferOf(f) + f.BufferPos;
            const int length = std::min<int>(max - count, f.BufferEnd - f.BufferPos);
            int taken = 0;
            while (taken < length && from[taken] != stop && from[taken] != CtrlZ) ++taken;
            std::memcpy(out + count, from, static_cast<size_t>(taken));
            count += taken;
            f.BufferPos = static_cast<uint16_t>(f.BufferPos + taken);
            // Stopped early by `stop` or Ctrl-Z. Otherwise the buffer or `max` ran out: 200
            // characters from full 128-byte buffers take passes of 128 and 72.
            if (taken < length) break;
        }
    }
    CheckIo(caller);
    return count;
}

void SetTextBuf(TextFile& f, uint8_t* buffer, uint16_t size) {
    f.GivenBuffer = buffer;
    f.GivenSize = size;
}

uint8_t PeekChar(TextFile& f) {
    const void* caller = GANTRY_CALLER();
    int next = EndOfFile;
    if (InOutRes == 0 && CheckMode(f, FileModeInput, ErrorNotInput)) next = PeekText(f);
    CheckIo(caller);
    return next == EndOfFile ? CtrlZ : static_cast<uint8_t>(next);
}

bool Eof(TextFile& f) {
    const void* caller = GANTRY_CALLER();
    // An error also answers true, so a loop reading until Eof ends when I/O checking is off.
    bool atEnd = true;
    if (InOutRes == 0 && CheckMode(f, FileModeInput, ErrorNotInput)) atEnd = PeekText(f) == EndOfFile;
    CheckIo(caller);
    return atEnd;
}

void Write(TextFile& f, const Text& text) {
    const void* caller = GANTRY_CALLER();
    if (InOutRes == 0 && CheckMode(f, FileModeOutput, ErrorNotOutput)) {
        PutBytes(f, text.View());
        FlushDevice(f);
    }
    CheckIo(caller);
}

void WriteLn(TextFile& f, const Text& text) {
    const void* caller = GANTRY_CALLER();
    if (InOutRes == 0 && CheckMode(f, FileModeOutput, ErrorNotOutput)) {
        PutBytes(f, text.View());
        PutBytes(f, "\r\n");
        // Comes after both parts, so text and line end reach a device in one write when they fit
        // the buffer.
        FlushDevice(f);
    }
    CheckIo(caller);
}

void Flush(TextFile& f) {
    const void* caller = GANTRY_CALLER();
    // A file that is unassigned, closed or open for input is passed over without an error, unlike
    // in Write.
    if (InOutRes == 0 && f.Assigned && f.Mode == FileModeOutput) FlushBuffer(f);
    CheckIo(caller);
}
