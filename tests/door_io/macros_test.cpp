/*
 * Fills the records and files the door reads, expands texts with @NAME@ macros and compares the
 * results. A pass takes the first macro, puts its value in and searches the result again; it ends
 * at the first @ that starts no macro, after a limited number of expansions, and the text is cut
 * at 255 characters. Conference names and call counts come from CONFER.CFG and BBS.DAT in a
 * temporary board directory, which tests write before they expand. The conference record and the
 * message base path are global and outlive an expansion, so the order of conference lookups
 * matters.
 */
#include "door/io/macros.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/host/clock.h"
#include "tests/door_io/door_io_fixture.h"

namespace {

std::string Repeat(char c, int n) {
    return std::string(static_cast<size_t>(n), c);
}

// One CONFER.CFG record with the fields the door reads.
std::string ConferenceBytes(const std::string& name, const std::string& path, bool messageBase) {
    std::string record(ConferenceRecordSize, '\0');
    // Texts are stored as a length byte followed by the characters, "Main" as 4, M, a, i, n. Each
    // replace puts in as many bytes as it takes out, so the record keeps its size and the next one
    // starts where the door looks for it.
    record[ConferenceFields::ConferenceName] = static_cast<char>(name.size());
    record.replace(ConferenceFields::ConferenceName + 1, name.size(), name);
    record[ConferenceFields::ConferencePath] = static_cast<char>(path.size());
    record.replace(ConferenceFields::ConferencePath + 1, path.size(), path);
    record[ConferenceFields::ConferenceHasMessageBase] = messageBase ? 1 : 0;
    return record;
}

std::string BoardStatsBytes(int32_t totalCalls, uint16_t callsToday) {
    std::string record(BoardStatsSize, '\0');
    // Lowest byte first: 1234567 is 0x0012D687 and is stored as 87 D6 12 00. Going through the
    // unsigned type lets a negative count be shifted as its 32-bit pattern, -70000 as 0xFFFEEE90.
    uint32_t total = static_cast<uint32_t>(totalCalls);
    for (int i = 0; i < 4; ++i)
        record[BoardStatsFields::TotalCalls + i] = static_cast<char>(total >> (8 * i));
    record[BoardStatsFields::CallsToday] = static_cast<char>(callsToday & 0xFF);
    record[BoardStatsFields::CallsToday + 1] = static_cast<char>(callsToday >> 8);
    return record;
}

// Each test gets its own empty board directory and a caller with a name and a location; other
// fields are set by the tests that need them.
class MacrosTest : public DoorIoTest {
  protected:
    void SetUp() override {
        DoorIoTest::SetUp();
        // When a conference cannot be read, its macro shows what this record still holds, so a
        // name left by an earlier test would appear in the next one.
        std::memset(ConferenceRecord, 0, sizeof ConferenceRecord);
        MsgBasePath.Clear();
        DoorInfo.BbsDirectory = Text(Dir.Path());
        SetRecordText(DoorInfo.DoorFile, DoorFileFields::UserName, "Jane Caller");
        SetRecordText(DoorInfo.DoorFile, DoorFileFields::UserLocation, "Utrecht");
    }
    // Returns the escaped form, in which an ESC byte in the result can be compared as the visible
    // characters \e.
    std::string Expand(const std::string& input) {
        Text text(input);
        ExpandMacros(text);
        return Escaped(text);
    }
    void WriteConferences(const std::vector<std::string>& records) {
        std::string bytes;
        for (const auto& r : records) bytes += r;
        Dir.WriteFile("CONFER.CFG", bytes);
    }
    // Conferences are counted from 1 for the first record of the file; 0 also means the first.
    void SetConference(uint8_t number) {
        SetRecordByte(DoorInfo.DoorFile, DoorFileFields::Conference, number);
    }

    TempDirectory Dir;
};

TEST_F(MacrosTest, NamesAreReplacedInAnyLetterCase) {
    EXPECT_EQ(Expand("Hi @USERNAME@!"), "Hi Jane Caller!");
    EXPECT_EQ(Expand("Hi @username@!"), "Hi Jane Caller!");
    EXPECT_EQ(Expand("@UserName@ from @location@"), "Jane Caller from Utrecht");
}

TEST_F(MacrosTest, LongValueDoesNotShortenTheFollowingText) {
    SetRecordText(DoorInfo.DoorFile, DoorFileFields::UserName, Text(Repeat('N', 25)));
    // The value is 15 characters longer than its macro, and the text behind it must move along
    // without losing its end.
    EXPECT_EQ(Expand("@USERNAME@ says hello to everyone here"),
              Repeat('N', 25) + " says hello to everyone here");
}

TEST_F(MacrosTest, ResultIsCutAt255) {
    SetRecordText(DoorInfo.DoorFile, DoorFileFields::UserName, Text(Repeat('N', 30)));
    Text text(Repeat('a', 240) + "@USERNAME@tail");
    ExpandMacros(text);
    EXPECT_EQ(text.Length(), 255);
    // 240 characters leave room for 15 of the 30 in the name; the rest of the name and "tail" fall
    // off.
    EXPECT_EQ(text.Str(), Repeat('a', 240) + Repeat('N', 15));
}

TEST_F(MacrosTest, OnlyTheFirstClearToEndOfLineIsReplaced) {
    // The second @CLREOL@ is no longer a macro in this pass, so the pass ends there and the
    // @USERNAME@ behind it stays too. In the next line a single one does not stop the pass.
    EXPECT_EQ(Expand("a@CLREOL@b@CLREOL@c@USERNAME@"), "a\\e[0Kb@CLREOL@c@USERNAME@");
    EXPECT_EQ(Expand("@CLREOL@@USERNAME@"), "\\e[0KJane Caller");
}

TEST_F(MacrosTest, FirstAtThatStartsNoMacroEndsThePass) {
    EXPECT_EQ(Expand("mail user@host or @USERNAME@"), "mail user@host or @USERNAME@");
    // The first @ opens "X01", which names no macro. The pass does not try again from the second
    // @, although "@USERNAME@" could be read from there.
    EXPECT_EQ(Expand("@X01@USERNAME@"), "@X01@USERNAME@");
    EXPECT_EQ(Expand("@NOSUCH@ @USERNAME@"), "@NOSUCH@ @USERNAME@");
    EXPECT_EQ(Expand("@ABCDEFGHIJKLMNOPQRSTUVWXYZ@"), "@ABCDEFGHIJKLMNOPQRSTUVWXYZ@");
    EXPECT_EQ(Expand("@USERNAME"), "@USERNAME");
}

TEST_F(MacrosTest, ColourCodeAheadOfAMacroWorksThroughThePipeline) {
    UseRemoteMode();
    DoorWrite("@X01@USERNAME@");
    // The macro pass gives up at the colour code and leaves the text alone. The code is still
    // translated on the way out, so the caller receives the macro's name in colour.
    EXPECT_EQ(Escaped(Line.Sent), "\\e[0m\\e[0;34m@USERNAME@");
}

TEST_F(MacrosTest, InsertedValuesAreSearchedAgain) {
    SetRecordText(DoorInfo.BoardConfig, BoardConfigFields::BoardName, "@SYSOP@'s board");
    SetRecordText(DoorInfo.BoardConfig, BoardConfigFields::SysopName, "Ann");
    // The board name brings in "@SYSOP@", which the search finds because it looks at the inserted
    // text again and not just behind it.
    EXPECT_EQ(Expand("Welcome to @BOARDNAME@"), "Welcome to Ann's board");
}

TEST_F(MacrosTest, ValueContainingItsOwnMacroEndsThePass) {
    SetRecordText(DoorInfo.DoorFile, DoorFileFields::UserName, "@USERNAME@");
    EXPECT_EQ(Expand("Hi @USERNAME@!"), "Hi @USERNAME@!");

    // Each expansion replaces 10 characters by 21, so the text grows from 10 to 21 to 32 and on.
    // It would never run out of macros; the limit on expansions ends the pass.
    SetRecordText(DoorInfo.DoorFile, DoorFileFields::UserName, "x@USERNAME@@USERNAME@");
    Text text("@USERNAME@");
    ExpandMacros(text);
    EXPECT_LE(text.Length(), 255);
    // Each expansion puts one more "x" in front; the pass ended after its last expansion.
    EXPECT_EQ(text.Str().substr(0, MaxMacroExpansions + 10), Repeat('x', MaxMacroExpansions) + "@USERNAME@");

    // Two values naming each other.
    SetRecordText(DoorInfo.DoorFile, DoorFileFields::UserName, "@LOCATION@");
    SetRecordText(DoorInfo.DoorFile, DoorFileFields::UserLocation, "@USERNAME@");
    Text both("@USERNAME@");
    ExpandMacros(both);
    // The two names alternate with each expansion, so whether the limit is odd or even decides
    // which one is left. Both are accepted.
    EXPECT_TRUE(both == "@USERNAME@" || both == "@LOCATION@") << both.Str();
}

TEST_F(MacrosTest, NumberFieldsInDecimal) {
    using namespace DoorFileFields;
    SetRecordWord(DoorInfo.DoorFile, SecurityLevel, 65535);
    SetRecordWord(DoorInfo.DoorFile, CallCount, 7);
    SetRecordLongint(DoorInfo.DoorFile, DownloadBytesToday, -5);
    SetRecordLongint(DoorInfo.DoorFile, UploadVolume, 123456789);
    SetRecordByte(DoorInfo.DoorFile, NodeNumberInFile, 255);
    SetRecordWord(DoorInfo.DoorFile, TopDownloadCps, 1650);
    // Words are unsigned, so 65535 does not become -1, while the long fields keep their sign.
    // @UPK@ shows its field undivided, and @DOWNK@ shows 0 because nothing was stored there.
    EXPECT_EQ(Expand("@SECLEVELS@ @CALLS@ @DOWNBDAY@ @UPK@ @NODENR@ @TOPDOWNCPS@ @DOWNK@"),
              "65535 7 -5 123456789 255 1650 0");
}

TEST_F(MacrosTest, EachMacroReadsItsOwnField) {
    using namespace DoorFileFields;
    // Distinct values, so a macro that reads a neighbour's field shows the wrong one.
    struct WordCase {
        const char* Macro;
        uint16_t Offset;
        uint16_t Value;
    };
    const WordCase words[] = {
        {"@SECLEVELS@", SecurityLevel, 110},
        {"@LASTCONF@", LastConference, 12},
        {"@MPOSTED@", MessagesPosted, 301},
        {"@MRECIVED@", MessagesReceived, 402},
        {"@UPS@", UploadCount, 503},
        {"@DOWNS@", DownloadCount, 604},
        {"@RATIO@", Ratio, 705},
        {"@TIMEDAY@", TimePerDay, 806},
        {"@TOPUPCPS@", TopUploadCps, 907},
        {"@TOPDOWNCPS@", TopDownloadCps, 1008},
        {"@CALLS@", CallCount, 1109},
    };
    // All the fields are filled before the first one is checked, so fields that overlapped would
    // also show up as a wrong value.
    for (const auto& w : words) SetRecordWord(DoorInfo.DoorFile, w.Offset, w.Value);
    for (const auto& w : words) EXPECT_EQ(Expand(w.Macro), std::to_string(w.Value)) << w.Macro;

    SetRecordLongint(DoorInfo.DoorFile, DownloadBytesToday, 70001);
    SetRecordLongint(DoorInfo.DoorFile, UploadVolume, 70002);
    SetRecordLongint(DoorInfo.DoorFile, DownloadVolume, -70003);
    EXPECT_EQ(Expand("@DOWNBDAY@ @UPK@ @DOWNK@"), "70001 70002 -70003");

    SetRecordText(DoorInfo.DoorFile, LastCallTime, "21:15");
    SetRecordText(DoorInfo.DoorFile, LastCallDate, "03-06-95");
    SetRecordText(DoorInfo.BoardConfig, BoardConfigFields::BoardName, "Moon Board");
    SetRecordText(DoorInfo.BoardConfig, BoardConfigFields::SysopName, "Ann Sysop");
    SetRecordText(DoorInfo.BoardConfig, BoardConfigFields::BoardLocation, "Holland");
    EXPECT_EQ(Expand("@LASTTIME@|@LASTDATE@|@BOARDNAME@|@SYSOP@|@BBSLOCATION@|@LOCATION@"),
              "21:15|03-06-95|Moon Board|Ann Sysop|Holland|Utrecht");
}

TEST_F(MacrosTest, ClearToEndOfLineOnlyInCapitals) {
    // Written in lower case it is no macro at all, so the pass ends there.
    EXPECT_EQ(Expand("@clreol@@USERNAME@"), "@clreol@@USERNAME@");
    EXPECT_EQ(Expand("@USERNAME@@CLREOL@"), "Jane Caller\\e[0K");
}

TEST_F(MacrosTest, MessageBasePathNeedsAPathAndABase) {
    std::string longPath = "C:\\" + Repeat('P', 74) + "\\";  // 78 characters
    WriteConferences({ConferenceBytes("NoPath", "", true), ConferenceBytes("Long", longPath, true)});
    SetConference(1);
    EXPECT_EQ(Expand("@CONFNAME@"), "NoPath");
    // The base flag is set for this record, but without a path there is nothing to build on, and
    // the marker NODIR is stored instead.
    EXPECT_EQ(MsgBasePath, "NODIR");
    SetConference(2);
    EXPECT_EQ(Expand("@CONFNAME@"), "Long");
    // The path holds at most 79 characters. After the 78 of the conference path one more fits, so
    // of the directory name added behind it just the "M" remains.
    EXPECT_EQ(MsgBasePath.Length(), 79);
    EXPECT_EQ(MsgBasePath.Str(), longPath + "M");
}

TEST_F(MacrosTest, KitVersionAndTexts) {
    SetRecordText(DoorInfo.DoorFile, DoorFileFields::PhoneNumber, "030-1234567");
    SetRecordText(DoorInfo.DoorFile, DoorFileFields::LastCallDate, "03-06-95");
    SetRecordText(DoorInfo.BoardConfig, BoardConfigFields::BoardLocation, "Holland");
    EXPECT_EQ(Expand("@KITVERSION@ @PHONENR@ @LASTDATE@ @BBSLOCATION@"), "2.67 030-1234567 03-06-95 Holland");
}

TEST_F(MacrosTest, BaudIsLocalOrTheConnectSpeed) {
    // The speed stays in the record for both checks; the mode alone decides whether it is shown.
    SetRecordLongint(DoorInfo.DoorFile, DoorFileFields::ConnectBaud, 14400);
    UseLocalMode();
    EXPECT_EQ(Expand("@BAUD@"), "Local");
    UseRemoteMode();
    EXPECT_EQ(Expand("@BAUD@"), "14400");
}

TEST_F(MacrosTest, RatioTypeNamesAndBeyond) {
    const char* names[] = {"files+bytes", "files only", "bytes only", "disabled", "", ""};
    for (uint16_t type = 0; type < 6; ++type) {
        // Types 0 to 3 have names. The last two rounds use 4, the first value beyond them, and
        // 65535, the largest a word can hold; both give an empty text, which the brackets make
        // visible.
        SetRecordWord(DoorInfo.DoorFile, DoorFileFields::RatioType, type == 5 ? 65535 : type);
        EXPECT_EQ(Expand("[@RATIOTYPE@]"), std::string("[") + names[type] + "]") << type;
    }
}

TEST_F(MacrosTest, ComputerTypeFromTheBoardsTable) {
    // The stored type counts from 0, so type 2 is the third name and starts two entries into the
    // table.
    TextField third{static_cast<uint16_t>(BoardConfigFields::ComputerTypeNames +
                                          2 * BoardConfigFields::ComputerTypeEntrySize),
                    15};
    SetRecordText(DoorInfo.BoardConfig, third, "Amiga 500");
    SetRecordWord(DoorInfo.DoorFile, DoorFileFields::ComputerType, 2);
    EXPECT_EQ(Expand("[@COMPUTERTYPE@]"), "[Amiga 500]");
    // The number of entries is itself the first index outside the table and must give an empty
    // text, as must the far larger 60000.
    SetRecordWord(DoorInfo.DoorFile, DoorFileFields::ComputerType, BoardConfigFields::ComputerTypeEntries);
    EXPECT_EQ(Expand("[@COMPUTERTYPE@]"), "[]");
    SetRecordWord(DoorInfo.DoorFile, DoorFileFields::ComputerType, 60000);
    EXPECT_EQ(Expand("[@COMPUTERTYPE@]"), "[]");
}

TEST_F(MacrosTest, TimeLeftIsTheDoorFilesValueForTheWholeRun) {
    SetRecordWord(DoorInfo.DoorFile, DoorFileFields::TimeLeft, 30);
    DoorInfo.TimeLeftAtStart = 30;
    EXPECT_EQ(Expand("@TIMELEFT@"), "30");
    DoorInfo.TimeLeftAtStart = 45;  // the sysop added time
    AdvanceTestClock(5 * 60 * 1000);
    // Neither the 15 added minutes nor the five that passed on the clock change the answer, as the
    // macro reads the record and not a running count.
    EXPECT_EQ(Expand("@TIMELEFT@"), "30");
    // Stored as the word 65533 and shown as -3: this field is read as signed, unlike @SECLEVELS@,
    // which shows 65535 as it is.
    SetRecordWord(DoorInfo.DoorFile, DoorFileFields::TimeLeft, static_cast<uint16_t>(-3));
    EXPECT_EQ(Expand("@TIMELEFT@"), "-3");
}

TEST_F(MacrosTest, DateAndTimeFromTheClock) {
    SetTestClock(1995, 3, 7, 9, 5, 7);
    // The hour has no leading zero, while month, day, minutes and seconds are filled up to two
    // digits.
    EXPECT_EQ(Expand("@DATE@ @TIME@"), "Tue 1995-03-07 9:05:07");
}

TEST_F(MacrosTest, MoreOnAndOffVanish) {
    EXPECT_EQ(Expand("a@MOREON@b@moreoff@c"), "abc");
    UseRemoteMode();
    DoorWrite("x@MOREOFF@y");
    EXPECT_EQ(Line.Sent, "xy");
}

TEST_F(MacrosTest, ClearScreenGoesOutBeforeTheText) {
    UseRemoteMode();
    DoorWrite("old text");
    Line.Sent.clear();
    DoorWrite("ab@CLS@cd");
    // The clear is sent while the macros are expanded, before any of the text. That is why "ab",
    // which stands in front of the macro, is not wiped from the screen.
    EXPECT_EQ(Escaped(Line.Sent), "\\e[2J\\e[Habcd");
    EXPECT_EQ(ScreenRow(1, 9), "abcd     ");
}

TEST_F(MacrosTest, ConferenceZeroAndOneShareTheFirstRecord) {
    WriteConferences({ConferenceBytes("Main", "C:\\PCE\\MAIN\\", true), ConferenceBytes("Second", "", false),
                      ConferenceBytes("Third", "D:\\THIRD\\", false)});
    SetConference(0);
    EXPECT_EQ(Expand("@CONFNAME@"), "Main");
    EXPECT_EQ(MsgBasePath, "C:\\PCE\\MAIN\\MSGBASE\\");
    SetConference(1);
    EXPECT_EQ(Expand("@CONFNAME@"), "Main");
    SetConference(2);
    EXPECT_EQ(Expand("@CONFNAME@"), "Second");
    EXPECT_EQ(MsgBasePath, "NODIR");
    SetConference(3);
    EXPECT_EQ(Expand("@CONFNAME@"), "Third");
    EXPECT_EQ(MsgBasePath, "NODIR");  // a path but no message base
}

TEST_F(MacrosTest, ConferenceBeyondTheFileKeepsThePreviousName) {
    WriteConferences({ConferenceBytes("Main", "", false), ConferenceBytes("Second", "", false)});
    SetConference(2);
    EXPECT_EQ(Expand("@CONFNAME@"), "Second");
    SetConference(9);
    // There is no ninth record, so nothing is read and the record of conference 2 is still in
    // memory. Number 201 ends the same way.
    EXPECT_EQ(Expand("@CONFNAME@"), "Second");
    SetConference(201);
    EXPECT_EQ(Expand("@CONFNAME@"), "Second");
}

TEST_F(MacrosTest, ShortLastConferenceRecordIsNotRead) {
    std::string partial = ConferenceBytes("Cut", "", false).substr(0, 100);
    Dir.WriteFile("CONFER.CFG", ConferenceBytes("Main", "", false) + partial);
    SetConference(2);
    // Asked before conference 1 on purpose: the record in memory is still zero from SetUp, so the
    // incomplete one gives an empty name. After "Main" had been read, that name would have
    // appeared.
    EXPECT_EQ(Expand("@CONFNAME@"), "");
    SetConference(1);
    EXPECT_EQ(Expand("@CONFNAME@"), "Main");
}

TEST_F(MacrosTest, MissingConferenceFileGivesThePreviousNameOrNothing) {
    SetConference(1);
    EXPECT_EQ(Expand("[@CONFNAME@]"), "[]");
    EXPECT_EQ(MsgBasePath, "NODIR");
    WriteConferences({ConferenceBytes("Main", "C:\\M\\", true)});
    EXPECT_EQ(Expand("[@CONFNAME@]"), "[Main]");
    std::remove((Dir.Path() + "CONFER.CFG").c_str());
    EXPECT_EQ(Expand("[@CONFNAME@]"), "[Main]");
    // The old name survives the missing file, but the path does not: it goes back to NODIR and no
    // longer points at the former conference.
    EXPECT_EQ(MsgBasePath, "NODIR");
}

TEST_F(MacrosTest, GarbageConferenceNameIsCutToItsField) {
    std::string record = ConferenceBytes("", "", false);
    record[0] = static_cast<char>(200);
    for (int i = 1; i < 40; ++i) record[i] = 'g';
    WriteConferences({record});
    SetConference(1);
    // The length byte claims 200 characters and 39 follow, but the field has room for 16, so the
    // name stops there.
    EXPECT_EQ(Expand("@CONFNAME@"), Repeat('g', 16));
}

TEST_F(MacrosTest, CallCountersFromTheBoardStatistics) {
    Dir.WriteFile("BBS.DAT", BoardStatsBytes(-70000, 65535));
    // The total is a signed 32-bit number and today's count an unsigned word, so the same bits
    // that give 65535 here would be -1 if read as signed.
    EXPECT_EQ(Expand("@TOTALSCALLS@/@TODAYCALLS@"), "-70000/65535");
    Dir.WriteFile("BBS.DAT", BoardStatsBytes(1234567, 42));
    EXPECT_EQ(Expand("@TOTALSCALLS@/@TODAYCALLS@"), "1234567/42");  // read afresh each time
}

TEST_F(MacrosTest, MissingOrShortStatisticsGiveZero) {
    EXPECT_EQ(Expand("@TOTALSCALLS@/@TODAYCALLS@ @USERNAME@"), "0/0 Jane Caller");
    Dir.WriteFile("BBS.DAT", BoardStatsBytes(99, 5).substr(0, 4));
    // Four bytes hold the whole total but nothing of today's count. Unlike a cut conference
    // record, the part that is there counts and the rest is 0.
    EXPECT_EQ(Expand("@TOTALSCALLS@/@TODAYCALLS@"), "99/0");
    Dir.WriteFile("BBS.DAT", "");
    EXPECT_EQ(Expand("@TOTALSCALLS@"), "0");
}

// Open descriptors of this process, to see that a file the door opened was closed again.
int OpenDescriptors() {
    int count = 0;
    // The iterator's own descriptor is counted too. It is there at each call, so the difference
    // between two counts is meaningful, the number itself is not.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

TEST_F(MacrosTest, BoardFilesThatFailToReadAreClosedAgain) {
    // Reading this process's memory file at offset 0 fails with an I/O error, and its size
    // cannot be asked: a file that opens but cannot be read.
    std::filesystem::create_symlink("/proc/self/mem", Dir.Path() + "BBS.DAT");
    std::filesystem::create_symlink("/proc/self/mem", Dir.Path() + "CONFER.CFG");
    SetConference(1);
    // Counted after the links are made and before the first lookup, so a later surplus can come
    // only from the expansions.
    int before = OpenDescriptors();
    EXPECT_EQ(Expand("@TOTALSCALLS@/@TODAYCALLS@"), "0/0");
    EXPECT_EQ(OpenDescriptors(), before) << "BBS.DAT left open";
    EXPECT_EQ(Expand("[@CONFNAME@]"), "[]");
    EXPECT_EQ(OpenDescriptors(), before) << "CONFER.CFG left open";
    // The failed reads must not leave an error pending, or it would be taken for the result of a
    // later file operation.
    EXPECT_EQ(IOResult(), 0);
}

}  // namespace
