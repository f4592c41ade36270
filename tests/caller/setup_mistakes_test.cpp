// A sysop's set-up slightly wrong, the built door started as the sysop would start it: what
// reaches standard error, the local screen's bottom line and the caller, how the door ends,
// and that the wall and the door files are left as they were.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <thread>

#include "tests/caller/caller_line.h"
#include "tests/wall/terminal_session.h"

namespace {

using namespace callertest;
using walltest::Quoted;
using walltest::ReadWholeFile;
using walltest::TerminalSession;
using walltest::WallText;

// Generous, as a sanitizer build on a busy machine is slow; a door that waits for something
// that cannot come takes far longer (its inactivity time-out is three minutes).
constexpr double EndSeconds = 15;
constexpr int ScreenSeconds = 15;

std::string DoorFileTool() {
    return Quoted(walltest::BuiltProgram("doorfile"));
}

void WriteDoorFile(const Bbs& bbs, const std::string& name, const std::string& fields) {
    walltest::Shell("printf '" + fields + "' | " + DoorFileTool() + " write door " + Quoted(bbs.Path(name)));
}

// The port a listen: line waits on, as the door told the sysop; 0 when it did not.
int ListeningPort(const std::string& output) {
    std::smatch found;
    if (!std::regex_search(output, found, std::regex("Waiting for a caller on 127.0.0.1 port ([0-9]+)")))
        return 0;
    return std::stoi(found[1]);
}

bool ConnectionRefused(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const bool refused = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0;
    close(fd);
    return refused;
}

// The BBS's files as they are, to show that a door that gave up touched none of them.
struct Untouched {
    explicit Untouched(const Bbs& bbs) : bbs_(bbs), wall_(bbs.Wall()), doorFile_(bbs.DoorFileBytes()) {}
    void Check() const {
        EXPECT_EQ(bbs_.Wall(), wall_);
        EXPECT_EQ(bbs_.DoorFileBytes(), doorFile_);
    }
    const Bbs& bbs_;
    std::string wall_, doorFile_;
};

// Door files for another node than the one the door is started for, with a caller's line
// bound: the door runs locally (as without door files), tells the sysop where it looked and for
// what, and, with no terminal to run on either, ends at once instead of waiting for keys.
struct MissingFilesCase {
    const char* Name;
    const char* Node;      // the door's -N
    bool DoorFileThere;    // PCEDOOR.DA<node> made for that node
    const char* Expected;  // in the line on standard error
};

class DoorFilesMissingTest : public testing::TestWithParam<MissingFilesCase> {};

TEST_P(DoorFilesMissingTest, SaidAndEndsAtOnce) {
    const MissingFilesCase& c = GetParam();
    Bbs bbs;
    bbs.SetWall(NumberedLines(1, 10));
    if (c.DoorFileThere)
        WriteDoorFile(bbs, std::string("PCEDOOR.DA") + c.Node,
                      "UserName=Jane Caller\\nLocalFlag=0\\nComPort=1\\n");
    const Untouched before(bbs);
    DoorProcess door(bbs.Dir().Path().string(), bbs.Environment("listen:127.0.0.1:0,telnet"), {},
                     {std::string("-N") + c.Node});
    EXPECT_EQ(door.WaitForExit(EndSeconds), 66) << door.Output();
    const std::string said = door.Output();
    EXPECT_NE(said.find(std::string("no door files for node ") + c.Node + " in " + bbs.Dir().Path().string()),
              std::string::npos)
        << said;
    EXPECT_NE(said.find(c.Expected), std::string::npos) << said;
    EXPECT_NE(said.find("the door runs in local mode"), std::string::npos) << said;
    EXPECT_NE(said.find("nothing can reach the door"), std::string::npos) << said;
    // No caller was taken, and none can come now.
    const int port = ListeningPort(said);
    ASSERT_NE(port, 0) << said;
    EXPECT_TRUE(ConnectionRefused(port));
    before.Check();
}

INSTANTIATE_TEST_SUITE_P(
    Nodes, DoorFilesMissingTest,
    testing::Values(
        MissingFilesCase{
            "NoneForTheNode", "3", false,
            "looked for PCEDOOR.DA3 and EXPRESS.CF3, DOOR32.SYS, DOOR.SYS, DORINFO3.DEF, DORINFO1.DEF"},
        MissingFilesCase{"ConfigMissing", "4", true, "EXPRESS.CF4 not found"}),
    [](const testing::TestParamInfo<MissingFilesCase>& info) { return std::string(info.param.Name); });

// Nothing can reach a local door without a terminal: started with standard input from nowhere
// (nohup, a service), or told to draw no local screen. It says so and ends at once.
TEST(NothingCanReachTest, ALocalDoorWithoutATerminalEndsAtOnce) {
    for (const char* console : {"", "none"}) {
        SCOPED_TRACE(console);
        Bbs bbs;
        bbs.SetWall(NumberedLines(1, 10));
        WriteDoorFile(bbs, "PCEDOOR.DA0", "LocalFlag=1\\n");
        const Untouched before(bbs);
        DoorProcess door(bbs.Dir().Path().string(), {"PCEXPRESS=" + bbs.Dir().Path().string(),
                                                     std::string("GANTRY_CONSOLE=") + console});
        EXPECT_EQ(door.WaitForExit(EndSeconds), 66) << door.Output();
        EXPECT_NE(door.Output().find("GANTRY 2.67: nothing can reach the door"), std::string::npos)
            << door.Output();
        before.Check();
    }
}

// A listen: line whose door file asks for a FOSSIL driver that is not resident: the door
// finds out before it takes a caller, so no caller is taken only to be dropped.
TEST(ListenLineTest, NoFossilEndsBeforeACallerIsTaken) {
    Bbs bbs;
    bbs.SetWall(NumberedLines(1, 10));
    WriteDoorFile(bbs, "PCEDOOR.DA0", "CommDriver=3\\n");
    const Untouched before(bbs);
    DoorProcess door(bbs.Dir().Path().string(), bbs.Environment("listen:127.0.0.1:0"));
    EXPECT_EQ(door.WaitForExit(EndSeconds), 134) << door.Output();
    EXPECT_NE(door.Output().find("Failed to open port..."), std::string::npos) << door.Output();
    const int port = ListeningPort(door.Output());
    ASSERT_NE(port, 0) << door.Output();
    EXPECT_TRUE(ConnectionRefused(port));
    before.Check();
}

// The same door with its door files right: the caller who comes is taken and adds a line.
TEST(ListenLineTest, TheCallerIsTakenWhenThePortIsUsed) {
    Bbs bbs;
    bbs.SetWall(NumberedLines(1, 10));
    DoorProcess door(bbs.Dir().Path().string(), bbs.Environment("listen:127.0.0.1:0"));
    int port = 0;
    for (int tries = 0; tries < 300 && port == 0; ++tries) {
        port = ListeningPort(door.Output());
        if (port == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_NE(port, 0) << door.Output();
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    CallerEnd caller(fd);
    ASSERT_TRUE(caller.WaitForText("<y/n>", EndSeconds)) << caller.Screen.Text() << door.Output();
    ExpectTheWall(caller.Screen, NumberedLines(1, 10));
    caller.Send("ytaken on the listen line\r");
    EXPECT_EQ(door.WaitForExit(EndSeconds), 0) << door.Output();
    std::vector<std::string> expected = NumberedLines(2, 10);
    expected.push_back("taken on the listen line");
    EXPECT_EQ(bbs.Wall(), WallText(expected));
}

// A TELNET client on a line set without ,telnet negotiates at once: the sysop is told to add
// the option. A raw caller's own FFh bytes, even doubled as TELNET would send them, are not
// taken for negotiations.
struct RawLineCase {
    const char* Name;
    std::string FirstBytes;
    bool Told;
};

class RawLineTelnetTest : public testing::TestWithParam<RawLineCase> {};

TEST_P(RawLineTelnetTest, NegotiationIsSaid) {
    const RawLineCase& c = GetParam();
    Bbs bbs;
    bbs.SetWall(NumberedLines(1, 10));
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    CallerEnd caller(fds[1]);
    // Sent before the door starts, as a client's first bytes meet the door's first read.
    caller.Send(c.FirstBytes);
    DoorProcess door(bbs.Dir().Path().string(), bbs.Environment("fd:" + std::to_string(fds[0])), {fds[0]});
    close(fds[0]);
    ASSERT_TRUE(caller.WaitForText("<y/n>", EndSeconds)) << caller.Screen.Text() << door.Output();
    caller.Send("n");
    EXPECT_EQ(door.WaitForExit(EndSeconds), 0) << door.Output();
    const bool told = door.Output().find("speaks TELNET on a line set without ,telnet") != std::string::npos;
    EXPECT_EQ(told, c.Told) << door.Output();
    EXPECT_EQ(bbs.Wall(), WallText(NumberedLines(1, 10)));
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, RawLineTelnetTest,
    testing::Values(RawLineCase{"DoEcho", "\xFF\xFD\x01", true},
                    RawLineCase{"WillTerminalType", std::string("\xFF\xFB\x18\xFF\xFD\x03", 6), true},
                    RawLineCase{"DoubledFF", "\xFF\xFF\xFD", false},
                    RawLineCase{"PlainFF", "\xFF\x41", false}),
    [](const testing::TestParamInfo<RawLineCase>& info) { return std::string(info.param.Name); });

// A wrong setting ends the door before it starts (exit code 78). When the board's drop file
// names a remote call and the caller's line can still be reached, the caller is told in one
// plain line instead of being dropped back to the board without a word.
std::string Door32Sys(int commType, int handle) {
    std::string text;
    for (const std::string& line :
         {std::to_string(commType), std::to_string(handle), std::string("38400"), std::string("Moon Base"),
          std::string("7"), std::string("Jane Caller"), std::string("Jane"), std::string("20"),
          std::string("30"), std::string("1"), std::string("1")})
        text += line + "\r\n";
    return text;
}

const char Farewell[] = "Sorry, this door is not set up right and cannot start. Back to the board.";

TEST(SettingsErrorCallerTest, TheCallerOnTheBoardsTcpPortIsTold) {
    int port = 0;
    const int listener = ListenOnLoopback(port);
    ASSERT_GE(listener, 0);
    Bbs bbs;
    bbs.SetWall(NumberedLines(1, 10));
    walltest::WriteWholeFile(bbs.Path("door32.sys"), Door32Sys(2, -1));
    const Untouched before(bbs);
    DoorProcess door(bbs.Dir().Path().string(),
                     {"GANTRY_COM1=tcp:127.0.0.1:" + std::to_string(port), "GANTRY_VIDEO=xyz"}, {},
                     {"-F" + bbs.Path("door32.sys")});
    EXPECT_EQ(door.WaitForExit(EndSeconds), 78) << door.Output();
    EXPECT_NE(door.Output().find("GANTRY: GANTRY_VIDEO=xyz is not a valid setting"), std::string::npos)
        << door.Output();
    const int fd = AcceptWithin(listener, EndSeconds);
    close(listener);
    ASSERT_GE(fd, 0) << "the door did not reach its caller";
    CallerEnd caller(fd);
    EXPECT_TRUE(caller.WaitForClose(EndSeconds));
    EXPECT_EQ(caller.Received, std::string("\r\n") + Farewell + "\r\n");
    before.Check();
}

TEST(SettingsErrorCallerTest, TheCallerOnTheBoardsSocketIsToldAndKept) {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    CallerEnd caller(fds[1]);
    Bbs bbs;
    bbs.SetWall(NumberedLines(1, 10));
    const std::string node = bbs.Path("node1");
    std::filesystem::create_directory(node);
    walltest::WriteWholeFile(node + "/DOOR32.SYS", Door32Sys(2, fds[0]));
    DoorProcess door(bbs.Dir().Path().string(), {"GANTRY_UART=16551"}, {fds[0]}, {"-F" + node});
    EXPECT_EQ(door.WaitForExit(EndSeconds), 78) << door.Output();
    EXPECT_TRUE(
        caller.WaitFor([&] { return caller.Received.find(Farewell) != std::string::npos; }, EndSeconds))
        << caller.Received;
    // The board keeps the connection: what it sends next still reaches the caller.
    const std::string back = "Back at the BBS\r\n";
    ASSERT_EQ(write(fds[0], back.data(), back.size()), static_cast<ssize_t>(back.size()));
    EXPECT_TRUE(caller.WaitFor([&] { return caller.Received.find(back) != std::string::npos; }, 5));
    close(fds[0]);
}

// A local call, or a caller's line that is itself the wrong setting, leaves nobody to tell:
// the door ends as before and reaches out to no one.
TEST(SettingsErrorCallerTest, NoCallerToTellNothingIsSent) {
    int port = 0;
    const int listener = ListenOnLoopback(port);
    ASSERT_GE(listener, 0);
    const std::string line = "GANTRY_COM1=tcp:127.0.0.1:" + std::to_string(port);
    struct Case {
        int CommType;
        std::vector<std::string> Environment;
    };
    for (const Case& c : {Case{0, {line, "GANTRY_VIDEO=xyz"}}, Case{2, {line + ",carrier pigeon"}}}) {
        Bbs bbs;
        walltest::WriteWholeFile(bbs.Path("door32.sys"), Door32Sys(c.CommType, -1));
        DoorProcess door(bbs.Dir().Path().string(), c.Environment, {}, {"-F" + bbs.Path("door32.sys")});
        EXPECT_EQ(door.WaitForExit(EndSeconds), 78) << door.Output();
    }
    EXPECT_EQ(AcceptWithin(listener, 0.2), -1);
    close(listener);
}

// The local screen, on the sysop's own terminal, with standard error kept in a file as a
// sysop's redirection would keep it (outside the wall's directory, which a test may close).
class LocalScreenNoticeTest : public testing::Test {
  protected:
    void SetUp() override {
        if (!walltest::HaveProgram("tmux")) GTEST_SKIP() << "tmux is not installed";
        bbs_.SetWall(NumberedLines(1, 10));
    }
    // `prefix` comes before the door on its command line (settings, a change of user).
    std::unique_ptr<TerminalSession> Start(const std::string& prefix, const std::string& arguments) {
        return std::make_unique<TerminalSession>(
            logs_.Path().string(),
            "cd " + Quoted(bbs_.Dir().Path().string()) + " && " + prefix + " env GANTRY_CONSOLE=tty " +
                Quoted(walltest::BuiltProgram("moonplank")) + " " + arguments + " 2>" + Quoted(ErrorFile()));
    }
    std::string ErrorFile() const { return logs_ / "door-stderr.txt"; }
    // The wall is up, the notice is on the bottom line, a key other than y leaves, and the
    // whole notice is on standard error.
    void ExpectNoticeThenLeave(TerminalSession& door, const std::string& bottom, const std::string& whole) {
        ASSERT_TRUE(door.Started());
        ASSERT_TRUE(door.WaitForText("<y/n>", ScreenSeconds)) << door.ScreenText();
        EXPECT_TRUE(door.WaitForText("line 10", ScreenSeconds)) << door.ScreenText();
        EXPECT_TRUE(door.WaitForText(bottom, ScreenSeconds)) << door.ScreenText();
        const std::vector<std::string> rows = door.Screen();
        ASSERT_GE(rows.size(), 25u);
        EXPECT_NE(rows[24].find(bottom), std::string::npos) << door.ScreenText();
        door.Keys("n");
        EXPECT_EQ(door.WaitForExit(ScreenSeconds), 0) << door.ScreenText();
        EXPECT_NE(ReadWholeFile(ErrorFile()).find(whole), std::string::npos) << ReadWholeFile(ErrorFile());
        EXPECT_EQ(bbs_.Wall(), WallText(NumberedLines(1, 10)));
    }

    Bbs bbs_;
    walltest::ScratchDirectory logs_;
};

// Node 5 has no door files and no line is bound: a local door, as a sysop tries one out.
constexpr char LocalNode[] = "-N5";

TEST_F(LocalScreenNoticeTest, DoorFilesMissingWithALineBound) {
    auto door = Start(
        "PCEXPRESS=" + Quoted(bbs_.Dir().Path().string()) + " GANTRY_COM1=listen:127.0.0.1:0,telnet", "-N3");
    ExpectNoticeThenLeave(*door, "no door files for node 3 in " + bbs_.Dir().Path().string(),
                          "looked for PCEDOOR.DA3 and EXPRESS.CF3");
}

// A TERM the system has no description for (a newer terminal's, over ssh), or one that cannot
// place the cursor: the screen is drawn as for xterm, which such terminals follow.
TEST_F(LocalScreenNoticeTest, TermWithoutAUsableDescription) {
    struct Case {
        const char* Term;
        const char* Notice;
    };
    for (const Case& c :
         {Case{"no-such-terminal-here", "GANTRY: no terminfo description for TERM=no-such-terminal-here"},
          Case{"dumb", "GANTRY: TERM=dumb cannot place the cursor"}}) {
        SCOPED_TRACE(c.Term);
        auto door = Start(std::string("TERM=") + c.Term, LocalNode);
        ExpectNoticeThenLeave(*door, c.Notice, std::string(c.Notice) + ": the screen uses xterm's");
    }
}

// Takes the write right on `directory` from the node's user, named in `user`; `prefix` runs the
// door as that user. Root may write anywhere: the node then runs as an ordinary user, as a
// BBS's nodes do. False when that cannot be done here.
bool TakeWriteRight(const std::string& directory, std::string& prefix, std::string& user) {
    namespace fs = std::filesystem;
    if (geteuid() == 0) {
        if (!walltest::HaveProgram("setpriv")) return false;
        fs::permissions(directory, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                       fs::perms::others_read | fs::perms::others_exec);
        prefix = "setpriv --reuid=nobody --regid=nogroup --clear-groups";
        user = "nobody";
    } else {
        fs::permissions(directory, fs::perms::owner_write, fs::perm_options::remove);
        const passwd* self = getpwuid(geteuid());
        user = self != nullptr ? self->pw_name : "uid " + std::to_string(geteuid());
    }
    return true;
}

// The node's user may not write the wall's directory: said at start-up, naming the directory
// and the user, while the wall is still shown.
TEST_F(LocalScreenNoticeTest, WallDirectoryTheNodeCannotWrite) {
    const std::string directory = bbs_.Dir().Path().string();
    std::string prefix, user;
    if (!TakeWriteRight(directory, prefix, user)) GTEST_SKIP() << "setpriv is not installed";
    auto door = Start(prefix, LocalNode);
    ExpectNoticeThenLeave(*door, "MOONPLANK: the wall's directory",
                          "MOONPLANK: the wall's directory " + directory + " is not writable by user " +
                              user + ": a caller's line cannot be stored");
}

// MOONPLAN.DAT is a link to a wall in another directory, which the node may not write: the save
// writes there, so that directory is named, though the BBS's own is writable.
TEST_F(LocalScreenNoticeTest, LinkedWallInADirectoryTheNodeCannotWrite) {
    namespace fs = std::filesystem;
    walltest::ScratchDirectory elsewhere;
    const fs::path wall = bbs_.Dir().Path() / "MOONPLAN.DAT";
    const fs::path target = elsewhere.Path() / "WALL.DAT";
    fs::rename(wall, target);
    fs::create_symlink(target, wall);
    fs::permissions(elsewhere.Path(), fs::perms::all);
    fs::permissions(bbs_.Dir().Path(), fs::perms::all);
    std::string prefix, user;
    if (!TakeWriteRight(elsewhere.Path().string(), prefix, user)) GTEST_SKIP() << "setpriv is not installed";
    auto door = Start(prefix, LocalNode);
    ExpectNoticeThenLeave(*door, "MOONPLANK: the wall's directory",
                          "MOONPLANK: the wall's directory " + fs::canonical(elsewhere.Path()).string() +
                              " is not writable by user " + user + ": a caller's line cannot be stored");
}

}  // namespace
