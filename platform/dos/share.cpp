// Sharing modes as open-file-description locks. Every open holds shared (read) locks on
// marker bytes far beyond any real data that say what it does: reads, writes, denies
// reading, denies writing, is a compatibility open, is a deny-mode open. A new open first
// takes its own markers and then probes for the markers it conflicts with. Because each
// open sets before it checks, two conflicting opens can never both succeed, whatever the
// interleaving; at worst both fail at once, which the callers' retries absorb. Where the
// descriptor can take a write lock, a short exclusive "mutex" lock around set-and-check
// removes even that. OFD locks belong to the open, not the process, so two opens in one
// process conflict as they do under DOS, and they vanish when the process dies.
#include "platform/dos/share.h"

#include <fcntl.h>
#include <unistd.h>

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

bool Lock(int fd, short type, off_t start, off_t length, int command) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = start;
    lock.l_len = length;
    while (fcntl(fd, command, &lock) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

bool Hold(int fd, off_t marker) {
    return Lock(fd, F_RDLCK, marker, 1, F_OFD_SETLK);
}

// True when another open holds any lock in the range.
bool HeldElsewhere(int fd, off_t start, off_t length) {
    if (length <= 0) return false;
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = start;
    probe.l_len = length;
    if (fcntl(fd, F_OFD_GETLK, &probe) != 0) return false;
    return probe.l_type != F_UNLCK;
}

bool HeldByOtherProcess(int fd, off_t base) {
    off_t own = getpid();
    return HeldElsewhere(fd, base, own) || HeldElsewhere(fd, base + own + 1, ProcessRange - own - 1);
}

class ShareMutex {
  public:
    explicit ShareMutex(int fd) : fd_(fd) {
        int flags = fcntl(fd, F_GETFL);
        held_ =
            flags >= 0 && (flags & O_ACCMODE) != O_RDONLY && Lock(fd, F_WRLCK, MutexByte, 1, F_OFD_SETLKW);
    }
    ~ShareMutex() {
        if (held_) Lock(fd_, F_UNLCK, MutexByte, 1, F_OFD_SETLK);
    }
    ShareMutex(const ShareMutex&) = delete;
    ShareMutex& operator=(const ShareMutex&) = delete;

  private:
    int fd_;
    bool held_ = false;
};

}  // namespace

uint16_t AcquireShareMode(int fd, uint8_t mode) {
    uint8_t access = mode & 0x07;
    uint8_t sharing = mode & 0x70;
    bool reads = access == AccessRead || access == AccessReadWrite;
    bool writes = access == AccessWrite || access == AccessReadWrite;
    bool compatibility = sharing == ShareCompatibility;
    bool deniesRead = sharing == ShareDenyAll || sharing == ShareDenyRead;
    bool deniesWrite = sharing == ShareDenyAll || sharing == ShareDenyWrite;

    ShareMutex mutex(fd);
    off_t own = getpid();
    bool taken = (!reads || Hold(fd, HasRead)) && (!writes || Hold(fd, HasWrite)) &&
                 (!deniesRead || Hold(fd, DeniesRead)) && (!deniesWrite || Hold(fd, DeniesWrite)) &&
                 Hold(fd, (compatibility ? CompatibilityOpen : DenyModeOpen) + own);
    if (!taken) {
        // The host file system keeps no such locks (or none are left): sharing cannot be
        // enforced there, and refusing every open would be worse than not enforcing it.
        return DosOk;
    }
    bool conflict =
        (reads && HeldElsewhere(fd, DeniesRead, 1)) || (writes && HeldElsewhere(fd, DeniesWrite, 1)) ||
        (deniesRead && HeldElsewhere(fd, HasRead, 1)) || (deniesWrite && HeldElsewhere(fd, HasWrite, 1)) ||
        HeldByOtherProcess(fd, compatibility ? DenyModeOpen : CompatibilityOpen);
    return conflict ? DosErrorSharingViolation : DosOk;
}
