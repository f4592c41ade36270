// DOS file services by handle on host files.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/cpu/board.h"
#include "platform/cpu/cpu.h"
#include "platform/cpu/memory.h"
#include "platform/cpu/raw_memory.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_handles.h"
#include "platform/dos/drive_map.h"
#include "platform/dos/memory_arena.h"
#include "platform/dos/share.h"
#include "platform/runtime/console.h"

namespace {

// DOS's system file table: one entry per open file, shared by every handle that refers to
// it (a duplicate, a child's inherited handle). A program's handles are the bytes of its
// PSP's handle table, each the number of a system file entry or 255 for a closed handle.
constexpr int SystemFileCount = 40;

enum class HandleKind { Closed, File, HostInput, Console, NullDevice };

struct HandleEntry {
    HandleKind Kind = HandleKind::Closed;
    int Fd = -1;
    uint8_t Access = AccessRead;
    int References = 0;
};

std::array<HandleEntry, SystemFileCount> files;
// The handle table of a program run before DOS has made a PSP (a helper that only opens files).
std::array<uint8_t, PspHandles> bootHandleTable = [] {
    std::array<uint8_t, PspHandles> table{};
    table.fill(ClosedHandleEntry);
    return table;
}();

// Why the last service that failed on a host file failed, in the host's words.
std::string lastErrorReason;

// A service that refuses on its own judgement (a read-only file, one that is no regular file).
uint16_t Refused(const char* reason) {
    lastErrorReason = reason;
    return DosErrorAccessDenied;
}

uint16_t ErrorFromErrno(int error) {
    lastErrorReason = std::strerror(error);
    switch (error) {
        case ENOENT:
            return DosErrorFileNotFound;
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP:
            return DosErrorPathNotFound;
        case EMFILE:
        case ENFILE:
            return DosErrorTooManyOpenFiles;
        case EBADF:
            return DosErrorInvalidHandle;
        case EEXIST:
            return DosErrorFileExists;
        case EXDEV:
            return DosErrorNotSameDevice;
        case EINVAL:
            return DosErrorInvalidFunction;
        case ESTALE:
        case ENOTCONN:
        case ETIMEDOUT:
        case ECONNABORTED:
        case ECONNRESET:
        case EHOSTDOWN:
        case EHOSTUNREACH:
        case ENETDOWN:
        case ENETUNREACH:
            return DosErrorNetworkError;
        default:
            return DosErrorAccessDenied;
    }
}

// Address of a handle's byte in the running program's table, nullptr past its end.
uint8_t* HandleSlot(uint16_t handle) {
    uint16_t psp = DosGetPsp();
    if (psp == 0) return handle < PspHandles ? &bootHandleTable[handle] : nullptr;
    if (handle >= ReadRawWord(psp, PspHandleCount)) return nullptr;
    FarPointer table{ReadRawWord(psp, PspHandleTablePointer + 2), ReadRawWord(psp, PspHandleTablePointer)};
    return MemoryBase() + LinearAddress(table.Segment, static_cast<uint16_t>(table.Offset + handle));
}

HandleEntry* Entry(uint16_t handle) {
    uint8_t* slot = HandleSlot(handle);
    if (slot == nullptr || *slot >= SystemFileCount || files[*slot].Kind == HandleKind::Closed)
        return nullptr;
    return &files[*slot];
}

int FreeHandle() {
    for (uint16_t h = 0;; ++h) {
        uint8_t* slot = HandleSlot(h);
        if (slot == nullptr) return -1;
        if (*slot == ClosedHandleEntry) return h;
    }
}

int FreeSystemFile() {
    for (int i = 0; i < SystemFileCount; ++i)
        if (files[i].Kind == HandleKind::Closed) return i;
    return -1;
}

// Drops one reference to a system file entry, closing the host file with the last one.
void ReleaseSystemFile(uint8_t number) {
    if (number >= SystemFileCount || files[number].Kind == HandleKind::Closed) return;
    HandleEntry& entry = files[number];
    if (--entry.References > 0) return;
    if (entry.Kind == HandleKind::File) close(entry.Fd);
    entry = HandleEntry{};
}

// Puts a new system file entry behind a free handle.
uint16_t InstallHandle(const HandleEntry& entry, uint16_t& handle) {
    int slot = FreeHandle();
    int number = FreeSystemFile();
    if (slot < 0 || number < 0) return DosErrorTooManyOpenFiles;
    files[number] = entry;
    files[number].References = 1;
    *HandleSlot(static_cast<uint16_t>(slot)) = static_cast<uint8_t>(number);
    handle = static_cast<uint16_t>(slot);
    return DosOk;
}

bool IsReadOnlyMode(mode_t mode) {
    return (mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

// Whether this process may write an existing file, as the host judges it (the effective
// user and groups), and not read-only for DOS: a file without any write bit is read-only
// whoever asks, root included.
bool MayWrite(const std::string& path, const struct stat& st) {
    return !IsReadOnlyMode(st.st_mode) && faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

// A sharing violation is retried inside the open a few times with a short pause, as DOS
// does (its default of three retries, function 440Bh), so a program that holds a file for
// a moment does not fail every try of a caller's loop at once.
constexpr int SharingRetries = 3;
constexpr int SharingRetryPauseMicroseconds = 5000;

void PauseBeforeSharingRetry() {
    struct timespec pause {
        0, SharingRetryPauseMicroseconds * 1000L
    };
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
}

// Opens the host file behind a DOS name without ever blocking: a FIFO or a device would
// hang a read (or the open itself), so only regular files are DOS files. -1 with errno set
// on failure; EACCES for a name that is not a regular file.
int OpenRegularFile(const std::string& path, int flags) {
    int fd = open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
    if (fd < 0) return -1;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        errno = EACCES;
        return -1;
    }
    // O_NONBLOCK is the only status flag F_SETFL changes that any open here asks for.
    fcntl(fd, F_SETFL, 0);
    return fd;
}

uint16_t OpenHostFile(const ResolvedName& resolved, uint8_t mode, int createFlags, uint16_t& handle) {
    if (FreeHandle() < 0 || FreeSystemFile() < 0) return DosErrorTooManyOpenFiles;
    uint8_t access = mode & 0x07;
    int exact = access == AccessRead ? O_RDONLY : access == AccessWrite ? O_WRONLY : O_RDWR;
    for (int attempt = 0;; ++attempt) {
        // Read and write when the host allows it, whatever DOS asked for (the access is
        // enforced here): the sharing markers need a readable descriptor, the share mutex a
        // writable one.
        int fd = OpenRegularFile(resolved.HostPath, O_RDWR | createFlags);
        bool writable = fd >= 0 || exact != O_RDONLY;
        if (fd < 0 && createFlags == 0) fd = OpenRegularFile(resolved.HostPath, exact);
        if (fd < 0) return ErrorFromErrno(errno);
        uint16_t shared = AcquireShareMode(fd, writable, mode, resolved.HostPath);
        if (shared == DosOk) {
            return InstallHandle(HandleEntry{HandleKind::File, fd, access}, handle);
        }
        close(fd);
        lastErrorReason = "in use by another program";
        // A file made new here is nobody else's yet; an exclusive create is not repeated.
        if (attempt == SharingRetries || (createFlags & O_EXCL)) return shared;
        PauseBeforeSharingRetry();
    }
}

uint16_t StatName(const ResolvedName& resolved, struct stat& st) {
    if (resolved.Error != 0) return DosErrorPathNotFound;
    if (resolved.Found) {
        st = resolved.Status;
        return DosOk;
    }
    if (stat(resolved.HostPath.c_str(), &st) != 0) return ErrorFromErrno(errno);
    return DosOk;
}

}  // namespace

void ResetDosHandles() {
    for (auto& entry : files) {
        if (entry.Kind == HandleKind::File) close(entry.Fd);
        entry = HandleEntry{};
    }
    bootHandleTable.fill(ClosedHandleEntry);
    for (uint16_t h = 0;; ++h) {
        uint8_t* slot = HandleSlot(h);
        if (slot == nullptr) break;
        *slot = ClosedHandleEntry;
    }
    // Standard input, output and error, AUX and PRN; output and error share one entry.
    uint16_t handle = 0;
    InstallHandle(HandleEntry{HandleKind::HostInput, STDIN_FILENO, AccessRead}, handle);
    InstallHandle(HandleEntry{HandleKind::Console, -1, AccessReadWrite}, handle);
    DosDuplicateHandle(StdOutputHandle, handle);
    InstallHandle(HandleEntry{HandleKind::NullDevice, -1, AccessReadWrite}, handle);
    InstallHandle(HandleEntry{HandleKind::NullDevice, -1, AccessReadWrite}, handle);
}

bool DosHandleIsDevice(uint16_t handle) {
    const HandleEntry* entry = Entry(handle);
    return entry != nullptr && entry->Kind != HandleKind::File;
}

uint16_t DosOpen(const Text& name, uint8_t mode, uint16_t& handle) {
    const ServiceEntry service;
    if ((mode & 0x07) > AccessReadWrite || (mode & 0x70) > ShareDenyNone) return DosErrorInvalidAccess;
    ResolvedName resolved = ResolveDosName(name);
    struct stat st {};
    if (uint16_t error = StatName(resolved, st)) return error;
    if (!S_ISREG(st.st_mode)) return Refused("not a regular file");
    if ((mode & 0x07) != AccessRead && !MayWrite(resolved.HostPath, st))
        return Refused("read-only, or not writable by this user");
    return OpenHostFile(resolved, mode, 0, handle);
}

namespace {

// Creates afresh (3Ch) or, with `onlyNew`, only where the name is not taken (5Bh).
uint16_t CreateHostFile(const Text& name, uint8_t attributes, bool onlyNew, uint16_t& handle) {
    const ServiceEntry service;
    ResolvedName resolved = ResolveDosName(name);
    if (resolved.Error != 0) return DosErrorPathNotFound;
    if (!resolved.HasFinalName) return Refused(std::strerror(EACCES));
    struct stat st {};
    if (onlyNew) {
        // O_EXCL: a name that exists in any form, a link included, is never opened or
        // followed. The host may refuse such a name for other reasons first (another
        // user's file in a sticky directory); DOS names the existing file either way.
        if (lstat(resolved.HostPath.c_str(), &st) == 0) return DosErrorFileExists;
    } else if (stat(resolved.HostPath.c_str(), &st) == 0 &&
               (!S_ISREG(st.st_mode) || !MayWrite(resolved.HostPath, st))) {
        // Creating afresh needs the right to write the file that is there, as the host judges it.
        return Refused("read-only, or not writable by this user");
    }
    // Truncate only once the sharing check has passed: a create refused for sharing must
    // leave another program's open file as it was.
    const int flags = onlyNew ? O_CREAT | O_EXCL | O_NOFOLLOW : O_CREAT;
    if (uint16_t error = OpenHostFile(resolved, AccessReadWrite | ShareCompatibility, flags, handle))
        return error;
    int fd = Entry(handle)->Fd;
    if ((!onlyNew && ftruncate(fd, 0) != 0) || ((attributes & AttrReadOnly) && fchmod(fd, 0444) != 0)) {
        uint16_t error = ErrorFromErrno(errno);
        DosClose(handle);
        return error;
    }
    return DosOk;
}

}  // namespace

uint16_t DosCreate(const Text& name, uint8_t attributes, uint16_t& handle) {
    return CreateHostFile(name, attributes, false, handle);
}

uint16_t DosCreateNew(const Text& name, uint8_t attributes, uint16_t& handle) {
    return CreateHostFile(name, attributes, true, handle);
}

uint16_t DosCommitFile(uint16_t handle) {
    const ServiceEntry service;
    HandleEntry* entry = Entry(handle);
    if (entry == nullptr) return DosErrorInvalidHandle;
    if (entry->Kind != HandleKind::File) return DosOk;
    while (fsync(entry->Fd) != 0) {
        if (errno != EINTR) return ErrorFromErrno(errno);
    }
    return DosOk;
}

uint16_t DosClose(uint16_t handle) {
    const ServiceEntry service;
    if (Entry(handle) == nullptr) return DosErrorInvalidHandle;
    uint8_t* slot = HandleSlot(handle);
    ReleaseSystemFile(*slot);
    *slot = ClosedHandleEntry;
    return DosOk;
}

uint16_t DosRead(uint16_t handle, void* buffer, uint16_t count, uint16_t& done) {
    const ServiceEntry service;
    done = 0;
    HandleEntry* entry = Entry(handle);
    if (entry == nullptr) return DosErrorInvalidHandle;
    if (entry->Access == AccessWrite) return DosErrorAccessDenied;
    if (entry->Kind == HandleKind::Console || entry->Kind == HandleKind::NullDevice) return DosOk;
    auto* bytes = static_cast<uint8_t*>(buffer);
    while (done < count) {
        ssize_t n = read(entry->Fd, bytes + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return done > 0 ? DosOk : ErrorFromErrno(errno);
        if (n == 0) break;
        done = static_cast<uint16_t>(done + n);
        // A device hands over what it has, as DOS's console read returns one line.
        if (entry->Kind == HandleKind::HostInput) break;
    }
    return DosOk;
}

uint16_t DosWrite(uint16_t handle, const void* buffer, uint16_t count, uint16_t& done) {
    const ServiceEntry service;
    done = 0;
    HandleEntry* entry = Entry(handle);
    if (entry == nullptr) return DosErrorInvalidHandle;
    if (entry->Access == AccessRead) return DosErrorAccessDenied;
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    switch (entry->Kind) {
        case HandleKind::Console: {
            ConsoleWriteBytes(bytes, count);
            int echo = TheBoard().HostEchoFd();
            if (echo >= 0) TheBoard().WriteHostEcho(echo, bytes, count);
            done = count;
            return DosOk;
        }
        case HandleKind::NullDevice:
            done = count;
            return DosOk;
        case HandleKind::HostInput:
            return DosErrorAccessDenied;
        default:
            break;
    }
    if (count == 0) {
        // DOS: writing nothing sets the file's end at the current position.
        off_t at = lseek(entry->Fd, 0, SEEK_CUR);
        if (at < 0 || ftruncate(entry->Fd, at) != 0) return ErrorFromErrno(errno);
        return DosOk;
    }
    while (done < count) {
        ssize_t n = write(entry->Fd, bytes + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        // A full disk is a short count, not an error, as DOS reports it.
        if (n < 0 && (errno == ENOSPC || errno == EFBIG || errno == EDQUOT)) break;
        if (n < 0) return done > 0 ? DosOk : ErrorFromErrno(errno);
        if (n == 0) break;
        done = static_cast<uint16_t>(done + n);
    }
    return DosOk;
}

uint16_t DosSeek(uint16_t handle, int32_t offset, uint8_t origin, uint32_t& position) {
    const ServiceEntry service;
    position = 0;
    HandleEntry* entry = Entry(handle);
    if (entry == nullptr) return DosErrorInvalidHandle;
    if (origin > SeekFromEnd) return DosErrorInvalidFunction;
    if (entry->Kind != HandleKind::File) return DosOk;
    int whence = origin == SeekFromStart ? SEEK_SET : origin == SeekFromCurrent ? SEEK_CUR : SEEK_END;
    off_t at = lseek(entry->Fd, offset, whence);
    if (at < 0) return ErrorFromErrno(errno);
    position = static_cast<uint32_t>(at);
    return DosOk;
}

uint16_t DosDelete(const Text& name) {
    const ServiceEntry service;
    ResolvedName resolved = ResolveDosName(name);
    if (resolved.Error != 0) return DosErrorPathNotFound;
    // The name itself goes, never what a link points to.
    struct stat st {};
    if (lstat(resolved.HostPath.c_str(), &st) != 0) return ErrorFromErrno(errno);
    if (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && IsReadOnlyMode(st.st_mode)))
        return Refused(std::strerror(EACCES));
    if (unlink(resolved.HostPath.c_str()) != 0) return ErrorFromErrno(errno);
    return DosOk;
}

uint16_t DosGetAttributes(const Text& name, uint8_t& attributes) {
    const ServiceEntry service;
    attributes = 0;
    ResolvedName resolved = ResolveDosName(name);
    if (IsBuiltInCommandProcessor(resolved)) {
        attributes = AttrReadOnly | AttrArchive;
        return DosOk;
    }
    struct stat st {};
    if (uint16_t error = StatName(resolved, st)) return error;
    if (S_ISDIR(st.st_mode))
        attributes |= AttrDirectory;
    else
        attributes |= AttrArchive;
    if (IsReadOnlyMode(st.st_mode)) attributes |= AttrReadOnly;
    std::string leaf = resolved.HostPath.substr(resolved.HostPath.find_last_of('/') + 1);
    if (!leaf.empty() && leaf[0] == '.') attributes |= AttrHidden;
    return DosOk;
}

uint16_t DosSetAttributes(const Text& name, uint8_t attributes) {
    const ServiceEntry service;
    ResolvedName resolved = ResolveDosName(name);
    struct stat st {};
    if (uint16_t error = StatName(resolved, st)) return error;
    if (attributes & (AttrDirectory | AttrVolume)) return DosErrorAccessDenied;
    // Only read-only has a host counterpart; hidden, system and archive are accepted and kept nowhere.
    mode_t mode = st.st_mode & 07777;
    if (attributes & AttrReadOnly) {
        mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
    } else if (IsReadOnlyMode(mode)) {
        mode_t mask = umask(0);
        umask(mask);
        mode |= (S_IWUSR | S_IWGRP | S_IWOTH) & ~mask;
    }
    if (chmod(resolved.HostPath.c_str(), mode) != 0) return ErrorFromErrno(errno);
    return DosOk;
}

uint16_t DosIoctlIsRemote(uint16_t handle, bool& remote) {
    const ServiceEntry service;
    remote = false;
    HandleEntry* entry = Entry(handle);
    if (entry == nullptr) return DosErrorInvalidHandle;
    if (entry->Kind != HandleKind::File) return DosOk;
    struct statfs fs {};
    if (fstatfs(entry->Fd, &fs) != 0) return DosOk;
    switch (static_cast<unsigned long>(fs.f_type)) {
        case 0x6969:      // NFS
        case 0x517B:      // SMB
        case 0xFF534D42:  // CIFS
        case 0xFE534D42:  // SMB2
        case 0x5346414F:  // AFS
        case 0x73757245:  // Coda
        case 0x01021997:  // 9P
        case 0x00C36400:  // Ceph
            remote = true;
            break;
        default:
            break;
    }
    return DosOk;
}

uint16_t DosGetFileIdentity(uint16_t handle, FileIdentity& identity) {
    const ServiceEntry service;
    HandleEntry* entry = Entry(handle);
    if (entry == nullptr || entry->Kind != HandleKind::File) return DosErrorInvalidHandle;
    struct stat st {};
    if (fstat(entry->Fd, &st) != 0) return ErrorFromErrno(errno);
    identity.Size = static_cast<uint64_t>(st.st_size);
    identity.ModifiedNanoseconds = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return DosOk;
}

std::string DosLastErrorReason() {
    return lastErrorReason;
}

uint16_t DosDuplicateHandle(uint16_t handle, uint16_t& copy) {
    const ServiceEntry service;
    HandleEntry* entry = Entry(handle);
    if (entry == nullptr) return DosErrorInvalidHandle;
    int slot = FreeHandle();
    if (slot < 0) return DosErrorTooManyOpenFiles;
    // The copy is the same system file entry: one file position and one set of sharing
    // locks, which stay until the last handle is closed.
    uint8_t number = *HandleSlot(handle);
    ++entry->References;
    *HandleSlot(static_cast<uint16_t>(slot)) = number;
    copy = static_cast<uint16_t>(slot);
    return DosOk;
}

uint16_t DosForceDuplicateHandle(uint16_t handle, uint16_t target) {
    const ServiceEntry service;
    HandleEntry* entry = Entry(handle);
    uint8_t* targetSlot = HandleSlot(target);
    if (entry == nullptr || targetSlot == nullptr) return DosErrorInvalidHandle;
    uint8_t number = *HandleSlot(handle);
    if (*targetSlot == number) return DosOk;
    ++entry->References;
    ReleaseSystemFile(*targetSlot);
    *targetSlot = number;
    return DosOk;
}

HostHandle DosHostHandle(uint16_t handle) {
    const HandleEntry* entry = Entry(handle);
    if (entry == nullptr) return HostHandle{};
    switch (entry->Kind) {
        case HandleKind::File:
            return HostHandle{HostHandleKind::File, entry->Fd};
        case HandleKind::HostInput:
            return HostHandle{HostHandleKind::Input, entry->Fd};
        case HandleKind::Console:
            return HostHandle{HostHandleKind::Console, TheBoard().HostEchoFd()};
        default:
            return HostHandle{HostHandleKind::Null, -1};
    }
}

void ReferenceSystemFile(uint8_t number) {
    if (number < SystemFileCount && files[number].Kind != HandleKind::Closed) ++files[number].References;
}

void DereferenceSystemFile(uint8_t number) {
    ReleaseSystemFile(number);
}

namespace {

// Both names of a rename: the source must exist, the target's directory too, on one drive.
uint16_t ResolveRenamePair(const Text& from, const Text& to, ResolvedName& source, ResolvedName& target) {
    const ServiceEntry service;
    source = ResolveDosName(from);
    target = ResolveDosName(to);
    struct stat st {};
    if (uint16_t error = StatName(source, st)) return error;
    if (target.Error != 0) return DosErrorPathNotFound;
    if (source.Drive != target.Drive) return DosErrorNotSameDevice;
    return DosOk;
}

// Copies `from` over the start of `to`, cuts `to` to that length and syncs it.
uint16_t RewriteInPlace(const std::string& from, const std::string& to) {
    int in = OpenRegularFile(from, O_RDONLY);
    if (in < 0) return ErrorFromErrno(errno);
    int out = OpenRegularFile(to, O_WRONLY);
    if (out < 0) {
        uint16_t error = ErrorFromErrno(errno);
        close(in);
        return error;
    }
    uint16_t error = DosOk;
    off_t at = 0;
    char buffer[4096];
    for (;;) {
        ssize_t n = read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n < 0) error = ErrorFromErrno(errno);
            break;
        }
        if (pwrite(out, buffer, static_cast<size_t>(n), at) != n) {
            error = ErrorFromErrno(errno);
            break;
        }
        at += n;
    }
    if (error == DosOk && (ftruncate(out, at) != 0 || fsync(out) != 0)) error = ErrorFromErrno(errno);
    close(in);
    close(out);
    return error;
}

// A file this process made takes another's permissions and, as far as the host lets this
// process give them, its owner and group, so every node that could use the other file can
// use this one.
uint16_t TakePermissions(const std::string& path, const struct stat& model) {
    if (lchown(path.c_str(), model.st_uid, model.st_gid) != 0 &&
        lchown(path.c_str(), static_cast<uid_t>(-1), model.st_gid) != 0) {
        // Not a member of the model's group: the file stays this process's own.
    }
    if (chmod(path.c_str(), model.st_mode & 0777) != 0) return ErrorFromErrno(errno);
    return DosOk;
}

}  // namespace

uint16_t DosMatchPermissions(const Text& name, const Text& model) {
    const ServiceEntry service;
    ResolvedName resolved = ResolveDosName(name);
    ResolvedName modelName = ResolveDosName(model);
    struct stat st {
    }, own{};
    if (uint16_t error = StatName(modelName, st)) return error;
    if (resolved.Error != 0) return DosErrorPathNotFound;
    if (lstat(resolved.HostPath.c_str(), &own) != 0) return ErrorFromErrno(errno);
    if (!S_ISREG(own.st_mode)) return Refused("not a regular file");
    return TakePermissions(resolved.HostPath, st);
}

uint16_t DosRename(const Text& from, const Text& to) {
    ResolvedName source, target;
    if (uint16_t error = ResolveRenamePair(from, to, source, target)) return error;
    if (renameat2(AT_FDCWD, source.HostPath.c_str(), AT_FDCWD, target.HostPath.c_str(), RENAME_NOREPLACE) !=
        0) {
        // A file system that cannot rename without replacing (NFS) still links without it.
        bool linked = (errno == EINVAL || errno == ENOSYS) &&
                      link(source.HostPath.c_str(), target.HostPath.c_str()) == 0;
        // An existing target is refused, as DOS does.
        if (!linked) return errno == EEXIST ? Refused("the new name exists") : ErrorFromErrno(errno);
        unlink(source.HostPath.c_str());
    }
    return DosOk;
}

uint16_t DosReplaceFile(const Text& from, const Text& to) {
    ResolvedName source, target;
    if (uint16_t error = ResolveRenamePair(from, to, source, target)) return error;
    // A link is followed: the file it names is replaced and the link stays.
    std::string targetPath = target.HostPath;
    char real[PATH_MAX];
    if (realpath(target.HostPath.c_str(), real) != nullptr) targetPath = real;
    struct stat existing {};
    bool replacing = stat(targetPath.c_str(), &existing) == 0;
    if (replacing) {
        // A file this process could not create afresh is not replaced either.
        if (!S_ISREG(existing.st_mode) || !MayWrite(targetPath, existing))
            return Refused("read-only, or not writable by this user");
        if (uint16_t error = TakePermissions(source.HostPath, existing)) return error;
    }
    if (rename(source.HostPath.c_str(), targetPath.c_str()) != 0) {
        // A directory that keeps each user's files (the sticky bit) lets no one else rename
        // over this one, though this process may write it: it is rewritten in place.
        if ((errno != EPERM && errno != EACCES) || !replacing) return ErrorFromErrno(errno);
        if (uint16_t error = RewriteInPlace(source.HostPath, targetPath)) return error;
        unlink(source.HostPath.c_str());
        return DosOk;
    }
    // The rename itself reaches the disk with the directory.
    std::string directory = targetPath.substr(0, targetPath.find_last_of('/'));
    int fd = open(directory.empty() ? "/" : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
    return DosOk;
}

uint16_t DosCreateUnique(Text& path, uint8_t attributes, uint16_t& handle) {
    const ServiceEntry service;
    Text directory = path;
    if (!directory.Empty() && directory.At(directory.Length()) != '\\' &&
        directory.At(directory.Length()) != '/' && directory.At(directory.Length()) != ':')
        directory += '\\';
    static uint32_t sequence = 0;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        // Eight hex digits, as DOS makes them, from the time, the process and a counter.
        uint32_t seed = static_cast<uint32_t>(time(nullptr)) ^ (static_cast<uint32_t>(getpid()) << 12) ^
                        (++sequence * 0x9E3779B1u);
        char name[9];
        std::snprintf(name, sizeof name, "%08X", seed);
        Text candidate = directory + name;
        ResolvedName resolved = ResolveDosName(candidate);
        if (resolved.Error != 0 || !resolved.HasFinalName) return DosErrorPathNotFound;
        if (FreeHandle() < 0 || FreeSystemFile() < 0) return DosErrorTooManyOpenFiles;
        int fd = open(resolved.HostPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC,
                      (attributes & AttrReadOnly) ? 0444 : 0666);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) return ErrorFromErrno(errno);
        AcquireShareMode(fd, true, AccessReadWrite | ShareCompatibility,
                         resolved.HostPath);  // nobody else knows the name yet
        path = candidate;
        return InstallHandle(HandleEntry{HandleKind::File, fd, AccessReadWrite}, handle);
    }
    return DosErrorAccessDenied;
}
