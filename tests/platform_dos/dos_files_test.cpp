// DOS file services by handle, directory search and the small services.
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "dos_fixture.h"
#include "platform/cpu/memory.h"
#include "platform/cpu/raw_memory.h"
#include "platform/host/clock.h"
#include "platform/runtime/console.h"
#include "platform/scheduler.h"

namespace {

// Checks the DOS calls against real files in the fixture's temporary directory. Most tests put a
// file there through the host, work on it through a DOS name in another case, and then read the
// host file back, so that both the result code and the effect on disk are seen. Handles, search
// records and position values carry the state from one call to the next within a test. The later
// tests turn to standard output, the version, the clock and the environment block. Those that
// depend on host environment variables set them first and then restart the machine, because the
// settings are read at its start.
class DosFilesTest : public DosTest {};

TEST_F(DosFilesTest, CreateWriteSeekRead) {
    uint16_t handle = 0, done = 0;
    ASSERT_EQ(DosCreate(Text("DATA.BIN"), 0, handle), DosOk);
    ASSERT_EQ(DosWrite(handle, "0123456789", 10, done), DosOk);
    EXPECT_EQ(done, 10);
    uint32_t position = 0;
    // Four back from the end of ten bytes is position 6, where "6789" begins.
    ASSERT_EQ(DosSeek(handle, -4, SeekFromEnd, position), DosOk);
    EXPECT_EQ(position, 6u);
    char buffer[16] = {};
    // Asks for 16 bytes with only 4 left: a short read is a success, and done tells how many bytes
    // count.
    ASSERT_EQ(DosRead(handle, buffer, sizeof buffer, done), DosOk);
    EXPECT_EQ(std::string(buffer, done), "6789");
    ASSERT_EQ(DosSeek(handle, 2, SeekFromStart, position), DosOk);
    // Relative to the 2 set just before, so 2 + 3 = 5.
    ASSERT_EQ(DosSeek(handle, 3, SeekFromCurrent, position), DosOk);
    EXPECT_EQ(position, 5u);
    ASSERT_EQ(DosRead(handle, buffer, 2, done), DosOk);
    EXPECT_EQ(std::string(buffer, done), "56");
    // The origins are 0 to 2, so 3 is refused as a bad function and not as a bad position.
    EXPECT_EQ(DosSeek(handle, 0, 3, position), DosErrorInvalidFunction);
    ASSERT_EQ(DosClose(handle), DosOk);
    EXPECT_EQ(DosClose(handle), DosErrorInvalidHandle);
    EXPECT_EQ(ReadHostFile("DATA.BIN"), "0123456789");
}

TEST_F(DosFilesTest, CreateTruncatesAnExistingFile) {
    WriteHostFile("old.txt", "old contents");
    uint16_t handle = 0;
    ASSERT_EQ(DosCreate(Text("OLD.TXT"), 0, handle), DosOk);
    DosClose(handle);
    EXPECT_EQ(ReadHostFile("old.txt"), "");
}

TEST_F(DosFilesTest, WritingNothingSetsTheEndOfTheFile) {
    WriteHostFile("cut.txt", "keep this|drop this");
    uint16_t handle = 0, done = 0;
    uint32_t position = 0;
    ASSERT_EQ(DosOpen(Text("CUT.TXT"), AccessReadWrite, handle), DosOk);
    ASSERT_EQ(DosSeek(handle, 9, SeekFromStart, position), DosOk);
    // A write of no bytes cuts the file at the current position. Position 9 lies just behind "keep
    // this", so the bar and all that follows it go.
    ASSERT_EQ(DosWrite(handle, "", 0, done), DosOk);
    DosClose(handle);
    EXPECT_EQ(ReadHostFile("cut.txt"), "keep this");
}

TEST_F(DosFilesTest, AccessModeIsEnforcedPerHandle) {
    WriteHostFile("f.txt", "abc");
    uint16_t reader = 0, writer = 0, done = 0;
    char buffer[4];
    ASSERT_EQ(DosOpen(Text("F.TXT"), AccessRead, reader), DosOk);
    // The file itself is writable; it is the mode this handle was opened with that refuses the
    // write.
    EXPECT_EQ(DosWrite(reader, "x", 1, done), DosErrorAccessDenied);
    ASSERT_EQ(DosOpen(Text("F.TXT"), AccessWrite, writer), DosOk);
    EXPECT_EQ(DosRead(writer, buffer, 1, done), DosErrorAccessDenied);
    DosClose(reader);
    DosClose(writer);
    EXPECT_EQ(ReadHostFile("f.txt"), "abc");
}

TEST_F(DosFilesTest, ReadOnlyAttribute) {
    WriteHostFile("ro.txt", "abc");
    uint8_t attributes = 0;
    ASSERT_EQ(DosGetAttributes(Text("RO.TXT"), attributes), DosOk);
    // Looks at these two bits alone, since a plain file may carry others, such as the archive bit.
    EXPECT_EQ(attributes & (AttrReadOnly | AttrDirectory), 0);
    ASSERT_EQ(DosSetAttributes(Text("RO.TXT"), AttrReadOnly), DosOk);
    ASSERT_EQ(DosGetAttributes(Text("RO.TXT"), attributes), DosOk);
    EXPECT_TRUE(attributes & AttrReadOnly);
    uint16_t handle = 0;
    EXPECT_EQ(DosOpen(Text("RO.TXT"), AccessReadWrite, handle), DosErrorAccessDenied);
    // Create would empty the file, so the refusal has to come before any truncation; the contents
    // read at the end of the test show that it does.
    EXPECT_EQ(DosCreate(Text("RO.TXT"), 0, handle), DosErrorAccessDenied);
    EXPECT_EQ(DosDelete(Text("RO.TXT")), DosErrorAccessDenied);
    ASSERT_EQ(DosOpen(Text("RO.TXT"), AccessRead, handle), DosOk);
    DosClose(handle);
    // With the attribute cleared the same open succeeds, so the earlier refusals came from the
    // attribute and nothing else.
    ASSERT_EQ(DosSetAttributes(Text("RO.TXT"), 0), DosOk);
    ASSERT_EQ(DosOpen(Text("RO.TXT"), AccessReadWrite, handle), DosOk);
    DosClose(handle);
    EXPECT_EQ(ReadHostFile("ro.txt"), "abc");
}

TEST_F(DosFilesTest, DirectoryAttributesAndErrors) {
    std::filesystem::create_directory(HostPath("Sub"));
    uint8_t attributes = 0;
    ASSERT_EQ(DosGetAttributes(Text("SUB"), attributes), DosOk);
    EXPECT_TRUE(attributes & AttrDirectory);
    uint16_t handle = 0;
    // The name exists but is a directory, which gives access denied, while a name that is not
    // there gives file not found.
    EXPECT_EQ(DosOpen(Text("SUB"), AccessRead, handle), DosErrorAccessDenied);
    EXPECT_EQ(DosGetAttributes(Text("NONE"), attributes), DosErrorFileNotFound);
    EXPECT_EQ(DosDelete(Text("NONE")), DosErrorFileNotFound);
    EXPECT_EQ(DosDelete(Text("SUB")), DosErrorAccessDenied);
}

TEST_F(DosFilesTest, DeleteRenameAndReplace) {
    WriteHostFile("a.txt", "A");
    WriteHostFile("b.txt", "B");
    EXPECT_EQ(DosRename(Text("A.TXT"), Text("B.TXT")), DosErrorAccessDenied);  // target exists
    ASSERT_EQ(DosRename(Text("A.TXT"), Text("C.TXT")), DosOk);
    EXPECT_EQ(ReadHostFile("C.TXT"), "A");
    EXPECT_EQ(DosRename(Text("A.TXT"), Text("D.TXT")), DosErrorFileNotFound);
    // Unlike rename, replace takes over a target that exists. The source name is gone afterwards,
    // and B.TXT holds what began as A.TXT.
    ASSERT_EQ(DosReplaceFile(Text("C.TXT"), Text("B.TXT")), DosOk);
    EXPECT_EQ(ReadHostFile("b.txt"), "A");
    EXPECT_FALSE(std::filesystem::exists(HostPath("C.TXT")));
    ASSERT_EQ(DosDelete(Text("b.TXT")), DosOk);
    EXPECT_FALSE(std::filesystem::exists(HostPath("b.txt")));
}

TEST_F(DosFilesTest, ReplaceKeepsAReaderOfTheOldFileReading) {
    WriteHostFile("moonplan.dat", "old wall");
    WriteHostFile("moonplan.tmp", "new wall");
    uint16_t reader = 0, done = 0;
    ASSERT_EQ(DosOpen(Text("MOONPLAN.DAT"), AccessRead | ShareDenyNone, reader), DosOk);
    ASSERT_EQ(DosReplaceFile(Text("MOONPLAN.TMP"), Text("MOONPLAN.DAT")), DosOk);
    char buffer[16];
    // The handle was opened before the swap and must go on giving the old contents, although the
    // name already leads to the new file.
    ASSERT_EQ(DosRead(reader, buffer, sizeof buffer, done), DosOk);
    EXPECT_EQ(std::string(buffer, done), "old wall");
    DosClose(reader);
    EXPECT_EQ(ReadHostFile("moonplan.dat"), "new wall");
}

TEST_F(DosFilesTest, ReplaceRefusesAReadOnlyTargetAndKeepsBoth) {
    WriteHostFile("wall.dat", "frozen");
    WriteHostFile("wall.tmp", "new");
    ASSERT_EQ(DosSetAttributes(Text("WALL.DAT"), AttrReadOnly), DosOk);
    EXPECT_EQ(DosReplaceFile(Text("WALL.TMP"), Text("WALL.DAT")), DosErrorAccessDenied);
    // A refused replace must leave both files whole, so that neither the old contents nor the new
    // ones are lost.
    EXPECT_EQ(ReadHostFile("wall.dat"), "frozen");
    EXPECT_EQ(ReadHostFile("wall.tmp"), "new");
}

TEST_F(DosFilesTest, RenameAcrossDrivesIsRefused) {
    std::filesystem::create_directory(HostPath("d"));
    WriteHostFile("x.txt", "x");
    // Drive D: is a directory inside the test's own directory, so the host could rename between
    // the two. The refusal therefore has to come from the drive letters.
    ScopedEnvironment drive("GANTRY_DRIVE_D", HostPath("d").c_str());
    RestartMachine();
    EXPECT_EQ(DosRename(Text("X.TXT"), Text("D:\\X.TXT")), DosErrorNotSameDevice);
    EXPECT_EQ(DosReplaceFile(Text("X.TXT"), Text("D:\\X.TXT")), DosErrorNotSameDevice);
}

// Only regular files are DOS files: whatever else a name stands for is refused at once, so
// no open and no read can block the door.
TEST_F(DosFilesTest, SpecialFilesAreRefusedWithoutBlocking) {
    // Opening a pipe that has no other end normally waits for one, so a DOS open that reached the
    // host's blocking open would hang the test here.
    ASSERT_EQ(mkfifo(HostPath("pipe.dat").c_str(), 0666), 0);
    std::filesystem::create_symlink("/dev/zero", HostPath("zero.dat"));
    std::filesystem::create_symlink("/dev/null", HostPath("null.dat"));
    for (const char* name : {"PIPE.DAT", "ZERO.DAT", "NULL.DAT"}) {
        SCOPED_TRACE(name);
        uint16_t handle = 0;
        for (uint8_t mode : {AccessRead | ShareDenyNone, AccessReadWrite | ShareDenyWrite, AccessWrite | 0})
            EXPECT_EQ(DosOpen(Text(name), mode, handle), DosErrorAccessDenied);
        EXPECT_EQ(DosCreate(Text(name), 0, handle), DosErrorAccessDenied);
    }
    // The refused creates must not have put a regular file in place of the pipe.
    EXPECT_TRUE(std::filesystem::is_fifo(HostPath("pipe.dat")));
}

TEST_F(DosFilesTest, CreateNewRefusesEveryExistingNameAndFollowsNoLink) {
    WriteHostFile("victim", "keep");
    std::filesystem::create_symlink("victim", HostPath("link.tmp"));
    // The target of this link does not exist, so a check that follows links would call the name
    // free. The name is taken all the same, and creating through it would make a file somewhere
    // else.
    std::filesystem::create_symlink("missing/target", HostPath("dangling.tmp"));
    WriteHostFile("plain.tmp", "old");
    uint16_t handle = 0, done = 0;
    for (const char* name : {"LINK.TMP", "DANGLING.TMP", "PLAIN.TMP"})
        EXPECT_EQ(DosCreateNew(Text(name), 0, handle), DosErrorFileExists) << name;
    EXPECT_EQ(ReadHostFile("victim"), "keep");
    EXPECT_FALSE(std::filesystem::exists(HostPath("missing")));
    ASSERT_EQ(DosCreateNew(Text("FRESH.TMP"), 0, handle), DosOk);
    ASSERT_EQ(DosWrite(handle, "new", 3, done), DosOk);
    EXPECT_EQ(DosCommitFile(handle), DosOk);
    DosClose(handle);
    EXPECT_EQ(ReadHostFile("FRESH.TMP"), "new");
    // Deleting a link removes the link, not the file it names.
    ASSERT_EQ(DosDelete(Text("LINK.TMP")), DosOk);
    // Asks about the link itself; a plain exists() would follow it and answer for the victim.
    EXPECT_FALSE(std::filesystem::is_symlink(HostPath("link.tmp")));
    EXPECT_EQ(ReadHostFile("victim"), "keep");
}

TEST_F(DosFilesTest, ReplacingThroughALinkReplacesWhatItNames) {
    std::filesystem::create_directory(HostPath("shared"));
    WriteHostFile("shared/wall.dat", "old");
    // Permissions that differ from the 0644 a new file gets under the common umask, so that the
    // check at the end can tell inherited ones from default ones.
    ASSERT_EQ(chmod(HostPath("shared/wall.dat").c_str(), 0640), 0);
    std::filesystem::create_symlink("shared/wall.dat", HostPath("moonplan.dat"));
    WriteHostFile("shared/new.tmp", "new");
    Text trueName;
    // The true name follows the link and takes the host's spelling of what exists. A last part
    // that does not exist yet stays as written, as NOT.YET shows below.
    ASSERT_EQ(DosTrueName(Text("MOONPLAN.DAT"), trueName), DosOk);
    EXPECT_EQ(trueName.Str(), DosDirectory() + "shared\\wall.dat");
    ASSERT_EQ(DosTrueName(Text("SHARED\\NOT.YET"), trueName), DosOk);
    EXPECT_EQ(trueName.Str(), DosDirectory() + "shared\\NOT.YET");
    ASSERT_EQ(DosReplaceFile(Text("SHARED\\NEW.TMP"), Text("MOONPLAN.DAT")), DosOk);
    // Renaming straight onto the link's own name would have replaced the link with a file and left
    // shared/wall.dat old.
    EXPECT_TRUE(std::filesystem::is_symlink(HostPath("moonplan.dat")));
    EXPECT_EQ(ReadHostFile("shared/wall.dat"), "new");
    struct stat st {};
    ASSERT_EQ(stat(HostPath("shared/wall.dat").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << "the new file takes the permissions of the one it replaces";
}

TEST_F(DosFilesTest, DuplicateSharesThePosition) {
    WriteHostFile("f.txt", "abcdef");
    uint16_t handle = 0, copy = 0, done = 0;
    ASSERT_EQ(DosOpen(Text("F.TXT"), AccessRead, handle), DosOk);
    ASSERT_EQ(DosDuplicateHandle(handle, copy), DosOk);
    EXPECT_NE(copy, handle);
    char buffer[3];
    ASSERT_EQ(DosRead(handle, buffer, 2, done), DosOk);
    // The first handle has read "ab", so the copy goes on at "cd": both move one common position.
    ASSERT_EQ(DosRead(copy, buffer, 2, done), DosOk);
    EXPECT_EQ(std::string(buffer, done), "cd");
    DosClose(handle);
    // Closing one handle must not close the file under the other, which still reads "ef".
    ASSERT_EQ(DosRead(copy, buffer, 2, done), DosOk);
    EXPECT_EQ(std::string(buffer, done), "ef");
    DosClose(copy);
    EXPECT_EQ(DosDuplicateHandle(handle, copy), DosErrorInvalidHandle);
}

TEST_F(DosFilesTest, HandleTableRunsOut) {
    WriteHostFile("f.txt", "x");
    // Opens the same file until the table is full, and keeps the handles so that they can be given
    // back. The open after the loop proves that closing frees their places.
    std::vector<uint16_t> open;
    uint16_t handle = 0, result = DosOk;
    while ((result = DosOpen(Text("F.TXT"), AccessRead, handle)) == DosOk) open.push_back(handle);
    EXPECT_EQ(result, DosErrorTooManyOpenFiles);
    EXPECT_EQ(open.size(), 15u);  // 20 handles, the first five taken by the standard devices
    for (uint16_t h : open) DosClose(h);
    EXPECT_EQ(DosOpen(Text("F.TXT"), AccessRead, handle), DosOk);
    DosClose(handle);
}

TEST_F(DosFilesTest, CreateUniqueMakesNewFilesInTheDirectory) {
    std::filesystem::create_directory(HostPath("Tmp"));
    std::set<std::string> names;
    for (int i = 0; i < 3; ++i) {
        // The path goes both ways: it enters as a directory and comes back with the new file's
        // name added.
        Text path("TMP\\");
        uint16_t handle = 0, done = 0;
        ASSERT_EQ(DosCreateUnique(path, 0, handle), DosOk);
        // Four characters of "TMP\" and eight of generated name. Copy counts from 1, so the name
        // starts at 5.
        ASSERT_EQ(path.Length(), 4 + 8);
        EXPECT_EQ(path.Copy(1, 4), "TMP\\");
        ASSERT_EQ(DosWrite(handle, "swap", 4, done), DosOk);
        DosClose(handle);
        names.insert(path.Copy(5, 8).Str());
        EXPECT_EQ(ReadHostFile("Tmp/" + path.Copy(5, 8).Str()), "swap");
    }
    EXPECT_EQ(names.size(), 3u);
    Text path("TMP");  // without the closing backslash
    uint16_t handle = 0;
    ASSERT_EQ(DosCreateUnique(path, 0, handle), DosOk);
    EXPECT_EQ(path.Copy(1, 4), "TMP\\");
    DosClose(handle);
    Text missing("NOWHERE\\");
    EXPECT_EQ(DosCreateUnique(missing, 0, handle), DosErrorPathNotFound);
}

TEST_F(DosFilesTest, IoctlReportsLocalFilesAndBadHandles) {
    WriteHostFile("f.txt", "x");
    uint16_t handle = 0;
    // Starts as true, so that the false checked below must have been written by the call.
    bool remote = true;
    ASSERT_EQ(DosOpen(Text("F.TXT"), AccessRead, handle), DosOk);
    ASSERT_EQ(DosIoctlIsRemote(handle, remote), DosOk);
    EXPECT_FALSE(remote);
    DosClose(handle);
    EXPECT_EQ(DosIoctlIsRemote(handle, remote), DosErrorInvalidHandle);
}

// Collects the names in the order the search gives them. DosFindFirst fills the record and
// DosFindNext carries on from that same record, so it must be kept between calls. Any code other
// than DosOk ends the loop, so a missing directory looks like an empty result here; tests that
// care about the code call DosFindFirst themselves.
std::vector<std::string> FindAll(const std::string& pattern, uint8_t attributes = 0) {
    std::vector<std::string> names;
    SearchRec found;
    for (uint16_t result = DosFindFirst(Text(pattern), attributes, found); result == DosOk;
         result = DosFindNext(found))
        names.push_back(found.Name.Str());
    return names;
}

TEST_F(DosFilesTest, FindWithWildcards) {
    for (const char* name :
         {"WELCOME.ANS", "welcome.asc", "PCEDOOR.DA0", "PCEDOOR.DA1", "README", "notes.txt"})
        WriteHostFile(std::string("disp/") + name, "x");
    std::filesystem::create_directory(HostPath("disp/SUBDIR"));
    using Names = std::vector<std::string>;
    EXPECT_EQ(FindAll("DISP\\WELCOME.*"), (Names{"WELCOME.ANS", "welcome.asc"}));
    EXPECT_EQ(FindAll("disp/pcedoor.da?"), (Names{"PCEDOOR.DA0", "PCEDOOR.DA1"}));
    EXPECT_EQ(FindAll("DISP\\*.A??"), (Names{"WELCOME.ANS", "welcome.asc"}));
    EXPECT_EQ(FindAll("DISP\\*.AS?"), (Names{"welcome.asc"}));
    // A name without an extension matches ".*" too, and so README is also among the six found by
    // "*.*".
    EXPECT_EQ(FindAll("DISP\\README.*"), (Names{"README"}));
    EXPECT_EQ(FindAll("DISP\\*.*").size(), 6u);
    // The six files and SUBDIR: directories are added to the files when asked for, and no "." or
    // ".." entries are counted.
    EXPECT_EQ(FindAll("DISP\\*.*", AttrDirectory).size(), 7u);
    EXPECT_EQ(FindAll("DISP\\welcome.ans"), (Names{"WELCOME.ANS"}));
    SearchRec found;
    // A directory that exists without a match gives no more files; a directory that is missing
    // gives path not found.
    EXPECT_EQ(DosFindFirst(Text("DISP\\*.XYZ"), 0, found), DosErrorNoMoreFiles);
    EXPECT_EQ(DosFindFirst(Text("NOWHERE\\*.*"), 0, found), DosErrorPathNotFound);
}

// A name without wildcards finds every spelling of it the host has, in byte order, whether or
// not it is there as written.
TEST_F(DosFilesTest, FindAPlainNameInEverySpelling) {
    for (const char* name : {"case.txt", "CASE.TXT", "Case.txt", "notes.txt", ".HIDDEN"})
        WriteHostFile(std::string("disp/") + name, "x");
    std::filesystem::create_directory(HostPath("disp/SUBDIR"));
    std::filesystem::create_directory(HostPath("disp/subdir"));
    using Names = std::vector<std::string>;
    // Capitals come before small letters in byte order, hence CASE, Case, case, however the search
    // was spelled.
    EXPECT_EQ(FindAll("DISP\\CASE.TXT"), (Names{"CASE.TXT", "Case.txt", "case.txt"}));
    EXPECT_EQ(FindAll("DISP\\case.txt"), (Names{"CASE.TXT", "Case.txt", "case.txt"}));
    EXPECT_EQ(FindAll("DISP\\NOTES.TXT"), (Names{"notes.txt"}));
    EXPECT_EQ(FindAll("DISP\\SUBDIR"), (Names{}));
    EXPECT_EQ(FindAll("DISP\\SUBDIR", AttrDirectory), (Names{"SUBDIR", "subdir"}));
    // A leading dot makes a host file hidden, and it is then found only when the hidden attribute
    // is asked for, even by its exact name.
    EXPECT_EQ(FindAll("DISP\\.HIDDEN"), (Names{}));
    EXPECT_EQ(FindAll("DISP\\.HIDDEN", AttrHidden), (Names{".HIDDEN"}));
    EXPECT_EQ(FindAll("DISP\\MISSING.TXT"), (Names{}));
}

TEST_F(DosFilesTest, FindReportsSizeAttributesAndTime) {
    WriteHostFile("big.dat", std::string(1234, 'x'));
    SearchRec found;
    ASSERT_EQ(DosFindFirst(Text("BIG.DAT"), 0, found), DosOk);
    EXPECT_EQ(found.Size, 1234);
    EXPECT_EQ(found.Attr & AttrDirectory, 0);
    // The date is the upper half of the packed value and the year its top seven bits, counted from
    // 1980: 2024 is stored as 44, and 2020 gives the lower bound of 40.
    EXPECT_GE(found.Time >> 25, 2020u - 1980u);  // year field of the packed date
    EXPECT_EQ(DosFindNext(found), DosErrorNoMoreFiles);
}

TEST_F(DosFilesTest, StdoutWritesScreenAndHeadlessHost) {
    uint16_t done = 0;
    testing::internal::CaptureStdout();
    ASSERT_EQ(DosWrite(StdOutputHandle, "Hello", 5, done), DosOk);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Hello");
    EXPECT_EQ(done, 5);
    EXPECT_EQ(ReadScreenRow(1).Copy(1, 5), "Hello");
}

TEST_F(DosFilesTest, StdoutGoesToStderrWithAStdioCaller) {
    // With a port on standard input and output, text for the DOS standard output goes to the error
    // stream, and nothing may slip into the output stream.
    ScopedEnvironment port("GANTRY_COM2", "stdio,telnet");
    RestartMachine();  // the setting is read at power-on, as a program's start reads it
    uint16_t done = 0;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    ASSERT_EQ(DosWrite(StdOutputHandle, "No carrier", 10, done), DosOk);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "No carrier");
    EXPECT_EQ(out, "");
}

TEST_F(DosFilesTest, VersionDateAndTime) {
    // The major version is in the low byte and the minor in the high one: 6.22.
    EXPECT_EQ(DosVersion() & 0xFF, 6);
    EXPECT_EQ(DosVersion() >> 8, 22);
    SetTestClock(1999, 12, 31, 23, 58, 30);
    uint16_t year = 0;
    // The weekday starts at 9, which is no weekday, so the 5 below, counted from Sunday as 0, must
    // come from the call.
    uint8_t month = 0, day = 0, dayOfWeek = 9, hour = 0, minute = 0, second = 0, hundredths = 0;
    DosGetDate(year, month, day, dayOfWeek);
    DosGetTime(hour, minute, second, hundredths);
    EXPECT_EQ(year, 1999);
    EXPECT_EQ(month, 12);
    EXPECT_EQ(day, 31);
    EXPECT_EQ(dayOfWeek, 5);  // a Friday
    EXPECT_EQ(hour, 23);
    EXPECT_EQ(minute, 58);
    EXPECT_EQ(second, 30);
}

// An idle door sleeps up to the time what it read of the clock changes: the time read to the
// minute (the time limit's) changes once a minute, the full time every second.
TEST_F(DosFilesTest, TheTimeReadToTheMinuteWakesAnIdleDoorWhenTheMinuteTurns) {
    const int64_t start = ClockMilliseconds();  // 09:00:00.000 on the test machine
    uint8_t hour = 0, minute = 9;
    DosGetHourAndMinute(hour, minute);
    EXPECT_EQ(hour, 9);
    EXPECT_EQ(minute, 0);
    // The first tick that begins once 09:01:00 has: within a tick (55 ms) of the turn.
    EXPECT_GE(NotedWakeMilliseconds() - start, 60000);
    EXPECT_LE(NotedWakeMilliseconds() - start, 60056);
    uint8_t second = 9, hundredths = 9;
    // Reading the full time brings the noted wake forward from a minute to a second: the earlier
    // of the two changes counts.
    DosGetTime(hour, minute, second, hundredths);
    EXPECT_EQ(second, 0);
    EXPECT_GE(NotedWakeMilliseconds() - start, 1000);
    EXPECT_LE(NotedWakeMilliseconds() - start, 1056);
}

TEST_F(DosFilesTest, EnvironmentBlockInEmulatedMemory) {
    ScopedEnvironment pce("PCEXPRESS", "C:\\PCE");
    ScopedEnvironment lower("gantryLower", "small");
    RestartMachine();
    EXPECT_EQ(GetEnv(Text("PCEXPRESS")), "C:\\PCE");
    // The variable was set as gantryLower, so its name is found in capitals while its value keeps
    // its case.
    EXPECT_EQ(GetEnv(Text("GANTRYLOWER")), "small");
    EXPECT_EQ(GetEnv(Text("NO_SUCH_VARIABLE_HERE")), "");
    // The strings really are in memory at the block's segment.
    const char* block = reinterpret_cast<const char*>(MemoryBase() + LinearAddress(EnvironmentSegment(), 0));
    int count = EnvCount();
    ASSERT_GT(count, 1);
    bool seen = false;
    size_t at = 0;
    for (int i = 1; i <= count; ++i) {
        Text entry = EnvStr(i);
        // Compares at most 255 characters, the part of a long entry that EnvStr is expected to
        // return.
        EXPECT_EQ(std::string(block + at).substr(0, 255), entry.Str());
        // Steps over the string and its closing zero byte: "PCEXPRESS=C:\PCE" has 16 characters,
        // so the next entry starts 17 further on.
        at += std::strlen(block + at) + 1;
        seen = seen || entry == "PCEXPRESS=C:\\PCE";
    }
    EXPECT_TRUE(seen);
    // After the last entry an empty string closes the block.
    EXPECT_EQ(block[at], '\0');
    // Entries count from 1 to EnvCount; a number on either side of that range gives an empty
    // string.
    EXPECT_EQ(EnvStr(count + 1), "");
    EXPECT_EQ(EnvStr(0), "");
}

}  // namespace
