/*
 * Checks how files are opened for sharing with other programs: the mode byte built from two flags,
 * the binding of text files, and opens that meet a file already held elsewhere. The first tests
 * look only at variables. Those on the SharedOpen fixture work in a temporary directory and use
 * OtherProcess, a forked child that holds a file open, to create real sharing conflicts. FileMode,
 * IoChecking and InOutRes are globals shared by the tests and the code under test, so they are put
 * back to keep one test from affecting the next.
 */
#include "support/shared_files.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include "platform/dos/dos.h"
#include "platform/testing/test_machine.h"

namespace {

// The flags say what others may still do. The high digit is the DOS sharing mode (4 deny none, 3
// deny read, 2 deny write, 1 deny all) and the low 2 is read/write access, so read without write
// gives 0x22.
TEST(SetShareMode, PicksTheSharingFromTheTwoFlagsWithReadWriteAccess) {
    struct Case {
        bool read, write;
        uint8_t mode;
    } cases[] = {{true, true, 0x42}, {true, false, 0x22}, {false, true, 0x32}, {false, false, 0x12}};
    for (const Case& c : cases) {
        FileMode = 0x02;
        SetShareMode(c.read, c.write);
        EXPECT_EQ(FileMode, c.mode) << c.read << c.write;
    }
    FileMode = 0x02;
}

TEST(AssignShared, SetsModeBindsAClosedReadOnlyFile) {
    TextFile f;
    AssignShared(f, "C:\\PCE\\DISPLAY.TXT", true, true);
    EXPECT_EQ(FileMode, 0x42);
    // ResetOpenMode keeps the sharing digit but has read-only access: 0x42 becomes 0x40.
    EXPECT_EQ(f.ResetOpenMode, 0x40);
    EXPECT_EQ(f.Name, "C:\\PCE\\DISPLAY.TXT");
    EXPECT_EQ(f.Handle, 0xFFFF);
    EXPECT_EQ(TextFileState(f), 1);
    AssignShared(f, "X", true, false);
    EXPECT_EQ(FileMode, 0x22);
    EXPECT_EQ(f.ResetOpenMode, 0x20);
    FileMode = 0x02;
}

TEST(AssignShared, KeepsAt79CharactersOfTheName) {
    TextFile f;
    AssignShared(f, Text(std::string(100, 'N')), true, true);
    EXPECT_EQ(f.Name, Text(std::string(79, 'N')));
    FileMode = 0x02;
}

// Values other than the four known modes, such as 0 and 0xD7B4, give state 0.
TEST(TextFileState, MapsTheFileModes) {
    TextFile f;
    struct Case {
        uint16_t mode;
        int state;
    } cases[] = {{FileModeClosed, 1}, {FileModeInput, 2}, {FileModeOutput, 3}, {FileModeInOut, 4}, {0, 0},
                 {0xD7B4, 0}};
    for (const Case& c : cases) {
        f.Mode = c.mode;
        EXPECT_EQ(TextFileState(f), c.state) << std::hex << c.mode;
    }
}

// A second process that opens a file with a DOS open mode, says so through a pipe, and
// holds it (writing a line first when it may) until told to let go.
class OtherProcess {
  public:
    // Returns only once the child has reported, so the file is already open, and any line written,
    // when the test goes on. If a pipe or the fork fails, Holding stays false.
    OtherProcess(const std::string& path, uint8_t mode, const std::string& line) {
        int ready[2], release[2];
        if (pipe(ready) != 0 || pipe(release) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            // Each side closes the pipe ends it does not use; otherwise a reader would never see
            // end of file when the other process is gone.
            close(ready[0]);
            close(release[1]);
            uint16_t handle = 0;
            char status = DosOpen(Text(path), mode, handle) == DosOk ? 'y' : 'n';
            if (status == 'y' && !line.empty()) {
                uint16_t done = 0;
                if (DosWrite(handle, line.data(), static_cast<uint16_t>(line.size()), done) != DosOk)
                    status = 'w';
            }
            if (write(ready[1], &status, 1) != 1) _exit(2);
            char go;
            // End of file also lets the child go. It leaves through _exit so that it does not run
            // the test program's exit handlers, and its open file is released as it ends.
            if (read(release[0], &go, 1) < 0) _exit(2);
            _exit(0);
        }
        close(ready[1]);
        close(release[0]);
        release_ = release[1];
        if (read(ready[0], &status_, 1) != 1) status_ = '?';
        close(ready[0]);
    }
    ~OtherProcess() { Release(); }
    bool Holding() const { return status_ == 'y'; }
    // Waits for the child to end, so its hold on the file is gone on return. Clearing pid_ makes
    // the destructor's later call do nothing.
    void Release() {
        if (pid_ <= 0) return;
        char go = 'g';
        if (write(release_, &go, 1) != 1) {
        }
        close(release_);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }

  private:
    pid_t pid_ = -1;
    int release_ = -1;
    char status_ = '?';
};

class SharedOpen : public ::testing::Test {
  protected:
    void SetUp() override {
        StartTestMachine();
        dir_ = std::filesystem::temp_directory_path() /
               ("s1share" + std::to_string(std::random_device{}() % 100000));
        std::filesystem::create_directories(dir_);
        FileMode = 0x02;
        IoChecking = true;
    }
    // Runs even when an ASSERT ends a test early, so a test may turn IoChecking off without
    // restoring it.
    void TearDown() override {
        FileMode = 0x02;
        IoChecking = true;
        std::filesystem::remove_all(dir_);
        StopMachine();
    }
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }
    std::filesystem::path dir_;
};

TEST_F(SharedOpen, ADisplayFileBeingWrittenWithDenyNoneCanBeRead) {
    std::ofstream(Path("NEWS.ANS")) << "";
    OtherProcess writer(Path("NEWS.ANS"), AccessReadWrite | ShareDenyNone, "Hello from the BBS\r\n");
    ASSERT_TRUE(writer.Holding());
    TextFile f;
    AssignShared(f, Text(Path("NEWS.ANS")), true, true);
    // With checking off, a failed Reset leaves its code for IOResult.
    IoChecking = false;
    Reset(f);
    ASSERT_EQ(IOResult(), 0);
    EXPECT_EQ(TextFileState(f), 2);
    Text line;
    ReadLn(f, line);
    EXPECT_EQ(line, "Hello from the BBS");
    Close(f);
    EXPECT_EQ(TextFileState(f), 1);
}

TEST_F(SharedOpen, DenyAllHeldFileStaysClosed) {
    std::ofstream(Path("BULLET.ANS")) << "secret\r\n";
    OtherProcess holder(Path("BULLET.ANS"), AccessReadWrite | ShareDenyAll, "");
    ASSERT_TRUE(holder.Holding());
    TextFile f;
    AssignShared(f, Text(Path("BULLET.ANS")), true, true);
    IoChecking = false;
    Reset(f);
    EXPECT_EQ(IOResult(), DosErrorSharingViolation);
    EXPECT_EQ(TextFileState(f), 1);
}

// The open asks for read/write access (mode 0x22), which the holder's deny write refuses on each
// try. Once the holder is gone, the same call succeeds, which shows that the hold was the cause.
TEST_F(SharedOpen, ARecordFileHeldWithDenyWriteCannotBeOpenedIn21Tries) {
    std::ofstream(Path("PCEDOOR.DA0")) << std::string(128, 'r');
    OtherProcess bbs(Path("PCEDOOR.DA0"), AccessRead | ShareDenyWrite, "");
    ASSERT_TRUE(bbs.Holding());
    SetShareMode(true, false);
    RecordFile f;
    EXPECT_FALSE(OpenRecordShared(f, Text(Path("PCEDOOR.DA0")), 128, BbsRecordOpenTries));
    EXPECT_EQ(f.Mode, FileModeClosed);
    EXPECT_TRUE(IoChecking);  // put back as it was
    EXPECT_EQ(InOutRes, 0);   // no result left over for the next operation

    bbs.Release();
    ASSERT_TRUE(OpenRecordShared(f, Text(Path("PCEDOOR.DA0")), 128, BbsRecordOpenTries));
    EXPECT_EQ(FileSize(f), 1);
    Close(f);
}

// Deny write agrees with a holder that only reads, and the holder's deny none allows the write
// access asked for. The 256 bytes make two records of 128.
TEST_F(SharedOpen, ARecordFileReadByOthersWithDenyNoneOpensWithDenyWrite) {
    std::ofstream(Path("EXPRESS.CF0")) << std::string(256, 'c');
    OtherProcess reader(Path("EXPRESS.CF0"), AccessRead | ShareDenyNone, "");
    ASSERT_TRUE(reader.Holding());
    SetShareMode(true, false);
    RecordFile f;
    ASSERT_TRUE(OpenRecordShared(f, Text(Path("EXPRESS.CF0")), 128, BbsRecordOpenTries));
    EXPECT_EQ(FileSize(f), 2);
    Close(f);
}

// Starts with checking off, where the held file test starts with it on, so together they show that
// the earlier value is restored rather than a fixed one.
TEST_F(SharedOpen, AMissingRecordFileFailsAndKeepsIoCheckingAsItWas) {
    RecordFile f;
    IoChecking = false;
    EXPECT_FALSE(OpenRecordShared(f, Text(Path("MISSING.DAT")), 128, 3));
    EXPECT_FALSE(IoChecking);
    EXPECT_EQ(IOResult(), 0);
}

TEST_F(SharedOpen, AResultLeftOverFromEarlierDoesNotBlockTheOpen) {
    std::ofstream(Path("BBS.DAT")) << std::string(128, 'b');
    IoChecking = false;
    InOutRes = 2;  // an earlier failure nobody asked about
    RecordFile f;
    // A single try is allowed, so a retry cannot hide an open that failed because of the old
    // result.
    ASSERT_TRUE(OpenRecordShared(f, Text(Path("BBS.DAT")), 128, 1));
    Close(f);
}

}  // namespace
