// A whole call as a BBS and its caller see it: the built door started on a real line, the
// wall on the caller's screen, a line added, and the connection handed back to the BBS; a
// caller who drops in the middle, floods the line, or speaks TELNET.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <libtelnet.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "tests/caller/caller_line.h"

namespace {

using namespace callertest;
using walltest::WallText;

constexpr double StartSeconds = 15;
constexpr double EndSeconds = 15;
// For each step after start-up: generous, as a sanitizer build on a busy machine is slow.
constexpr double StepSeconds = 30;

// Both ends of the line the BBS holds the caller on: the door's (inherited as fd:N, and kept
// by the BBS as well) and the caller's.
struct HeldLine {
    int DoorEnd = -1;
    int CallerEnd = -1;
};

HeldLine SocketPairLine() {
    int fds[2];
    socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds);
    return {fds[0], fds[1]};
}

HeldLine TcpLine() {
    std::vector<int> pair = TcpConnectionPair();
    return {pair[0], pair[1]};
}

struct LineKind {
    const char* Name;
    HeldLine (*Make)();
};

class CallerSessionTest : public testing::TestWithParam<LineKind> {
  protected:
    void SetUp() override {
        held_ = GetParam().Make();
        ASSERT_GE(held_.DoorEnd, 0);
        ASSERT_GE(held_.CallerEnd, 0);
        caller_ = std::make_unique<CallerEnd>(held_.CallerEnd);
        bbs_.SetWall(NumberedLines(1, 10));
        // The door files are old, so that their writing back shows.
        for (const char* name : {"PCEDOOR.DA0", "EXPRESS.CF0"})
            std::filesystem::last_write_time(
                bbs_.Path(name), std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
        doorFileTime_ = std::filesystem::last_write_time(bbs_.Path("PCEDOOR.DA0"));
    }
    void TearDown() override {
        if (held_.DoorEnd >= 0) close(held_.DoorEnd);
    }
    std::unique_ptr<DoorProcess> StartDoor(const std::string& options = "") {
        return std::make_unique<DoorProcess>(
            bbs_.Dir().Path().string(), bbs_.Environment("fd:" + std::to_string(held_.DoorEnd) + options),
            std::vector<int>{held_.DoorEnd});
    }
    bool DoorFilesWrittenBack() const {
        return std::filesystem::last_write_time(bbs_.Path("PCEDOOR.DA0")) > doorFileTime_;
    }

    Bbs bbs_;
    HeldLine held_;
    std::unique_ptr<CallerEnd> caller_;
    std::filesystem::file_time_type doorFileTime_;
};

TEST_P(CallerSessionTest, AddsALineAndIsHandedBack) {
    auto door = StartDoor();
    ASSERT_TRUE(caller_->WaitForText("<y/n>", StartSeconds)) << caller_->Screen.Text() << door->Output();
    ExpectTheWall(caller_->Screen, NumberedLines(1, 10));
    // The answer and the line in one write, as a fast typist's or a paste arrives.
    caller_->Send("yhello from the caller\r");
    EXPECT_EQ(door->WaitForExit(EndSeconds), 0) << door->Output();

    std::vector<std::string> expected = NumberedLines(2, 10);
    expected.push_back("hello from the caller");
    EXPECT_EQ(bbs_.Wall(), WallText(expected));
    EXPECT_TRUE(DoorFilesWrittenBack());
    EXPECT_NE(bbs_.DumpDoorFile().find("TimeLeft=30\n"), std::string::npos);
    EXPECT_TRUE(caller_->WaitForText("<y/n>> hello from the caller", StepSeconds)) << caller_->Screen.Text();

    // The BBS carries on with the caller on the same connection, both ways.
    const std::string back = "Back at the BBS\r\n";
    ASSERT_EQ(write(held_.DoorEnd, back.data(), back.size()), static_cast<ssize_t>(back.size()));
    EXPECT_TRUE(caller_->WaitFor([&] { return caller_->Received.find(back) != std::string::npos; }, 5));
    caller_->Send("G");
    pollfd p{held_.DoorEnd, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 5000), 1);
    char c = 0;
    EXPECT_EQ(read(held_.DoorEnd, &c, 1), 1);
    EXPECT_EQ(c, 'G');
}

// A caller's terminal still shows what came before the door (the BBS's menu, a telnet
// client's banner) with its cursor below it; clearing the screen does not move that cursor
// on today's terminals, so the door's wall must still begin on the top row.
TEST_P(CallerSessionTest, TheWallStartsAtTheTopBelowTheBoardsText) {
    caller_->Screen.Feed("Trying 127.0.0.1...\r\nConnected to the Moon Base.\r\nPress a key\r\n");
    auto door = StartDoor();
    ASSERT_TRUE(caller_->WaitForText("<y/n>", StartSeconds)) << caller_->Screen.Text() << door->Output();
    ExpectTheWall(caller_->Screen, NumberedLines(1, 10));
    caller_->Send("n");
    EXPECT_EQ(door->WaitForExit(EndSeconds), 0) << door->Output();
}

// Most of today's terminals (xterm, PuTTY, macOS) send DEL for the Backspace key, BBS
// terminals send BS: either takes back the character left of the cursor, so what the wall
// stores is what the caller saw.
TEST_P(CallerSessionTest, BackspaceAsDelOrBsRemovesTheCharacter) {
    auto door = StartDoor();
    ASSERT_TRUE(caller_->WaitForText("<y/n>", StartSeconds)) << caller_->Screen.Text() << door->Output();
    caller_->Send("y");
    ASSERT_TRUE(caller_->WaitForText("<y/n>>", 5)) << caller_->Screen.Text();
    caller_->Send("typoo\x7f\x7fo\bs line\r");
    EXPECT_EQ(door->WaitForExit(EndSeconds), 0) << door->Output();
    std::vector<std::string> expected = NumberedLines(2, 10);
    expected.push_back("typs line");
    EXPECT_EQ(bbs_.Wall(), WallText(expected));
    EXPECT_TRUE(caller_->WaitForText("<y/n>> typs line", 5)) << caller_->Screen.Text();
}

TEST_P(CallerSessionTest, DropAtTheQuestionEnds99) {
    auto door = StartDoor();
    ASSERT_TRUE(caller_->WaitForText("<y/n>", StartSeconds)) << caller_->Screen.Text() << door->Output();
    const std::string wall = bbs_.Wall();
    caller_->Close();
    EXPECT_EQ(door->WaitForExit(EndSeconds), 99) << door->Output();
    EXPECT_NE(door->Output().find("No carrier"), std::string::npos) << door->Output();
    EXPECT_TRUE(DoorFilesWrittenBack());
    EXPECT_EQ(bbs_.Wall(), wall);
}

TEST_P(CallerSessionTest, DropInTheLineLeavesTheWall) {
    auto door = StartDoor();
    ASSERT_TRUE(caller_->WaitForText("<y/n>", StartSeconds)) << caller_->Screen.Text() << door->Output();
    const std::string wall = bbs_.Wall();
    caller_->Send("yhalf a li");
    ASSERT_TRUE(caller_->WaitForText("<y/n>> half a li", StepSeconds)) << caller_->Screen.Text();
    caller_->Close();
    EXPECT_EQ(door->WaitForExit(EndSeconds), 99) << door->Output();
    EXPECT_TRUE(DoorFilesWrittenBack());
    EXPECT_EQ(bbs_.Wall(), wall);
}

// The caller's Esc takes the typed line back: nothing is stored and the call ends normally.
TEST_P(CallerSessionTest, ACallersEscLeavesTheWall) {
    auto door = StartDoor();
    ASSERT_TRUE(caller_->WaitForText("<y/n>", StartSeconds)) << caller_->Screen.Text() << door->Output();
    const std::string wall = bbs_.Wall();
    // Esc goes alone once the line shows, as a caller's Esc after a pause: Esc with more
    // bytes straight after it starts an escape sequence.
    caller_->Send("ynever mind");
    ASSERT_TRUE(caller_->WaitForText("<y/n>> never mind", StepSeconds)) << caller_->Screen.Text();
    caller_->Send("\x1b");
    EXPECT_EQ(door->WaitForExit(EndSeconds), 0) << door->Output();
    EXPECT_EQ(bbs_.Wall(), wall);
    EXPECT_TRUE(DoorFilesWrittenBack());
}

// Far more than the door's input ring holds, with bytes no keyboard makes and a sequence
// with an unknown final byte, in one write: flow control holds the rest in the line,
// nothing is lost, so the Enter at the very end still arrives.
TEST_P(CallerSessionTest, FloodEndsWithItsLastKey) {
    auto door = StartDoor();
    ASSERT_TRUE(caller_->WaitForText("<y/n>", StartSeconds)) << caller_->Screen.Text() << door->Output();
    // The answer opens the flood. NUL is no key for the editor; FFh is the character it
    // stands for (CP437's last); ESC "[Z" is Shift-Tab, a key the editor has no use for.
    std::string flood = std::string("y\0\xFF", 3) + "ab\x1b[Zcd";
    for (int i = 0; i < 3000; ++i) flood += "flood ";
    flood += "\r";
    std::thread typing([&] { caller_->Send(flood); });
    // The caller reads what the door sends meanwhile, as a terminal does.
    caller_->WaitFor([&] { return !door->Running(); }, 30);
    int code = door->WaitForExit(1);
    // A door that did not take it all must not leave the typing hanging.
    shutdown(held_.DoorEnd, SHUT_RDWR);
    typing.join();
    EXPECT_EQ(code, 0) << door->Output();
    std::string wall = bbs_.Wall();
    EXPECT_EQ(wall.substr(0, WallText(NumberedLines(2, 10)).size()), WallText(NumberedLines(2, 10)));
    std::string added = wall.substr(WallText(NumberedLines(2, 10)).size());
    ASSERT_GE(added.size(), 2u);
    EXPECT_LE(added.size(), 68u + 2);
    EXPECT_EQ(added.rfind("\xFF"
                          "abcdflood flood",
                          0),
              0u)
        << added;
}

// Line noise at the question, far more than the door's input ring holds, then the answer and
// a line: each byte of noise the door takes and ignores costs it no tick, so the line is
// stored at once.
TEST_P(CallerSessionTest, NoiseAtTheQuestionCostsNoTick) {
    auto door = StartDoor();
    ASSERT_TRUE(caller_->WaitForText("<y/n>", StartSeconds)) << caller_->Screen.Text() << door->Output();
    const std::string noise = std::string(20000, '\0') + "yAfter the noise\r";
    std::thread typing([&] { caller_->Send(noise); });
    caller_->WaitFor([&] { return !door->Running(); }, StepSeconds);
    int code = door->WaitForExit(1);
    shutdown(held_.DoorEnd, SHUT_RDWR);
    typing.join();
    EXPECT_EQ(code, 0) << caller_->Screen.Text() << door->Output();
    EXPECT_EQ(bbs_.Wall(), WallText(NumberedLines(2, 10)) + WallText({"After the noise"}));
}

// The door ends the call itself (the caller's time runs out): it drops DTR, which shuts the
// connection down for the caller although the BBS still holds its copy of it.
TEST_P(CallerSessionTest, TheDoorsHangUpEndsTheConnectionForTheCaller) {
    const char* library = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";
    if (!std::filesystem::exists(library)) GTEST_SKIP() << "faketime is not installed";
    // One minute left and the clock two seconds before the minute turns.
    walltest::Shell("printf 'TimeLeft=1\\nLocalFlag=0\\nComPort=1\\nAnsiFlag=1\\n' | " +
                    walltest::Quoted(walltest::BuiltProgram("doorfile")) + " write door " +
                    walltest::Quoted(bbs_.Path("PCEDOOR.DA0")));
    std::vector<std::string> environment = bbs_.Environment("fd:" + std::to_string(held_.DoorEnd));
    environment.push_back(std::string("LD_PRELOAD=") + library);
    environment.push_back("FAKETIME=@2024-01-01 10:00:58");
    environment.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
    DoorProcess door(bbs_.Dir().Path().string(), environment, {held_.DoorEnd});
    ASSERT_TRUE(caller_->WaitForText("<y/n>", StartSeconds)) << caller_->Screen.Text() << door.Output();
    EXPECT_TRUE(caller_->WaitForText("Your time limit has expired", 10)) << caller_->Screen.Text();
    EXPECT_TRUE(caller_->WaitForClose(10)) << "the connection is still up for the caller";
    EXPECT_EQ(door.WaitForExit(EndSeconds), 0) << door.Output();
}

INSTANTIATE_TEST_SUITE_P(Lines, CallerSessionTest,
                         testing::Values(LineKind{"TcpConnection", TcpLine},
                                         LineKind{"SocketPair", SocketPairLine}),
                         [](const testing::TestParamInfo<LineKind>& info) {
                             return std::string(info.param.Name);
                         });

// The door connects out to the caller's side itself (tcp:HOST:PORT).
TEST(CallerConnectTest, TheDoorConnectsOutAndTheCallerAddsALine) {
    Bbs bbs;
    bbs.SetWall(NumberedLines(1, 10));
    int port = 0;
    int listener = ListenOnLoopback(port);
    ASSERT_GE(listener, 0);
    DoorProcess door(bbs.Dir().Path().string(), bbs.Environment("tcp:127.0.0.1:" + std::to_string(port)));
    int accepted = AcceptWithin(listener, StartSeconds);
    close(listener);
    ASSERT_GE(accepted, 0) << door.Output();
    CallerEnd caller(accepted);
    ASSERT_TRUE(caller.WaitForText("<y/n>", StartSeconds)) << caller.Screen.Text() << door.Output();
    ExpectTheWall(caller.Screen, NumberedLines(1, 10));
    caller.Send("yover tcp\r");
    EXPECT_EQ(door.WaitForExit(EndSeconds), 0) << door.Output();
    EXPECT_TRUE(caller.WaitForText("<y/n>> over tcp", StepSeconds)) << caller.Screen.Text();
    std::vector<std::string> expected = NumberedLines(2, 10);
    expected.push_back("over tcp");
    EXPECT_EQ(bbs.Wall(), WallText(expected));
}

// The sysop's terminal hangs up (SIGHUP) while a caller is on the line: the door goes on
// for the caller, who still adds a line. A BBS that ends the door (SIGTERM) ends it in order.
TEST(CallerSignalTest, HupKeepsTheCallerTermEnds) {
    for (int signal : {SIGHUP, SIGTERM}) {
        SCOPED_TRACE(signal);
        Bbs bbs;
        bbs.SetWall(NumberedLines(1, 10));
        int port = 0;
        int listener = ListenOnLoopback(port);
        ASSERT_GE(listener, 0);
        DoorProcess door(bbs.Dir().Path().string(), bbs.Environment("tcp:127.0.0.1:" + std::to_string(port)));
        int accepted = AcceptWithin(listener, StartSeconds);
        close(listener);
        ASSERT_GE(accepted, 0) << door.Output();
        CallerEnd caller(accepted);
        ASSERT_TRUE(caller.WaitForText("<y/n>", StartSeconds)) << caller.Screen.Text() << door.Output();
        ASSERT_EQ(kill(door.Pid(), signal), 0);
        if (signal == SIGTERM) {
            EXPECT_EQ(door.WaitForExit(EndSeconds), 143) << door.Output();
            EXPECT_EQ(bbs.Wall(), WallText(NumberedLines(1, 10)));
            continue;
        }
        caller.Send("yafter the hang-up\r");
        EXPECT_EQ(door.WaitForExit(EndSeconds), 0) << door.Output();
        std::vector<std::string> expected = NumberedLines(2, 10);
        expected.push_back("after the hang-up");
        EXPECT_EQ(bbs.Wall(), WallText(expected));
    }
}

// A GANTRY_COM1 naming a port that refuses the connection: the port does not open, the
// door names the setting and ends with its open failure's code, and the wall is left.
TEST(CallerLineErrorTest, ARefusedConnectionFailsToOpenThePort) {
    int port = 0;
    int listener = ListenOnLoopback(port);
    close(listener);  // nothing listens there any more
    Bbs bbs;
    bbs.SetWall(NumberedLines(1, 10));
    const std::string wall = bbs.Wall();
    DoorProcess door(bbs.Dir().Path().string(), bbs.Environment("tcp:127.0.0.1:" + std::to_string(port)));
    EXPECT_EQ(door.WaitForExit(EndSeconds), 202) << door.Output();
    EXPECT_NE(door.Output().find("Failed to open port..."), std::string::npos) << door.Output();
    EXPECT_NE(door.Output().find("GANTRY_COM1"), std::string::npos) << door.Output();
    EXPECT_EQ(bbs.Wall(), wall);
}

// A value that can be told wrong before the door starts (malformed, a missing device, a
// descriptor not inherited) is refused by the settings check, naming the setting.
TEST(CallerLineErrorTest, BadLineRefusedNamingTheSetting) {
    for (const std::string setting : {"tcp:nohost", "/dev/no-such-tty", "fd:987", "carrier pigeon"}) {
        SCOPED_TRACE(setting);
        Bbs bbs;
        bbs.SetWall(NumberedLines(1, 10));
        const std::string wall = bbs.Wall();
        const std::string doorFile = bbs.DoorFileBytes();
        DoorProcess door(bbs.Dir().Path().string(), bbs.Environment(setting));
        EXPECT_EQ(door.WaitForExit(EndSeconds), 78) << door.Output();
        EXPECT_NE(door.Output().find("GANTRY_COM1=" + setting), std::string::npos) << door.Output();
        EXPECT_EQ(bbs.Wall(), wall);
        EXPECT_EQ(bbs.DoorFileBytes(), doorFile);
    }
}

// The caller on a pty: the door opens the device path, the test holds the master side.
TEST(CallerPtyTest, ACallerOnAPtyAddsALine) {
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    std::string device = ptsname(master);
    Bbs bbs;
    bbs.SetWall(NumberedLines(1, 10));
    DoorProcess door(bbs.Dir().Path().string(), bbs.Environment(device));
    CallerEnd caller(master);
    ASSERT_TRUE(caller.WaitForText("<y/n>", StartSeconds)) << caller.Screen.Text() << door.Output();
    ExpectTheWall(caller.Screen, NumberedLines(1, 10));
    caller.Send("yfrom a pty\r");
    EXPECT_EQ(door.WaitForExit(EndSeconds), 0) << door.Output();
    EXPECT_TRUE(caller.WaitForText("<y/n>> from a pty", StepSeconds)) << caller.Screen.Text();
    std::vector<std::string> expected = NumberedLines(2, 10);
    expected.push_back("from a pty");
    EXPECT_EQ(bbs.Wall(), WallText(expected));
}

// The pty's other side goes away in the line editor, as a terminal window closed: the door
// sees its carrier go, ends with 99 and leaves the wall as it was.
TEST(CallerPtyTest, APtyThatVanishesInTheEditorEndsTheCallWithNinetyNine) {
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    std::string device = ptsname(master);
    Bbs bbs;
    bbs.SetWall(NumberedLines(1, 10));
    const std::string wall = bbs.Wall();
    DoorProcess door(bbs.Dir().Path().string(), bbs.Environment(device));
    CallerEnd caller(master);
    ASSERT_TRUE(caller.WaitForText("<y/n>", StartSeconds)) << caller.Screen.Text() << door.Output();
    caller.Send("ynever fini");
    ASSERT_TRUE(caller.WaitForText("<y/n>> never fini", StepSeconds)) << caller.Screen.Text();
    caller.Close();
    EXPECT_EQ(door.WaitForExit(EndSeconds), 99) << door.Output();
    EXPECT_NE(door.Output().find("No carrier"), std::string::npos) << door.Output();
    EXPECT_EQ(bbs.Wall(), wall);
}

// A TELNET client on the caller's side: it negotiates, its Enter is CR LF, and the door's
// commands never reach its screen.
class TelnetClient {
  public:
    explicit TelnetClient(CallerEnd& end) : end_(end) {
        static const telnet_telopt_t options[] = {{TELNET_TELOPT_ECHO, TELNET_WONT, TELNET_DO},
                                                  {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
                                                  {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
                                                  {TELNET_TELOPT_TTYPE, TELNET_WILL, TELNET_DONT},
                                                  {-1, 0, 0}};
        telnet_ = telnet_init(options, Event, 0, this);
        end_.Filter = [this](const std::string& bytes) {
            data_.clear();
            telnet_recv(telnet_, bytes.data(), bytes.size());
            return data_;
        };
    }
    ~TelnetClient() { telnet_free(telnet_); }
    void Negotiate() {
        telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_TTYPE);
        telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_SGA);
        telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_ECHO);
    }
    void Type(const std::string& text) { telnet_send(telnet_, text.data(), text.size()); }
    int Negotiations = 0;

  private:
    static void Event(telnet_t*, telnet_event_t* event, void* user) {
        auto* self = static_cast<TelnetClient*>(user);
        switch (event->type) {
            case TELNET_EV_DATA:
                self->data_.append(event->data.buffer, event->data.size);
                break;
            case TELNET_EV_SEND:
                self->end_.Send(std::string(event->data.buffer, event->data.size));
                break;
            case TELNET_EV_WILL:
            case TELNET_EV_WONT:
            case TELNET_EV_DO:
            case TELNET_EV_DONT:
                ++self->Negotiations;
                break;
            default:
                break;
        }
    }
    CallerEnd& end_;
    telnet_t* telnet_ = nullptr;
    std::string data_;
};

TEST(CallerTelnetTest, ATelnetClientThatNegotiatesAddsALine) {
    std::vector<int> pair = TcpConnectionPair();
    Bbs bbs;
    bbs.SetWall(NumberedLines(1, 10));
    DoorProcess door(bbs.Dir().Path().string(), bbs.Environment("fd:" + std::to_string(pair[0]) + ",telnet"),
                     {pair[0]});
    close(pair[0]);
    CallerEnd caller(pair[1]);
    TelnetClient telnet(caller);
    telnet.Negotiate();
    ASSERT_TRUE(caller.WaitForText("<y/n>", StartSeconds)) << caller.Screen.Text() << door.Output();
    ExpectTheWall(caller.Screen, NumberedLines(1, 10));
    EXPECT_GT(telnet.Negotiations, 0) << "the door offered or answered options";
    // FFh goes out doubled as TELNET wants it, and arrives as the one character; the answer
    // and the line go in one write.
    telnet.Type("yvia\xFFtelnet\r\n");
    EXPECT_EQ(door.WaitForExit(EndSeconds), 0) << door.Output();
    std::vector<std::string> expected = NumberedLines(2, 10);
    expected.push_back("via\xFFtelnet");
    EXPECT_EQ(bbs.Wall(), WallText(expected));
}

// A hostile caller starts MCCP compression without any negotiation: the door never inflates
// what follows, so the plain line after it is the line stored.
TEST(CallerTelnetTest, ACompressionStartFromTheCallerIsIgnored) {
    std::vector<int> pair = TcpConnectionPair();
    Bbs bbs;
    bbs.SetWall(NumberedLines(1, 10));
    DoorProcess door(bbs.Dir().Path().string(), bbs.Environment("fd:" + std::to_string(pair[0]) + ",telnet"),
                     {pair[0]});
    close(pair[0]);
    CallerEnd caller(pair[1]);
    TelnetClient telnet(caller);
    ASSERT_TRUE(caller.WaitForText("<y/n>", StartSeconds)) << caller.Screen.Text() << door.Output();
    caller.Send(std::string("\xFF\xFA\x56\xFF\xF0", 5) + "yplain after it\r\n");
    EXPECT_EQ(door.WaitForExit(EndSeconds), 0) << door.Output();
    std::vector<std::string> expected = NumberedLines(2, 10);
    expected.push_back("plain after it");
    EXPECT_EQ(bbs.Wall(), WallText(expected));
}

}  // namespace
