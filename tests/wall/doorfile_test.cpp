// The door-file tool: records written from Name=Value lines land at the frame's offsets,
// dumps read them back, and bad input is refused without touching the file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "app/doorfile.h"
#include "door/core/door_info.h"
#include "wall_test_support.h"

namespace {
using walltest::ReadWholeFile;
using walltest::ScratchDirectory;
using walltest::WriteWholeFile;

// Outcome of one run inside the test process: the exit code and the complete text of both streams,
// kept apart so a test can tell a report from an error message.
struct ToolRun {
    int Code;
    std::string Out;
    std::string Err;
};

// Calls RunDoorFileTool directly with string streams in place of the standard ones, so no process
// is started and messages can be compared to the letter. Each call gets fresh output streams, so
// the text of one run never shows up in the next. The empty default input suits dumps, help and
// usage errors.
ToolRun RunTool(const std::vector<std::string>& args, const std::string& input = "") {
    std::istringstream in(input);
    std::ostringstream out, err;
    int code = RunDoorFileTool(args, in, out, err);
    return {code, out.str(), err.str()};
}

// Views the string's bytes as unsigned for the Record readers without copying them. The pointer
// holds only while the string lives unchanged, so callers keep the file's content in a local
// variable. No length goes with it, which is why the size is usually asserted first.
const uint8_t* Bytes(const std::string& s) {
    return reinterpret_cast<const uint8_t*>(s.data());
}

TEST(DoorFileTool, WritesDoorRecordFieldsAtTheirOffsets) {
    ScratchDirectory dir;
    std::string name = dir / "PCEDOOR.DA0";
    // Besides plain lines the input has a comment, an empty line, a line ended by CR LF, spaces
    // around the equals sign and a hexadecimal number. None of these may disturb the values that
    // follow.
    ToolRun run = RunTool({"write", "door", name},
                          "UserName=John Doe\n"
                          "# a comment\n"
                          "\n"
                          "TimeLeft=-5\r\n"
                          "AnsiFlag = 1\n"
                          "SecurityLevel=0x1F4\n"
                          "ConnectBaud=14400\n"
                          "ComPort=2\n");
    ASSERT_EQ(run.Code, ToolOk) << run.Err;
    std::string record = ReadWholeFile(name);
    // An assertion that ends the test, since everything below reads at fixed offsets and would run
    // past the end of a shorter string.
    ASSERT_EQ(record.size(), DoorFileSize);
    EXPECT_EQ(RecordText(Bytes(record), DoorFileFields::UserName), "John Doe");
    // A text field starts with a length byte, and UserName is the first field, so byte 0 holds 8
    // for the eight characters of "John Doe".
    EXPECT_EQ(static_cast<uint8_t>(record[0]), 8);
    EXPECT_EQ(RecordInteger(Bytes(record), DoorFileFields::TimeLeft), -5);
    EXPECT_EQ(RecordByte(Bytes(record), DoorFileFields::AnsiFlag), 1);
    EXPECT_EQ(RecordWord(Bytes(record), DoorFileFields::SecurityLevel), 500);
    // Words are stored low byte first: 0x1F4 is 500, so 0xF4 comes at the offset and 0x01 right
    // after it. Checking the raw bytes catches a swapped order that a writer and a reader could
    // share unnoticed.
    EXPECT_EQ(static_cast<uint8_t>(record[DoorFileFields::SecurityLevel]), 0xF4);
    EXPECT_EQ(static_cast<uint8_t>(record[DoorFileFields::SecurityLevel + 1]), 0x01);
    EXPECT_EQ(RecordLongint(Bytes(record), DoorFileFields::ConnectBaud), 14400);
    EXPECT_EQ(RecordByte(Bytes(record), DoorFileFields::ComPort), 2);
}

TEST(DoorFileTool, DumpListsEveryFieldAndRoundTrips) {
    ScratchDirectory dir;
    std::string name = dir / "PCEDOOR.DA0";
    // After the C++ escapes the tool sees back\\slash \e[1m, which stands for one backslash in the
    // text and an ESC character before [1m.
    ASSERT_EQ(
        RunTool({"write", "door", name}, "UserName=Ann\nUserComment=back\\\\slash \\e[1m\nTimeLeft=42\n")
            .Code,
        ToolOk);
    ToolRun dump = RunTool({"dump", "door", name});
    ASSERT_EQ(dump.Code, ToolOk) << dump.Err;
    EXPECT_NE(dump.Out.find("UserName=Ann\n"), std::string::npos);
    EXPECT_NE(dump.Out.find("TimeLeft=42\n"), std::string::npos);
    // The dump has to escape the backslash and the ESC again, giving back the spelling that was
    // read in.
    EXPECT_NE(dump.Out.find("UserComment=back\\\\slash \\e[1m\n"), std::string::npos);
    // CommDriver was never named in the input, so in a newly made file it is expected to be zero,
    // and the dump lists it all the same.
    EXPECT_NE(dump.Out.find("CommDriver=0\n"), std::string::npos);
    // Taking the names from the tool's own layout means a field added there is checked here
    // without changing this test.
    const RecordLayout* layout = FindLayout("door");
    ASSERT_NE(layout, nullptr);
    for (const RecordField& field : layout->Fields)
        EXPECT_NE(dump.Out.find(std::string(field.Name) + "="), std::string::npos) << field.Name;

    // The dump is itself valid input: writing it into a fresh file gives the same bytes.
    std::string copy = dir / "COPY.DA0";
    ASSERT_EQ(RunTool({"write", "door", copy}, dump.Out).Code, ToolOk);
    // The copy started out as no file at all, so a field the dump left out or spelled wrongly
    // would show up as differing bytes here.
    EXPECT_EQ(ReadWholeFile(copy), ReadWholeFile(name));
}

// Reading drops the spaces around a value, so a text that starts or ends with a space is
// dumped with those spaces escaped and reads back whole.
TEST(DoorFileTool, SpacesAtTheEndsOfATextSurviveADump) {
    ScratchDirectory dir;
    std::string record(DoorFileSize, '\0');
    // The record is built by hand so that the tool's reader of lines plays no part in it. The
    // length byte is 5 for the five characters of " A B ": three spaces and two letters.
    record[DoorFileFields::UserName.Offset] = 5;
    record.replace(DoorFileFields::UserName.Offset + 1, 5, " A B ");
    WriteWholeFile(dir / "PCEDOOR.DA0", record);
    ToolRun dump = RunTool({"dump", "door", dir / "PCEDOOR.DA0"});
    ASSERT_EQ(dump.Code, ToolOk);
    // Just the outer spaces become \x20. The one between A and B stays as it is, because reading
    // does not drop spaces inside a value.
    EXPECT_NE(dump.Out.find("UserName=\\x20A B\\x20\n"), std::string::npos) << dump.Out;
    ASSERT_EQ(RunTool({"write", "door", dir / "COPY.DA0"}, dump.Out).Code, ToolOk);
    // Forty bytes take in the length byte and the whole 30-character room of UserName, so stray
    // bytes after the text would be noticed as well.
    EXPECT_EQ(ReadWholeFile(dir / "COPY.DA0").substr(0, 40), record.substr(0, 40));
}

TEST(DoorFileTool, UpdatingAnExistingRecordKeepsBytesItDoesNotName) {
    ScratchDirectory dir;
    std::string name = dir / "PCEDOOR.DA1";
    std::string original(DoorFileSize, '\0');
    // The pattern runs 3, 10, 17 and so on, wrapping at 256. Since 7 is odd, 256 bytes in a row
    // take 256 different values, so a byte that was cleared or moved by a few places does not
    // match by chance.
    for (size_t i = 0; i < original.size(); ++i) original[i] = static_cast<char>(i * 7 + 3);
    WriteWholeFile(name, original);
    ASSERT_EQ(RunTool({"write", "door", name}, "TimeLeft=30\n").Code, ToolOk);
    std::string updated = ReadWholeFile(name);
    ASSERT_EQ(updated.size(), original.size());
    EXPECT_EQ(RecordInteger(Bytes(updated), DoorFileFields::TimeLeft), 30);
    for (size_t i = 0; i < original.size(); ++i) {
        // TimeLeft is a two-byte integer, so its offset and the next one are the two bytes that
        // may change.
        if (i == DoorFileFields::TimeLeft || i == DoorFileFields::TimeLeft + 1u) continue;
        // Stops at the first wrong byte. With an expectation instead, a wholly rewritten record
        // could report up to 1702 failures.
        ASSERT_EQ(updated[i], original[i]) << "byte " << i;
    }
}

// One input line the tool must refuse, with the kind of record it is meant for. The pointers refer
// to string literals, so they stay valid while the parameterised tests run.
struct BadLine {
    const char* Kind;
    const char* Input;
    const char* Message;  // part of the error text
    // GoogleTest finds this by argument-dependent lookup and uses it to describe the parameter.
    // Without it the case would be shown as raw bytes.
    friend void PrintTo(const BadLine& b, std::ostream* os) { *os << b.Kind << ": " << b.Input; }
};

class DoorFileToolRefuses : public testing::TestWithParam<BadLine> {};

TEST_P(DoorFileToolRefuses, Exit2FileUnchanged) {
    ScratchDirectory dir;
    // The six bytes written here have the size of no record kind, and still the expected code is
    // the one for bad input, not the one for a file error.
    std::string name = dir / "RECORD";
    WriteWholeFile(name, "before");
    // A good line ahead of the bad one must not reach the file either.
    const std::string kind = GetParam().Kind;
    // The good line must name a field of the kind under test. A field from another kind would be
    // refused as unknown, and the bad line would never be the cause of the error. The last branch
    // serves stats.
    const std::string good = kind == "door"         ? "UserName=ok\n"
                             : kind == "config"     ? "BoardName=ok\n"
                             : kind == "conference" ? "ConferenceName=ok\n"
                                                    : "TotalCalls=1\n";
    // The good line comes first, so a tool that wrote each line as it was read would already have
    // changed the file when it met the bad one.
    ToolRun run = RunTool({"write", kind, name}, good + GetParam().Input);
    EXPECT_EQ(run.Code, ToolBadInput);
    EXPECT_NE(run.Err.find(GetParam().Message), std::string::npos) << run.Err;
    EXPECT_EQ(ReadWholeFile(name), "before");
}

// Several numbers sit just past a limit: 256 for a byte, 65536 for a word and 2147483648 for a
// longint, while 40000 is beyond the 32767 of an integer. The telephone number has 16 characters
// for a room of 15. The colour is measured after its escape is resolved: ESC and the eleven
// characters behind it make 12, against 10 allowed. Tests are named by kind and index, such as
// door0, because kinds repeat and names in a suite must differ.
INSTANTIATE_TEST_SUITE_P(
    BadInput, DoorFileToolRefuses,
    testing::Values(BadLine{"door", "UserNmae=John\n", "unknown field \"UserNmae\""},
                    BadLine{"door", "TimeLeft=lots\n", "TimeLeft is an integer"},
                    BadLine{"door", "TimeLeft=40000\n", "TimeLeft is an integer"},
                    BadLine{"door", "SecurityLevel=-1\n", "SecurityLevel is a word"},
                    BadLine{"door", "ComPort=256\n", "ComPort is a byte"},
                    BadLine{"door", "ConnectBaud=2147483648\n", "ConnectBaud is a longint"},
                    BadLine{"door", "TimeLeft=\n", "TimeLeft is an integer"},
                    BadLine{"door", "AnsiFlag=yes\n", "AnsiFlag is a flag"},
                    BadLine{"door", "PhoneNumber=0123456789012345\n", "holds at most 15 characters"},
                    BadLine{"door", "UserName=a\\qb\n", "unknown escape"},
                    BadLine{"door", "UserName=ends with\\\n", "backslash ends the value"},
                    BadLine{"door", "just words\n", "expected Name=Value"},
                    BadLine{"door", "[1]\n", "only conference files"},
                    BadLine{"config", "BbsColour1=\\e[0;1;33;44m\n", "holds at most 10 characters"},
                    BadLine{"conference", "[201x]\n", "a section is [n]"},
                    BadLine{"conference", "[256]\n", "a section is [n]"},
                    BadLine{"stats", "CallsToday=65536\n", "CallsToday is a word"}),
    [](const testing::TestParamInfo<BadLine>& info) { return info.param.Kind + std::to_string(info.index); });

TEST(DoorFileTool, UsageErrorsExitWith2) {
    ScratchDirectory dir;
    // In order: no arguments, a missing kind, an unknown command, an unknown kind, a record index
    // for a kind that has no numbered records, and an index that is not a number. The file X is
    // never created, so ToolBadInput rather than ToolFileError shows that the arguments are judged
    // before the file is.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{},
                                               {"write"},
                                               {"erase", "door", dir / "X"},
                                               {"dump", "doors", dir / "X"},
                                               {"dump", "door", dir / "X", "1"},
                                               {"dump", "conference", dir / "X", "abc"}}) {
        ToolRun run = RunTool(args);
        EXPECT_EQ(run.Code, ToolBadInput);
        EXPECT_FALSE(run.Err.empty());
    }
}

TEST(DoorFileTool, HelpPrintsUsageAndExits0) {
    for (const char* option : {"--help", "-h", "help"}) {
        ToolRun run = RunTool({option});
        EXPECT_EQ(run.Code, ToolOk) << option;
        EXPECT_NE(run.Out.find("usage: doorfile"), std::string::npos) << option;
        EXPECT_NE(run.Out.find("doorfile dump <kind> <file>"), std::string::npos) << option;
        // Help that was asked for goes to standard output, where it can be piped, and leaves the
        // error stream empty.
        EXPECT_EQ(run.Err, "") << option;
    }
}

// A file that cannot be read says why, in the system's words.
TEST(DoorFileTool, CannotReadSaysWhy) {
    ScratchDirectory dir;
    ToolRun missing = RunTool({"dump", "door", dir / "MISSING"});
    EXPECT_EQ(missing.Code, ToolFileError);
    EXPECT_EQ(missing.Err, "cannot read " + (dir / "MISSING") + ": No such file or directory\n");
    // On Linux a directory can be opened for reading and fails only when it is read, so this
    // covers an error that comes after a successful open.
    ToolRun directory = RunTool({"dump", "door", dir.Path().string()});
    EXPECT_EQ(directory.Code, ToolFileError);
    EXPECT_EQ(directory.Err, "cannot read " + dir.Path().string() + ": Is a directory\n");
}

// Writing changes the named fields of the file that is there: one that is there but cannot
// be read is refused (and left as it is) instead of being taken as empty, which would zero
// every other field. A FIFO or a device is refused without waiting on it.
TEST(DoorFileTool, WriteOverAFileThatCannotBeReadIsRefused) {
    ScratchDirectory dir;
    const std::string fifo = dir / "PCEDOOR.FIFO";
    // Nobody writes to this FIFO, so a plain blocking open for reading would wait for ever and the
    // test would hang instead of failing.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
    // The three names fail in different ways: the FIFO would block, the directory cannot be read
    // as a file, and /dev/zero would deliver bytes without end.
    for (const std::string& name : {fifo, dir.Path().string(), std::string("/dev/zero")}) {
        ToolRun run = RunTool({"write", "door", name}, "TimeLeft=5\n");
        EXPECT_EQ(run.Code, ToolFileError) << name;
        // Searching backwards from position 0 can match only at the start, so this asks whether
        // the message begins with the given text. The reason after it differs from name to name
        // and is left open.
        EXPECT_EQ(run.Err.rfind("cannot read " + name + ": ", 0), 0u) << run.Err;
    }
    // Replacing the name with a new regular file would also count as touching it, so the FIFO must
    // still be one.
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));

    // Root reads files whatever their mode bits say, so the rest needs a process under another
    // user, and only root can switch to one. The checks above have already run when this skips.
    if (geteuid() != 0) GTEST_SKIP() << "a file root cannot read needs another user";
    const std::string door = dir / "PCEDOOR.DA0";
    const std::string before(DoorFileSize, 'x');
    WriteWholeFile(door, before);
    ASSERT_EQ(chmod(door.c_str(), 0602), 0);  // others may write it but not read it
    // Giving up root cannot be undone in the process, so a child does it. The child leaves by
    // _exit, which runs no destructors or exit handlers and keeps it from going on with the
    // parent's tests. Its verdict travels in the exit status, as a failed expectation in the child
    // would not reach the parent.
    pid_t child = fork();
    if (child == 0) {
        // The group has to change first: once the user is no longer root, setgid would be denied.
        // Status 120 tells a failed switch from a wrong result, which is 1.
        if (setgid(46100) != 0 || setuid(46101) != 0) _exit(120);
        ToolRun run = RunTool({"write", "door", door}, "TimeLeft=5\n");
        _exit(run.Code == ToolFileError && run.Err == "cannot read " + door + ": Permission denied\n" ? 0
                                                                                                      : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // WEXITSTATUS has a meaning only after a normal exit, so WIFEXITED is tested first and a child
    // killed by a signal counts as a failure.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child saw another result";
    EXPECT_EQ(ReadWholeFile(door), before);
}

// The record asked for is told by its size: a door file dumped as a configuration (or an
// empty file) is not one, and the sysop is told which kind it looks like.
TEST(DoorFileTool, DumpOfTheWrongKindExits1) {
    ScratchDirectory dir;
    std::string door = dir / "PCEDOOR.DA0";
    ASSERT_EQ(RunTool({"write", "door", door}, "UserName=Zed\n").Code, ToolOk);
    ToolRun asConfig = RunTool({"dump", "config", door});
    EXPECT_EQ(asConfig.Code, ToolFileError);
    // The two sizes in the message are the whole evidence: a door record is 1704 bytes long and a
    // configuration 15211.
    EXPECT_NE(asConfig.Err.find("is not a config record: it is 1704 bytes, a config record 15211 bytes"),
              std::string::npos)
        << asConfig.Err;
    EXPECT_NE(asConfig.Err.find("door record"), std::string::npos) << asConfig.Err;
    EXPECT_EQ(RunTool({"dump", "door", door}).Code, ToolOk);

    std::string empty = dir / "EMPTY";
    WriteWholeFile(empty, "");
    ToolRun emptyDump = RunTool({"dump", "stats", empty});
    EXPECT_EQ(emptyDump.Code, ToolFileError);
    EXPECT_NE(emptyDump.Err.find("it is 0 bytes"), std::string::npos) << emptyDump.Err;
    EXPECT_EQ(emptyDump.Out, "");

    std::string conference = dir / "CONFER.CFG";
    // Conference files hold any number of 718-byte records, so the size must be a multiple of
    // that. These 1441 bytes are two records and five bytes over, while the 1436 written next are
    // exactly two.
    WriteWholeFile(conference, std::string(718 * 2 + 5, '\0'));
    EXPECT_EQ(RunTool({"dump", "conference", conference}).Code, ToolFileError);
    WriteWholeFile(conference, std::string(718 * 2, '\0'));
    EXPECT_EQ(RunTool({"dump", "conference", conference}).Code, ToolOk);
    EXPECT_EQ(RunTool({"dump", "conference", conference, "1"}).Code, ToolOk);
    // Two records have the indexes 0 and 1. Index 2 is a mistake in the arguments, not in the
    // file, hence the other error code.
    EXPECT_EQ(RunTool({"dump", "conference", conference, "2"}).Code, ToolBadInput);
}

TEST(DoorFileTool, BoardConfigTextsAndComputerTypeTable) {
    ScratchDirectory dir;
    std::string name = dir / "EXPRESS.CF0";
    ToolRun run = RunTool({"write", "config", name},
                          "BoardName=Moon Base\nSysopName=Sys Op\nBbsColour1=\\e[0;33m\n"
                          "ComputerTypeNames[2]=Amiga\nNonStandardBase=0x2E8\nBoardLocation=Tycho\n");
    ASSERT_EQ(run.Code, ToolOk) << run.Err;
    std::string record = ReadWholeFile(name);
    ASSERT_EQ(record.size(), BoardConfigSize);
    EXPECT_EQ(RecordText(Bytes(record), BoardConfigFields::BoardName), "Moon Base");
    EXPECT_EQ(RecordText(Bytes(record), BoardConfigFields::BbsColour1), "\x1b[0;33m");
    // Each name in the table takes 16 bytes, a length byte and up to 15 characters, so entry 2
    // starts 32 bytes into the table.
    EXPECT_EQ(RecordText(Bytes(record), TextField{BoardConfigFields::ComputerTypeNames + 2 * 16, 15}),
              "Amiga");
    EXPECT_EQ(RecordWord(Bytes(record), BoardConfigFields::NonStandardBase), 0x2E8);
    EXPECT_EQ(RecordText(Bytes(record), BoardConfigFields::BoardLocation), "Tycho");
    ToolRun dump = RunTool({"dump", "config", name});
    EXPECT_NE(dump.Out.find("ComputerTypeNames[2]=Amiga\n"), std::string::npos);
    EXPECT_NE(dump.Out.find("BbsColour1=\\e[0;33m\n"), std::string::npos);
}

TEST(DoorFileTool, ConferenceSectionsWriteTheirRecords) {
    ScratchDirectory dir;
    std::string name = dir / "CONFER.CFG";
    // Lines ahead of the first section belong to record 0, and [2] moves on to the third record.
    // Record 1 is never named.
    ToolRun run = RunTool({"write", "conference", name},
                          "ConferenceName=Main\n[2]\nConferenceName=Games\nConferencePath=C:\\\\GAMES\\\\\n"
                          "ConferenceHasMessageBase=1\n");
    ASSERT_EQ(run.Code, ToolOk) << run.Err;
    std::string file = ReadWholeFile(name);
    // Writing record 2 makes the file long enough for records 0 to 2, which is 2154 bytes, with
    // the unnamed record 1 in its place between them.
    ASSERT_EQ(file.size(), 3u * 718);
    EXPECT_EQ(RecordText(Bytes(file), TextField{0, 16}), "Main");
    EXPECT_EQ(RecordText(Bytes(file) + 2 * 718, TextField{0, 16}), "Games");
    // The name fills bytes 0 to 16, its length byte and 16 characters, so the path starts at 17.
    // The doubled backslashes of the input are stored as single ones.
    EXPECT_EQ(RecordText(Bytes(file) + 2 * 718, TextField{17, 79}), "C:\\GAMES\\");
    EXPECT_EQ(RecordByte(Bytes(file) + 2 * 718, 691), 1);

    // A record index on the command line picks the record to write or dump.
    ASSERT_EQ(RunTool({"write", "conference", name, "1"}, "ConferenceName=Chat\n").Code, ToolOk);
    // Reads back just the record written above, whose input had no section line: the index on the
    // command line took its place.
    ToolRun one = RunTool({"dump", "conference", name, "1"});
    ASSERT_EQ(one.Code, ToolOk);
    EXPECT_EQ(one.Out.rfind("[1]\nConferenceName=Chat\n", 0), 0u) << one.Out;
    EXPECT_EQ(one.Out.find("Games"), std::string::npos);
    ToolRun all = RunTool({"dump", "conference", name});
    EXPECT_NE(all.Out.find("[0]\nConferenceName=Main\n"), std::string::npos);
    EXPECT_NE(all.Out.find("[2]\nConferenceName=Games\n"), std::string::npos);
    // Rewriting record 1 did not lengthen the file, so 2 is still the last index.
    EXPECT_EQ(RunTool({"dump", "conference", name, "3"}).Code, ToolBadInput);
}

TEST(DoorFileTool, BoardStatistics) {
    ScratchDirectory dir;
    std::string name = dir / "BBS.DAT";
    // The values tell signed from unsigned storage: the longint must keep its minus sign, and the
    // word must come back as 65535 and not as -1.
    ASSERT_EQ(RunTool({"write", "stats", name}, "TotalCalls=-2\nCallsToday=65535\n").Code, ToolOk);
    std::string file = ReadWholeFile(name);
    ASSERT_EQ(file.size(), 139u);
    EXPECT_EQ(RecordLongint(Bytes(file), 0), -2);
    EXPECT_EQ(RecordWord(Bytes(file), 17), 65535);
    // The whole output is compared, so these two fields are all that a stats dump lists of the 139
    // bytes.
    EXPECT_EQ(RunTool({"dump", "stats", name}).Out, "TotalCalls=-2\nCallsToday=65535\n");
}

TEST(DoorFileTool, DumpOfAShortOrDamagedRecordIsHarmless) {
    ScratchDirectory dir;
    std::string name = dir / "PCEDOOR.DA0";
    // A length byte of 200 in a 30-character field.
    WriteWholeFile(name, std::string(1, '\xC8') + std::string(40, 'x') + std::string(1704 - 41, '\0'));
    ToolRun dump = RunTool({"dump", "door", name});
    EXPECT_EQ(dump.Code, ToolOk);
    // The stored length of 200 is cut to the 30 characters the field can hold. Forty were written,
    // so a reader that trusted the length byte would show more than 30 here.
    EXPECT_NE(dump.Out.find("UserName=" + std::string(30, 'x') + "\n"), std::string::npos) << dump.Out;
    EXPECT_NE(dump.Out.find("TimeLeft=0\n"), std::string::npos);
    // The file ends long before the record does: said so, exit code 1, nothing dumped.
    WriteWholeFile(name, std::string(1, '\xC8') + std::string(40, 'x'));
    ToolRun shortDump = RunTool({"dump", "door", name});
    EXPECT_EQ(shortDump.Code, ToolFileError);
    EXPECT_EQ(shortDump.Err, name + " is not a door record: it is 41 bytes, a door record 1704 bytes\n");
    EXPECT_EQ(shortDump.Out, "");
    EXPECT_EQ(ReadWholeFile(name).size(), 41u);  // dumping never writes
}

TEST(DoorFileTool, TheBuiltProgramReadsStandardInput) {
    ScratchDirectory dir;
    std::string name = dir / "PCEDOOR.DA0";
    std::string tool = walltest::Quoted(walltest::BuiltProgram("doorfile"));
    // The doubled backslashes leave \n for the shell's printf to turn into line ends. A pipeline
    // reports the status of its last command, which is the tool.
    ASSERT_EQ(walltest::Shell("printf 'UserName=Zed\\nTimeLeft=7\\n' | " + tool + " write door " +
                              walltest::Quoted(name)),
              0);
    EXPECT_EQ(walltest::Shell("printf 'Bogus=1\\n' | " + tool + " write door " + walltest::Quoted(name) +
                              " 2>/dev/null"),
              2);
    // Runs after the refused write, so the values found below also show that the Bogus line left
    // the record alone.
    ASSERT_EQ(walltest::Shell(tool + " dump door " + walltest::Quoted(name) + " > " +
                              walltest::Quoted(dir / "dump.txt")),
              0);
    std::string dump = ReadWholeFile(dir / "dump.txt");
    EXPECT_NE(dump.find("UserName=Zed\n"), std::string::npos);
    EXPECT_NE(dump.find("TimeLeft=7\n"), std::string::npos);
}

}  // namespace
