// Loading and saving MOONPLAN.DAT.
#include <string>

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
constexpr uint16_t DiskWriteError = 101;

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

// Where the wall really is: a MOONPLAN.DAT that links to a wall shared by several doors or
// nodes is locked and replaced there, beside the file it names, so every node that shares
// it takes the same lock and the link stays. A wall outside every drive is handled where
// this node sees it.
struct WallPlace {
    Text Wall = WallFile;
    Text Directory;  // ends in "\", or empty for the current directory
};

WallPlace FindWallPlace() {
    WallPlace place;
    Text trueName;
    if (DosTrueName(WallFile, trueName) != DosOk) return place;
    int cut = trueName.Length();
    while (cut > 0 && trueName.At(cut) != '\\') --cut;
    // The longest name made from the directory must still fit in a text.
    if (cut + WallTempFile.Length() > Text::MaxLength) return place;
    place.Wall = trueName;
    place.Directory = trueName.Copy(1, cut);
    return place;
}

// The lock is an open handle, not the file's existence: the system closes it when a node
// dies, so a crashed node never leaves the wall locked. The file itself stays in place,
// since deleting it would let two nodes lock two different files of the same name. Nodes
// may run as different users, so the lock needs no more than the right to read the file;
// only a lock file this node may not even read (left by another user) is made afresh.
uint16_t LockWallAt(const WallPlace& place, uint16_t& handle) {
    const Text lockFile = place.Directory + WallLockFile;
    uint16_t error = DosOk;
    for (int tries = 0; tries < LockTries; ++tries) {
        error = DosOpen(lockFile, AccessRead | ShareDenyAll, handle);
        if (error == DosOk) return DosOk;
        if (error == DosErrorAccessDenied && DosDelete(lockFile) == DosOk) error = DosErrorFileNotFound;
        if (error == DosErrorFileNotFound) {
            uint16_t created;
            error = DosCreateNew(lockFile, 0, created);
            if (error == DosOk) {
                DosClose(created);
                DosMatchPermissions(lockFile, place.Wall);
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

// The temporary is always a file made new by this node: a name left behind (by a node that
// died, or planted as a link to some other file) is removed first, never written through.
// Where it cannot be removed (another user's, in a directory that keeps them), a file of a
// unique name in the same directory takes its place.
uint16_t CreateTemporary(const WallPlace& place, Text& name, uint16_t& handle) {
    name = place.Directory + WallTempFile;
    DosDelete(name);
    uint16_t error = DosCreateNew(name, 0, handle);
    if (error != DosErrorFileExists) return error;
    name = place.Directory;
    return DosCreateUnique(name, 0, handle);
}

// Lines 2 to 10 and the new line, written whole to the temporary and through to the disk
// before the temporary may replace the wall.
uint16_t WriteNewWall(uint16_t handle, const Text (&lines)[WallLineCount], const Text& newLine) {
    std::string bytes;
    for (int i = 1; i < WallLineCount; ++i) bytes += lines[i].Str() + "\r\n";
    bytes += newLine.Str() + "\r\n";
    uint16_t done = 0;
    if (uint16_t error = DosWrite(handle, bytes.data(), static_cast<uint16_t>(bytes.size()), done))
        return error;
    if (done != bytes.size()) return DiskWriteError;
    return DosCommitFile(handle);
}
}  // namespace

uint16_t LockWall(uint16_t& handle) {
    return LockWallAt(FindWallPlace(), handle);
}

void UnlockWall(uint16_t handle) {
    DosClose(handle);
}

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
    const WallPlace place = FindWallPlace();
    uint16_t lock;
    if (uint16_t error = LockWallAt(place, lock)) RunError(error);
    Text lines[WallLineCount];
    int error = ReadCurrentWall(lines);
    if (error == 0) {
        Text temporary;
        uint16_t handle;
        error = CreateTemporary(place, temporary, handle);
        if (error == 0) {
            error = WriteNewWall(handle, lines, newLine);
            uint16_t closed = DosClose(handle);
            if (error == 0) error = closed;
            // A read-only wall (frozen by the sysop), or one this node may not write, is
            // refused here, as creating it afresh would be.
            if (error == 0) error = DosReplaceFile(temporary, place.Wall);
            if (error != 0) DosDelete(temporary);
        }
    }
    UnlockWall(lock);
    if (error != 0) RunError(error);
}
