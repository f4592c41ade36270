// The built door on a wall that other hosts share: what a network file system's client can
// show it (a stale copy of the wall, a read cut short, a lock that fails), a reader's lock
// held by a stranger, the save's sync before the rename, and the door started in a directory
// that was deleted.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <sstream>
#include <thread>

#include "app/wall.h"
#include "terminal_session.h"
#include "wall_test_support.h"

namespace {
using walltest::HaveProgram;
using walltest::NumberedLines;
using walltest::Quoted;
using walltest::ReadWholeFile;
using walltest::ScratchDirectory;
using walltest::TerminalSession;
using walltest::WallText;
using walltest::WriteWholeFile;

constexpr int StartSeconds = 15;
// The lock wait, the wait for a fresh wall and a sanitizer build's slowness, with room.
constexpr int EndSeconds = 40;

// A shim preloaded into the door; a sanitizer build would otherwise refuse to start with it.
std::string Preload(const std::string& shim) {
    return "ASAN_OPTIONS=verify_asan_link_order=0 LD_PRELOAD=" +
           Quoted(walltest::BuiltProgram("lib" + shim + ".so")) + " ";
}
const std::string NetworkClient = "network_client_shim";

class SharedWallTest : public testing::Test {
  protected:
    void SetUp() override {
        if (!HaveProgram("tmux")) GTEST_SKIP() << "tmux is not installed";
    }
    std::string Wall() const { return ReadWholeFile(dir_ / "MOONPLAN.DAT"); }
    void SetWall(const std::vector<std::string>& lines) const {
        WriteWholeFile(dir_ / "MOONPLAN.DAT", WallText(lines));
    }
    std::string Errors() const { return ReadWholeFile(dir_ / "errors.txt"); }

    // A caller on a door started with `settings` (NAME=VALUE ...) who answers y and stores
    // `line`; the door's exit code (nullopt when it did not end). Its standard error is kept.
    std::optional<int> SaveLine(const std::string& line, const std::string& settings = "") {
        TerminalSession door(dir_.Path().string(), "env -u PCEXPRESS GANTRY_CONSOLE=tty " + settings +
                                                       Quoted(walltest::BuiltProgram("moonplank")) + " 2>" +
                                                       Quoted(dir_ / "errors.txt"));
        if (!door.WaitForText("<y/n>", StartSeconds)) {
            ADD_FAILURE() << door.ScreenText();
            return std::nullopt;
        }
        door.Type("y" + line + "\r");
        std::optional<int> code = door.WaitForExit(EndSeconds);
        screen_ = door.ScreenText();
        return code;
    }

    // The wall as it was before the last save, kept as a client's cache would keep it: its
    // bytes and its time.
    void KeepStaleCopy() const {
        std::filesystem::copy_file(dir_.Path() / "MOONPLAN.DAT", dir_.Path() / "stale.dat");
        std::filesystem::last_write_time(dir_.Path() / "stale.dat",
                                         std::filesystem::last_write_time(dir_.Path() / "MOONPLAN.DAT"));
    }

    ScratchDirectory dir_;
    std::string screen_;
};

// Another host saved a line; this host's client still shows the wall from before it for the
// first reads after the lock. The save reads again until it has the wall the last save
// recorded, so the other host's line stays.
TEST_F(SharedWallTest, AStaleCopyIsReadAgainAndTheOtherHostsLineKept) {
    SetWall(NumberedLines(1, 10));
    KeepStaleCopy();
    ASSERT_EQ(SaveLine("from host a"), 0) << screen_;
    const std::string stale = "GANTRY_TEST_STALE_WALL=" + Quoted(dir_ / "stale.dat") + " ";
    EXPECT_EQ(SaveLine("from host b", Preload(NetworkClient) + stale + "GANTRY_TEST_STALE_OPENS=3 "), 0)
        << screen_;
    EXPECT_EQ(Wall(), WallText(NumberedLines(3, 10, {"from host a", "from host b"})));
}

// A client that never shows the new wall: the save fails, after its few seconds, with the
// run-time error and a line naming the wall, and the wall stays as the other host left it.
TEST_F(SharedWallTest, AWallThatStaysStaleFailsTheSave) {
    SetWall(NumberedLines(1, 10));
    KeepStaleCopy();
    ASSERT_EQ(SaveLine("from host a"), 0) << screen_;
    const std::string saved = Wall();
    const std::string stale = "GANTRY_TEST_STALE_WALL=" + Quoted(dir_ / "stale.dat") + " ";
    EXPECT_EQ(SaveLine("lost", Preload(NetworkClient) + stale), 0) << screen_;
    EXPECT_NE(screen_.find("ERROR"), std::string::npos) << screen_;
    EXPECT_NE(Errors().find("cannot read the wall: " + (dir_ / "MOONPLAN.DAT")), std::string::npos)
        << Errors();
    EXPECT_EQ(Wall(), saved);
}

// Reads that end before the file's length (a size taken from an older file): the last line
// read so would be cut short. It is read again, and stored whole.
TEST_F(SharedWallTest, AReadCutShortIsReadAgainAndNoLineStoredCut) {
    SetWall(NumberedLines(1, 9, {"the tenth line, which a short read would cut"}));
    EXPECT_EQ(SaveLine("new", Preload(NetworkClient) + "GANTRY_TEST_CUT_WALL=20 GANTRY_TEST_STALE_OPENS=2 "),
              0)
        << screen_;
    EXPECT_EQ(Wall(), WallText(NumberedLines(2, 9, {"the tenth line, which a short read would cut", "new"})));
}

// Opens that fail for a moment as a client's do right after another host's rename (a stale
// handle, a lost connection) are tried again, and the save goes through.
TEST_F(SharedWallTest, OpensThatFailForAMomentAreTriedAgain) {
    for (int error : {ESTALE, ENOTCONN}) {
        SCOPED_TRACE(error);
        SetWall(NumberedLines(1, 10));
        const std::string settings = Preload(NetworkClient) +
                                     "GANTRY_TEST_OPEN_ERRNO=" + std::to_string(error) +
                                     " GANTRY_TEST_STALE_OPENS=6 ";
        EXPECT_EQ(SaveLine("new", settings), 0) << screen_;
        EXPECT_EQ(screen_.find("ERROR"), std::string::npos) << screen_;
        EXPECT_EQ(Wall(), WallText(NumberedLines(2, 10, {"new"})));
    }
}

// A lock on MOONPLAN.LCK that fails for any reason but "no locks here" is never taken as a
// lock held: the save fails as for a busy wall, said on standard error. Where the file system
// keeps no locks at all the save goes on, and the sysop is told which file system it is.
struct LockErrorCase {
    const char* Name;
    int Errno;
    bool Saved;
    const char* Said;
    friend void PrintTo(const LockErrorCase& c, std::ostream* os) { *os << c.Name; }
};

class SharedWallLockErrorTest : public SharedWallTest, public testing::WithParamInterface<LockErrorCase> {};

TEST_P(SharedWallLockErrorTest, IsNeverTakenAsALock) {
    SetWall(NumberedLines(1, 10));
    const std::string before = Wall();
    const std::string settings =
        Preload(NetworkClient) + "GANTRY_TEST_LOCK_ERRNO=" + std::to_string(GetParam().Errno) + " ";
    EXPECT_EQ(SaveLine("new", settings), 0) << screen_;
    EXPECT_EQ(Wall(), GetParam().Saved ? WallText(NumberedLines(2, 10, {"new"})) : before);
    EXPECT_NE(Errors().find((dir_ / "MOONPLAN.LCK") + ": " + GetParam().Said), std::string::npos) << Errors();
    if (!GetParam().Saved) {
        EXPECT_NE(screen_.find("ERROR"), std::string::npos) << screen_;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Errors, SharedWallLockErrorTest,
    testing::Values(LockErrorCase{"Stale", ESTALE, false, "cannot lock: Stale file handle"},
                    LockErrorCase{"InputOutput", EIO, false, "cannot lock: Input/output error"},
                    LockErrorCase{"NotConnected", ENOTCONN, false, "cannot lock"},
                    LockErrorCase{"NoLocks", ENOLCK, true, "the file system ("}),
    [](const testing::TestParamInfo<LockErrorCase>& info) { return std::string(info.param.Name); });

// Another process that holds a lock over the whole file, as any local user who may read it
// can (a read lock; a write lock where it may write).
class ForeignLock {
  public:
    ForeignLock(const std::string& path, short type) {
        int ready[2];
        if (pipe(ready) != 0) return;
        child_ = fork();
        if (child_ == 0) {
            int fd = open(path.c_str(), type == F_RDLCK ? O_RDONLY : O_RDWR);
            struct flock lock {};
            lock.l_type = type;
            lock.l_whence = SEEK_SET;
            char taken = fd >= 0 && fcntl(fd, F_SETLK, &lock) == 0 ? 'y' : 'n';
            (void)!write(ready[1], &taken, 1);
            for (;;) pause();
        }
        close(ready[1]);
        char taken = 'n';
        held_ = child_ > 0 && read(ready[0], &taken, 1) == 1 && taken == 'y';
        close(ready[0]);
    }
    ~ForeignLock() {
        if (child_ > 0) {
            kill(child_, SIGKILL);
            waitpid(child_, nullptr, 0);
        }
    }
    ForeignLock(const ForeignLock&) = delete;
    ForeignLock& operator=(const ForeignLock&) = delete;
    bool Held() const { return held_; }

  private:
    pid_t child_ = -1;
    bool held_ = false;
};

// A reader's lock on the wall makes it a busy wall, never a wait: the door gives up after
// its few seconds with its message, and an end signal ends the door at once meanwhile.
TEST_F(SharedWallTest, AReadersLockOnTheWallNeverFreezesTheDoor) {
    for (short type : {F_RDLCK, F_WRLCK}) {
        SCOPED_TRACE(type == F_RDLCK ? "read lock" : "write lock");
        SetWall(NumberedLines(1, 10));
        ForeignLock lock(dir_ / "MOONPLAN.DAT", type);
        ASSERT_TRUE(lock.Held());
        const std::string door = "env -u PCEXPRESS GANTRY_CONSOLE=tty " +
                                 Quoted(walltest::BuiltProgram("moonplank")) + " 2>" +
                                 Quoted(dir_ / "errors.txt");
        {
            TerminalSession session(dir_.Path().string(), door);
            EXPECT_EQ(session.WaitForExit(EndSeconds), 99) << session.ScreenText();
            EXPECT_NE(session.ScreenText().find("Fatal disk I/O error!"), std::string::npos)
                << session.ScreenText();
            EXPECT_NE(Errors().find((dir_ / "MOONPLAN.DAT") + ": in use by another program"),
                      std::string::npos)
                << Errors();
        }
        std::filesystem::remove(dir_.Path() / "door.pid");
        TerminalSession session(dir_.Path().string(), "sh -c 'echo $$ > door.pid; exec \"$@\"' sh " + door);
        for (int i = 0; i < 100 && ReadWholeFile(dir_ / "door.pid").empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Well inside the door's wait for the wall.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        std::string pid = ReadWholeFile(dir_ / "door.pid");
        ASSERT_EQ(walltest::Shell("kill -TERM " + pid.substr(0, pid.find('\n'))), 0);
        EXPECT_EQ(session.WaitForExit(5), 143) << session.ScreenText();
        EXPECT_EQ(Wall(), WallText(NumberedLines(1, 10)));
    }
}

// The host's syncs and renames, in the order the door made them.
std::vector<std::pair<std::string, std::string>> FileSystemLog(const std::string& name) {
    std::vector<std::pair<std::string, std::string>> log;
    std::istringstream text(ReadWholeFile(name));
    for (std::string line; std::getline(text, line);) {
        size_t space = line.find(' ');
        log.emplace_back(line.substr(0, space), line.substr(space + 1));
    }
    return log;
}

// Every wall the door puts in place, the first one too, is a temporary synced to the disk
// before it is renamed over the wall's name: a crash or a full disk never leaves a wall in
// part, or an empty one.
TEST_F(SharedWallTest, EveryWallIsSyncedBeforeItIsRenamedIntoPlace) {
    const std::string settings =
        Preload("fsync_log_shim") + "GANTRY_TEST_FS_LOG=" + Quoted(dir_ / "fs.log") + " ";
    ASSERT_EQ(SaveLine("new", settings), 0) << screen_;
    std::vector<std::string> expected(9, DefaultWallLine.Str());
    expected.push_back("new");
    EXPECT_EQ(Wall(), WallText(expected));

    const std::string wall = std::filesystem::canonical(dir_.Path()).string() + "/MOONPLAN.DAT";
    int renames = 0;
    std::string synced;
    for (const auto& [what, names] : FileSystemLog(dir_ / "fs.log")) {
        if (what == "fsync") synced = names;
        if (what != "rename" || names.substr(names.find(' ') + 1) != wall) continue;
        ++renames;
        EXPECT_EQ(synced, names.substr(0, names.find(' '))) << "the temporary was not the last file synced";
        synced.clear();
    }
    EXPECT_EQ(renames, 2) << "the first wall and the save each put a temporary in place\n"
                          << ReadWholeFile(dir_ / "fs.log");
}

// A first run on a full disk: no wall is left at all (never an empty one for good), and the
// door says so and ends as for a wall it cannot create.
TEST_F(SharedWallTest, AFirstWallOnAFullDiskLeavesNoEmptyWall) {
    TerminalSession door(dir_.Path().string(),
                         "(trap '' XFSZ; ulimit -f 0; exec env -u PCEXPRESS GANTRY_CONSOLE=tty " +
                             Quoted(walltest::BuiltProgram("moonplank")) + ")");
    EXPECT_EQ(door.WaitForExit(EndSeconds), 99) << door.ScreenText();
    EXPECT_FALSE(std::filesystem::exists(dir_.Path() / "MOONPLAN.DAT"));
    EXPECT_FALSE(std::filesystem::exists(dir_.Path() / "MOONPLAN.TMP"));
}

// Started in a directory that was deleted, the door refuses to start with one line and its
// exit code, and makes no wall anywhere else (the root above all).
TEST_F(SharedWallTest, ADeletedCurrentDirectoryRefusesToStart) {
    const bool rootWall =
        std::filesystem::exists("/MOONPLAN.DAT") || std::filesystem::exists("/MOONPLAN.LCK");
    const std::string gone = dir_ / "gone";
    std::filesystem::create_directory(gone);
    const int code = walltest::Shell("cd " + Quoted(gone) + " && rmdir " + Quoted(gone) +
                                     " && exec env -u PCEXPRESS GANTRY_CONSOLE=none " +
                                     Quoted(walltest::BuiltProgram("moonplank")) + " -L 2>" +
                                     Quoted(dir_ / "errors.txt") + " </dev/null");
    EXPECT_EQ(code, 72);
    std::string errors = Errors();
    EXPECT_NE(errors.find("the current directory is gone"), std::string::npos) << errors;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    if (!rootWall) {
        EXPECT_FALSE(std::filesystem::exists("/MOONPLAN.DAT"));
        EXPECT_FALSE(std::filesystem::exists("/MOONPLAN.LCK"));
    }
}

}  // namespace
