/*
 * Plays both ends of a door's line for the tests. CallerEnd reads its descriptor, keeps the raw
 * bytes, feeds them to a libvterm screen and sends that terminal's replies back down the same
 * line. DoorProcess runs the built door as a child process, and Bbs prepares the directory and
 * environment it starts in. CallerEnd reads only while it is pumped, so a test has to wait on it
 * before looking at the screen.
 */
#include "tests/caller/caller_line.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <thread>

extern char** environ;

namespace callertest {

namespace {

constexpr int Rows = 25;
constexpr int Columns = 80;

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// libvterm calls this with the bytes the terminal wants to send back; they gather in the string
// until TakeReplies collects them.
void OutputCallback(const char* bytes, size_t length, void* user) {
    static_cast<std::string*>(user)->append(bytes, length);
}

}  // namespace

CallerScreen::CallerScreen() {
    vt_ = vterm_new(Rows, Columns);
    vterm_set_utf8(vt_, 0);
    // The terminal keeps the address of replies_, so the screen object has to stay where it was
    // built.
    vterm_output_set_callback(vt_, OutputCallback, &replies_);
    screen_ = vterm_obtain_screen(vt_);
    // libvterm wants a screen reset once before use; the 1 makes it a hard reset.
    vterm_screen_reset(screen_, 1);
}

CallerScreen::~CallerScreen() {
    vterm_free(vt_);
}

void CallerScreen::Feed(const std::string& bytes) {
    vterm_input_write(vt_, bytes.data(), bytes.size());
}

// Switches both the decoding of input and the form in which Row gives characters beyond ASCII.
void CallerScreen::SetUtf8(bool on) {
    utf8_ = on;
    vterm_set_utf8(vt_, on ? 1 : 0);
}

// Rows count from 1 here and from 0 in libvterm. Trailing blanks are cut, so an expected line
// needs no padding to the screen's width.
std::string CallerScreen::Row(int row) const {
    std::string text;
    for (int column = 0; column < Columns; ++column) {
        VTermScreenCell cell;
        vterm_screen_get_cell(screen_, VTermPos{row - 1, column}, &cell);
        uint32_t c = cell.chars[0];
        if (c == 0) {
            text += ' ';
        } else if (c < 0x80) {
            text += static_cast<char>(c);
        } else if (!utf8_) {
            // One mark for each such cell keeps the later columns of the row in place.
            text += '?';
        } else if (c < 0x800) {
            text += static_cast<char>(0xC0 | (c >> 6));
            text += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            // Three-byte UTF-8: U+2550 becomes E2 95 90.
            text += static_cast<char>(0xE0 | (c >> 12));
            text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            text += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

std::string CallerScreen::Text() const {
    std::string text;
    for (int row = 1; row <= Rows; ++row) text += Row(row) + "\n";
    return text;
}

int CallerScreen::Foreground(int row, int column) const {
    VTermScreenCell cell;
    vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
    // A colour that is not a palette index has no number to compare, hence -1.
    if (!VTERM_COLOR_IS_INDEXED(&cell.fg)) return -1;
    // Bold turns the eight colours into their bright forms, as a PC's ANSI terminal shows them.
    int index = cell.fg.indexed.idx;
    // Bold with index 3 gives 11, so a plain 3 also says that the cell is not bold.
    if (cell.attrs.bold && index < 8) index += 8;
    return index;
}

std::string CallerScreen::TakeReplies() {
    std::string replies;
    // The swap empties the store, so no reply is handed out twice.
    replies.swap(replies_);
    return replies;
}

CallerEnd::~CallerEnd() {
    Close();
}

// True means the line is still open, not that something arrived; false means it is closed. At most
// one read is made per call.
bool CallerEnd::Pump(int waitMs) {
    if (closed_ || fd_ < 0) return false;
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, waitMs) <= 0) return true;
    char buffer[65536];
    ssize_t n = read(fd_, buffer, sizeof buffer);
    if (n <= 0) {
        // Only these two errors leave the line open. End of stream gives 0, and a pty master on
        // Linux gives EIO once its slave side is closed; both count as closed.
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
        closed_ = true;
        return false;
    }
    std::string bytes(buffer, static_cast<size_t>(n));
    // Received holds what came down the line, before Filter; only the screen sees the filtered
    // bytes.
    Received += bytes;
    Screen.Feed(Filter ? Filter(bytes) : bytes);
    std::string replies = Screen.TakeReplies();
    // A program that asks the terminal for its cursor position gets the answer here, before Pump
    // returns.
    if (!replies.empty()) Send(replies);
    return true;
}

// The condition is tried before the clock, so one that already holds succeeds even with no time
// allowed.
bool CallerEnd::WaitFor(const std::function<bool()>& done, double seconds) {
    auto start = std::chrono::steady_clock::now();
    while (!done()) {
        if (SecondsSince(start) > seconds) return false;
        // Tried once more after a close, since the condition may depend on the close itself.
        if (!Pump(20) && !done()) return false;
    }
    return true;
}

bool CallerEnd::WaitForText(const std::string& text, double seconds) {
    // Each row ends in a newline in the searched text, so a phrase that wraps onto the next row is
    // not found.
    return WaitFor([&] { return Screen.Text().find(text) != std::string::npos; }, seconds);
}

bool CallerEnd::WaitForClose(double seconds) {
    auto start = std::chrono::steady_clock::now();
    // Pumping goes on while it waits, so output sent just before the close still reaches the
    // screen.
    while (SecondsSince(start) <= seconds)
        if (!Pump(20)) return true;
    return false;
}

void CallerEnd::Send(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // A write may take only part of the bytes; the loop sends the rest from where it stopped.
        ssize_t n = write(fd_, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        done += static_cast<size_t>(n);
    }
}

void CallerEnd::Close() {
    if (fd_ >= 0) close(fd_);
    // Forgetting the descriptor lets Close run again, as it does from the destructor, without
    // closing a number since given to another file.
    fd_ = -1;
    closed_ = true;
}

// Without a stdio descriptor the door reads /dev/null and writes to the output file; with one,
// both standard input and output are that line. Error output goes to the file either way, so
// Output can show it.
DoorProcess::DoorProcess(const std::string& directory, const std::vector<std::string>& environment,
                         const std::vector<int>& inherited, const std::vector<std::string>& arguments,
                         int stdio) {
    outputFile_ = directory + "/door-output.txt";
    std::string program = walltest::BuiltProgram("moonplank");
    pid_ = fork();
    if (pid_ == 0) {
        // putenv keeps the pointer instead of copying; the child's strings live until execv
        // replaces the process, which is long enough.
        for (const std::string& setting : environment) putenv(const_cast<char*>(setting.c_str()));
        // _exit leaves without running the test program's exit handlers in the child. WaitForExit
        // reports 126 when the directory could not be entered and 127 when the program could not
        // be started.
        if (chdir(directory.c_str()) != 0) _exit(126);
        int out = open(outputFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int null = open("/dev/null", O_RDONLY);
        dup2(stdio >= 0 ? stdio : null, 0);
        dup2(stdio >= 0 ? stdio : out, 1);
        dup2(out, 2);
        // A board runs the door on the caller's pty as its controlling terminal, in a session of
        // its own: the pty's hang-up reaches the door as SIGHUP.
        if (stdio >= 0 && isatty(0)) {
            setsid();
            ioctl(0, TIOCSCTTY, 0);
        }
        // Everything else the test holds is closed, so the line's other ends stay the test's alone.
        for (int fd = 3; fd < 1024; ++fd) {
            bool keep = false;
            for (int kept : inherited) keep = keep || kept == fd;
            if (keep) {
                // The tests' sockets are made close-on-exec; clearing the flag lets the kept ones
                // survive execv under the same number, which the door is told in its environment.
                fcntl(fd, F_SETFD, 0);
            } else {
                close(fd);
            }
        }
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
}

DoorProcess::~DoorProcess() {
    // Kills a door still running when the test ends early and collects it, so no zombie stays
    // behind.
    if (!ended_ && pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

bool DoorProcess::Running() {
    if (ended_) return false;
    // A child can be collected only once, so ended_ and status_ keep the outcome for later calls.
    if (waitpid(pid_, &status_, WNOHANG) == pid_) ended_ = true;
    return !ended_;
}

int DoorProcess::WaitForExit(double seconds) {
    auto start = std::chrono::steady_clock::now();
    while (Running()) {
        if (SecondsSince(start) > seconds) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            ended_ = true;
            // A door killed for running too long gives -1, and so does one ended by a signal.
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

std::string DoorProcess::Output() const {
    return walltest::ReadWholeFile(outputFile_);
}

int ListenOnLoopback(int& port) {
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free port; getsockname below finds out which.
    address.sin_port = 0;
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 4) != 0) {
        close(listener);
        return -1;
    }
    socklen_t length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return listener;
}

int AcceptWithin(int listener, double seconds) {
    pollfd p{listener, POLLIN, 0};
    // Takes seconds and polls in milliseconds: 0.25 waits 250. Running out of time gives -1, as a
    // failed accept does.
    if (poll(&p, 1, static_cast<int>(seconds * 1000)) <= 0) return -1;
    return accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
}

int ConnectToLoopback(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

std::vector<int> TcpConnectionPair() {
    int port = 0;
    int listener = ListenOnLoopback(port);
    // The listening socket's queue completes the connection before accept is called, so one thread
    // can make both ends.
    int one = ConnectToLoopback(port);
    int other = AcceptWithin(listener, 5);
    close(listener);
    int on = 1;
    // Without this, small writes could be held back and joined, and pieces a test sends apart
    // might arrive together.
    setsockopt(one, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    setsockopt(other, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return {one, other};
}

Bbs::Bbs(int comPort) {
    // A caller writing to a line the door has closed gets an error, not the end of the test.
    signal(SIGPIPE, SIG_IGN);
    const std::string tool = walltest::Quoted(walltest::BuiltProgram("doorfile"));
    // The doubled backslashes leave \n for the shell's printf to turn into line ends; the doorfile
    // tool reads the settings from its standard input.
    walltest::Shell(
        "printf 'UserName=Jane Caller\\nUserLocation=Moon City\\nTimeLeft=30\\nLocalFlag=0\\n"
        "AnsiFlag=1\\nSecurityLevel=20\\nComPort=" +
        std::to_string(comPort) + "\\nCommDriver=0\\n' | " + tool + " write door " +
        walltest::Quoted(Path("PCEDOOR.DA0")));
    walltest::Shell("printf 'BoardName=Moon Base\\nSysopName=Sys Op\\n' | " + tool + " write config " +
                    walltest::Quoted(Path("EXPRESS.CF0")));
}

void Bbs::SetWall(const std::vector<std::string>& lines) const {
    walltest::WriteWholeFile(Path("MOONPLAN.DAT"), walltest::WallText(lines));
}

std::string Bbs::Wall() const {
    return walltest::ReadWholeFile(Path("MOONPLAN.DAT"));
}

std::string Bbs::DumpDoorFile() const {
    const std::string tool = walltest::Quoted(walltest::BuiltProgram("doorfile"));
    walltest::Shell(tool + " dump door " + walltest::Quoted(Path("PCEDOOR.DA0")) + " > " +
                    walltest::Quoted(Path("dump.txt")));
    return walltest::ReadWholeFile(Path("dump.txt"));
}

std::string Bbs::DoorFileBytes() const {
    return walltest::ReadWholeFile(Path("PCEDOOR.DA0"));
}

std::vector<std::string> Bbs::Environment(const std::string& line, int comPort) const {
    // The port is part of the variable's name: port 1 with the line "fd:5" gives GANTRY_COM1=fd:5.
    return {"PCEXPRESS=" + dir_.Path().string(), "GANTRY_COM" + std::to_string(comPort) + "=" + line,
            "GANTRY_CONSOLE=none"};
}

Pty::Pty() {
    winsize size{};
    // The same 25 by 80 as CallerScreen, so the door and the test's terminal agree on the size.
    size.ws_row = 25;
    size.ws_col = 80;
    char name[128] = {};
    EXPECT_EQ(openpty(&master, &slave, name, nullptr, &size), 0);
    path = name;
}

Pty::~Pty() {
    // Only the slave is closed here; the master is left to whoever reads it, such as a CallerEnd,
    // which closes its own descriptor.
    if (slave >= 0) close(slave);
}

std::string CrLf(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

std::string Door32Sys(int commType, int handle, const std::string& alias) {
    // A reader knows these fields by their line alone, so their order must stay.
    return CrLf({std::to_string(commType), std::to_string(handle), "115200", "Modern BBS 1.0", "7",
                 "Grace Hopper", alias, "50", "30", "1", "1"});
}

// Both ends count: 2 to 10 gives nine lines. A first above the last gives none.
std::vector<std::string> NumberedLines(int first, int last) {
    std::vector<std::string> lines;
    for (int i = first; i <= last; ++i) lines.push_back("line " + std::to_string(i));
    return lines;
}

// Heading and rule take rows 1 and 2, the wall rows 3 to 12, then come a rule and the prompt, so
// at most ten lines fit. The rfind calls with position 0 test only how a row begins.
void ExpectTheWall(const CallerScreen& screen, const std::vector<std::string>& lines) {
    const std::string rule(76, '=');
    EXPECT_EQ(screen.Row(1).rfind("mOONpLANK v1.o1 - a wALL fOR yOUR cALLERS", 0), 0u) << screen.Text();
    EXPECT_EQ(screen.Row(2), rule) << screen.Text();
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(screen.Row(static_cast<int>(3 + i)), lines[i]) << screen.Text();
    EXPECT_EQ(screen.Row(13), rule) << screen.Text();
    EXPECT_EQ(screen.Row(14).rfind("<y/n>", 0), 0u) << screen.Text();
    EXPECT_EQ(screen.Foreground(1, 1), 3);
    EXPECT_EQ(screen.Foreground(3, 1), 2);
}

}  // namespace callertest
