/*
 * Turns two sharing flags into the global FileMode and opens or binds files under it. The mode
 * stays set after a call, so a record open uses whatever the last SetShareMode or AssignShared
 * left.
 */
#include "support/shared_files.h"

#include "platform/dos/dos.h"

namespace {

constexpr int MaxDosNameLength = 79;
constexpr uint8_t AccessBits = 0x07;

}  // namespace

void SetShareMode(bool othersMayRead, bool othersMayWrite) {
    uint8_t sharing;
    if (othersMayRead) {
        sharing = othersMayWrite ? ShareDenyNone : ShareDenyWrite;
    } else {
        sharing = othersMayWrite ? ShareDenyRead : ShareDenyAll;
    }
    FileMode = sharing | AccessReadWrite;
}

void AssignShared(TextFile& f, const Text& name, bool othersMayRead, bool othersMayWrite) {
    SetShareMode(othersMayRead, othersMayWrite);
    Assign(f, name.Copy(1, MaxDosNameLength));
    // Swaps only the access bits: 42h keeps its sharing part, 40h, and gets read access.
    f.ResetOpenMode = (FileMode & ~AccessBits) | AccessRead;
}

uint8_t TextFileState(const TextFile& f) {
    switch (f.Mode) {
        case FileModeClosed:
            return 1;
        case FileModeInput:
            return 2;
        case FileModeOutput:
            return 3;
        case FileModeInOut:
            return 4;
        default:
            return 0;
    }
}

bool OpenRecordShared(RecordFile& f, const Text& name, uint16_t recordSize, int tries) {
    const bool checking = IoChecking;
    IoChecking = false;
    // A result left over from earlier would make every Reset below do nothing.
    IOResult();
    Assign(f, name);
    bool opened = false;
    for (int attempt = 0; attempt < tries && !opened; ++attempt) {
        Reset(f, recordSize);
        // Reading the result also clears it, which lets the next Reset run. With no tries at all
        // the answer is false.
        opened = IOResult() == 0;
    }
    IoChecking = checking;
    return opened;
}
