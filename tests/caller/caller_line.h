#pragma once
// A test acting as the BBS and as its caller: door files written with the door-file tool,
// the built moonplank started on a real line (a socket it inherits, a TCP connection it
// makes, a pty), and the caller's end of that line read into a terminal of the caller's
// own (libvterm, 80x25), so that tests check what the caller sees, row by row.
#include <sys/types.h>
#include <vterm.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "tests/wall/wall_test_support.h"

namespace callertest {

// What the caller's terminal shows. Bytes are taken as the PC's single-byte characters.
class CallerScreen {
  public:
    CallerScreen();
    ~CallerScreen();
    CallerScreen(const CallerScreen&) = delete;
    CallerScreen& operator=(const CallerScreen&) = delete;

    void Feed(const std::string& bytes);
    // A terminal that takes its input as UTF-8 (a modern caller's, or the local screen's); its
    // rows are given in UTF-8 too.
    void SetUtf8(bool on);
    // Row 1..25, trailing spaces removed.
    std::string Row(int row) const;
    std::string Text() const;
    // ANSI colour index (0..15) of the character at row, column (1-based); -1 when not indexed.
    int Foreground(int row, int column) const;
    // The replies the terminal itself sends (cursor position reports and the like).
    std::string TakeReplies();

  private:
    VTerm* vt_ = nullptr;
    VTermScreen* screen_ = nullptr;
    std::string replies_;
    bool utf8_ = false;
};

// The caller's end of the line: what arrives is kept raw and fed to the screen.
class CallerEnd {
  public:
    explicit CallerEnd(int fd) : fd_(fd) {}
    ~CallerEnd();
    CallerEnd(const CallerEnd&) = delete;
    CallerEnd& operator=(const CallerEnd&) = delete;

    int Fd() const { return fd_; }
    // Reads whatever has arrived within `waitMs` into the screen; false once the line is closed.
    bool Pump(int waitMs);
    // Pumps until `done` holds or `seconds` pass; answers `done`'s last answer.
    bool WaitFor(const std::function<bool()>& done, double seconds);
    bool WaitForText(const std::string& text, double seconds);
    // Reads until the door closes its side or `seconds` pass; true when the line closed.
    bool WaitForClose(double seconds);
    // One write of all the bytes, as a caller typing fast or pasting sends them.
    void Send(const std::string& bytes);
    // Stops reading: what the door sends piles up in the line.
    void Close();

    CallerScreen Screen;
    std::string Received;
    // Called with each batch of bytes before the screen sees it (a TELNET client strips
    // its commands here); it answers the bytes the screen is to get.
    std::function<std::string(const std::string&)> Filter;

  private:
    int fd_ = -1;
    bool closed_ = false;
};

// The built door, started with `environment` added to the test's own, in `directory`,
// with the descriptors in `inherited` left open for it and its output kept.
class DoorProcess {
  public:
    // `stdio`, when not -1, becomes the door's standard input and output (a board's stdio
    // launch); otherwise they are /dev/null and the output file.
    DoorProcess(const std::string& directory, const std::vector<std::string>& environment,
                const std::vector<int>& inherited = {}, const std::vector<std::string>& arguments = {},
                int stdio = -1);
    ~DoorProcess();
    DoorProcess(const DoorProcess&) = delete;
    DoorProcess& operator=(const DoorProcess&) = delete;

    // Exit code, or -1 when it did not end within `seconds` (it is then killed) or died by a signal.
    int WaitForExit(double seconds);
    bool Running();
    pid_t Pid() const { return pid_; }
    // The wait status once it ended (as waitpid gives it).
    int Status() const { return status_; }
    // What the door wrote on its standard output and error.
    std::string Output() const;

  private:
    pid_t pid_ = -1;
    int status_ = -1;
    bool ended_ = false;
    std::string outputFile_;
};

// Both ends of a TCP connection on 127.0.0.1 over an ephemeral port: {one, other}.
std::vector<int> TcpConnectionPair();
// A listening socket on 127.0.0.1 at an ephemeral port, and that port.
int ListenOnLoopback(int& port);
// A connection to 127.0.0.1 at `port`; -1 when refused.
int ConnectToLoopback(int port);
// Accepts one connection within `seconds`; -1 when none came.
int AcceptWithin(int listener, double seconds);

// The BBS's side of a call: a scratch directory with the wall and the door files for a
// caller with ANSI on COM1 (or COM `comPort`) and 30 minutes.
class Bbs {
  public:
    explicit Bbs(int comPort = 1);
    const walltest::ScratchDirectory& Dir() const { return dir_; }
    std::string Path(const std::string& name) const { return dir_ / name; }
    void SetWall(const std::vector<std::string>& lines) const;
    std::string Wall() const;
    // The door file as the door-file tool dumps it.
    std::string DumpDoorFile() const;
    // The door file's bytes.
    std::string DoorFileBytes() const;
    // The environment a door on this BBS runs with, COM1 bound to `line`.
    std::vector<std::string> Environment(const std::string& line, int comPort = 1) const;

  private:
    walltest::ScratchDirectory dir_;
};

std::vector<std::string> NumberedLines(int first, int last);

// A pty of 80x25 whose far end (master) the test reads as a terminal.
struct Pty {
    Pty();
    ~Pty();
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;
    int master = -1, slave = -1;
    std::string path;
};

// The lines of a drop file, each ended with CR LF.
std::string CrLf(const std::vector<std::string>& lines);
// A DOOR32.SYS for a caller with 30 minutes: comm type 0 local, 1 serial, 2 telnet.
std::string Door32Sys(int commType, int handle, const std::string& alias);

// Checks the wall as the caller's screen shows it while the door asks "<y/n>": title, rules,
// the lines in their rows, in colour (title brown, lines green).
void ExpectTheWall(const CallerScreen& screen, const std::vector<std::string>& lines);

}  // namespace callertest
