// The door's reach outside the emulated PC. What needs the machine asks it through the board;
// the sysop's log on standard error, inherited descriptors and the host user are the host's.
#include "platform/door_reach.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/cpu/board.h"

namespace {

std::vector<std::string> heldLines;
std::string pendingNotice;

void WriteAllToError(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(STDERR_FILENO, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

}  // namespace

void WriteHostErrorLine(std::string_view line) {
    std::string text(line);
    text += '\n';
    if (TheBoard().ConsoleOnTerminal() && isatty(STDERR_FILENO)) {
        heldLines.push_back(text);
        return;
    }
    WriteAllToError(text);
}

void ReleaseHeldErrorLines() {
    std::vector<std::string> lines;
    lines.swap(heldLines);
    for (const std::string& line : lines) WriteAllToError(line);
}

void WriteHostNotice(std::string_view line) {
    WriteHostErrorLine(line);
    pendingNotice = line;
}

std::string TakeHostNotice() {
    std::string notice;
    notice.swap(pendingNotice);
    return notice;
}

HostDescriptorKind InheritedHandleKind(int handle) {
    if (handle < 0 || fcntl(handle, F_GETFD) < 0) return HostDescriptorKind::NotOpen;
    struct stat st {};
    if (fstat(handle, &st) != 0) return HostDescriptorKind::NotOpen;
    if (S_ISSOCK(st.st_mode)) return HostDescriptorKind::Socket;
    if (isatty(handle)) return HostDescriptorKind::Terminal;
    return HostDescriptorKind::Other;
}

bool AttachInheritedLine(int comPort, int fd, bool telnet) {
    return TheBoard().AttachInheritedLine(comPort, fd, telnet);
}

bool ComLineSet() {
    return TheBoard().ComLineSet();
}

bool SysopKeyboardPresent() {
    return TheBoard().SysopKeyboardPresent();
}

std::string HostUserName() {
    const uid_t uid = geteuid();
    if (const passwd* user = getpwuid(uid); user != nullptr) return user->pw_name;
    return "uid " + std::to_string(uid);
}

bool HostMayWriteDirectory(const std::string& path) {
    // Search and write, as creating the temporary and renaming it over the wall need; checked
    // for the effective user, whose rights the saves will have.
    return faccessat(AT_FDCWD, path.empty() ? "." : path.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

void AddInputWaitingCheck(InputWaitingCheck check) {
    TheBoard().AddInputWaitingCheck(check);
}

void WakeAtTick(int64_t tick) {
    TheBoard().WakeAtTick(tick);
}

void WakeAtNextSecond() {
    TheBoard().WakeAtNextSecond();
}

void WakeAtNextMinute() {
    TheBoard().WakeAtNextMinute();
}

void PassMicroseconds(int64_t microseconds) {
    if (microseconds > 0) TheBoard().PassMicroseconds(microseconds);
}

int64_t FineTimerMicroseconds() {
    return TheBoard().Microseconds();
}
