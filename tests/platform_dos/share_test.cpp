// Sharing modes between two real processes and between two opens of one process.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdio>

#include "dos_fixture.h"

namespace {

// A second process holding a DOS file open in a given mode until it is stopped.
class Holder {
  public:
    // Starts the share_holder program with the DOS name and the mode as two hex digits, and reads
    // the result of its open through a pipe. The read waits for that result, so once the
    // constructor returns the file is either held or refused and a test can go on without a delay.
    Holder(const std::string& dosName, uint8_t mode) {
        int pipeFds[2];
        if (pipe(pipeFds) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(pipeFds[1], STDOUT_FILENO);
            close(pipeFds[0]);
            char modeText[8];
            std::snprintf(modeText, sizeof modeText, "%02X", mode);
            std::string program = std::string(GANTRY_BUILD_DIR) + "/tests/share_holder";
            execl(program.c_str(), program.c_str(), dosName.c_str(), modeText, static_cast<char*>(nullptr));
            // Reached when exec fails. Nothing has been printed then, so fscanf finds no number
            // and openResult_ becomes -1. _exit leaves out the exit handlers copied from the test
            // process.
            _exit(127);
        }
        // Without this the parent would keep the pipe open itself, and a holder that dies without
        // a word would leave fscanf waiting.
        close(pipeFds[1]);
        FILE* from = fdopen(pipeFds[0], "r");
        if (from != nullptr && std::fscanf(from, "%d", &openResult_) != 1) openResult_ = -1;
        if (from != nullptr) std::fclose(from);
    }
    ~Holder() { Stop(); }
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;

    int OpenResult() const { return openResult_; }
    void Stop() {
        if (pid_ <= 0) return;
        // SIGKILL gives the holder no chance to tidy up, and waitpid returns after the process is
        // gone. Its files are closed by then, so the locks have gone with it.
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        // Lets the destructor run after an explicit Stop: the second call sees -1 and returns
        // before it signals a process that is no longer its own.
        pid_ = -1;
    }

  private:
    pid_t pid_ = -1;
    int openResult_ = -1;
};

// First is the mode of the open already held, Second that of the open tried beside it, and
// Expected the result of the second. The order matters, as most pairs are not symmetrical.
struct ShareCase {
    const char* Title;
    uint8_t First;
    uint8_t Second;
    uint16_t Expected;
};

// The same rules across processes and within one, except that compatibility-mode and
// deny-mode opens clash only between processes.
const ShareCase CommonCases[] = {
    {"deny-write holder refuses a read-write opener", AccessReadWrite | ShareDenyWrite,
     AccessReadWrite | ShareDenyNone, DosErrorSharingViolation},
    {"deny-write holder admits a reader that denies write", AccessRead | ShareDenyWrite,
     AccessRead | ShareDenyWrite, DosOk},
    {"deny-none holder admits a read-only opener", AccessRead | ShareDenyNone, AccessRead | ShareDenyNone,
     DosOk},
    {"deny-none writer admits a deny-none reader", AccessReadWrite | ShareDenyNone,
     AccessRead | ShareDenyNone, DosOk},
    {"a writer refuses an opener that denies write", AccessReadWrite | ShareDenyNone,
     AccessRead | ShareDenyWrite, DosErrorSharingViolation},
    {"deny-all holder refuses even a deny-none reader", AccessReadWrite | ShareDenyAll,
     AccessRead | ShareDenyNone, DosErrorSharingViolation},
    {"deny-read holder admits a writer", AccessReadWrite | ShareDenyRead, AccessWrite | ShareDenyNone, DosOk},
    {"deny-read holder refuses a reader", AccessReadWrite | ShareDenyRead, AccessRead | ShareDenyNone,
     DosErrorSharingViolation},
    {"a reader refuses an opener that denies read", AccessRead | ShareDenyNone, AccessWrite | ShareDenyRead,
     DosErrorSharingViolation},
    {"deny-write holder refuses a write-only opener", AccessRead | ShareDenyWrite,
     AccessWrite | ShareDenyNone, DosErrorSharingViolation},
    {"compatibility opens admit each other", AccessRead | ShareCompatibility,
     AccessReadWrite | ShareCompatibility, DosOk},
};

// Kept apart because the test within one process must not run them: there, compatibility and deny
// modes may be mixed.
const ShareCase BetweenProcessesOnly[] = {
    {"a compatibility holder refuses a deny-mode opener", AccessReadWrite | ShareCompatibility,
     AccessRead | ShareDenyNone, DosErrorSharingViolation},
    {"a deny-mode holder refuses a compatibility opener", AccessRead | ShareDenyNone,
     AccessRead | ShareCompatibility, DosErrorSharingViolation},
};

class ShareTest : public DosTest {
  protected:
    void SetUp() override {
        DosTest::SetUp();
        // Written afresh for each test, so a test that damages the file does not affect the next
        // one.
        WriteHostFile("pcedoor.da0", "door record");
    }
    std::string Name() const { return DosDirectory() + "PCEDOOR.DA0"; }
};

TEST_F(ShareTest, ModesBetweenTwoProcesses) {
    std::vector<ShareCase> cases(std::begin(CommonCases), std::end(CommonCases));
    cases.insert(cases.end(), std::begin(BetweenProcessesOnly), std::end(BetweenProcessesOnly));
    for (const ShareCase& c : cases) {
        SCOPED_TRACE(c.Title);
        // Declared inside the loop, so its destructor ends the process and frees the file before
        // the next case starts.
        Holder holder(Name(), c.First);
        ASSERT_EQ(holder.OpenResult(), DosOk);
        uint16_t handle = 0;
        EXPECT_EQ(DosOpen(Text(Name()), c.Second, handle), c.Expected);
        // The handle means something only when the open was granted; after a refusal there is
        // nothing to close.
        if (c.Expected == DosOk) {
            EXPECT_EQ(DosClose(handle), DosOk);
        }
    }
}

TEST_F(ShareTest, ModesWithinOneProcess) {
    for (const ShareCase& c : CommonCases) {
        SCOPED_TRACE(c.Title);
        uint16_t first = 0, second = 0;
        ASSERT_EQ(DosOpen(Text(Name()), c.First, first), DosOk);
        EXPECT_EQ(DosOpen(Text(Name()), c.Second, second), c.Expected);
        if (c.Expected == DosOk) {
            EXPECT_EQ(DosClose(second), DosOk);
        }
        EXPECT_EQ(DosClose(first), DosOk);
    }
}

TEST_F(ShareTest, CompatibilityAndDenyModesMixWithinOneProcess) {
    uint16_t first = 0, second = 0;
    ASSERT_EQ(DosOpen(Text(Name()), AccessRead | ShareCompatibility, first), DosOk);
    EXPECT_EQ(DosOpen(Text(Name()), AccessRead | ShareDenyNone, second), DosOk);
    DosClose(second);
    DosClose(first);
}

TEST_F(ShareTest, LocksVanishWhenTheHolderDies) {
    Holder holder(Name(), AccessReadWrite | ShareDenyAll);
    ASSERT_EQ(holder.OpenResult(), DosOk);
    uint16_t handle = 0;
    ASSERT_EQ(DosOpen(Text(Name()), AccessRead | ShareDenyNone, handle), DosErrorSharingViolation);
    holder.Stop();
    // The same open as the refused one above. Nothing but the holder's death lies between them, so
    // that is what freed the file.
    ASSERT_EQ(DosOpen(Text(Name()), AccessRead | ShareDenyNone, handle), DosOk);
    DosClose(handle);
}

TEST_F(ShareTest, ClosingReleasesTheModeAndADuplicateKeepsIt) {
    uint16_t original = 0, copy = 0, other = 0;
    ASSERT_EQ(DosOpen(Text(Name()), AccessReadWrite | ShareDenyAll, original), DosOk);
    // The sharing mode belongs to the open file and not to one handle: it lasts until the last
    // duplicate is closed. Closing the original therefore still leaves other opens refused.
    ASSERT_EQ(DosDuplicateHandle(original, copy), DosOk);
    ASSERT_EQ(DosClose(original), DosOk);
    EXPECT_EQ(DosOpen(Text(Name()), AccessRead | ShareDenyNone, other), DosErrorSharingViolation);
    ASSERT_EQ(DosClose(copy), DosOk);
    EXPECT_EQ(DosOpen(Text(Name()), AccessRead | ShareDenyNone, other), DosOk);
    DosClose(other);
}

TEST_F(ShareTest, CreateRefusedForSharingLeavesTheHeldFileIntact) {
    Holder holder(Name(), AccessRead | ShareDenyWrite);
    ASSERT_EQ(holder.OpenResult(), DosOk);
    uint16_t handle = 0;
    // Creating an existing file empties it, so the sharing check has to come before the
    // truncation. The contents are compared to show that it did.
    EXPECT_EQ(DosCreate(Text(Name()), 0, handle), DosErrorSharingViolation);
    EXPECT_EQ(ReadHostFile("pcedoor.da0"), "door record");
}

TEST_F(ShareTest, HolderIsRefusedByAnOpenOfThisProcess) {
    uint16_t handle = 0;
    ASSERT_EQ(DosOpen(Text(Name()), AccessReadWrite | ShareDenyWrite, handle), DosOk);
    // The roles are swapped: this process holds the file and the other one is refused, so the
    // locks taken here must be visible from outside.
    Holder holder(Name(), AccessReadWrite | ShareDenyWrite);
    EXPECT_EQ(holder.OpenResult(), DosErrorSharingViolation);
    DosClose(handle);
}

// Several processes racing for a deny-all open: whoever holds it must hold it alone.
TEST_F(ShareTest, DenyAllIsExclusiveUnderContention) {
    // 4 racers with 300 rounds each make 1200 tries. The result rests on probability: more rounds
    // give an overlap more chances to show.
    constexpr int Racers = 4, Rounds = 300;
    std::string owner = HostPath("owner");
    std::vector<pid_t> racers;
    for (int r = 0; r < Racers; ++r) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int overlaps = 0, granted = 0;
            for (int i = 0; i < Rounds; ++i) {
                uint16_t handle = 0;
                // Being refused is the normal outcome of the race, so the round is simply given
                // up.
                if (DosOpen(Text(Name()), AccessReadWrite | ShareDenyAll, handle) != DosOk) continue;
                ++granted;
                // With O_EXCL the creation is atomic and fails if the marker exists. As each
                // holder removes its marker before it closes the file, finding one means that
                // another racer holds the file at this moment.
                int marker = open(owner.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
                if (marker < 0) {
                    ++overlaps;
                } else {
                    close(marker);
                    // Has to come before DosClose. Afterwards the next holder could already be in,
                    // meet the old marker and count an overlap that never was.
                    unlink(owner.c_str());
                }
                DosClose(handle);
            }
            // Status 1 reports an overlap, 2 a racer that was never let in, 0 success. _exit keeps
            // the child from running on into the rest of the test program.
            _exit(overlaps > 0 ? 1 : granted > 0 ? 0 : 2);
        }
        racers.push_back(pid);
    }
    for (pid_t pid : racers) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_NE(WEXITSTATUS(status), 1) << "two processes held a deny-all open at once";
        EXPECT_NE(WEXITSTATUS(status), 2) << "a racer never got the file";
    }
}

// Another program's byte-range lock on a shared file, as any local user who may read it can
// take (lockf, fcntl), held by a child process until the test lets go.
class ForeignLock {
  public:
    // Forks a child that takes a POSIX record lock and reports 'y' or 'n' through the pipe. The
    // parent waits for that byte, so when the constructor returns Held() is settled.
    ForeignLock(const std::string& path, short type, off_t start, off_t length) {
        int ready[2];
        if (pipe(ready) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            // A read lock needs a descriptor open for reading and a write lock one open for
            // writing.
            int fd = open(path.c_str(), type == F_RDLCK ? O_RDONLY : O_RDWR);
            struct flock lock {};
            lock.l_type = type;
            lock.l_whence = SEEK_SET;
            lock.l_start = start;
            // A length of 0 reaches from the start to the end of the file however far it grows,
            // and so covers offsets far beyond the data too.
            lock.l_len = length;
            // F_SETLK fails at once where F_SETLKW would wait, so a lock that cannot be had is
            // reported as 'n' and does not hang the test.
            char taken = fd >= 0 && fcntl(fd, F_SETLK, &lock) == 0 ? 'y' : 'n';
            (void)!write(ready[1], &taken, 1);
            // The lock belongs to this process and vanishes when it ends, so the child sleeps
            // until the destructor kills it.
            for (;;) pause();
        }
        close(ready[1]);
        char taken = 'n';
        held_ = pid_ > 0 && read(ready[0], &taken, 1) == 1 && taken == 'y';
        close(ready[0]);
    }
    ~ForeignLock() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    ForeignLock(const ForeignLock&) = delete;
    ForeignLock& operator=(const ForeignLock&) = delete;
    bool Held() const { return held_; }

  private:
    pid_t pid_ = -1;
    bool held_ = false;
};

// A DOS open in a child process: its result, or -1 when it was still waiting after a few
// seconds (the child is then killed).
int OpenInChild(const std::string& name, uint8_t mode) {
    // The open runs in a child so that one that waits can be killed without hanging the test. The
    // DOS result travels back as the exit status, which leaves room for values from 0 to 255.
    pid_t child = fork();
    if (child == 0) {
        uint16_t handle = 0;
        _exit(DosOpen(Text(name), mode, handle));
    }
    // 500 looks at 10 ms each allow about five seconds before the open counts as waiting.
    for (int waited = 0; waited < 500; ++waited) {
        int status = 0;
        // -2 marks a child that died from a signal, which keeps a crash apart from an open that
        // waited (-1).
        if (waitpid(child, &status, WNOHANG) == child) return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
        usleep(10000);
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    return -1;
}

// The modes the door opens its shared files in: door files read and written back, display
// files, the wall, its lock. Another program's lock over the whole file makes each busy at
// once, as a sharing conflict, and never holds the open in a wait; a lock on the file's
// data alone (a record lock) leaves every open free.
TEST_F(ShareTest, AnotherProgramsLockMakesTheFileBusyWithoutAWait) {
    const uint8_t modes[] = {AccessRead | ShareDenyWrite,          AccessReadWrite | ShareDenyAll,
                             AccessRead | ShareDenyNone,           AccessRead | ShareCompatibility,
                             AccessReadWrite | ShareCompatibility, AccessRead | ShareDenyAll};
    for (short type : {F_RDLCK, F_WRLCK}) {
        // Length 0 locks every offset there is. Length 100 covers the 11 bytes of "door record"
        // with room to spare but stops there, as a lock on records would.
        for (off_t length : {off_t{0}, off_t{100}}) {
            ForeignLock lock(HostPath("pcedoor.da0"), type, 0, length);
            ASSERT_TRUE(lock.Held());
            for (uint8_t mode : modes) {
                SCOPED_TRACE(testing::Message() << (type == F_RDLCK ? "read" : "write") << " lock of "
                                                << (length == 0 ? "the whole file" : "its data") << ", mode "
                                                << std::hex << int{mode});
                // The length alone decides the result: a whole-file lock refuses every mode, even
                // under a read lock, and a lock on the data refuses none. A -1 from a waiting open
                // matches neither.
                EXPECT_EQ(OpenInChild(Name(), mode), length == 0 ? DosErrorSharingViolation : DosOk);
            }
        }
    }
}

TEST_F(ShareTest, InvalidModesAreRefused) {
    uint16_t handle = 0;
    // The low bits of the mode hold the access, where 0 to 2 are defined, and the upper digit the
    // sharing, where 0 to 4 are. 0x03 breaks the first range and 0x50 the second.
    EXPECT_EQ(DosOpen(Text(Name()), 0x03, handle), DosErrorInvalidAccess);
    EXPECT_EQ(DosOpen(Text(Name()), 0x50, handle), DosErrorInvalidAccess);
}

}  // namespace
