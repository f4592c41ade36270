// Sharing modes as open-file-description locks. Every open holds shared (read) locks on
// marker bytes far beyond any real data that say what it does: reads, writes, denies
// reading, denies writing, is a compatibility open, is a deny-mode open. A new open first
// takes its own markers and then probes for the markers it conflicts with. Because each
// open sets before it checks, two conflicting opens can never both succeed, whatever the
// interleaving; at worst both fail at once, which the callers' retries absorb. Where the
// descriptor can take a write lock, a short exclusive "mutex" lock around set-and-check
// removes even that. OFD locks belong to the open, not the process, so two opens in one
// process conflict as they do under DOS, and they vanish when the process dies.
//
// No lock is ever waited for: a lock held elsewhere (another open's marker, or a lock some
// other program put over the markers) makes the file busy, and the caller of the open
// retries as DOS retries a sharing conflict.
#include "platform/dos/share.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/door_reach.h"
#include "platform/dos/dos.h"

namespace {

constexpr off_t MarkerBase = off_t{1} << 62;
constexpr off_t MutexByte = MarkerBase - 1;
constexpr off_t HasRead = MarkerBase + 0;
constexpr off_t HasWrite = MarkerBase + 1;
constexpr off_t DeniesRead = MarkerBase + 2;
constexpr off_t DeniesWrite = MarkerBase + 3;
// Compatibility and deny-mode opens conflict only between processes, so their markers sit
// at an offset per process id: a probe can leave out the prober's own.
constexpr off_t ProcessRange = off_t{1} << 23;  // above Linux's largest pid
constexpr off_t CompatibilityOpen = MarkerBase + 16;
constexpr off_t DenyModeOpen = CompatibilityOpen + ProcessRange;

// Another open holds the mutex only between its set and its check: a few short tries
// cover that, and past them the open goes on without it (set-then-check still holds).
constexpr int MutexTries = 10;
constexpr long MutexPauseNanoseconds = 1000000;

enum class LockOutcome { Taken, Busy, Unsupported, Failed };

// The file system cannot keep byte-range locks at all: only then may sharing go unenforced.
bool LocksUnsupported(int error) {
    return error == ENOLCK || error == EOPNOTSUPP || error == EINVAL || error == ENOSYS;
}

LockOutcome OutcomeOf(int error) {
    if (error == EAGAIN || error == EACCES) return LockOutcome::Busy;
    return LocksUnsupported(error) ? LockOutcome::Unsupported : LockOutcome::Failed;
}

LockOutcome Lock(int fd, short type, off_t start, off_t length) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = start;
    lock.l_len = length;
    while (fcntl(fd, F_OFD_SETLK, &lock) != 0) {
        if (errno != EINTR) return OutcomeOf(errno);
    }
    return LockOutcome::Taken;
}

// Taken when no other open holds any lock in the range, Busy when one does.
LockOutcome Probe(int fd, off_t start, off_t length) {
    if (length <= 0) return LockOutcome::Taken;
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = start;
    probe.l_len = length;
    while (fcntl(fd, F_OFD_GETLK, &probe) != 0) {
        if (errno != EINTR) return OutcomeOf(errno);
    }
    return probe.l_type == F_UNLCK ? LockOutcome::Taken : LockOutcome::Busy;
}

// What the file system behind a descriptor is, for the sysop: its type and mount point as
// the host lists them ("fuse.sshfs on /mnt/bbs"), or its magic number.
std::string FileSystemOf(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return "unknown";
    const std::string device = std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));
    std::ifstream mounts("/proc/self/mountinfo");
    for (std::string line; std::getline(mounts, line);) {
        std::istringstream fields(line);
        std::string id, parent, numbers, root, point;
        fields >> id >> parent >> numbers >> root >> point;
        if (numbers != device) continue;
        size_t dash = line.find(" - ");
        if (dash == std::string::npos) continue;
        std::istringstream tail(line.substr(dash + 3));
        std::string type;
        tail >> type;
        return type + " on " + point;
    }
    return "device " + device;
}

// One line each, once per program: a sysop's log should not fill with one line per open.
void ReportNoLocks(int fd, const std::string& path) {
    static bool reported = false;
    if (reported) return;
    reported = true;
    WriteHostErrorLine("GANTRY: " + path + ": the file system (" + FileSystemOf(fd) +
                       ") keeps no byte-range locks; DOS sharing modes are not enforced on it");
}

// sshfs grants every lock on its own client and tells the server nothing, so its locks keep
// out only the programs that share one mount: nodes on two hosts both get them.
constexpr const char* LocksPerMountTypes[] = {"fuse.sshfs"};
constexpr long FuseMagic = 0x65735546;

void WarnOfLocksPerMount(int fd, const std::string& path) {
    static bool reported = false;
    struct statfs fs {};
    if (reported || fstatfs(fd, &fs) != 0 || fs.f_type != FuseMagic) return;
    std::string system = FileSystemOf(fd);
    for (const char* type : LocksPerMountTypes) {
        if (system.rfind(std::string(type) + " ", 0) != 0) continue;
        reported = true;
        WriteHostErrorLine("GANTRY: " + path + ": the file system (" + system +
                           ") keeps locks for this mount only; programs on other hosts that share it "
                           "are not kept out");
    }
}

void ReportLockFailure(const std::string& path, int error) {
    static bool reported = false;
    if (reported) return;
    reported = true;
    WriteHostErrorLine("GANTRY: " + path + ": cannot lock: " + std::strerror(error) +
                       "; the file is taken as in use");
}

class ShareMutex {
  public:
    ShareMutex(int fd, bool writable) : fd_(fd) {
        if (!writable) return;
        for (int tries = 0; tries < MutexTries; ++tries) {
            LockOutcome outcome = Lock(fd, F_WRLCK, MutexByte, 1);
            held_ = outcome == LockOutcome::Taken;
            if (outcome != LockOutcome::Busy) return;
            struct timespec pause {
                0, MutexPauseNanoseconds
            };
            nanosleep(&pause, nullptr);
        }
    }
    ~ShareMutex() {
        if (held_) Lock(fd_, F_UNLCK, MutexByte, 1);
    }
    ShareMutex(const ShareMutex&) = delete;
    ShareMutex& operator=(const ShareMutex&) = delete;

  private:
    int fd_;
    bool held_ = false;
};

// Runs the steps of one open in order, stopping at the first that is not Taken; the
// errno of a failed step is kept for the report.
class ShareSteps {
  public:
    explicit ShareSteps(int fd) : fd_(fd) {}
    void Hold(off_t marker, off_t length = 1) {
        if (outcome_ == LockOutcome::Taken) Note(Lock(fd_, F_RDLCK, marker, length));
    }
    void Check(off_t start, off_t length = 1) {
        if (outcome_ == LockOutcome::Taken) Note(Probe(fd_, start, length));
    }
    void CheckOtherProcesses(off_t base, off_t own) {
        Check(base, own);
        Check(base + own + 1, ProcessRange - own - 1);
    }
    LockOutcome Outcome() const { return outcome_; }
    int Error() const { return error_; }

  private:
    void Note(LockOutcome outcome) {
        outcome_ = outcome;
        if (outcome != LockOutcome::Taken && outcome != LockOutcome::Busy) error_ = errno;
    }
    int fd_;
    LockOutcome outcome_ = LockOutcome::Taken;
    int error_ = 0;
};

// The markers from HasRead to DeniesWrite as bits (bit 0 HasRead): calls `step` with the
// start and length of each run of neighbouring ones, so they cost one lock call a run. One
// call over a run is busy exactly when one of its markers would be.
static_assert(HasWrite == HasRead + 1 && DeniesRead == HasRead + 2 && DeniesWrite == HasRead + 3);
template <typename Step>
void ForEachRun(unsigned markers, Step step) {
    for (off_t at = 0; at < 4;) {
        if ((markers >> at & 1) == 0) {
            ++at;
            continue;
        }
        off_t end = at;
        while (end < 4 && (markers >> end & 1) != 0) ++end;
        step(HasRead + at, end - at);
        at = end;
    }
}

}  // namespace

uint16_t AcquireShareMode(int fd, bool writable, uint8_t mode, const std::string& hostPath) {
    uint8_t access = mode & 0x07;
    uint8_t sharing = mode & 0x70;
    bool reads = access == AccessRead || access == AccessReadWrite;
    bool writes = access == AccessWrite || access == AccessReadWrite;
    bool compatibility = sharing == ShareCompatibility;
    bool deniesRead = sharing == ShareDenyAll || sharing == ShareDenyRead;
    bool deniesWrite = sharing == ShareDenyAll || sharing == ShareDenyWrite;

    ShareMutex mutex(fd, writable);
    const off_t own = getpid();
    ShareSteps steps(fd);
    // What this open does, then what conflicts with it: a reader with a denier of reading,
    // a writer with a denier of writing, and the other way round.
    const unsigned does =
        (reads ? 1u : 0u) | (writes ? 2u : 0u) | (deniesRead ? 4u : 0u) | (deniesWrite ? 8u : 0u);
    const unsigned conflicts = (does >> 2) | ((does & 3u) << 2);
    ForEachRun(does, [&](off_t start, off_t length) { steps.Hold(start, length); });
    steps.Hold((compatibility ? CompatibilityOpen : DenyModeOpen) + own);
    ForEachRun(conflicts, [&](off_t start, off_t length) { steps.Check(start, length); });
    if (steps.Outcome() == LockOutcome::Taken)
        steps.CheckOtherProcesses(compatibility ? DenyModeOpen : CompatibilityOpen, own);
    switch (steps.Outcome()) {
        case LockOutcome::Taken:
            WarnOfLocksPerMount(fd, hostPath);
            return DosOk;
        case LockOutcome::Unsupported:
            // The host file system keeps no such locks: sharing cannot be enforced there, and
            // refusing every open would be worse than not enforcing it.
            ReportNoLocks(fd, hostPath);
            return DosOk;
        case LockOutcome::Failed:
            // Locks exist there but this one could not be decided (a stale handle, a lost
            // connection): the file is taken as in use, never as unshared.
            ReportLockFailure(hostPath, steps.Error());
            return DosErrorSharingViolation;
        case LockOutcome::Busy:
            break;
    }
    return DosErrorSharingViolation;
}
