/*
 * Sends lines for the sysop to standard error, but holds them in memory when the presenter is the
 * terminal kind and standard error is a terminal too, since they would land in the drawn screen.
 * Releasing writes the held lines in the order they came. A notice takes the same road and is also
 * remembered until it is taken. A separate check sorts inherited descriptors by kind.
 */
#include "platform/host/host_messages.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/host/presenter.h"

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
    if (PresenterKind() == ConsoleKind::Terminal && isatty(STDERR_FILENO)) {
        heldLines.push_back(text);
        return;
    }
    WriteAllToError(text);
}

void ReleaseHeldErrorLines() {
    std::vector<std::string> lines;
    // Emptied before the writing starts, so a second call repeats nothing.
    lines.swap(heldLines);
    for (const std::string& line : lines) WriteAllToError(line);
}

void WriteHostNotice(std::string_view line) {
    WriteHostErrorLine(line);
    // A second notice replaces one not yet taken.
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
