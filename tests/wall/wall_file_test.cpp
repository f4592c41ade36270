// Loading and saving MOONPLAN.DAT: the ten-line rules, damaged files read harmlessly, a
// failed save leaving the previous wall whole, and another node's line kept under the lock.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include "app/wall.h"
#include "platform/dos/dos.h"
#include "platform/host/clock.h"
#include "platform/testing/test_machine.h"
#include "platform/runtime/console.h"
#include "platform/runtime/runtime.h"
#include "wall_test_support.h"

namespace {
using walltest::ReadWholeFile;
using walltest::ScratchDirectory;
using walltest::WallText;
using walltest::WriteWholeFile;

std::vector<std::string> Lines(const std::string& prefix, int first, int last) {
    std::vector<std::string> lines;
    for (int i = first; i <= last; ++i) lines.push_back(prefix + std::to_string(i));
    return lines;
}

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<std::string> LoadedLines() {
    std::vector<std::string> lines;
    for (const Text& line : WallLines) lines.push_back(line.Str());
    return lines;
}

class WallFileTest : public testing::Test {
  protected:
    void SetUp() override {
        // RunProgram starts the machine from the environment: keep it off the terminal.
        setenv("GANTRY_CONSOLE", "none", 1);
        StartTestMachine();
        // The lock waits with real pauses while another process holds it.
        UseHostClock();
        saved_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_.Path());
        for (Text& line : WallLines) line.Clear();
    }
    void TearDown() override { std::filesystem::current_path(saved_); }

    // Runs door code as a program does, so Halt and run-time errors end it as they would
    // end the door; the exit code (the error number for a run-time error).
    int RunDoorCode(const std::function<void()>& body) {
        char name[] = "moonplank";
        char* argv[] = {name, nullptr};
        ErrorAddr = FarPointer{};
        return RunProgram(1, argv, body);
    }

    std::string Wall() const { return ReadWholeFile(dir_ / "MOONPLAN.DAT"); }
    void SetWall(const std::string& bytes) const { WriteWholeFile(dir_ / "MOONPLAN.DAT", bytes); }
    bool Exists(const std::string& name) const { return std::filesystem::exists(dir_.Path() / name); }

    // Starts the other node and waits until it holds the lock.
    void StartLockHolder(const std::string& line) const {
        std::string command = walltest::Quoted(walltest::BuiltTool("wall_lock_holder")) + " " +
                              walltest::Quoted(dir_.Path().string());
        if (!line.empty()) command += " " + walltest::Quoted(line);
        ASSERT_EQ(walltest::Shell(command + " >/dev/null 2>&1 &"), 0);
        WaitFor("READY");
    }
    void WaitFor(const std::string& name) const {
        for (int i = 0; i < 1000 && !Exists(name); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(Exists(name)) << name << " did not appear";
    }

    ScratchDirectory dir_;

  private:
    std::filesystem::path saved_;
};

TEST_F(WallFileTest, MissingWallIsCreatedWithTenDefaultLines) {
    EXPECT_EQ(RunDoorCode(LoadWall), 0);
    std::vector<std::string> defaults(WallLineCount, DefaultWallLine.Str());
    EXPECT_EQ(LoadedLines(), defaults);
    EXPECT_EQ(Wall(), WallText(defaults));
}

TEST_F(WallFileTest, DefaultLineAndCreditTextsHaveTheirShape) {
    EXPECT_EQ(DefaultWallLine.Pos("mOONpLANK v1.o1 fOR pC-eXPRESS v1.2o+"), 1);
    EXPECT_LE(DefaultWallLine.Length(), WallLineLength);
    EXPECT_EQ(WallTitleLine.Pos("@X06mOONpLANK v1.o1"), 1);
    EXPECT_EQ(WallBarTitle.Pos(" mOONpLANK v1.o1 fOR pC-eXPRESS"), 1);
    EXPECT_EQ(WallBarTitle.Copy(WallBarTitle.Length() - 3, 4), "    ");
    EXPECT_EQ(WallRuleLine, "@X07" + std::string(76, '='));
}

struct ReadCase {
    const char* Name;
    std::string Bytes;
    std::vector<std::string> Expected;  // the ten lines as loaded
    friend void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.Name; }
};

std::vector<std::string> Padded(std::vector<std::string> lines) {
    lines.resize(WallLineCount);
    return lines;
}

class WallReadTest : public WallFileTest, public testing::WithParamInterface<ReadCase> {};

TEST_P(WallReadTest, LoadsTenLinesOfAtMost75) {
    SetWall(GetParam().Bytes);
    ASSERT_EQ(RunDoorCode(LoadWall), 0);
    EXPECT_EQ(LoadedLines(), GetParam().Expected);
    EXPECT_EQ(Wall(), GetParam().Bytes) << "loading must not change the file";
}

INSTANTIATE_TEST_SUITE_P(
    Files, WallReadTest,
    testing::Values(ReadCase{"ThreeLines", WallText({"a", "b", "c"}), Padded({"a", "b", "c"})},
                    ReadCase{"Empty", "", Padded({})},
                    ReadCase{"TwelveLines", WallText(Lines("L", 1, 12)), Lines("L", 1, 10)},
                    ReadCase{"LongLineCut", WallText({std::string(90, 'x'), "next"}),
                             Padded({std::string(75, 'x'), "next"})},
                    ReadCase{"HugeLine", std::string(200000, 'y') + "\r\nafter\r\n",
                             Padded({std::string(75, 'y'), "after"})},
                    ReadCase{"LfOnly", "one\ntwo\nthree\n", Padded({"one", "two", "three"})},
                    ReadCase{"NoLineEnd", "lonely", Padded({"lonely"})},
                    ReadCase{"NulsKept", std::string("a\0b\r\nc\r\n", 7),
                             Padded({std::string("a\0b", 3), "c"})},
                    ReadCase{"HighBytes", "\xB0\xB1\xB2\xDB\r\n\x01\x02\x7F\r\n",
                             Padded({"\xB0\xB1\xB2\xDB", "\x01\x02\x7F"})}),
    [](const testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.Name); });

TEST_F(WallFileTest, BinaryGarbageIsReadAndSavedHarmlessly) {
    std::string garbage;
    for (int i = 0; i < 5000; ++i) garbage += static_cast<char>((i * 131 + 17) % 256);
    SetWall(garbage);
    ASSERT_EQ(RunDoorCode(LoadWall), 0);
    for (const Text& line : WallLines) EXPECT_LE(line.Length(), WallLineLength);
    ASSERT_EQ(RunDoorCode([] { SaveWall("clean"); }), 0);
    // Whatever the garbage held, the saved wall is ten CR LF lines ending with the new one.
    std::string saved = Wall();
    int lineEnds = 0;
    for (size_t at = saved.find("\r\n"); at != std::string::npos; at = saved.find("\r\n", at + 2)) ++lineEnds;
    EXPECT_GE(lineEnds, WallLineCount);
    EXPECT_EQ(saved.substr(saved.size() - 7), "clean\r\n");
}

TEST_F(WallFileTest, SaveDropsTheOldestLineAndAppendsTheNewOne) {
    SetWall(WallText(Lines("line ", 1, 10)));
    ASSERT_EQ(RunDoorCode(LoadWall), 0);
    ASSERT_EQ(RunDoorCode([] { SaveWall("the new line"); }), 0);
    EXPECT_EQ(Wall(), WallText(Lines("line ", 2, 10) + std::vector<std::string>{"the new line"}));
    // The wall in memory is left as it was shown.
    EXPECT_EQ(LoadedLines(), Lines("line ", 1, 10));
    EXPECT_FALSE(Exists("MOONPLAN.TMP"));
}

TEST_F(WallFileTest, AnEmptyNewLineStillShiftsTheWall) {
    SetWall(WallText(Lines("line ", 1, 10)));
    ASSERT_EQ(RunDoorCode(LoadWall), 0);
    ASSERT_EQ(RunDoorCode([] { SaveWall(Text()); }), 0);
    EXPECT_EQ(Wall(), WallText(Lines("line ", 2, 10) + std::vector<std::string>{""}));
}

TEST_F(WallFileTest, AShortWallIsSavedAsTenLinesAndLongLinesAsTheir75) {
    SetWall(WallText({"first", std::string(90, 'z'), "third"}));
    ASSERT_EQ(RunDoorCode(LoadWall), 0);
    ASSERT_EQ(RunDoorCode([] { SaveWall("new"); }), 0);
    EXPECT_EQ(Wall(), WallText({std::string(75, 'z'), "third", "", "", "", "", "", "", "", "new"}));
}

TEST_F(WallFileTest, ALineAnotherNodeSavedSinceLoadingIsKept) {
    SetWall(WallText(Lines("line ", 1, 10)));
    ASSERT_EQ(RunDoorCode(LoadWall), 0);
    // Another node stores its line while this caller is still typing.
    SetWall(WallText(Lines("line ", 2, 10) + std::vector<std::string>{"other node"}));
    ASSERT_EQ(RunDoorCode([] { SaveWall("this node"); }), 0);
    EXPECT_EQ(Wall(), WallText(Lines("line ", 3, 10) + std::vector<std::string>{"other node", "this node"}));
}

TEST_F(WallFileTest, AWallRemovedSinceLoadingIsSavedFromTheLoadedLines) {
    SetWall(WallText(Lines("line ", 1, 10)));
    ASSERT_EQ(RunDoorCode(LoadWall), 0);
    std::filesystem::remove(dir_.Path() / "MOONPLAN.DAT");
    ASSERT_EQ(RunDoorCode([] { SaveWall("new"); }), 0);
    EXPECT_EQ(Wall(), WallText(Lines("line ", 2, 10) + std::vector<std::string>{"new"}));
}

TEST_F(WallFileTest, SaveWaitsForTheLockAndKeepsTheLineSavedMeanwhile) {
    SetWall(WallText(Lines("line ", 1, 10)));
    ASSERT_EQ(RunDoorCode(LoadWall), 0);
    StartLockHolder("other node");
    ASSERT_EQ(RunDoorCode([] { SaveWall("this node"); }), 0);
    WaitFor("DONE");
    EXPECT_EQ(Wall(), WallText(Lines("line ", 3, 10) + std::vector<std::string>{"other node", "this node"}));
}

TEST_F(WallFileTest, LockNeverReleasedIsARunTimeError) {
    const std::string before = WallText(Lines("line ", 1, 10));
    SetWall(before);
    ASSERT_EQ(RunDoorCode(LoadWall), 0);
    StartLockHolder("");
    int code = RunDoorCode([] { SaveWall("lost"); });
    WriteWholeFile(dir_ / "RELEASE", "x");
    WaitFor("DONE");
    EXPECT_NE(code, 0);
    EXPECT_FALSE(ErrorAddr.IsNil()) << "a run-time error, not a plain exit";
    EXPECT_EQ(Wall(), before);
}

TEST_F(WallFileTest, ALockFileLeftByANodeThatDiedDoesNotBlock) {
    SetWall(WallText(Lines("line ", 1, 10)));
    WriteWholeFile(dir_ / "MOONPLAN.LCK", "");
    ASSERT_EQ(RunDoorCode(LoadWall), 0);
    ASSERT_EQ(RunDoorCode([] { SaveWall("new"); }), 0);
    EXPECT_EQ(Wall(), WallText(Lines("line ", 2, 10) + std::vector<std::string>{"new"}));
}

// What a dead node, or someone who may write the wall's directory, can leave at the
// temporary's name. The save makes a file of its own whatever is there, and writes
// nothing through a link.
struct StaleTemporary {
    const char* Name;
    std::function<void(const ScratchDirectory&)> Arrange;
    friend void PrintTo(const StaleTemporary& t, std::ostream* os) { *os << t.Name; }
};

class WallStaleTemporaryTest : public WallFileTest, public testing::WithParamInterface<StaleTemporary> {};

TEST_P(WallStaleTemporaryTest, SaveMakesItsOwn) {
    const std::string victim = "precious data\n";
    WriteWholeFile(dir_ / "victim", victim);
    SetWall(WallText(Lines("line ", 1, 10)));
    ASSERT_EQ(RunDoorCode(LoadWall), 0);
    GetParam().Arrange(dir_);
    ASSERT_EQ(RunDoorCode([] { SaveWall("new"); }), 0);
    EXPECT_EQ(Wall(), WallText(Lines("line ", 2, 10) + std::vector<std::string>{"new"}));
    EXPECT_FALSE(std::filesystem::is_symlink(dir_.Path() / "MOONPLAN.DAT"));
    EXPECT_EQ(ReadWholeFile(dir_ / "victim"), victim);
    // Nothing is left behind but the lock and what could not be removed.
    for (const auto& entry : std::filesystem::directory_iterator(dir_.Path())) {
        std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "MOONPLAN.DAT" || name == "MOONPLAN.LCK" || name == "MOONPLAN.TMP" ||
                    name == "victim")
            << name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Old, WallStaleTemporaryTest,
    testing::Values(StaleTemporary{"LinkToAnotherFile",
                                   [](const ScratchDirectory& dir) {
                                       std::filesystem::create_symlink("victim", dir.Path() / "MOONPLAN.TMP");
                                   }},
                    StaleTemporary{"DanglingLink",
                                   [](const ScratchDirectory& dir) {
                                       std::filesystem::create_symlink("nowhere/else",
                                                                       dir.Path() / "MOONPLAN.TMP");
                                   }},
                    StaleTemporary{"HalfWrittenFile",
                                   [](const ScratchDirectory& dir) {
                                       WriteWholeFile(dir / "MOONPLAN.TMP", "line 2\r\nline");
                                   }},
                    StaleTemporary{"Directory",
                                   [](const ScratchDirectory& dir) {
                                       std::filesystem::create_directory(dir.Path() / "MOONPLAN.TMP");
                                   }},
                    StaleTemporary{"ReadOnlyFile",
                                   [](const ScratchDirectory& dir) {
                                       WriteWholeFile(dir / "MOONPLAN.TMP", "keep");
                                       std::filesystem::permissions(dir.Path() / "MOONPLAN.TMP",
                                                                    std::filesystem::perms::owner_read |
                                                                        std::filesystem::perms::group_read |
                                                                        std::filesystem::perms::others_read);
                                   }},
                    StaleTemporary{"Fifo",
                                   [](const ScratchDirectory& dir) {
                                       ASSERT_EQ(mkfifo((dir / "MOONPLAN.TMP").c_str(), 0666), 0);
                                   }}),
    [](const testing::TestParamInfo<StaleTemporary>& info) { return std::string(info.param.Name); });

// A sysop shares one wall between doors or nodes with links: every save goes to the shared
// file, under a lock beside it, and the links stay.
TEST_F(WallFileTest, ALinkedWallIsSavedWhereItLeadsAndTheLinkStays) {
    std::filesystem::create_directories(dir_.Path() / "shared");
    std::filesystem::create_directories(dir_.Path() / "node2");
    WriteWholeFile(dir_ / "shared/WALL.DAT", WallText(Lines("line ", 1, 10)));
    std::filesystem::create_symlink("shared/WALL.DAT", dir_.Path() / "MOONPLAN.DAT");
    std::filesystem::create_symlink("../shared/WALL.DAT", dir_.Path() / "node2/MOONPLAN.DAT");
    ASSERT_EQ(RunDoorCode(LoadWall), 0);
    ASSERT_EQ(RunDoorCode([] { SaveWall("node one"); }), 0);
    std::filesystem::current_path(dir_.Path() / "node2");
    ASSERT_EQ(RunDoorCode(LoadWall), 0);
    ASSERT_EQ(RunDoorCode([] { SaveWall("node two"); }), 0);
    EXPECT_TRUE(std::filesystem::is_symlink(dir_.Path() / "MOONPLAN.DAT"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir_.Path() / "node2/MOONPLAN.DAT"));
    EXPECT_EQ(ReadWholeFile(dir_ / "shared/WALL.DAT"),
              WallText(Lines("line ", 3, 10) + std::vector<std::string>{"node one", "node two"}));
    EXPECT_TRUE(Exists("shared/MOONPLAN.LCK")) << "one lock, beside the shared wall";
    EXPECT_FALSE(Exists("MOONPLAN.LCK"));
    EXPECT_FALSE(Exists("node2/MOONPLAN.LCK"));
    EXPECT_FALSE(Exists("shared/MOONPLAN.TMP"));
}

// A sysop who made the wall read-only has frozen it: creating it afresh for the save is
// refused ("File access denied"), and the new file must not be put in its place either.
TEST_F(WallFileTest, AReadOnlyWallIsNotReplacedAndTheSaveIsARunTimeError) {
    const std::string before = WallText(Lines("line ", 1, 10));
    SetWall(before);
    std::filesystem::permissions(dir_.Path() / "MOONPLAN.DAT", std::filesystem::perms::owner_read |
                                                                   std::filesystem::perms::group_read |
                                                                   std::filesystem::perms::others_read);
    ASSERT_EQ(RunDoorCode(LoadWall), 0);
    EXPECT_EQ(RunDoorCode([] { SaveWall("new"); }), 5);
    EXPECT_FALSE(ErrorAddr.IsNil());
    EXPECT_EQ(Wall(), before);
    EXPECT_FALSE(Exists("MOONPLAN.TMP"));
    uint8_t attributes = 0;
    ASSERT_EQ(DosGetAttributes(WallFile, attributes), DosOk);
    EXPECT_NE(attributes & AttrReadOnly, 0) << "the wall is still read-only";
}

// Nodes that run as other users than the test's root. Numeric ids need no account.
constexpr uid_t NodeUserA = 46101, NodeUserB = 46102, NodeGroup = 46100, OtherGroup = 46109;

// Runs door code in a child process as another user and group, with a umask that would
// keep the files it makes to itself; the child's exit code (-1 when it did not exit).
int RunAsNode(uid_t user, gid_t group, const std::function<int()>& body) {
    pid_t child = fork();
    if (child == 0) {
        umask(077);
        gid_t groups[] = {group};
        if (setgroups(1, groups) != 0 || setgid(group) != 0 || setuid(user) != 0) _exit(120);
        _exit(body());
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

class WallUsersTest : public WallFileTest {
  protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "nodes as other users need root to switch users";
        WallFileTest::SetUp();
    }
    int SaveAs(uid_t user, gid_t group, const std::string& line) {
        return RunAsNode(user, group, [this, line] {
            if (RunDoorCode(LoadWall) != 0) return 101;
            return RunDoorCode([line] { SaveWall(Text(line)); });
        });
    }
    static struct stat StatOf(const std::filesystem::path& path) {
        struct stat st {};
        stat(path.c_str(), &st);
        return st;
    }
};

// The host would not let this node write the wall, whatever room its directory has: the
// save is refused as creating the wall afresh would be, and the wall keeps its owner.
TEST_F(WallUsersTest, AWallOfAnotherUserIsNotReplaced) {
    const std::string before = WallText(Lines("line ", 1, 10));
    SetWall(before);
    ASSERT_EQ(chmod((dir_ / "MOONPLAN.DAT").c_str(), 0644), 0);
    ASSERT_EQ(chmod(dir_.Path().c_str(), 0777), 0);
    EXPECT_EQ(SaveAs(NodeUserA, NodeGroup, "intruder"), 5);
    EXPECT_EQ(Wall(), before);
    EXPECT_EQ(StatOf(dir_.Path() / "MOONPLAN.DAT").st_uid, 0u);
    EXPECT_FALSE(Exists("MOONPLAN.TMP"));
}

// Two nodes as two users of one group, on a group-writable wall: each save leaves the wall,
// and the lock, usable by the other, whatever its umask; a temporary the other left behind
// (a node killed mid-save) does not stop it either, even where it cannot be removed.
TEST_F(WallUsersTest, TwoUsersOfOneGroupBothSave) {
    SetWall(WallText(Lines("line ", 1, 10)));
    ASSERT_EQ(chown((dir_ / "MOONPLAN.DAT").c_str(), NodeUserA, NodeGroup), 0);
    ASSERT_EQ(chmod((dir_ / "MOONPLAN.DAT").c_str(), 0664), 0);
    ASSERT_EQ(chown(dir_.Path().c_str(), 0, NodeGroup), 0);
    ASSERT_EQ(chmod(dir_.Path().c_str(), 0775), 0);
    ASSERT_EQ(SaveAs(NodeUserA, NodeGroup, "from a"), 0);
    ASSERT_EQ(SaveAs(NodeUserB, NodeGroup, "from b"), 0);
    ASSERT_EQ(SaveAs(NodeUserA, NodeGroup, "a again"), 0);
    EXPECT_EQ(Wall(),
              WallText(Lines("line ", 4, 10) + std::vector<std::string>{"from a", "from b", "a again"}));
    struct stat wall = StatOf(dir_.Path() / "MOONPLAN.DAT");
    EXPECT_EQ(wall.st_mode & 0777, 0664u);
    EXPECT_EQ(wall.st_gid, NodeGroup);
    EXPECT_EQ(StatOf(dir_.Path() / "MOONPLAN.LCK").st_gid, NodeGroup);

    // B's temporary, left by a save that died, in a directory that keeps each user's files.
    WriteWholeFile(dir_ / "MOONPLAN.TMP", "half");
    ASSERT_EQ(chown((dir_ / "MOONPLAN.TMP").c_str(), NodeUserB, NodeGroup), 0);
    ASSERT_EQ(chmod((dir_ / "MOONPLAN.TMP").c_str(), 0600), 0);
    ASSERT_EQ(chmod(dir_.Path().c_str(), 01775), 0);
    ASSERT_EQ(SaveAs(NodeUserA, NodeGroup, "sticky a"), 0);
    ASSERT_EQ(SaveAs(NodeUserB, NodeGroup, "sticky b"), 0);
    EXPECT_EQ(Wall(), WallText(Lines("line ", 6, 10) + std::vector<std::string>{"from a", "from b", "a again",
                                                                                "sticky a", "sticky b"}));
}

// A lock file another user left that this node may not even open is made afresh.
TEST_F(WallUsersTest, ALockFileThisNodeCannotReadIsMadeAfresh) {
    SetWall(WallText(Lines("line ", 1, 10)));
    ASSERT_EQ(chown((dir_ / "MOONPLAN.DAT").c_str(), NodeUserA, NodeGroup), 0);
    ASSERT_EQ(chmod((dir_ / "MOONPLAN.DAT").c_str(), 0666), 0);
    WriteWholeFile(dir_ / "MOONPLAN.LCK", "");
    ASSERT_EQ(chown((dir_ / "MOONPLAN.LCK").c_str(), NodeUserB, OtherGroup), 0);
    ASSERT_EQ(chmod((dir_ / "MOONPLAN.LCK").c_str(), 0600), 0);
    ASSERT_EQ(chmod(dir_.Path().c_str(), 0777), 0);
    ASSERT_EQ(SaveAs(NodeUserA, NodeGroup, "new"), 0);
    EXPECT_EQ(Wall(), WallText(Lines("line ", 2, 10) + std::vector<std::string>{"new"}));
}

// A node that may not create the lock or the temporary has no busy file to wait for: the
// save ends at once in run-time error 5, and standard error names the file and the reason.
struct PermissionCase {
    const char* Name;
    bool LockFileThere;
    const char* Named;
    friend void PrintTo(const PermissionCase& c, std::ostream* os) { *os << c.Name; }
};

class WallPermissionTest : public WallUsersTest, public testing::WithParamInterface<PermissionCase> {};

TEST_P(WallPermissionTest, IsReportedAtOnceNamingTheFile) {
    const std::string before = WallText(Lines("line ", 1, 10));
    SetWall(before);
    if (GetParam().LockFileThere) WriteWholeFile(dir_ / "MOONPLAN.LCK", "");
    const std::string errors = dir_ / "errors.txt";
    WriteWholeFile(errors, "");
    ASSERT_EQ(chmod(errors.c_str(), 0666), 0);
    ASSERT_EQ(chmod(dir_.Path().c_str(), 0755), 0);
    auto started = std::chrono::steady_clock::now();
    int code = RunAsNode(NodeUserA, NodeGroup, [this, errors] {
        if (!freopen(errors.c_str(), "w", stderr)) return 102;
        if (RunDoorCode(LoadWall) != 0) return 101;
        return RunDoorCode([] { SaveWall("new"); });
    });
    auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(code, 5);
    // Well inside the wait for a lock another node holds.
    EXPECT_LT(took, std::chrono::seconds(3));
    EXPECT_NE(ReadWholeFile(errors).find((dir_ / GetParam().Named) + ": Permission denied"),
              std::string::npos)
        << ReadWholeFile(errors);
    EXPECT_EQ(Wall(), before);
}

INSTANTIATE_TEST_SUITE_P(Files, WallPermissionTest,
                         testing::Values(PermissionCase{"Lock", false, "MOONPLAN.LCK"},
                                         PermissionCase{"Temporary", true, "MOONPLAN.TMP"}),
                         [](const testing::TestParamInfo<PermissionCase>& info) {
                             return std::string(info.param.Name);
                         });

// A wall that is no regular file cannot be read as one or created afresh: the door ends at
// once with its message instead of waiting for ever in a read.
TEST_F(WallFileTest, AWallThatIsAFifoOrADeviceEndsWith99) {
    ASSERT_EQ(mkfifo((dir_ / "MOONPLAN.DAT").c_str(), 0666), 0);
    EXPECT_EQ(RunDoorCode(LoadWall), 99);
    std::filesystem::remove(dir_.Path() / "MOONPLAN.DAT");
    std::filesystem::create_symlink("/dev/zero", dir_.Path() / "MOONPLAN.DAT");
    EXPECT_EQ(RunDoorCode(LoadWall), 99);
    EXPECT_TRUE(std::filesystem::is_symlink(dir_.Path() / "MOONPLAN.DAT"));
}

TEST_F(WallFileTest, AWallThatCanBeNeitherOpenedNorCreatedEndsWith99) {
    // A directory in the wall's place can be neither read as a file nor created afresh.
    std::filesystem::create_directory(dir_.Path() / "MOONPLAN.DAT");
    EXPECT_EQ(RunDoorCode(LoadWall), 99);
    EXPECT_TRUE(std::filesystem::is_directory(dir_.Path() / "MOONPLAN.DAT"));
    bool shown = false;
    for (int row = 1; row <= ScreenRows(); ++row)
        shown = shown || ReadScreenRow(row).Pos("Fatal disk I/O error!") > 0;
    EXPECT_TRUE(shown) << "the message goes to the local screen";
}

}  // namespace
