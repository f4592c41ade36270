// Loading and saving MOONPLAN.DAT.
#include "app/wall.h"
#include "platform/devices/speaker.h"
#include "platform/dos/dos.h"
#include "platform/runtime/runtime.h"

const Text WallFile("MOONPLAN.DAT");
const Text WallLockFile("MOONPLAN.LCK");
const Text WallTempFile("MOONPLAN.TMP");

Text WallLines[WallLineCount];

namespace {
// Another node holds the lock only for the few file operations of its save, so a few
// seconds of short pauses cover any real wait; a node that hangs while holding it does
// not hang this one too.
constexpr int LockTries = 100;
constexpr int LockPauseMilliseconds = 50;

// Sets IoChecking for the lifetime of a scope and puts the previous value back.
class IoCheckingScope {
  public:
    explicit IoCheckingScope(bool on) : saved_(IoChecking) { IoChecking = on; }
    ~IoCheckingScope() { IoChecking = saved_; }
    IoCheckingScope(const IoCheckingScope&) = delete;
    IoCheckingScope& operator=(const IoCheckingScope&) = delete;

  private:
    bool saved_;
};

void ReadWallLines(TextFile& file, Text (&lines)[WallLineCount]) {
    for (Text& line : lines) ReadLn(file, line, WallLineLength);
}

// The lock is an open handle, not the file's existence: the system closes it when a node
// dies, so a crashed node never leaves the wall locked. The file itself stays in place,
// since deleting it would let two nodes lock two different files of the same name.
uint16_t LockWall(uint16_t& handle) {
    uint16_t error = DosOk;
    for (int tries = 0; tries < LockTries; ++tries) {
        error = DosOpen(WallLockFile, AccessReadWrite | ShareDenyAll, handle);
        if (error == DosOk) return DosOk;
        if (error == DosErrorFileNotFound) {
            uint16_t created;
            error = DosCreate(WallLockFile, 0, created);
            if (error == DosOk) {
                DosClose(created);
                continue;
            }
        }
        Delay(LockPauseMilliseconds);
    }
    return error;
}

// The wall as it is on disk now, read the way loading reads it. A wall that has gone
// missing since this node loaded it is taken as this node saw it.
int ReadCurrentWall(Text (&lines)[WallLineCount]) {
    IoCheckingScope reported(false);
    TextFile file;
    Assign(file, WallFile);
    Reset(file);
    if (IOResult() != 0) {
        for (int i = 0; i < WallLineCount; ++i) lines[i] = WallLines[i];
        return 0;
    }
    for (Text& line : lines) {
        ReadLn(file, line, WallLineLength);
        if (int error = IOResult()) {
            Close(file);
            IOResult();
            return error;
        }
    }
    Close(file);
    return IOResult();
}

// Lines 2 to 10 and the new line, into the temporary file beside the wall.
int WriteNewWall(const Text (&lines)[WallLineCount], const Text& newLine) {
    IoCheckingScope reported(false);
    TextFile file;
    Assign(file, WallTempFile);
    Rewrite(file);
    if (int error = IOResult()) return error;
    int error = 0;
    for (int i = 1; i < WallLineCount && error == 0; ++i) {
        WriteLn(file, lines[i]);
        error = IOResult();
    }
    if (error == 0) {
        WriteLn(file, newLine);
        error = IOResult();
    }
    Close(file);
    int closeError = IOResult();
    return error != 0 ? error : closeError;
}
}  // namespace

void LoadWall() {
    TextFile file;
    Assign(file, WallFile);
    {
        IoCheckingScope reported(false);
        Reset(file);
        if (IOResult() == 0) {
            IoChecking = true;
            ReadWallLines(file, WallLines);
            Close(file);
            return;
        }
        Rewrite(file);
        if (IOResult() != 0) {
            WriteLn(Output, "Fatal disk I/O error!");
            IoChecking = true;
            Halt(99);
        }
    }
    IoCheckingScope raised(true);
    for (int i = 0; i < WallLineCount; ++i) WriteLn(file, DefaultWallLine);
    Close(file);
    Reset(file);
    ReadWallLines(file, WallLines);
    Close(file);
}

void SaveWall(const Text& newLine) {
    uint16_t lock;
    if (uint16_t error = LockWall(lock)) RunError(error);
    Text lines[WallLineCount];
    int error = ReadCurrentWall(lines);
    if (error == 0) error = WriteNewWall(lines, newLine);
    // A read-only wall (frozen by the sysop) is refused here, as creating it afresh would be.
    if (error == 0) error = DosReplaceFile(WallTempFile, WallFile);
    if (error != 0) DosDelete(WallTempFile);
    DosClose(lock);
    if (error != 0) RunError(error);
}
