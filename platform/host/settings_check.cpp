#include "platform/host/settings_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/host/caller_farewell.h"
#include "platform/host/caller_terminals.h"
#include "platform/host/line_setting.h"

extern char** environ;

namespace {

// Not the platform's, but set by the Makefile's `make run` beside the platform's own.
constexpr std::string_view OtherSettings[] = {"GANTRY_WALL_DIR"};

std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

bool OneOf(std::string_view value, std::initializer_list<std::string_view> choices) {
    const std::string lower = Lower(value);
    for (std::string_view choice : choices)
        if (lower == Lower(choice)) return true;
    return false;
}

// Kilobytes as decimal digits, at most `limit`.
bool Kilobytes(std::string_view value, long limit) {
    if (value.empty() || value.size() > 5) return false;  // as many digits as the machine reads
    long number = 0;
    for (char c : value) {
        if (c < '0' || c > '9') return false;
        number = number * 10 + (c - '0');
    }
    return number <= limit;
}

// Why `path` is no terminal device to draw the local screen on; empty when it is one.
std::string TerminalProblem(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return std::strerror(errno);
    if (S_ISDIR(st.st_mode)) return "a directory";
    if (!S_ISCHR(st.st_mode)) return "not a device";
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::strerror(errno);
    const bool terminal = isatty(fd) != 0;
    close(fd);
    return terminal ? "" : "not a terminal";
}

// Why `path` is no directory to put behind a drive; empty when it is one.
std::string DirectoryProblem(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return std::strerror(errno);
    return S_ISDIR(st.st_mode) ? "" : "not a directory";
}

bool NumberedName(std::string_view name, std::string_view prefix, char first, char last) {
    return name.size() == prefix.size() + 1 && name.substr(0, prefix.size()) == prefix &&
           name.back() >= first && name.back() <= last;
}

// What the check of one variable found.
struct Verdict {
    bool Known = true;
    bool Bad = false;
    std::string Reason;    // why the value does not do, beyond its form; may be empty
    std::string Accepted;  // the forms the variable takes
};

Verdict Bad(std::string accepted, std::string reason = "") {
    return Verdict{true, true, std::move(reason), std::move(accepted)};
}

// Why the host line of a GANTRY_COMn value cannot be there; empty when it can. What can
// be told without opening it: a device exists and is one, an inherited descriptor is open.
std::string LineProblem(const std::string& value) {
    LineSetting line;
    std::string error;
    if (!ParseLineSetting(value, line, error)) return error;
    if (line.Kind == LineKind::Fd && fcntl(line.Fd, F_GETFD) < 0)
        return "descriptor " + std::to_string(line.Fd) + " is not open";
    if (line.Kind == LineKind::Device) {
        struct stat st {};
        if (stat(line.Path.c_str(), &st) != 0) return line.Path + ": " + std::strerror(errno);
        if (!S_ISCHR(st.st_mode)) return line.Path + " is not a device";
    }
    return "";
}

// The GANTRY_COMn setting whose line is on the terminal at `path`; empty when none is.
std::string CallerLineAt(const std::string& path, char** environment) {
    for (char** entry = environment; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        const size_t equals = text.find('=');
        if (equals == std::string_view::npos || !NumberedName(text.substr(0, equals), "GANTRY_COM", '1', '8'))
            continue;
        LineSetting line;
        std::string error;
        if (ParseLineSetting(text.substr(equals + 1), line, error) &&
            SameTerminal(HostEndOfConsole(path), HostEndOfLine(line)))
            return std::string(text.substr(0, equals));
    }
    return "";
}

Verdict CheckSetting(std::string_view name, const std::string& value, char** environment) {
    if (NumberedName(name, "GANTRY_COM", '1', '8')) {
        std::string reason = LineProblem(value);
        if (!reason.empty())
            return Bad(
                "use tcp:HOST:PORT, listen:HOST:PORT, fd:N, stdio or a device path, then ,telnet and one of "
                ",cp437, ,utf8 or ,auto if wanted",
                reason);
    } else if (name == "GANTRY_UART") {
        if (!OneOf(value, {"16550A", "16550", "16450", "8250B"}))
            return Bad("use 16550A, 16550, 16450 or 8250B");
    } else if (name == "GANTRY_ENCODING") {
        LineEncoding encoding;
        if (!ParseLineEncoding(value, encoding)) return Bad("use cp437, utf8 or auto");
    } else if (name == "GANTRY_FOSSIL") {
        if (value != "1") return Bad("use 1 for a resident FOSSIL driver, or leave it unset for none");
    } else if (name == "GANTRY_CONSOLE") {
        if (OneOf(value, {"tty", "none"})) return {};
        std::string reason = TerminalProblem(value);
        // The local keyboard is the sysop's: a caller on it would have the sysop's hot keys.
        const std::string line = reason.empty() ? CallerLineAt(value, environment) : "";
        if (!line.empty()) reason = "the caller's line of " + line;
        if (!reason.empty()) return Bad("use tty, none or the path of a terminal device", reason);
    } else if (name == "GANTRY_VIDEO") {
        if (!OneOf(value, {"vga", "ega", "cga", "mono"})) return Bad("use vga, ega, cga or mono");
    } else if (name == "GANTRY_MACHINE") {
        if (!OneOf(value, {"at", "ps2"})) return Bad("use at or ps2");
    } else if (NumberedName(name, "GANTRY_DRIVE_", 'A', 'Z')) {
        std::string reason = DirectoryProblem(value);
        if (!reason.empty()) return Bad("use the path of an existing directory", reason);
    } else if (name == "GANTRY_EMS" || name == "GANTRY_XMS") {
        // The machine gives each driver at most 64 MB.
        if (!Kilobytes(value, 65536)) return Bad("use a number of kilobytes from 0 to 65536 (0: none)");
    } else {
        Verdict other;
        other.Known = false;
        for (std::string_view setting : OtherSettings) other.Known = other.Known || name == setting;
        return other;
    }
    return {};
}

}  // namespace

SettingsCheck CheckHostSettings(char** environment) {
    SettingsCheck check;
    for (char** entry = environment; entry != nullptr && *entry != nullptr; ++entry) {
        std::string_view text(*entry);
        if (text.substr(0, 7) != "GANTRY_") continue;
        const size_t equals = text.find('=');
        const std::string_view name = text.substr(0, equals);
        const std::string value(equals == std::string_view::npos ? "" : text.substr(equals + 1));
        if (value.empty()) continue;  // the same as unset
        const Verdict verdict = CheckSetting(name, value, environment);
        if (!verdict.Known) {
            check.Warnings.push_back("GANTRY: warning: " + std::string(name) +
                                     " is no setting of this program; it is ignored");
        } else if (verdict.Bad) {
            std::string line = "GANTRY: " + std::string(name) + "=" + value + " is not a valid setting";
            if (!verdict.Reason.empty()) line += " (" + verdict.Reason + ")";
            check.Errors.push_back(line + ": " + verdict.Accepted);
        }
    }
    return check;
}

void CheckHostSettingsAtPowerOn(const std::vector<std::string>& arguments) {
    const SettingsCheck check = CheckHostSettings(environ);
    for (const std::string& line : check.Warnings) std::fprintf(stderr, "%s\n", line.c_str());
    for (const std::string& line : check.Errors) std::fprintf(stderr, "%s\n", line.c_str());
    if (!check.Errors.empty()) {
        std::fflush(stderr);
        TellCallerDoorCannotStart(arguments, environ);
        std::exit(BadSettingExitCode);
    }
}
