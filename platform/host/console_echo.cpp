#include "platform/host/console_echo.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/host/caller_terminals.h"
#include "platform/host/host_locale.h"
#include "platform/host/presenter.h"
#include "platform/host/utf8_line.h"

namespace {

// Whether a COM line is set on the program's standard input and output (GANTRY_COMn=stdio).
bool ComLineOnStdio() {
    for (int n = 1; n <= 8; ++n) {
        std::string variable = "GANTRY_COM" + std::to_string(n);
        const char* value = std::getenv(variable.c_str());
        if (value == nullptr) continue;
        std::string binding = value;
        if (binding == "stdio" || binding.rfind("stdio,", 0) == 0) return true;
    }
    return false;
}

// The settings as the last power-on read them: every console write asks.
std::optional<bool> comLineOnStdio;

}  // namespace

void ReadHostEchoSettings() {
    comLineOnStdio = ComLineOnStdio();
}

int HostEchoFd() {
    if (PresenterKind() != ConsoleKind::Headless) return -1;
    if (!comLineOnStdio) ReadHostEchoSettings();  // DOS services used before any power-on
    if (*comLineOnStdio) return STDERR_FILENO;
    // A caller's line on the terminal standard output is on (a pty by name, a drop file's handle).
    return CallerLineOn(HostEnd{{STDOUT_FILENO}, ""}).empty() ? STDOUT_FILENO : STDERR_FILENO;
}

namespace {

void WriteAll(int fd, const uint8_t* bytes, size_t count) {
    while (count > 0) {
        ssize_t n = write(fd, bytes, count);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        bytes += n;
        count -= static_cast<size_t>(n);
    }
}

}  // namespace

void WriteHostEcho(int fd, const uint8_t* bytes, size_t count) {
    // Text without the PC's own characters is the same in every locale: the locale is not asked.
    const bool plain = std::all_of(bytes, bytes + count, [](uint8_t byte) { return byte < 0x80; });
    if (plain || !HostLocaleIsUtf8()) {
        WriteAll(fd, bytes, count);
        return;
    }
    std::string text;
    Cp437ToUtf8Line(std::string_view(reinterpret_cast<const char*>(bytes), count), text);
    WriteAll(fd, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}
