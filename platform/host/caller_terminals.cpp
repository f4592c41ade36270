/*
 * Tells whether two ways of reaching the host, by descriptor or by device path, end at the same
 * terminal, and keeps the list of callers' lines a console is checked against. Line and console
 * settings are both reduced to a HostEnd, and CallerLineOn compares one of these with the noted
 * lines through SameTerminal. The list is shared by the whole process without a lock and grows
 * until ForgetCallerLines empties it.
 */
#include "platform/host/caller_terminals.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <utility>

namespace {

std::vector<std::pair<std::string, HostEnd>> callerLines;

// The controlling terminal's device number, from the kernel's view of this process; 0 when
// it has none.
dev_t ControllingTerminal() {
    std::ifstream stat("/proc/self/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The command name in parentheses may hold anything: the fields count from its end.
    const size_t end = text.rfind(')');
    if (end == std::string::npos) return 0;
    std::istringstream fields(text.substr(end + 1));
    std::string state;
    long parent = 0, group = 0, session = 0, terminal = 0;
    if (!(fields >> state >> parent >> group >> session >> terminal) || terminal == 0) return 0;
    // The kernel splits the minor number around the major: 34816 (0x8800) gives major 136 and
    // minor 0, which is /dev/pts/0.
    return makedev((terminal >> 8) & 0xFFF, (terminal & 0xFF) | ((terminal >> 12) & 0xFFF00));
}

// The terminal device a stat result stands for; 0 when it is no character device.
dev_t TerminalOf(const struct stat& st) {
    if (!S_ISCHR(st.st_mode)) return 0;
    // /dev/tty carries its own number, 5:0, whichever terminal it leads to. Without this step it
    // would not match the same terminal named by its real device.
    if (st.st_rdev == makedev(5, 0)) return ControllingTerminal();
    return st.st_rdev;
}

std::vector<dev_t> Terminals(const HostEnd& end) {
    std::vector<dev_t> devices;
    struct stat st {};
    for (int fd : end.Fds)
        if (fd >= 0 && isatty(fd) && fstat(fd, &st) == 0 && TerminalOf(st) != 0)
            devices.push_back(TerminalOf(st));
    if (!end.Path.empty() && stat(end.Path.c_str(), &st) == 0 && TerminalOf(st) != 0)
        devices.push_back(TerminalOf(st));
    return devices;
}

}  // namespace

HostEnd HostEndOfLine(const LineSetting& line) {
    switch (line.Kind) {
        case LineKind::Fd:
            return HostEnd{{line.Fd}, ""};
        case LineKind::Stdio:
            return HostEnd{{STDIN_FILENO, STDOUT_FILENO}, ""};
        case LineKind::Device:
            return HostEnd{{}, line.Path};
        case LineKind::Tcp:
        case LineKind::Listen:
            break;
    }
    return HostEnd{};
}

HostEnd HostEndOfConsole(const std::string& console) {
    if (console == "none" || console.empty()) return HostEnd{};
    if (console == "tty") return HostEnd{{STDIN_FILENO, STDOUT_FILENO}, ""};
    return HostEnd{{}, console};
}

// Equal descriptor numbers match even when they are no terminal, such as a socket. Device numbers
// then catch one terminal reached through different descriptors or paths.
bool SameTerminal(const HostEnd& a, const HostEnd& b) {
    for (int fd : a.Fds)
        if (fd >= 0 && std::find(b.Fds.begin(), b.Fds.end(), fd) != b.Fds.end()) return true;
    const std::vector<dev_t> theirs = Terminals(b);
    for (dev_t device : Terminals(a))
        if (std::find(theirs.begin(), theirs.end(), device) != theirs.end()) return true;
    return false;
}

void ForgetCallerLines() {
    callerLines.clear();
}

void NoteCallerLine(const std::string& name, const HostEnd& line) {
    callerLines.emplace_back(name, line);
}

std::string CallerLineOn(const HostEnd& end) {
    for (const auto& [name, line] : callerLines)
        if (SameTerminal(end, line)) return name;
    return "";
}
