// Calls from a modern board: the built door started with a drop file, on the socket the board
// hands it, on standard input and output, or on a TCP port the board opens, seen by the
// caller's terminal and by the sysop's local screen (a pty the door draws its console on).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/caller/caller_line.h"

namespace callertest {
namespace {

constexpr double Patience = 30;

// The sysop's local screen: the door's console drawn on a pty, read by a UTF-8 terminal.
struct LocalScreen {
    LocalScreen() : end(pty.master) { end.Screen.SetUtf8(true); }
    std::vector<std::string> Environment() const { return {"GANTRY_CONSOLE=" + pty.path, "TERM=xterm"}; }
    // The sysop asks the status bar for the caller's page (F1) and waits to see the name there.
    bool ShowsCallerOnBar(const std::string& name) {
        if (!end.WaitForText("GANTRY", Patience)) return false;
        end.Send("\x1bOP");
        return end.WaitForText(" User [" + name, Patience);
    }
    Pty pty;
    CallerEnd end;
};

std::string DoorSys(const std::string& port, const std::string& alias) {
    std::vector<std::string> lines = {port,
                                      "115200",
                                      "8",
                                      "1",
                                      "115200",
                                      "Y",
                                      "Y",
                                      "Y",
                                      "Y",
                                      "Grace Hopper",
                                      "Arlington, VA",
                                      "",
                                      "",
                                      "hunter2",
                                      "50",
                                      "3",
                                      "12/01/25",
                                      "1800",
                                      "30",
                                      "GR",
                                      "25",
                                      "N",
                                      "",
                                      "",
                                      "",
                                      "7",
                                      "Z",
                                      "0",
                                      "0",
                                      "0",
                                      "0",
                                      "01/01/60",
                                      "",
                                      "",
                                      "Sam Sysop",
                                      alias,
                                      "none",
                                      "N"};
    return CrLf(lines);
}

// The caller takes the wall, answers y and types a line at typing speed: one write.
void AddALine(CallerEnd& caller, const std::string& line) {
    ASSERT_TRUE(caller.WaitForText("<y/n>", Patience)) << caller.Screen.Text();
    caller.Send("y" + line + "\r");
}

TEST(DropFileCallTest, ABoardHandsTheDoorItsSocketInDoor32Sys) {
    Bbs bbs;
    bbs.SetWall(NumberedLines(1, 10));
    std::vector<int> connection = TcpConnectionPair();
    const int boardSocket = connection[0];
    CallerEnd caller(connection[1]);
    walltest::WriteWholeFile(bbs.Path("door32.sys"), Door32Sys(2, boardSocket, "AmazingGrace"));
    LocalScreen local;

    DoorProcess door(bbs.Dir().Path(), local.Environment(), {boardSocket}, {"-F" + bbs.Path("door32.sys")});
    ASSERT_TRUE(caller.WaitForText("line 10", Patience)) << caller.Screen.Text() << door.Output();
    ASSERT_TRUE(local.ShowsCallerOnBar("AmazingGrace")) << local.end.Screen.Text() << door.Output();
    AddALine(caller, "Hello from a modern board");
    EXPECT_EQ(door.WaitForExit(Patience), 0) << door.Output();
    EXPECT_NE(bbs.Wall().find("Hello from a modern board"), std::string::npos) << bbs.Wall();
    // The board negotiated TELNET before the door: the door starts no negotiation of its own.
    EXPECT_EQ(caller.Received.find('\xFF'), std::string::npos);

    // Handed back: the board's socket still carries the call both ways.
    const std::string back = "Back at the board\r\n";
    ASSERT_EQ(write(boardSocket, back.data(), back.size()), static_cast<ssize_t>(back.size()));
    EXPECT_TRUE(caller.WaitForText("Back at the board", Patience)) << caller.Screen.Text();
    caller.Send("q");
    char got = 0;
    EXPECT_EQ(read(boardSocket, &got, 1), 1);
    EXPECT_EQ(got, 'q');
    close(boardSocket);
}

// Comm type 1: the handle is a terminal (here a pty standing in for a serial port), taken as the
// line without TELNET and given back in the settings it had.
TEST(DropFileCallTest, SerialHandleInDoor32SysIsTheLine) {
    Bbs bbs;
    bbs.SetWall(NumberedLines(1, 10));
    Pty line;
    termios before{};
    ASSERT_EQ(tcgetattr(line.slave, &before), 0);
    CallerEnd caller(line.master);
    walltest::WriteWholeFile(bbs.Path("DOOR32.SYS"), Door32Sys(1, line.slave, "SerialCaller"));

    DoorProcess door(bbs.Dir().Path(), {"GANTRY_CONSOLE=none"}, {line.slave},
                     {"-F" + bbs.Dir().Path().string()});
    ASSERT_TRUE(caller.WaitForText("line 10", Patience)) << caller.Screen.Text() << door.Output();
    AddALine(caller, "Over the serial port");
    EXPECT_EQ(door.WaitForExit(Patience), 0) << door.Output();
    EXPECT_NE(bbs.Wall().find("Over the serial port"), std::string::npos) << bbs.Wall();
    termios after{};
    ASSERT_EQ(tcgetattr(line.slave, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
}

TEST(DropFileCallTest, Utf8CallerSeesGlyphsTypesAccents) {
    Bbs bbs;
    std::vector<int> connection = TcpConnectionPair();
    const int boardSocket = connection[0];
    CallerEnd caller(connection[1]);
    caller.Screen.SetUtf8(true);
    std::vector<std::string> wall = NumberedLines(1, 9);
    wall.push_back("\xC4\xC4\xC4 box \xB3");
    bbs.SetWall(wall);
    walltest::WriteWholeFile(bbs.Path("door32.sys"), Door32Sys(2, boardSocket, "AmazingGrace"));

    DoorProcess door(
        bbs.Dir().Path(),
        {"GANTRY_CONSOLE=none", "GANTRY_COM1=fd:" + std::to_string(boardSocket) + ",telnet,utf8"},
        {boardSocket}, {"-F" + bbs.Path("door32.sys")});
    // The wall's code page line characters reach the caller as their glyphs.
    ASSERT_TRUE(caller.WaitForText("\u2500\u2500\u2500 box \u2502", Patience))
        << caller.Screen.Text() << door.Output();
    AddALine(caller, "Caf\u00E9 cr\u00E8me");
    EXPECT_EQ(door.WaitForExit(Patience), 0) << door.Output();
    EXPECT_NE(bbs.Wall().find("Caf\x82 cr\x8Ame"), std::string::npos) << bbs.Wall();
    close(boardSocket);
}

// GANTRY_ENCODING=auto makes every line find out its caller's terminal, the socket the board
// hands over in DOOR32.SYS included: one door entry serves UTF-8 and CP437 callers alike.
TEST(DropFileCallTest, AnAutoDefaultFindsTheEncodingOnTheBoardsSocket) {
    for (bool utf8 : {true, false}) {
        SCOPED_TRACE(utf8 ? "UTF-8 caller" : "CP437 caller");
        Bbs bbs;
        std::vector<int> connection = TcpConnectionPair();
        const int boardSocket = connection[0];
        CallerEnd caller(connection[1]);
        caller.Screen.SetUtf8(utf8);
        std::vector<std::string> wall = NumberedLines(1, 9);
        wall.push_back("\xC4\xC4\xC4 box \xB3");
        bbs.SetWall(wall);
        walltest::WriteWholeFile(bbs.Path("door32.sys"), Door32Sys(2, boardSocket, "AmazingGrace"));

        DoorProcess door(bbs.Dir().Path(), {"GANTRY_CONSOLE=none", "GANTRY_ENCODING=auto"}, {boardSocket},
                         {"-F" + bbs.Path("door32.sys")});
        const std::string arrives = utf8 ? "\u2500\u2500\u2500 box \u2502" : "\xC4\xC4\xC4 box \xB3";
        ASSERT_TRUE(
            caller.WaitFor([&] { return caller.Received.find(arrives) != std::string::npos; }, Patience))
            << caller.Screen.Text() << door.Output();
        AddALine(caller, utf8 ? "Caf\u00E9 cr\u00E8me" : "Caf\x82 cr\x8Ame");
        EXPECT_EQ(door.WaitForExit(Patience), 0) << door.Output();
        EXPECT_NE(bbs.Wall().find("Caf\x82 cr\x8Ame"), std::string::npos) << bbs.Wall();
        close(boardSocket);
    }
}

TEST(DropFileCallTest, DoorSysOnStandardInputAndOutput) {
    Bbs bbs;
    bbs.SetWall(NumberedLines(1, 10));
    walltest::WriteWholeFile(bbs.Path("DOOR.SYS"), DoorSys("COM1:", "Amazing Grace"));
    Pty line;  // the board's pty, in cooked mode with echo as a board leaves it
    termios before{};
    ASSERT_EQ(tcgetattr(line.slave, &before), 0);
    ASSERT_TRUE(before.c_lflag & ECHO);
    CallerEnd caller(line.master);
    LocalScreen local;
    std::vector<std::string> environment = local.Environment();
    environment.push_back("GANTRY_COM1=stdio");

    DoorProcess door(bbs.Dir().Path(), environment, {}, {"-F" + bbs.Path("DOOR.SYS")}, line.slave);
    ASSERT_TRUE(caller.WaitForText("line 10", Patience)) << caller.Screen.Text() << door.Output();
    ASSERT_TRUE(local.ShowsCallerOnBar("Amazing Grace")) << local.end.Screen.Text() << door.Output();
    AddALine(caller, "Typed once");
    EXPECT_EQ(door.WaitForExit(Patience), 0) << door.Output() << caller.Screen.Text();
    EXPECT_NE(bbs.Wall().find("Typed once"), std::string::npos) << bbs.Wall();
    // Only the door echoed the caller's keys.
    EXPECT_EQ(caller.Screen.Text().find("TTyy"), std::string::npos) << caller.Screen.Text();
    EXPECT_EQ(caller.Screen.Text().find("Typed once Typed once"), std::string::npos) << caller.Screen.Text();

    // Handed back with the board's terminal settings as they were.
    termios after{};
    ASSERT_EQ(tcgetattr(line.slave, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
}

// A board that runs the door on the caller's pty (ENiGMA's stdio mode) passes the caller's
// hang-up on as SIGHUP while the pty stays open: the caller is gone, the call ends at once as
// on carrier loss (99) and the door file is written back.
TEST(DropFileCallTest, HangUpOfTheCallersPtyIsCarrierLoss) {
    for (const char* line : {"stdio", "stdio,utf8"}) {
        SCOPED_TRACE(line);
        Bbs bbs;
        bbs.SetWall(NumberedLines(1, 10));
        const auto madeAt = std::filesystem::last_write_time(bbs.Path("PCEDOOR.DA0"));
        Pty pty;
        CallerEnd caller(pty.master);
        DoorProcess door(bbs.Dir().Path(), bbs.Environment(line), {}, {}, pty.slave);
        ASSERT_TRUE(caller.WaitForText("<y/n>", Patience)) << caller.Screen.Text() << door.Output();
        caller.Send("y");
        caller.Send("Half a li");
        ASSERT_TRUE(caller.WaitForText("Half a li", Patience)) << caller.Screen.Text();
        const auto hungUpAt = std::chrono::steady_clock::now();
        kill(door.Pid(), SIGHUP);
        EXPECT_EQ(door.WaitForExit(Patience), 99) << door.Output();
        EXPECT_LT(std::chrono::steady_clock::now() - hungUpAt, std::chrono::seconds(5));
        EXPECT_NE(door.Output().find("No carrier"), std::string::npos) << door.Output();
        EXPECT_NE(std::filesystem::last_write_time(bbs.Path("PCEDOOR.DA0")), madeAt);
        EXPECT_EQ(bbs.Wall().find("Half a li"), std::string::npos) << bbs.Wall();
    }
}

// The board's pty goes raw the moment the door starts, before anything that can take time (here
// another line still waiting for its caller), so keys the caller types meanwhile are neither
// echoed by the pty nor their Enter turned into LF.
TEST(DropFileCallTest, TheCallersPtyGoesRawFirstThing) {
    Bbs bbs;
    int port = 0;
    close(ListenOnLoopback(port));
    Pty pty;
    std::vector<std::string> environment = bbs.Environment("listen:127.0.0.1:" + std::to_string(port));
    environment.push_back("GANTRY_COM2=stdio");
    DoorProcess door(bbs.Dir().Path(), environment, {}, {}, pty.slave);
    bool raw = false;
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         !raw && std::chrono::steady_clock::now() < end;
         std::this_thread::sleep_for(std::chrono::milliseconds(5))) {
        termios now{};
        raw = tcgetattr(pty.slave, &now) == 0 && !(now.c_lflag & (ECHO | ICANON)) && !(now.c_iflag & ICRNL);
    }
    EXPECT_TRUE(raw) << door.Output();
    EXPECT_TRUE(door.Running()) << "still waiting for the caller on COM1\n" << door.Output();
}

// A board that opens a TCP port for the door and sends the door SIGHUP as soon as the door has
// closed it: by then the wall is saved and the door file written back.
TEST(DropFileCallTest, AllWrittenBeforeCloseThenHangUpEnds) {
    for (bool dropFile : {true, false}) {
        SCOPED_TRACE(dropFile ? "DOOR32.SYS" : "PC-Express door files");
        Bbs bbs;
        bbs.SetWall(NumberedLines(1, 10));
        const std::string doorFileBefore = bbs.DoorFileBytes();
        // Written back a moment later than made, so the write shows even with the same bytes.
        const auto madeAt = std::filesystem::last_write_time(bbs.Path("PCEDOOR.DA0"));
        int port = 0;
        int listener = ListenOnLoopback(port);
        ASSERT_GE(listener, 0);
        walltest::WriteWholeFile(bbs.Path("door32.sys"), Door32Sys(2, -1, "AmazingGrace"));
        std::vector<std::string> environment = bbs.Environment("tcp:127.0.0.1:" + std::to_string(port));
        std::vector<std::string> arguments;
        if (dropFile) arguments.push_back("-F" + bbs.Path("door32.sys"));
        DoorProcess door(bbs.Dir().Path(), environment, {}, arguments);
        int accepted = AcceptWithin(listener, Patience);
        close(listener);
        ASSERT_GE(accepted, 0) << door.Output();
        CallerEnd caller(accepted);
        AddALine(caller, "Saved before the hang-up");
        ASSERT_TRUE(caller.WaitForClose(Patience)) << caller.Screen.Text();
        // What the board finds the moment the line closes:
        EXPECT_NE(bbs.Wall().find("Saved before the hang-up"), std::string::npos) << bbs.Wall();
        const bool written = std::filesystem::last_write_time(bbs.Path("PCEDOOR.DA0")) != madeAt;
        if (dropFile) {
            EXPECT_FALSE(written) << "a drop file call leaves the PC-Express files be";
            EXPECT_EQ(bbs.DoorFileBytes(), doorFileBefore);
        } else {
            EXPECT_TRUE(written) << "the minutes left are written back";
        }
        kill(door.Pid(), SIGHUP);
        const int code = door.WaitForExit(Patience);
        // It ended by itself, or by the board's signal once its work was done; it did not hang.
        const bool endedByHangUp = WIFSIGNALED(door.Status()) && WTERMSIG(door.Status()) == SIGHUP;
        EXPECT_TRUE(code == 0 || endedByHangUp) << code << door.Output();
        EXPECT_NE(bbs.Wall().find("Saved before the hang-up"), std::string::npos) << bbs.Wall();
    }
}

}  // namespace
}  // namespace callertest
