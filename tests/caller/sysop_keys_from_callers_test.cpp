// The sysop's hot keys are the local keyboard's alone. A caller types the escape sequences a
// terminal sends for them (Alt as ESC and a letter, xterm's Shift sequences) on every kind of
// line, also where the board runs the door on the caller's own terminal: no shell starts, no
// file prompt shows, the call is not ended, the caller's level and minutes stay as they were,
// and the line the caller then types is stored.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "tests/caller/caller_line.h"

namespace callertest {
namespace {

constexpr double Patience = 30;

// Alt+J (shell), Alt+T (file prompt), Alt+H (hang up), Alt+Q (throw out), Alt+L (lock out),
// then Shift+Up/Down/Right/Left (minutes), Shift+PgUp/PgDn (level), Shift+Home/End, Shift+Ins,
// Shift+Del and Shift+F1, as an xterm sends them.
const std::string SysopKeys =
    "\x1bj\x1bt\x1bh\x1bq\x1bl"
    "\x1b[1;2A\x1b[1;2B\x1b[1;2C\x1b[1;2D\x1b[5;2~\x1b[6;2~\x1b[1;2H\x1b[1;2F\x1b[2;2~\x1b[3;2~\x1b[1;2P";

// How the board starts the door and where the caller sits.
struct Launch {
    std::vector<std::string> Environment;
    std::vector<int> Inherited;
    std::vector<std::string> Arguments;
    int Stdio = -1;
    bool ConsoleIsTheCallers = false;  // the console's terminal is the caller's line
    bool PcExpressFiles = true;        // the door file is written back (no drop file)
};

class SysopKeysFromCallersTest : public testing::Test {
  protected:
    void SetUp() override {
        bbs_.SetWall(NumberedLines(1, 10));
        // A "shell" that only leaves a mark, so a shell the caller reached shows.
        const std::string shell = bbs_.Path("shell.sh");
        walltest::WriteWholeFile(shell,
                                 "#!/bin/sh\necho ran > " + walltest::Quoted(bbs_.Path("shell-ran")) + "\n");
        chmod(shell.c_str(), 0755);
        base_ = {"PCEXPRESS=" + bbs_.Dir().Path().string(), "TERM=xterm", "SHELL=" + shell,
                 "TMP=" + bbs_.Dir().Path().string()};
        unsetenv("GANTRY_CONSOLE");
        unsetenv("COMSPEC");
    }

    // The door on the caller's pty, its standard input and output there as a board starting
    // it on the caller's terminal leaves them; the console left to its default unless given.
    Launch OnTheCallersPty(const std::vector<std::string>& settings) {
        Launch launch;
        launch.Environment = base_;
        for (const std::string& setting : settings) launch.Environment.push_back(setting);
        launch.Stdio = callerPty_.slave;
        launch.ConsoleIsTheCallers = true;
        caller_ = std::make_unique<CallerEnd>(callerPty_.master);
        return launch;
    }

    // The door on the sysop's terminal (its standard input and output), the caller on a socket.
    Launch OnTheSysopsTerminal(const std::string& line) {
        Launch launch;
        launch.Environment = base_;
        launch.Environment.push_back("GANTRY_COM1=" + line);
        launch.Stdio = sysopPty_.slave;
        sysop_ = std::make_unique<CallerEnd>(sysopPty_.master);
        return launch;
    }

    // The sysop's terminal is read all the while, as a terminal would be.
    bool CallerSees(const std::string& text) {
        return caller_->WaitFor(
            [&] {
                if (sysop_) sysop_->Pump(0);
                return caller_->Screen.Text().find(text) != std::string::npos;
            },
            Patience);
    }

    void ExpectNoSysopKeyTakenFromTheCaller(const Launch& launch, DoorProcess& door) {
        ASSERT_TRUE(CallerSees("<y/n>")) << caller_->Screen.Text() << door.Output();
        caller_->Send("y");
        ASSERT_TRUE(CallerSees("<y/n>>")) << caller_->Screen.Text();
        caller_->Send(SysopKeys + " still here\r");
        int code = -1;
        caller_->WaitFor(
            [&] {
                if (sysop_) sysop_->Pump(0);
                return !door.Running();
            },
            Patience);
        code = door.WaitForExit(1);
        EXPECT_EQ(code, 0) << door.Output() << caller_->Screen.Text();
        const std::string wall = bbs_.Wall();
        const std::string kept = walltest::WallText(NumberedLines(2, 10));
        EXPECT_EQ(wall.substr(0, kept.size()), kept) << "the caller's line was not stored: " << wall;
        EXPECT_GT(wall.size(), kept.size()) << wall;
        EXPECT_FALSE(std::filesystem::exists(bbs_.Path("shell-ran"))) << "the caller reached a shell";
        for (const char* sysopsOnly : {"Enter path + filename", "SysOp has left the building",
                                       "The Sysop is throwing you out", "Your Ticket To Ride"})
            EXPECT_EQ(caller_->Screen.Text().find(sysopsOnly), std::string::npos) << sysopsOnly << "\n"
                                                                                  << caller_->Screen.Text();
        if (launch.PcExpressFiles) {
            const std::string dump = bbs_.DumpDoorFile();
            EXPECT_NE(dump.find("TimeLeft=30\n"), std::string::npos) << dump;
            EXPECT_NE(dump.find("SecurityLevel=20\n"), std::string::npos) << dump;
        }
        const bool noticed =
            door.Output().find("the console's terminal is the caller's line") != std::string::npos;
        EXPECT_EQ(noticed, launch.ConsoleIsTheCallers) << door.Output();
    }

    void Run(const Launch& launch) {
        DoorProcess door(bbs_.Dir().Path().string(), launch.Environment, launch.Inherited, launch.Arguments,
                         launch.Stdio);
        ExpectNoSysopKeyTakenFromTheCaller(launch, door);
    }

    Bbs bbs_;
    std::vector<std::string> base_;
    Pty callerPty_;
    Pty sysopPty_;
    std::unique_ptr<CallerEnd> caller_;
    std::unique_ptr<CallerEnd> sysop_;
};

TEST_F(SysopKeysFromCallersTest, PtyByName) {
    Run(OnTheCallersPty({"GANTRY_COM1=" + callerPty_.path}));
}

TEST_F(SysopKeysFromCallersTest, Door32SysSerialHandleZero) {
    walltest::WriteWholeFile(bbs_.Path("DOOR32.SYS"), Door32Sys(1, 0, "SerialCaller"));
    Launch launch = OnTheCallersPty({});
    launch.Arguments = {"-F" + bbs_.Path("DOOR32.SYS")};
    launch.PcExpressFiles = false;
    Run(launch);
}

TEST_F(SysopKeysFromCallersTest, StdioWithTheConsoleAskedForOnTheTerminal) {
    Run(OnTheCallersPty({"GANTRY_COM1=stdio", "GANTRY_CONSOLE=tty"}));
}

TEST_F(SysopKeysFromCallersTest, InheritedDescriptorOfTheSameTerminal) {
    Launch launch = OnTheCallersPty({"GANTRY_COM1=fd:" + std::to_string(callerPty_.slave)});
    launch.Inherited = {callerPty_.slave};
    Run(launch);
}

TEST_F(SysopKeysFromCallersTest, TcpConnectionOut) {
    int port = 0;
    const int listener = ListenOnLoopback(port);
    ASSERT_GE(listener, 0);
    Launch launch = OnTheSysopsTerminal("tcp:127.0.0.1:" + std::to_string(port));
    DoorProcess door(bbs_.Dir().Path().string(), launch.Environment, {}, {}, launch.Stdio);
    const int fd = AcceptWithin(listener, Patience);
    close(listener);
    ASSERT_GE(fd, 0) << door.Output();
    caller_ = std::make_unique<CallerEnd>(fd);
    ExpectNoSysopKeyTakenFromTheCaller(launch, door);
}

TEST_F(SysopKeysFromCallersTest, ListeningForTheCaller) {
    Launch launch = OnTheSysopsTerminal("listen:127.0.0.1:0");
    DoorProcess door(bbs_.Dir().Path().string(), launch.Environment, {}, {}, launch.Stdio);
    // The door says on standard error where it waits.
    const std::regex waiting("Waiting for a caller on 127\\.0\\.0\\.1 port ([0-9]+)");
    std::smatch found;
    std::string output;
    ASSERT_TRUE(sysop_->WaitFor(
        [&] {
            output = door.Output();
            return std::regex_search(output, found, waiting);
        },
        Patience))
        << output;
    caller_ = std::make_unique<CallerEnd>(ConnectToLoopback(std::stoi(found[1])));
    ASSERT_GE(caller_->Fd(), 0);
    ExpectNoSysopKeyTakenFromTheCaller(launch, door);
}

// Naming the caller's terminal as the console is a setting the door refuses to start with.
TEST_F(SysopKeysFromCallersTest, TheCallersTerminalNamedAsTheConsoleIsRefused) {
    const std::string console = "GANTRY_CONSOLE=" + callerPty_.path;
    for (const std::string& line : {callerPty_.path, "fd:" + std::to_string(callerPty_.slave)}) {
        SCOPED_TRACE(line);
        std::vector<std::string> environment = base_;
        environment.push_back("GANTRY_COM1=" + line);
        environment.push_back(console);
        DoorProcess door(bbs_.Dir().Path().string(), environment, {callerPty_.slave});
        EXPECT_EQ(door.WaitForExit(Patience), 78) << door.Output();
        EXPECT_EQ(door.Output(),
                  "GANTRY: " + console +
                      " is not a valid setting (the caller's line of GANTRY_COM1): use tty, none "
                      "or the path of a terminal device\n");
    }
}

}  // namespace
}  // namespace callertest
