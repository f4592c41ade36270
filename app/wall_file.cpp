// Loading and saving MOONPLAN.DAT.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <random>
#include <string>

#include "app/wall.h"
#include "platform/door_reach.h"
#include "platform/dos/dos.h"
#include "platform/runtime/runtime.h"
#include "platform/runtime/sound.h"
#include "serial/tick_timers.h"

// Constant texts laid down by the loader rather than built at every start.
constinit const Text WallFile("MOONPLAN.DAT");
constinit const Text WallLockFile("MOONPLAN.LCK");
constinit const Text WallTempFile("MOONPLAN.TMP");

Text WallLines[WallLineCount];

namespace {
// Another node holds the lock only for the few file operations of its save, so a few
// seconds of short pauses cover any real wait, even with dozens of nodes queued on a
// network file system; a node that hangs while holding it does not hang this one too.
constexpr int LockWaitSeconds = 10;
// A network file system's client may show the wall from before another host's save for
// about a second after it (its name and attribute caches): reading again for this long
// outlasts them.
constexpr int FreshWallWaitSeconds = 5;
constexpr int RetryPauseMilliseconds = 50;
// Nodes queued on the lock pause longer each try, up to this, and for a random part of it:
// dozens of nodes on a network file system asking at 20 tries a second each would slow the
// holder's own save, and nodes that started together would keep asking together.
constexpr int LongestLockPauseMilliseconds = 400;
constexpr uint16_t DiskReadError = 100;
constexpr uint16_t DiskWriteError = 101;

void ReadWallLines(TextFile& file, Text (&lines)[WallLineCount]) {
    for (Text& line : lines) ReadLn(file, line, WallLineLength);
}

// A failure that another try may not meet: the file busy with another program, or a network
// file system's client that fails for a moment (a handle gone stale with a rename).
bool Passing(int error) {
    return error == DosErrorSharingViolation || error == DosErrorNetworkError;
}

// The line on standard error that names the file and the host's reason, for the sysop's
// log: the door's own messages ("Fatal disk I/O error!", a run-time error) name neither.
void ReportFileError(const char* doing, const Text& file, const std::string& reason) {
    WriteHostErrorLine(std::string("moonplank: ") + doing + ": " + HostPathOf(file) + ": " + reason);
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

// The wall's lock, and what the last save recorded in it: a count of saves and the length
// and modification time of the wall it wrote (as the file system keeps them, the same from
// every client, where serial numbers need not be). A node reads the wall under the lock until
// what it reads is that wall, so a client that still shows the wall from before another
// host's save never saves from it; on a local disk the first read always is. Doors that keep
// no stamp (a node that may only read the lock file) only ever leave a wall newer than it.
struct WallLock {
    uint16_t Handle = 0;
    bool Writable = false;  // the stamp can be written
    bool Stamped = false;   // the lock file held a stamp
    uint32_t Generation = 0;
    FileIdentity Wall;
};

void ReadStamp(WallLock& lock) {
    char text[128] = {};
    uint16_t done = 0;
    uint32_t position = 0;
    if (DosSeek(lock.Handle, 0, SeekFromStart, position) != DosOk ||
        DosRead(lock.Handle, text, sizeof text - 1, done) != DosOk)
        return;
    lock.Stamped = std::sscanf(text, "mOONpLANK wall %" SCNu32 " %" SCNu64 " %" SCNd64, &lock.Generation,
                               &lock.Wall.Size, &lock.Wall.ModifiedNanoseconds) == 3;
}

// Records the wall just put in place. A stamp that cannot be written leaves the older one,
// which the newer wall outdates: the next save still goes ahead.
void WriteStamp(const WallLock& lock, const FileIdentity& wall) {
    if (!lock.Writable) return;
    char text[128];
    int length = std::snprintf(text, sizeof text, "mOONpLANK wall %" PRIu32 " %" PRIu64 " %" PRId64 "\r\n",
                               lock.Generation + 1, wall.Size, wall.ModifiedNanoseconds);
    uint16_t done = 0;
    uint32_t position = 0;
    if (DosSeek(lock.Handle, 0, SeekFromStart, position) == DosOk &&
        DosWrite(lock.Handle, text, static_cast<uint16_t>(length), done) == DosOk)
        DosWrite(lock.Handle, text, 0, done);  // cut what a longer stamp left
}

// Whether the wall read (`bytes` read to its end, the file system saying `wall` of it) is
// the one the last save wrote, or one saved since by a door that keeps no stamp. A read cut
// short of the file's length, or a copy from before the last save, is neither.
bool IsLastSavedWall(const WallLock& lock, const FileIdentity& wall, uint64_t bytes) {
    if (bytes != wall.Size) return false;
    if (!lock.Stamped) return true;
    if (wall.ModifiedNanoseconds == lock.Wall.ModifiedNanoseconds) return wall.Size == lock.Wall.Size;
    return wall.ModifiedNanoseconds > lock.Wall.ModifiedNanoseconds;
}

// Opens the lock file deny-all, for writing the stamp where this node may, else for
// reading only (nodes may run as different users, so the lock itself needs no more).
uint16_t OpenLockFile(const Text& lockFile, WallLock& lock) {
    lock.Writable = true;
    uint16_t error = DosOpen(lockFile, AccessReadWrite | ShareDenyAll, lock.Handle);
    if (error != DosErrorAccessDenied) return error;
    lock.Writable = false;
    return DosOpen(lockFile, AccessRead | ShareDenyAll, lock.Handle);
}

// The lock is an open handle, not the file's existence: the system closes it when a node
// dies, so a crashed node never leaves the wall locked. The file itself stays in place,
// since deleting it would let two nodes lock two different files of the same name; only a
// lock file this node may not even read (left by another user) is made afresh. Only a lock
// held elsewhere, or a network file system's failure that may pass, is waited for; any other
// failure (no right to create the file) is final at once.
uint16_t LockWallAt(const WallPlace& place, WallLock& lock) {
    const Text lockFile = place.Directory + WallLockFile;
    EventTimer wait;
    StartTimerSeconds(wait, LockWaitSeconds);
    bool madeAfresh = false;
    std::minstd_rand random(std::random_device{}());
    for (int pause = RetryPauseMilliseconds;; pause = std::min(2 * pause, LongestLockPauseMilliseconds)) {
        uint16_t error = OpenLockFile(lockFile, lock);
        if (error == DosOk) {
            ReadStamp(lock);
            return DosOk;
        }
        if (error == DosErrorAccessDenied && !madeAfresh && DosDelete(lockFile) == DosOk) {
            madeAfresh = true;
            error = DosErrorFileNotFound;
        }
        if (error == DosErrorFileNotFound) {
            uint16_t created;
            error = DosCreateNew(lockFile, 0, created);
            if (error == DosOk) {
                DosClose(created);
                DosMatchPermissions(lockFile, place.Wall);
                continue;
            }
        }
        // Busy, made by another node between this node's open and its create, or a failure
        // that may pass.
        bool held = error == DosErrorSharingViolation || error == DosErrorFileExists;
        if (!(held || Passing(error)) || TimerExpired(wait)) {
            ReportFileError("cannot lock the wall", lockFile,
                            held ? "still in use after " + std::to_string(LockWaitSeconds) + " seconds"
                                 : DosLastErrorReason());
            return error;
        }
        Delay(pause / 2 + static_cast<int>(random() % static_cast<unsigned>(pause / 2 + 1)));
    }
}

// The wall as it is on disk now, read the way loading reads it, and how many bytes it held
// to its end and what the host says it is.
int ReadCurrentWall(Text (&lines)[WallLineCount], FileIdentity& identity, uint64_t& bytes) {
    IoCheckingScope reported(false);
    TextFile file;
    Assign(file, WallFile);
    Reset(file);
    if (int error = IOResult()) return error;
    int error = 0;
    for (Text& line : lines) {
        ReadLn(file, line, WallLineLength);
        if ((error = IOResult()) != 0) break;
    }
    // What the lines took (and the buffer holds) is where the handle stands; the rest is read.
    uint32_t taken = 0;
    if (error == 0) error = DosSeek(file.Handle, 0, SeekFromCurrent, taken);
    bytes = taken;
    char rest[4096];
    uint16_t done = 0;
    while (error == 0 && (error = DosRead(file.Handle, rest, sizeof rest, done)) == 0 && done > 0)
        bytes += done;
    if (error == 0) error = DosGetFileIdentity(file.Handle, identity);
    Close(file);
    IOResult();
    return error;
}

// The wall the last save wrote, read whole: a copy from before it (a network file system's
// client cache) or a read cut short is read again until the right one shows, and after a
// few seconds the save fails. A wall that has gone missing since this node loaded it is
// taken as this node saw it (where a save was recorded, once a client that may not see the
// new wall yet would have seen it).
int ReadLastSavedWall(const WallLock& lock, Text (&lines)[WallLineCount]) {
    EventTimer wait;
    StartTimerSeconds(wait, FreshWallWaitSeconds);
    for (;;) {
        FileIdentity identity;
        uint64_t bytes = 0;
        int error = ReadCurrentWall(lines, identity, bytes);
        if (error == DosErrorFileNotFound && (!lock.Stamped || TimerExpired(wait))) {
            for (int i = 0; i < WallLineCount; ++i) lines[i] = WallLines[i];
            return 0;
        }
        if (error == 0 && IsLastSavedWall(lock, identity, bytes)) return 0;
        bool again = error == 0 || error == DosErrorFileNotFound || Passing(error);
        if (!again || TimerExpired(wait)) {
            ReportFileError("cannot read the wall", WallFile,
                            error != 0 ? DosLastErrorReason()
                                       : "what this host reads is not the wall the last save wrote (a "
                                         "stale or partial copy from the file system)");
            return error != 0 ? error : DiskReadError;
        }
        Delay(RetryPauseMilliseconds);
    }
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

// Writes the wall's bytes whole to the temporary and through to the disk, and says what the
// file system then keeps of it (what it will say of the wall once the temporary is renamed).
uint16_t WriteTemporary(uint16_t handle, const std::string& bytes, FileIdentity& written) {
    uint16_t done = 0;
    if (uint16_t error = DosWrite(handle, bytes.data(), static_cast<uint16_t>(bytes.size()), done))
        return error;
    if (done != bytes.size()) return DiskWriteError;
    if (uint16_t error = DosCommitFile(handle)) return error;
    return DosGetFileIdentity(handle, written);
}

// Puts a wall of these bytes in place in one step, under the lock: written whole to a new
// temporary and synced first, so a failure (a full disk) leaves the previous wall, or none,
// and never a part of one. The first wall never replaces a file that has appeared meanwhile.
uint16_t PutWallInPlace(const WallPlace& place, const WallLock& lock, const std::string& bytes, bool first) {
    Text temporary;
    uint16_t handle;
    uint16_t error = CreateTemporary(place, temporary, handle);
    Text failed = temporary;
    if (error != DosOk) {
        ReportFileError("cannot save the wall", failed, DosLastErrorReason());
        return error;
    }
    FileIdentity written;
    error = WriteTemporary(handle, bytes, written);
    uint16_t closed = DosClose(handle);
    if (error == DosOk) error = closed;
    if (error == DosOk) {
        failed = place.Wall;
        // A read-only wall (frozen by the sysop), or one this node may not write, is refused
        // here, as creating it afresh would be.
        error = first ? DosRename(temporary, place.Wall) : DosReplaceFile(temporary, place.Wall);
    }
    if (error != DosOk) {
        std::string reason = DosLastErrorReason();
        DosDelete(temporary);
        if (error == DiskWriteError) reason = "the disk is full";
        ReportFileError("cannot save the wall", failed, reason);
        return error;
    }
    WriteStamp(lock, written);
    return DosOk;
}

std::string WallBytes(const Text* lines, int count, const Text* last) {
    std::string bytes;
    for (int i = 0; i < count; ++i) bytes += lines[i].Str() + "\r\n";
    if (last != nullptr) bytes += last->Str() + "\r\n";
    return bytes;
}

// The first wall: ten default lines, made under the lock like every save. Another node may
// have made it first; DosOk whenever a wall is there now.
uint16_t CreateFirstWall() {
    const WallPlace place = FindWallPlace();
    WallLock lock;
    if (uint16_t error = LockWallAt(place, lock)) return error;
    uint8_t attributes = 0;
    uint16_t error = DosGetAttributes(place.Wall, attributes);
    if (error == DosErrorFileNotFound) {
        Text defaults[WallLineCount];
        for (Text& line : defaults) line = DefaultWallLine;
        error = PutWallInPlace(place, lock, WallBytes(defaults, WallLineCount, nullptr), true);
    }
    UnlockWall(lock.Handle);
    return error;
}

// Opens the wall for reading, waiting a few seconds for a program that holds it busy or a
// network file system's client that fails for a moment.
int OpenWallForReading(TextFile& file) {
    EventTimer wait;
    StartTimerSeconds(wait, LockWaitSeconds);
    for (;;) {
        Reset(file);
        int error = IOResult();
        if (!Passing(error) || TimerExpired(wait)) return error;
        Delay(RetryPauseMilliseconds);
    }
}
}  // namespace

uint16_t LockWall(uint16_t& handle) {
    WallLock lock;
    uint16_t error = LockWallAt(FindWallPlace(), lock);
    handle = lock.Handle;
    return error;
}

void UnlockWall(uint16_t handle) {
    DosClose(handle);
}

void LoadWall() {
    TextFile file;
    Assign(file, WallFile);
    // The whole wall in one read as a rule, rather than a read per 128 bytes.
    uint8_t buffer[WallLineCount * (WallLineLength + 2)];
    SetTextBuf(file, buffer, sizeof buffer);
    {
        IoCheckingScope reported(false);
        int error = OpenWallForReading(file);
        if (error == DosErrorFileNotFound) {
            error = CreateFirstWall();
            if (error == DosOk) error = OpenWallForReading(file);
        } else if (error != 0) {
            ReportFileError("cannot open the wall", WallFile, DosLastErrorReason());
        }
        if (error != 0) {
            WriteLn(Output, "Fatal disk I/O error!");
            Halt(99);
        }
    }
    IoCheckingScope raised(true);
    ReadWallLines(file, WallLines);
    Close(file);
}

void SaveWall(const Text& newLine) {
    const WallPlace place = FindWallPlace();
    WallLock lock;
    if (uint16_t error = LockWallAt(place, lock)) RunError(error);
    Text lines[WallLineCount];
    int error = ReadLastSavedWall(lock, lines);
    if (error == 0)
        error = PutWallInPlace(place, lock, WallBytes(lines + 1, WallLineCount - 1, &newLine), false);
    UnlockWall(lock.Handle);
    if (error != 0) RunError(error);
}
