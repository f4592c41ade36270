// Drop files of other BBS packages: each format's fields in the door records, where the
// door looks for them, and what it says about a file it cannot use.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "door/core/door_options.h"
#include "door/core/door_startup.h"
#include "platform/runtime/console.h"
#include "serial/port_table.h"
#include "tests/door_core/door_core_fixture.h"

namespace {

using namespace DoorFileFields;

// Writes drop files into the test directory, lets the door read them, and compares the resulting
// records, options and error text with what each format should give. Most tests follow one path:
// Put stores a file, Read runs ReadConfiguration and captures standard error in Errors, and the
// checks look at the global DoorInfo and DoorOptions. Read clears both records first, so the cases
// of a table do not influence each other. Tests that need the whole start-up call RunDoor with
// DoorStartup themselves and must reset DoorOptions on their own. Lines, DoorSys and Door32 build
// the contents, mostly a valid file with chosen lines replaced.
class DropFileTest : public DoorCoreTest {
  protected:
    // Replaces a file of the same name, so a test can store a new version and read again. Binary
    // mode keeps line ends and control characters exactly as given, which the LF, CR LF and Ctrl-Z
    // cases depend on.
    void Put(const std::string& name, const std::string& content) {
        std::filesystem::create_directories((Dir / name).parent_path());
        std::ofstream out(Dir / name, std::ios::binary | std::ios::trunc);
        out << content;
    }
    // Runs the door's configuration reading with `args`, keeping what it wrote to standard
    // error in Errors.
    int Read(const std::vector<std::string>& args) {
        // Text still buffered from earlier belongs to the real standard error, so it is flushed
        // out before the descriptor is switched.
        std::fflush(stderr);
        // mkstemp overwrites the X characters with the name it picked, so this must be a writable
        // array. The same array later serves to reopen and delete the file.
        char path[] = "/tmp/drop_file_errors_XXXXXX";
        int capture = mkstemp(path);
        // Keeps a second descriptor for the real standard error, since dup2 on the next line
        // closes the original. Without it there would be nothing to switch back to.
        int saved = dup(STDERR_FILENO);
        dup2(capture, STDERR_FILENO);
        // Both records are global. Without the reset, a field that the new file does not set could
        // still show the value of the previous read and pass by accident.
        DoorOptions = DoorOptionsRecord{};
        DoorInfo = DoorInfoRecord{};
        int code = RunDoor(args, [] { ReadConfiguration(); });
        // Flushed while the descriptor still points at the capture file. After the switch back,
        // buffered messages would land on the real standard error and be absent from Errors.
        std::fflush(stderr);
        dup2(saved, STDERR_FILENO);
        close(saved);
        close(capture);
        std::ifstream in(path, std::ios::binary);
        // Assigning drops the text of the previous run, so Errors describes the latest Read only.
        Errors.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        // The name is needed until the stream has been read, so the file is removed last.
        unlink(path);
        return code;
    }
    std::string Path(const std::string& name) { return (Dir / name).string(); }
    std::string Errors;
};

// The line end follows every line, the last one included, and an empty list gives an empty file.
// Tests that want a last line without its end cut it off afterwards.
std::string Lines(const std::vector<std::string>& lines, const std::string& end = "\r\n") {
    std::string text;
    for (const std::string& line : lines) text += line + end;
    return text;
}

// DOOR.SYS in its 52-line form, as a board writes it; `changes` replaces lines (1-based).
std::string DoorSys(const std::vector<std::pair<int, std::string>>& changes = {}, int lineCount = 52) {
    std::vector<std::string> lines = {"COM1:",
                                      "115200",
                                      "8",
                                      "2",
                                      "115200",
                                      "Y",
                                      "Y",
                                      "Y",
                                      "Y",
                                      "Grace Hopper",
                                      "Arlington, VA",
                                      "703-555-0100",
                                      "703-555-0199",
                                      "s3cretPW",
                                      "110",
                                      "42",
                                      "03/05/95",
                                      "2700",
                                      "45",
                                      "GR",
                                      "24",
                                      "N",
                                      "1,2,3",
                                      "1",
                                      "12/31/99",
                                      "17",
                                      "Z",
                                      "5",
                                      "9",
                                      "0",
                                      "9999",
                                      "01/01/60",
                                      "C:\\BBS\\",
                                      "C:\\BBS\\GEN\\",
                                      "Sam Sysop",
                                      "Amazing Grace",
                                      "none",
                                      "Y",
                                      "N",
                                      "Y",
                                      "7",
                                      "0",
                                      "03/05/95",
                                      "10:15",
                                      "21:40",
                                      "99",
                                      "0",
                                      "1000",
                                      "2000",
                                      "Compiler pioneer",
                                      "0",
                                      "12"};
    // Numbers count from 1, so {1, "COM0:"} replaces lines[0]. They must lie within 1..52, as the
    // index is not checked. Changes come before the cut below, so a replaced line beyond lineCount
    // is lost.
    for (const auto& [line, value] : changes) lines[line - 1] = value;
    lines.resize(lineCount);
    return Lines(lines);
}

// One drop file and the values the door records must hold after reading it. An empty expected text
// means that the format has no such line or that the line was blank; DOOR32.SYS, for instance,
// carries no location, board name or sysop name.
struct RecordCase {
    const char* Title;
    const char* FileName;
    std::string Content;
    const char* UserName;
    const char* Location;
    uint16_t Security;
    int16_t TimeLeft;
    bool Ansi, Local;
    uint8_t ComPort, Node;
    int32_t Baud;
    const char* BoardName;
    const char* SysopName;
};

const RecordCase RecordCases[] = {
    {"DOOR32.SYS as Synchronet writes it (LF ends, telnet, no handle)", "DOOR32.SYS",
     Lines({"2", "-1", "38400", "Synchronet 3.19b-Linux", "12", "Ada Lovelace", "Countess", "60", "59", "1",
            "3"},
           "\n"),
     "Countess", "", 60, 59, true, false, 1, 3, 38400, "", ""},
    {"DOOR32.SYS as Mystic writes it (CR LF, lower-case name, trailing spaces)", "door32.sys",
     Lines({"2 ", "-1", "57600", "Mystic BBS 1.12 A48", "1", "Charles Babbage", "Analyst", "20", "120", "1",
            "1  "}),
     "Analyst", "", 20, 120, true, false, 1, 1, 57600, "", ""},
    {"DOOR32.SYS of a local call with no alias and an ASCII caller", "DOOR32.SYS",
     Lines({"0", "0", "0", "Talisman v0.50", "3", "Alan Turing", "", "255", "30", "0", "2"}), "Alan Turing",
     "", 255, 30, false, true, 0, 2, 0, "", ""},
    {"DOOR.SYS, 52 lines", "DOOR.SYS", DoorSys(), "Amazing Grace", "Arlington, VA", 110, 45, true, false, 1,
     2, 115200, "", "Sam Sysop"},
    {"DOOR.SYS, 31-line form, local, no graphics, LF ends", "door.sys",
     Lines({"COM0:", "0", "8",  "1",   "N", "Y",          "N",   "N",  "N",  "Linus Sysop", "Helsinki",
            "",      "",  "pw", "255", "1", "01-02-1995", "600", "10", "NG", "25",          "Y",
            "",      "",  "",   "1",   "X", "0",          "0",   "0",  "0"},
           "\n"),
     "Linus Sysop", "Helsinki", 255, 10, false, true, 0, 1, 0, "", ""},
    {"DORINFO1.DEF as RBBS writes it", "DORINFO1.DEF",
     Lines({"MOON HARBOUR", "SAM", "SYSOP", "COM2", "2400 BAUD,N,8,1", " 0", "JOHN", "DOE", "DOVER, DE", "1",
            "50", "25", "-1"}),
     "JOHN DOE", "DOVER, DE", 50, 25, true, false, 2, 1, 2400, "MOON HARBOUR", "SAM SYSOP"},
    {"DORINFO2.DEF, twelve lines, local, caller without last name", "dorinfo2.def",
     Lines({"The Board", "Pat", "", "COM0", "0 BAUD,N,8,1", "0", "Wizard", "", "Nowhere", "0", "10", "5"},
           "\n"),
     "Wizard", "Nowhere", 10, 5, false, true, 0, 2, 0, "The Board", "Pat"},
};

TEST_F(DropFileTest, EachFormatFillsTheDoorRecords) {
    for (const RecordCase& c : RecordCases) {
        SCOPED_TRACE(c.Title);
        // Some cases differ only in letter case, such as DOOR32.SYS and door32.sys. Removing the
        // directory leaves one candidate per pass, so the door cannot pick up the file of an
        // earlier case.
        std::filesystem::remove_all(Dir / "node");
        Put(std::string("node/") + c.FileName, c.Content);
        // Stops here on failure, because the field checks below would only repeat that nothing was
        // loaded.
        ASSERT_EQ(Read({"-F" + Path(std::string("node/") + c.FileName)}), 0) << Errors;
        EXPECT_EQ(Errors, "");
        EXPECT_TRUE(DropFileLoaded());
        EXPECT_FALSE(DoorInfo.DoorFileLoaded) << "a drop file is never written back";
        EXPECT_FALSE(DoorInfo.BoardConfigLoaded);
        EXPECT_EQ(Str(DoorText(UserName)), c.UserName);
        EXPECT_EQ(Str(DoorText(UserLocation)), c.Location);
        EXPECT_EQ(DoorWord(SecurityLevel), c.Security);
        // Read as a signed value, unlike the security level above, since the minutes range from
        // -32768 to 32767.
        EXPECT_EQ(RecordInteger(DoorInfo.DoorFile, TimeLeft), c.TimeLeft);
        EXPECT_EQ(DoorByte(ComPort), c.ComPort);
        EXPECT_EQ(DoorByte(NodeNumberInFile), c.Node);
        EXPECT_EQ(DoorLongint(ConnectBaud), c.Baud);
        EXPECT_EQ(Str(BoardText(BoardConfigFields::BoardName)), c.BoardName);
        EXPECT_EQ(Str(BoardText(BoardConfigFields::SysopName)), c.SysopName);
        // The call's settings follow from the records, as they do under PC-Express.
        EXPECT_EQ(DoorOptions.AnsiColour, c.Ansi);
        EXPECT_EQ(DoorOptions.LocalMode, c.Local);
        EXPECT_TRUE(DoorOptions.TimeLimitActive);
        EXPECT_EQ(DoorInfo.TimeLeftAtStart, c.TimeLeft);
    }
}

TEST_F(DropFileTest, DoorSysFillsFieldsNeverKeepsPassword) {
    Put("DOOR.SYS", DoorSys());
    ASSERT_EQ(Read({"-F" + Path("DOOR.SYS")}), 0) << Errors;
    EXPECT_EQ(Str(DoorText(PhoneNumber)), "703-555-0100");
    EXPECT_EQ(DoorWord(CallCount), 42);
    EXPECT_EQ(Str(DoorText(LastCallDate)), "03/05/95");
    EXPECT_EQ(DoorWord(PageLength), 24);
    EXPECT_EQ(DoorWord(UploadCount), 5);
    EXPECT_EQ(DoorWord(DownloadCount), 9);
    EXPECT_EQ(Str(DoorText(BirthDate)), "01/01/60");
    EXPECT_EQ(Str(DoorText(LastCallTime)), "21:40");
    EXPECT_EQ(Str(DoorText(UserComment)), "Compiler pioneer");
    EXPECT_EQ(DoorWord(MessagesPosted), 12);

    // Scans the raw bytes of a whole record and not just its named texts, so a copy left in an
    // unused area would be found too. std::search returns the end pointer when there is no match,
    // and strlen leaves the terminator out of the comparison.
    auto holds = [](const uint8_t* record, size_t size, const char* secret) {
        const uint8_t* end = record + size;
        return std::search(record, end, secret, secret + std::strlen(secret)) != end;
    };
    EXPECT_FALSE(holds(DoorInfo.DoorFile, DoorFileSize, "s3cretPW"));
    EXPECT_FALSE(holds(DoorInfo.BoardConfig, BoardConfigSize, "s3cretPW"));

    // A fault on the line after the password names that line and nothing of the password.
    Put("DOOR.SYS", DoorSys({{15, "high"}}));
    EXPECT_EQ(Read({"-F" + Path("DOOR.SYS")}), 1);
    EXPECT_NE(Errors.find("line 15: security level is not a number"), std::string::npos) << Errors;
    EXPECT_EQ(Errors.find("s3cretPW"), std::string::npos) << Errors;
}

TEST_F(DropFileTest, DatesWithACenturyAreKeptInTheRecordsForm) {
    Put("DOOR.SYS", DoorSys({{17, "12-24-2025"}, {32, "07/04/1976"}}));
    ASSERT_EQ(Read({"-F" + Path("DOOR.SYS")}), 0) << Errors;
    EXPECT_EQ(Str(DoorText(LastCallDate)), "12/24/25");
    EXPECT_EQ(Str(DoorText(BirthDate)), "07/04/76");
}

TEST_F(DropFileTest, BbsDirectorySearchedWithoutPcExpress) {
    // In each of these files the caller's name tells which file it is, so UserName alone shows
    // which one the door chose.
    const std::string door32 = Lines({"0", "0", "0", "BBS", "1", "From Door32", "", "10", "30", "1", "1"});
    const std::string dorinfo =
        Lines({"B", "S", "O", "COM0", "0 BAUD", "0", "From", "Dorinfo1", "X", "1", "10", "30"});
    const std::string dorinfo3 =
        Lines({"B", "S", "O", "COM0", "0 BAUD", "0", "From", "Dorinfo3", "X", "1", "10", "30"});
    // All four files lie in the directory at once, in mixed letter case, so the search has to rank
    // them and ignore case while doing so.
    Put("dorinfo1.def", dorinfo);
    Put("DORINFO3.DEF", dorinfo3);
    Put("Door.Sys", DoorSys({{36, "From DoorSys"}}));
    Put("door32.sys", door32);

    struct Step {
        std::vector<std::string> Args;
        const char* Expected;
        const char* RemoveAfter;
    };
    // The order of the steps matters, as each relies on the removals before it. DOOR32.SYS comes
    // first, then DOOR.SYS, then the DORINFO file of the node given by -N. With -N3 that is
    // DORINFO3.DEF although DORINFO1.DEF is there as well; with -N2 there is no DORINFO2.DEF, so
    // DORINFO1.DEF is taken.
    const Step steps[] = {
        {{"-N3"}, "From Door32", "door32.sys"},
        {{"-N3"}, "From DoorSys", "Door.Sys"},
        {{"-N3"}, "From Dorinfo3", nullptr},
        {{"-N2"}, "From Dorinfo1", nullptr},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.Expected);
        ASSERT_EQ(Read(step.Args), 0) << Errors;
        EXPECT_TRUE(DropFileLoaded());
        EXPECT_EQ(Str(DoorText(UserName)), step.Expected);
        // The name must be spelled as it was stored, because the host's file system may
        // distinguish letter case even though the door's search does not.
        if (step.RemoveAfter != nullptr) std::filesystem::remove(Dir / step.RemoveAfter);
    }

    // -F with the directory searches it the same way.
    Put("node5/DOOR.SYS", DoorSys({{36, "In Node Five"}}));
    Put("node5/DORINFO1.DEF", dorinfo);
    // The DORINFO files of the steps above still lie in the main directory. The expected name
    // occurs only in node5, and it also shows DOOR.SYS going before DORINFO1.DEF there.
    ASSERT_EQ(Read({"-F" + Path("node5") + "/"}), 0) << Errors;
    EXPECT_EQ(Str(DoorText(UserName)), "In Node Five");
}

TEST_F(DropFileTest, PcExpressFilesPresentAreReadAsBefore) {
    // A usable DOOR32.SYS lies beside the door's own files. Without -F those files win, and the
    // drop file's caller must not show up.
    Put("DOOR32.SYS", Lines({"0", "0", "0", "BBS", "1", "Drop Caller", "", "10", "30", "1", "1"}));
    WriteDoorFiles(MakeDoorFile(), MakeBoardConfig());
    ASSERT_EQ(Read({}), 0) << Errors;
    EXPECT_FALSE(DropFileLoaded());
    EXPECT_TRUE(DoorInfo.DoorFileLoaded);
    EXPECT_EQ(Str(DoorText(UserName)), "Ada Caller");
}

TEST_F(DropFileTest, ADropFileNamedByAHostOrDosPathIsReadWhateverItsName) {
    Put("Node1/mydrop.txt", DoorSys({{36, "Content Detected"}}));
    // Builds a path as a DOS program would write it, with a drive letter, backslashes and
    // different letter case: Node1/mydrop.txt is asked for as node1\MYDROP.TXT. It must lead to
    // the same file as the host path.
    std::string dosPath = "C:" + Path("node1/MYDROP.TXT");
    for (char& c : dosPath)
        if (c == '/') c = '\\';
    for (const std::string& path : {Path("Node1/mydrop.txt"), dosPath}) {
        SCOPED_TRACE(path);
        // The switch is given as /f here, so the slash and the lower-case letter are covered as
        // well.
        ASSERT_EQ(Read({"/f" + path}), 0) << Errors;
        // The name mydrop.txt says nothing about the format, so the kind must have been recognised
        // from the content.
        EXPECT_EQ(DoorInfo.DropFile.Kind, DropFileKind::DoorSys);
        EXPECT_EQ(Str(DoorText(UserName)), "Content Detected");
    }
}

TEST_F(DropFileTest, ALocalDoorFromADropFileWritesNothingBack) {
    // COM0: makes the call local, which lets the whole start-up and exit run without a port.
    const std::string content = DoorSys({{1, "COM0:"}});
    Put("DOOR.SYS", content);
    DoorOptions = DoorOptionsRecord{};
    EXPECT_EQ(RunDoor({"-F" + Path("DOOR.SYS")}, [] { DoorStartup(); }), 0);
    EXPECT_TRUE(DoorOptions.LocalMode);
    EXPECT_TRUE(DoorOptions.TimeLimitActive);
    std::ifstream in(Dir / "DOOR.SYS", std::ios::binary);
    // Compared byte for byte, so a rewrite with the same values but another layout would fail too.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), content);
    EXPECT_FALSE(std::filesystem::exists(Dir / "PCEDOOR.DA0"));
    EXPECT_FALSE(std::filesystem::exists(Dir / "EXPRESS.CF0"));
    // The colours no board configuration gave are the defaults; the sysop's name stays.
    EXPECT_EQ(Str(BoardText(BoardConfigFields::BbsColour3)), "\x1b[0;1;37m");
    EXPECT_EQ(Str(BoardText(BoardConfigFields::SysopName)), "Sam Sysop");
}

TEST_F(DropFileTest, ARemoteCallFromADropFileTakesThePort) {
    Put("DOOR.SYS", DoorSys());
    DoorOptions = DoorOptionsRecord{};
    // No UART answers at COM1's address here, so the port does not open: what matters is
    // that the door tried, instead of running the remote caller locally.
    int code = RunDoor({"-F" + Path("DOOR.SYS")}, [] {
        // Needed before DoorStartup, which goes on to open COM1 for this remote caller.
        StartPortTable();
        DoorStartup();
    });
    // 202 is the low byte of 8906, the status for a port where no UART answers. A local run would
    // have ended with 0.
    EXPECT_EQ(code, 202);
    EXPECT_FALSE(DoorOptions.LocalMode);
    EXPECT_NE(ScreenText().find("Failed to open port..."), std::string::npos) << ScreenText();
}

// A comm type and a handle to write into DOOR32.SYS, with the line the door should choose and the
// message it should give. Type 1 is a serial line and type 2 telnet.
struct HandleCase {
    const char* Title;
    int CommType;
    std::function<int()> MakeHandle;  // the descriptor the drop file names
    CallerLineKind Line;
    const char* Message;  // expected on standard error, "" for none
};

TEST_F(DropFileTest, TheInheritedHandleIsTakenOnlyWhenItIsTheRightKind) {
    // A socket pair gives a real, connected socket without any network. Only the first end is
    // offered to the door; the second stays open until the end so that the first remains
    // connected.
    int sockets[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
    // An open descriptor that is neither a terminal nor a socket, used for the cases where the
    // handle exists but has the wrong kind.
    int file = open((Dir / "plain").c_str(), O_CREAT | O_RDWR, 0600);
    // A number well above what the run opens itself, so nothing reuses it meanwhile.
    const int closed = 900;
    // F_GETFD fails with -1 on a number that is not open. Were 900 in use, the "not open" case
    // would be testing something else.
    ASSERT_EQ(fcntl(closed, F_GETFD), -1);
    const HandleCase cases[] = {
        {"telnet with a socket", 2, [&] { return sockets[0]; }, CallerLineKind::InheritedSocket, ""},
        {"serial with a socket", 1, [&] { return sockets[0]; }, CallerLineKind::InheritedSerial, ""},
        {"no handle", 2, [] { return -1; }, CallerLineKind::FromSettings, ""},
        {"a handle not open", 2, [&] { return closed; }, CallerLineKind::FromSettings,
         "line 2: the handle is not open; the caller's line is taken from GANTRY_COM1"},
        {"a plain file", 2, [&] { return file; }, CallerLineKind::FromSettings,
         "line 2: the handle is not a socket; the caller's line is taken from GANTRY_COM1"},
        {"serial with a plain file", 1, [&] { return file; }, CallerLineKind::FromSettings,
         "line 2: the handle is neither a terminal nor a socket"},
    };
    for (const HandleCase& c : cases) {
        SCOPED_TRACE(c.Title);
        int handle = c.MakeHandle();
        Put("DOOR32.SYS", Lines({std::to_string(c.CommType), std::to_string(handle), "0", "BBS", "1", "Real",
                                 "Alias", "10", "30", "1", "1"}));
        // An unusable handle is not fatal: every case has to end with 0 and stay a remote call on
        // port 1.
        ASSERT_EQ(Read({"-F" + Path("DOOR32.SYS")}), 0) << Errors;
        EXPECT_FALSE(DoorOptions.LocalMode);
        EXPECT_EQ(DoorByte(ComPort), 1);
        EXPECT_EQ(DoorInfo.DropFile.Line, c.Line);
        // The stored handle has a meaning only when it was taken, so it is not compared for a
        // fallback.
        if (c.Line != CallerLineKind::FromSettings) {
            EXPECT_EQ(DoorInfo.DropFile.Handle, handle);
        }
        const std::string message = c.Message;
        // Searching for an empty string succeeds in any text. Silence therefore needs its own
        // comparison with "", or unexpected messages would slip through.
        if (message.empty())
            EXPECT_EQ(Errors, "");
        else
            EXPECT_NE(Errors.find(message), std::string::npos) << Errors;
    }
    // Closed only after the loop, since two cases share sockets[0]. Had reading the configuration
    // closed it, the second of them would have found it not open.
    close(sockets[0]);
    close(sockets[1]);
    close(file);
}

// A faulty or unusual drop file and the door's answer. Exit code 1 means that the door refuses to
// start, 0 that it gives a message and carries on with a substitute value.
struct BadCase {
    const char* Title;
    const char* FileName;
    std::string Content;
    int ExitCode;
    const char* Message;  // the part after the file's name
};

std::string Door32(const std::vector<std::pair<int, std::string>>& changes = {}, int lineCount = 11) {
    std::vector<std::string> lines = {"2",     "-1", "38400", "BBS", "1", "Real Name",
                                      "Alias", "10", "30",    "1",   "1"};
    // Line numbers count from 1 and must lie within 1..11. The handle is -1 by default, so the
    // unchanged file is a telnet call without an inherited handle and causes no message.
    for (const auto& [line, value] : changes) lines[line - 1] = value;
    lines.resize(lineCount, "extra");
    return Lines(lines);
}

const BadCase BadCases[] = {
    {"short DOOR32.SYS", "DOOR32.SYS", Door32({}, 9), 1,
     " line 10: the file ends after 9 lines; DOOR32.SYS has 11"},
    {"DOOR32.SYS with extra lines", "DOOR32.SYS", Door32({}, 13), 0,
     " line 12: lines from here on are not part of DOOR32.SYS; they are ignored"},
    {"comm type 3", "DOOR32.SYS", Door32({{1, "3"}}), 1,
     " line 1: the comm type is none of 0 (local), 1 (serial), 2 (telnet)"},
    {"comm type -1", "DOOR32.SYS", Door32({{1, "-1"}}), 1, " line 1: the comm type is none of"},
    {"comm type not a number", "DOOR32.SYS", Door32({{1, "telnet"}}), 1,
     " line 1: comm type is not a number"},
    {"handle not a number", "DOOR32.SYS", Door32({{2, "5x"}}), 1, " line 2: handle is not a number"},
    {"minutes out of range", "DOOR32.SYS", Door32({{9, "99999"}}), 0,
     " line 9: minutes left is outside -32768..32767; 32767 is used"},
    {"security level out of range", "DOOR32.SYS", Door32({{8, "70000"}}), 0,
     " line 8: security level is outside 0..65535; 65535 is used"},
    {"a huge number", "DOOR32.SYS", Door32({{9, "123456789012345678901234567890"}}), 0,
     " line 9: minutes left "},
    {"emulation out of range", "DOOR32.SYS", Door32({{10, "9"}}), 0,
     " line 10: emulation is outside 0..4; 4 is used"},
    {"empty minutes", "DOOR32.SYS", Door32({{9, ""}}), 1, " line 9: minutes left is not a number"},
    {"a too long alias", "DOOR32.SYS", Door32({{7, std::string(40, 'N')}}), 0,
     " line 7: the caller's name is longer than 30 characters; it is cut to 30"},
    {"baud rate not a number", "DOOR32.SYS", Door32({{3, "fast"}}), 0,
     " line 3: baud rate is not a number; 0 is used"},
    {"short DOOR.SYS", "DOOR.SYS", DoorSys({}, 20), 1,
     " line 21: the file ends after 20 lines; DOOR.SYS has at least 31"},
    {"DOOR.SYS beyond 52 lines", "DOOR.SYS", DoorSys() + "more\r\n", 0,
     " line 53: lines from here on are not part of DOOR.SYS; they are ignored"},
    {"DOOR.SYS port COM9", "DOOR.SYS", DoorSys({{1, "COM9:"}}), 1,
     " line 1: the port is none of COM0 (local) to COM8"},
    {"DOOR.SYS port a device path", "DOOR.SYS", DoorSys({{1, "/dev/ttyS0"}}), 1,
     " line 1: the port is none of COM0 (local) to COM8"},
    {"DOOR.SYS unknown graphics", "DOOR.SYS", DoorSys({{20, "XX"}}), 0,
     " line 20: the graphics mode is none of GR, NG, 7E, RIP; no ANSI is used"},
    {"DOOR.SYS too long location", "DOOR.SYS", DoorSys({{11, std::string(60, 'L')}}), 0,
     " line 11: the caller's location is longer than 46 characters; it is cut to 46"},
    {"DORINFO minutes not a number", "DORINFO1.DEF",
     Lines({"B", "S", "O", "COM1", "2400 BAUD", "0", "A", "B", "X", "1", "10", "lots"}), 1,
     " line 12: minutes left is not a number"},
    {"short DORINFO", "DORINFO1.DEF", Lines({"B", "S", "O", "COM1", "2400 BAUD", "0", "A"}), 1,
     " line 8: the file ends after 7 lines; DORINFO has at least 12"},
    {"DORINFO too long name", "DORINFO1.DEF",
     Lines({"B", "S", "O", "COM1", "2400 BAUD", "0", std::string(20, 'F'), std::string(20, 'L'), "X", "1",
            "10", "5"}),
     0, " line 7: the caller's name is longer than 30 characters; it is cut to 30"},
    {"an empty file", "DOOR32.SYS", "", 1, " line 1: the file ends after 0 lines; DOOR32.SYS has 11"},
    {"no drop file at all", "drop.txt", Lines({"hello", "world"}), 1,
     ": is none of DOOR32.SYS, DOOR.SYS, DORINFO<n>.DEF"},
};

TEST_F(DropFileTest, BadFilesAreNamedWithTheirLineOnStandardError) {
    for (const BadCase& c : BadCases) {
        SCOPED_TRACE(c.Title);
        std::filesystem::remove_all(Dir / "bad");
        Put(std::string("bad/") + c.FileName, c.Content);
        const std::string path = Path(std::string("bad/") + c.FileName);
        EXPECT_EQ(Read({"-F" + path}), c.ExitCode) << Errors;
        // Checks the message from the program name through the full path to the line, so the name
        // and the path must be printed exactly as given. Searching instead of comparing leaves
        // room for further messages, such as the closing one of a refusal.
        EXPECT_NE(Errors.find("GANTRY 2.67: " + path + c.Message), std::string::npos) << Errors;
        // A refusal must say that the door cannot start, and a repaired file must count as loaded.
        // Each row thus checks the outcome as well as the wording.
        if (c.ExitCode != 0) {
            EXPECT_NE(Errors.find("the door cannot start from this drop file."), std::string::npos) << Errors;
        } else {
            EXPECT_TRUE(DropFileLoaded());
        }
    }
}

// A drop file may hold what nobody else may read: a password line, or the first lines of any
// file a link points at. A message names the file, the line and what the line should hold,
// and quotes nothing of it.
TEST_F(DropFileTest, MessagesNeverQuoteTheFilesContent) {
    // Two secrets for two kinds of message. The first is no number and leads to the "not a number"
    // texts; the second consists of digits only, passes as a number and leads to the range
    // messages, where printing the value would be tempting.
    const std::string secret = "S3cr3t-PW";
    const std::string digits = "918273645546372819";
    struct QuoteCase {
        const char* Title;
        const char* FileName;
        std::string Content;
        const char* Message;
    };
    const QuoteCase cases[] = {
        // One extra line before the password moves it onto the security level's line.
        {"password on the level's line", "DOOR.SYS", DoorSys({{14, "extra"}, {15, secret}}),
         " line 15: security level is not a number"},
        {"digits on the level's line", "DOOR.SYS", DoorSys({{15, digits}}),
         " line 15: security level is outside 0..65535; 65535 is used"},
        {"the port line", "DOOR.SYS", DoorSys({{1, secret}}), " line 1: the port is none of"},
        {"the graphics line", "DOOR.SYS", DoorSys({{20, secret}}), " line 20: the graphics mode is none of"},
        {"the comm type", "DOOR32.SYS", Door32({{1, secret}}), " line 1: comm type is not a number"},
        {"digits as comm type", "DOOR32.SYS", Door32({{1, digits}}), " line 1: the comm type is none of"},
        {"the baud rate", "DOOR32.SYS", Door32({{3, secret}}),
         " line 3: baud rate is not a number; 0 is used"},
        {"the handle", "DOOR32.SYS", Door32({{2, secret}}), " line 2: handle is not a number"},
    };
    for (const QuoteCase& c : cases) {
        SCOPED_TRACE(c.Title);
        std::filesystem::remove_all(Dir / "quote");
        Put(std::string("quote/") + c.FileName, c.Content);
        const std::string path = Path(std::string("quote/") + c.FileName);
        // The exit code is left unchecked because the cases differ: a bad port line ends the door,
        // while a security level out of range only changes the value.
        Read({"-F" + path});
        EXPECT_NE(Errors.find(path + c.Message), std::string::npos) << Errors;
        // Both secrets are looked for in every case, whichever of them was planted.
        EXPECT_EQ(Errors.find(secret), std::string::npos) << Errors;
        EXPECT_EQ(Errors.find(digits), std::string::npos) << Errors;
    }

    // A drop file planted as a link to a file of secrets (as /etc/shadow would be).
    std::filesystem::remove_all(Dir / "quote");
    std::string shadow;
    // The eleven names give eleven lines, just as many as DOOR32.SYS has. The file therefore
    // cannot be turned down for its length, and its content has to be judged.
    for (const char* user :
         {"root", "daemon", "bin", "sys", "sync", "games", "man", "lp", "mail", "news", "uucp"})
        shadow += std::string(user) + ":$6$" + secret + ":19000:0:99999:7:::\n";
    Put("shadow", shadow);
    std::filesystem::create_directories(Dir / "quote");
    // The link carries a drop file's name while its target lies outside the searched directory, so
    // the door opens the target's content under the link's name.
    std::filesystem::create_symlink(Dir / "shadow", Dir / "quote" / "DOOR32.SYS");
    EXPECT_EQ(Read({"-F" + Path("quote/DOOR32.SYS")}), 1);
    // The first line begins with "root:", which is no comm type, so reading stops there. The
    // message names the line and leaves out its text.
    EXPECT_NE(Errors.find(" line 1: comm type is not a number"), std::string::npos) << Errors;
    EXPECT_EQ(Errors.find(secret), std::string::npos) << Errors;
}

TEST_F(DropFileTest, OutOfRangeNumbersTakeTheNearestValue) {
    // Each value exceeds its field on a different side or size: 99999 minutes become 32767, level
    // -3 becomes 0 and node 300 becomes 255. Plain truncation would give other numbers, for
    // instance 300 - 256 = 44 for the node.
    Put("DOOR32.SYS", Door32({{9, "99999"}, {8, "-3"}, {11, "300"}}));
    ASSERT_EQ(Read({"-F" + Path("DOOR32.SYS")}), 0);
    EXPECT_EQ(RecordInteger(DoorInfo.DoorFile, TimeLeft), 32767);
    EXPECT_EQ(DoorWord(SecurityLevel), 0);
    EXPECT_EQ(DoorByte(NodeNumberInFile), 255);
    Put("DOOR32.SYS", Door32({{7, std::string(40, 'N')}}));
    ASSERT_EQ(Read({"-F" + Path("DOOR32.SYS")}), 0);
    // 40 characters go in and the first 30 stay, which is the limit for the caller's name.
    EXPECT_EQ(Str(DoorText(UserName)), std::string(30, 'N'));
}

TEST_F(DropFileTest, AMissingPathOrADirectoryWithoutADropFileEndsTheDoor) {
    // Here even the directory is absent, and the message repeats the whole path as it was given
    // after -F.
    EXPECT_EQ(Read({"-F" + Path("nowhere/DOOR32.SYS")}), 1);
    EXPECT_NE(Errors.find("GANTRY 2.67: " + Path("nowhere/DOOR32.SYS") +
                          ": no such drop file or directory (named by -F)"),
              std::string::npos)
        << Errors;
    std::filesystem::create_directories(Dir / "empty");
    // A longer name that merely begins with DOOR32.SYS must not count as a drop file, so this
    // directory holds none although its content would be valid.
    Put("empty/DOOR32.SYS.bak", Door32());
    // -N4 puts DORINFO4.DEF into the list of names, ahead of DORINFO1.DEF, so the message reflects
    // the search for this node.
    EXPECT_EQ(Read({"-F" + Path("empty"), "-N4"}), 1);
    EXPECT_NE(Errors.find("GANTRY 2.67: " + Path("empty") +
                          ": holds none of DOOR32.SYS, DOOR.SYS, DORINFO4.DEF, DORINFO1.DEF"),
              std::string::npos)
        << Errors;
    // A bare -F is a malformed switch.
    EXPECT_EQ(Read({"-F"}), 1);
    // A malformed switch is reported on the door's screen, unlike the faults of a drop file, which
    // go to standard error.
    EXPECT_NE(ScreenText().find("ERROR #1 Unknown or incorrect argument on command line."),
              std::string::npos);
}

TEST_F(DropFileTest, ADropFileOfManyLinesOrBytesIsReadOnlyAsFarAsNeeded) {
    std::string huge = Door32();
    huge += std::string(200000, 'x');
    Put("DOOR32.SYS", huge);
    EXPECT_EQ(Read({"-F" + Path("DOOR32.SYS")}), 0);
    EXPECT_EQ(Str(DoorText(UserName)), "Alias");
    EXPECT_NE(Errors.find("longer than 65536 bytes; the rest is ignored"), std::string::npos) << Errors;
    EXPECT_NE(Errors.find("line 12: lines from here on"), std::string::npos) << Errors;
}

TEST_F(DropFileTest, ACtrlZEndsTheFileAndEmptyLinesAtTheEndDoNotCount) {
    Put("DOOR32.SYS", Door32() + "\r\n\r\n\x1Agarbage\r\nmore\r\n");
    EXPECT_EQ(Read({"-F" + Path("DOOR32.SYS")}), 0);
    // Complete silence is required, as the warning about extra lines would show that one of the
    // two rules failed.
    EXPECT_EQ(Errors, "");
    // The last line without its line end still counts.
    std::string noEnd = Door32();
    // Removes the two characters CR and LF, leaving the node number as the very last byte of the
    // file.
    noEnd.resize(noEnd.size() - 2);
    Put("DOOR32.SYS", noEnd);
    EXPECT_EQ(Read({"-F" + Path("DOOR32.SYS")}), 0) << Errors;
    EXPECT_EQ(DoorByte(NodeNumberInFile), 1);
}

}  // namespace
