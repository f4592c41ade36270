// The door record and configuration record: field access, where the files are looked
// for, reading them with sharing, and the minutes left.
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "door/core/door_options.h"
#include "platform/dos/dos.h"
#include "platform/host/clock.h"
#include "tests/door_core/door_core_fixture.h"

namespace {

using namespace DoorFileFields;

// Adds nothing to the shared fixture but a suite name; the plain RecordFieldTest cases need no
// machine, as they work on byte arrays alone.
class DoorInfoTest : public DoorCoreTest {};

TEST(RecordFieldTest, NumbersAreLittleEndian) {
    uint8_t record[16] = {};
    SetRecordWord(record, 0, 0x1234);
    // -2 is stored in two's complement as FE FF, which is why the same two bytes read back as
    // 0xFFFE through RecordWord.
    SetRecordInteger(record, 2, -2);
    SetRecordLongint(record, 4, -123456789);
    EXPECT_EQ(record[0], 0x34);
    EXPECT_EQ(record[1], 0x12);
    EXPECT_EQ(record[2], 0xFE);
    EXPECT_EQ(record[3], 0xFF);
    EXPECT_EQ(RecordWord(record, 0), 0x1234);
    EXPECT_EQ(RecordWord(record, 2), 0xFFFE);
    EXPECT_EQ(RecordInteger(record, 2), -2);
    EXPECT_EQ(RecordLongint(record, 4), -123456789);
    // These bytes are placed by hand, so RecordLongint is checked without relying on
    // SetRecordLongint having the same byte order.
    record[8] = 0x78;
    record[9] = 0x56;
    record[10] = 0x34;
    record[11] = 0x12;
    EXPECT_EQ(RecordLongint(record, 8), 0x12345678);
}

TEST(RecordFieldTest, AGarbageTextLengthIsCutToTheFieldsCapacity) {
    uint8_t record[DoorFileSize];
    std::memset(record, 'x', sizeof record);
    // The length byte claims 250 characters where the field holds 30. As the whole record is
    // filled with x, reading past the field would show up as a longer text.
    record[UserName.Offset] = 250;
    EXPECT_EQ(Str(RecordText(record, UserName)), std::string(UserName.Capacity, 'x'));
    record[UserName.Offset] = 3;
    EXPECT_EQ(Str(RecordText(record, UserName)), "xxx");
}

TEST(RecordFieldTest, SettingATextLeavesTheNextFieldAlone) {
    uint8_t record[DoorFileSize] = {};
    // The neighbour is planted before the long name is written, so a copy running past the 30
    // characters of UserName would damage its length or its text. Of the 60 letters given, 30 are
    // kept and the length byte says 30.
    record[UserLocation.Offset] = 4;
    std::memcpy(record + UserLocation.Offset + 1, "Kent", 4);
    SetRecordText(record, UserName, Text(std::string(60, 'N')));
    EXPECT_EQ(record[UserName.Offset], UserName.Capacity);
    EXPECT_EQ(Str(RecordText(record, UserName)), std::string(30, 'N'));
    EXPECT_EQ(Str(RecordText(record, UserLocation)), "Kent");
}

TEST_F(DoorInfoTest, TheBbsDirectoryGetsOneBackslash) {
    // The value with a trailing backslash must not gain a second one, and the value without must
    // gain one. Neither needs the files to exist, since only the names are compared.
    for (const char* value : {"C:\\PCE", "C:\\PCE\\"}) {
        SCOPED_TRACE(value);
        SetBbsDirectoryEnv(value);
        // A new machine in each pass, because the one already running still has the environment it
        // was started with.
        StartMachineAt(10, 0);
        ReadDoorFiles();
        EXPECT_EQ(Str(DoorInfo.BbsDirectory), "C:\\PCE\\");
        EXPECT_EQ(Str(DoorFileName()), "C:\\PCE\\PCEDOOR.DA0");
        EXPECT_EQ(Str(BoardConfigName()), "C:\\PCE\\EXPRESS.CF0");
    }
}

TEST_F(DoorInfoTest, BothFormsOfADosDirectoryFindTheFiles) {
    WriteDoorFiles(MakeDoorFile(), MakeBoardConfig());
    // Turns a host path such as /tmp/x into C:\tmp\x, so the files written through the host are
    // looked for by a DOS name.
    std::string dosDirectory = "C:" + Dir.string();
    for (char& c : dosDirectory)
        if (c == '/') c = '\\';
    for (const std::string& value : {dosDirectory, dosDirectory + "\\"}) {
        SCOPED_TRACE(value);
        SetBbsDirectoryEnv(value);
        StartMachineAt(10, 0);
        // Clears the loaded flags of the first pass, which could otherwise satisfy the checks of
        // the second.
        DoorInfo = DoorInfoRecord{};
        ReadDoorFiles();
        EXPECT_EQ(Str(DoorFileName()), dosDirectory + "\\PCEDOOR.DA0");
        EXPECT_TRUE(DoorInfo.DoorFileLoaded);
        EXPECT_TRUE(DoorInfo.BoardConfigLoaded);
    }
}

// A directory that already ends in a slash gets no backslash after it.
TEST_F(DoorInfoTest, AUnixStyleDirectoryKeepsItsOwnSeparator) {
    SetBbsDirectoryEnv("/srv/bbs/");
    StartMachineAt(10, 0);
    ReadDoorFiles();
    EXPECT_EQ(Str(DoorFileName()), "/srv/bbs/PCEDOOR.DA0");
}

TEST_F(DoorInfoTest, TheNodeDigitEndsBothNames) {
    SetBbsDirectoryEnv("C:\\PCE");
    StartMachineAt(10, 0);
    // The node number is set before ReadDoorFiles, and both names must then end in 3 instead of
    // the default 0.
    DoorOptions.NodeNumber = 3;
    ReadDoorFiles();
    EXPECT_EQ(Str(DoorFileName()), "C:\\PCE\\PCEDOOR.DA3");
    EXPECT_EQ(Str(BoardConfigName()), "C:\\PCE\\EXPRESS.CF3");
}

TEST_F(DoorInfoTest, NoPcexpressLooksInTheCurrentDirectory) {
    WriteDoorFiles(MakeDoorFile(), MakeBoardConfig());
    // The current directory belongs to the whole process, so it is put back before the checks and
    // later tests are not affected.
    std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(Dir);
    SetBbsDirectoryEnv("");
    StartMachineAt(10, 0);
    ReadDoorFiles();
    std::filesystem::current_path(previous);
    EXPECT_EQ(Str(DoorInfo.BbsDirectory), "");
    EXPECT_EQ(Str(DoorFileName()), "PCEDOOR.DA0");
    EXPECT_TRUE(DoorInfo.DoorFileLoaded);
    EXPECT_TRUE(DoorInfo.BoardConfigLoaded);
}

TEST_F(DoorInfoTest, AnOverLongPcexpressIsKeptTo79Characters) {
    SetBbsDirectoryEnv(std::string(300, 'P'));
    StartMachineAt(10, 0);
    ReadDoorFiles();
    EXPECT_EQ(DoorInfo.BbsDirectory.Length(), 79);
    // All 79 characters are P, so the cut text has no separator added at its end. No such
    // directory exists, hence both flags stay off.
    EXPECT_EQ(Str(DoorInfo.BbsDirectory), std::string(79, 'P'));
    EXPECT_FALSE(DoorInfo.DoorFileLoaded);
    EXPECT_FALSE(DoorInfo.BoardConfigLoaded);
}

TEST_F(DoorInfoTest, ReadingTakesTheCallSettingsFromTheDoorRecord) {
    std::vector<uint8_t> door = MakeDoorFile();
    SetRecordInteger(door.data(), TimeLeft, 45);
    SetRecordByte(door.data(), AnsiFlag, 0);
    WriteDoorFiles(door, MakeBoardConfig());
    StartMachineAt(13, 45, 12);
    // Both options start out opposite to what the record asks for, so the checks below pass only
    // if ReadDoorFiles really changes them.
    DoorOptions.AnsiColour = true;
    DoorOptions.TimeLimitActive = false;
    ReadDoorFiles();

    ASSERT_TRUE(DoorInfo.DoorFileLoaded);
    ASSERT_TRUE(DoorInfo.BoardConfigLoaded);
    EXPECT_EQ(Str(DoorText(UserName)), "Ada Caller");
    EXPECT_EQ(Str(BoardText(BoardConfigFields::BoardName)), "Moon Harbour BBS");
    EXPECT_FALSE(DoorOptions.AnsiColour);
    EXPECT_TRUE(DoorOptions.LocalMode);
    EXPECT_TRUE(DoorOptions.TimeLimitActive);
    EXPECT_EQ(DoorInfo.TimeLeftAtStart, 45);
    // The start time comes from the machine's clock at the moment of reading, not from the door
    // record.
    EXPECT_EQ(DoorInfo.StartTime.Hour, 13);
    EXPECT_EQ(DoorInfo.StartTime.Minute, 45);
    EXPECT_EQ(DoorInfo.StartTime.Second, 12);
    // The two marker bytes show that the raw records are kept, including places no named field
    // covers.
    EXPECT_EQ(DoorInfo.DoorFile[1600], 0x5A);
    EXPECT_EQ(DoorInfo.BoardConfig[15000], 0xA5);
}

TEST_F(DoorInfoTest, MissingFilesLeaveTheirFlagsOffAndNoTimeLimit) {
    // SetUp has just made the directory, so it holds neither file.
    ReadDoorFiles();
    EXPECT_FALSE(DoorInfo.DoorFileLoaded);
    EXPECT_FALSE(DoorInfo.BoardConfigLoaded);
    EXPECT_FALSE(DoorOptions.TimeLimitActive);
}

TEST_F(DoorInfoTest, NoDoorFileMinutesCountFromCallStart) {
    StartMachineAt(13, 34, 0);
    ReadDoorFiles();
    ASSERT_FALSE(DoorInfo.DoorFileLoaded);
    // Without a record the allowance is 0, but the start time is still taken: 0 - 0 gives 0, and
    // after three minutes 0 - 3 gives -3.
    EXPECT_EQ(MinutesLeft(), 0);
    AdvanceTestClock(3 * 60 * 1000);
    EXPECT_EQ(MinutesLeft(), -3);
}

TEST_F(DoorInfoTest, OnlyTheConfigurationMissingKeepsTheCallersAllowance) {
    // The time limit depends on the door record alone, so it must be on even though the
    // configuration cannot be read.
    WriteFile("PCEDOOR.DA0", MakeDoorFile());
    ReadDoorFiles();
    EXPECT_TRUE(DoorInfo.DoorFileLoaded);
    EXPECT_FALSE(DoorInfo.BoardConfigLoaded);
    EXPECT_TRUE(DoorOptions.TimeLimitActive);
}

TEST_F(DoorInfoTest, AShortDoorFileReadsWhatIsThereAndZeroesTheRest) {
    std::vector<uint8_t> door = MakeDoorFile();
    door.resize(1320);  // ends just after TimeLeft and the ANSI flag
    WriteDoorFiles(door, MakeBoardConfig());
    // Filling the buffer with 0xFF beforehand shows that the bytes after the first 1320 are set to
    // zero and not just left as they were.
    std::memset(DoorInfo.DoorFile, 0xFF, DoorFileSize);
    ReadDoorFiles();
    ASSERT_TRUE(DoorInfo.DoorFileLoaded);
    EXPECT_EQ(DoorInfo.DoorFileLength, 1320);
    EXPECT_EQ(DoorInfo.TimeLeftAtStart, 30);
    // MakeDoorFile set this flag to 1, but it lies beyond the cut, so it reads as 0 and local mode
    // stays off.
    EXPECT_EQ(DoorByte(LocalFlag), 0);
    EXPECT_EQ(DoorByte(CommDriver), 0);
    EXPECT_FALSE(DoorOptions.LocalMode);
}

TEST_F(DoorInfoTest, AnEmptyDoorFileCountsAsMissing) {
    // The file exists with no bytes in it; unlike the 1320-byte record above, that does not count
    // as loaded.
    WriteDoorFiles({}, MakeBoardConfig());
    ReadDoorFiles();
    EXPECT_FALSE(DoorInfo.DoorFileLoaded);
    EXPECT_TRUE(DoorInfo.BoardConfigLoaded);
}

TEST_F(DoorInfoTest, FileHeldDenyWriteIsTakenAsMissing) {
    WriteDoorFiles(MakeDoorFile(), MakeBoardConfig());
    Text name((Dir / "PCEDOOR.DA0").string());
    // The child holds the file while the lambda reads in this process, so the results are in
    // DoorInfo for the checks afterwards. Only the door record is held, and the configuration must
    // still load.
    WhileAnotherProcessHolds(name, AccessRead | ShareDenyWrite, [] { ReadDoorFiles(); });
    EXPECT_FALSE(DoorInfo.DoorFileLoaded);
    EXPECT_TRUE(DoorInfo.BoardConfigLoaded);
}

// A door record that is no regular file (a FIFO nobody writes, a link to an endless
// device) is not a door file: the door runs as without one, at once.
TEST_F(DoorInfoTest, ADoorFileThatIsNoRegularFileCountsAsMissing) {
    WriteFile("EXPRESS.CF0", MakeBoardConfig());
    // Opening a FIFO for reading normally blocks until a writer comes, so a plain open would hang
    // the test here.
    ASSERT_EQ(mkfifo((Dir / "PCEDOOR.DA0").c_str(), 0666), 0);
    ReadDoorFiles();
    EXPECT_FALSE(DoorInfo.DoorFileLoaded);
    EXPECT_TRUE(DoorInfo.BoardConfigLoaded);
    // The FIFO has to go first, because a link cannot be created under a name that is taken.
    std::filesystem::remove(Dir / "PCEDOOR.DA0");
    std::filesystem::create_symlink("/dev/zero", Dir / "PCEDOOR.DA0");
    ReadDoorFiles();
    EXPECT_FALSE(DoorInfo.DoorFileLoaded);
}

TEST_F(DoorInfoTest, ADoorFileHeldWithDenyNoneIsStillRead) {
    WriteDoorFiles(MakeDoorFile(), MakeBoardConfig());
    Text name((Dir / "PCEDOOR.DA0").string());
    // The counterpart of the deny-write case: the access is the same and only the sharing mode
    // differs, so that alone decides whether the record is read.
    WhileAnotherProcessHolds(name, AccessRead | ShareDenyNone, [] { ReadDoorFiles(); });
    EXPECT_TRUE(DoorInfo.DoorFileLoaded);
}

// The table fills these by position: start time, allowance in minutes, present time, then the
// minutes expected to be left.
struct MinutesCase {
    int StartHour, StartMinute, StartSecond, Allowance, NowHour, NowMinute, NowSecond, Expected;
};
// Expected is the allowance less the minutes used. From 20:30 to 3:15 is 210 minutes to midnight
// and 195 after it, 405 in all, and 600 - 405 leaves 195. Seconds do not count: 10:59:59 to
// 11:00:00 uses one minute, so 10 becomes 9.
const MinutesCase MinutesCases[] = {
    {10, 0, 0, 30, 10, 0, 59, 30},    // the same minute
    {10, 0, 0, 30, 10, 3, 0, 27},     // three minutes later
    {10, 59, 59, 10, 11, 0, 0, 9},    // a minute counts as the clock's minute changes
    {23, 58, 0, 10, 0, 3, 0, 5},      // across midnight from hour 23
    {22, 0, 0, 200, 1, 0, 0, 20},     // across midnight from an earlier hour: 180 used
    {20, 30, 0, 600, 3, 15, 0, 195},  // a long call over midnight
    {9, 0, 0, 5, 9, 10, 0, -5},       // past the allowance the count goes negative
};

TEST_F(DoorInfoTest, MinutesLeftCountsTheMinutesUsedAcrossMidnight) {
    WriteDoorFiles(MakeDoorFile(), MakeBoardConfig());
    for (const MinutesCase& c : MinutesCases) {
        SCOPED_TRACE(testing::Message()
                     << c.StartHour << ":" << c.StartMinute << " to " << c.NowHour << ":" << c.NowMinute);
        std::vector<uint8_t> door = MakeDoorFile();
        SetRecordInteger(door.data(), TimeLeft, static_cast<int16_t>(c.Allowance));
        WriteFile("PCEDOOR.DA0", door);
        // The clock must stand at the start time before ReadDoorFiles, which records it as the
        // start of the call.
        SetTestClock(1995, 3, 7, c.StartHour, c.StartMinute, c.StartSecond);
        ReadDoorFiles();
        ASSERT_TRUE(DoorInfo.DoorFileLoaded);
        // A present time earlier in the day than the start means midnight has passed, so the date
        // moves to the 8th. For 23:58 to 0:03 that is 3 < 1438.
        int day = c.NowHour * 60 + c.NowMinute < c.StartHour * 60 + c.StartMinute ? 8 : 7;
        SetTestClock(1995, 3, day, c.NowHour, c.NowMinute, c.NowSecond);
        EXPECT_EQ(MinutesLeft(), c.Expected);
    }
}

TEST_F(DoorInfoTest, TheSysopsChangeToTheAllowanceCountsAtOnce) {
    WriteDoorFiles(MakeDoorFile(), MakeBoardConfig());
    ReadDoorFiles();
    ASSERT_TRUE(DoorInfo.DoorFileLoaded);
    SetTestClock(1995, 3, 7, 10, 5, 0);
    EXPECT_EQ(MinutesLeft(), 25);
    // MinutesLeft works from TimeLeftAtStart at each call, so no new read is needed: with 5
    // minutes used, 30 - 5 = 25 becomes 40 - 5 = 35.
    DoorInfo.TimeLeftAtStart += 10;
    EXPECT_EQ(MinutesLeft(), 35);
}

}  // namespace
