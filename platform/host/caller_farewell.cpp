#include "platform/host/caller_farewell.h"

#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/door_reach.h"
#include "platform/host/open_line.h"

namespace {

constexpr char Farewell[] =
    "\r\nSorry, this door is not set up right and cannot start. Back to the board.\r\n";

// What the door will be told at start-up, read here only as far as where its caller is:
// the drop file's port (0 for a local call) and an inherited socket's descriptor, or -1.
struct CallerPlace {
    int ComPort = 0;
    int Handle = -1;
};

std::string DropFileArgument(const std::vector<std::string>& arguments) {
    for (const std::string& argument : arguments)
        if (argument.size() > 2 && (argument[0] == '-' || argument[0] == '/') &&
            std::toupper(static_cast<unsigned char>(argument[1])) == 'F')
            return argument.substr(2);
    return "";
}

// A directory holds the same files, in the same order, as the door looks for them.
std::filesystem::path DropFileIn(const std::filesystem::path& directory) {
    for (const char* wanted : {"DOOR32.SYS", "DOOR.SYS", "DORINFO"}) {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
            const std::string name = entry.path().filename().string();
            const bool dorinfo = std::string(wanted) == "DORINFO";
            const bool found = dorinfo ? strncasecmp(name.c_str(), wanted, 7) == 0 && name.size() > 11 &&
                                             strcasecmp(name.c_str() + name.size() - 4, ".DEF") == 0
                                       : strcasecmp(name.c_str(), wanted) == 0;
            if (found) return entry.path();
        }
    }
    return {};
}

std::vector<std::string> FirstLines(const std::filesystem::path& file, int count) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; lines.size() < static_cast<size_t>(count) && std::getline(in, line);) {
        while (!line.empty() &&
               (line.back() == '\r' || std::isspace(static_cast<unsigned char>(line.back()))))
            line.pop_back();
        lines.push_back(line);
    }
    while (lines.size() < static_cast<size_t>(count)) lines.emplace_back();
    return lines;
}

// "COM1:" and "COM1" give 1; anything else 0.
int PortOf(const std::string& text) {
    if (text.size() < 4 || strncasecmp(text.c_str(), "COM", 3) != 0) return 0;
    const int digit = text[3] - '0';
    return digit >= 1 && digit <= 8 ? digit : 0;
}

CallerPlace PlaceOf(const std::filesystem::path& file) {
    const std::vector<std::string> lines = FirstLines(file, 4);
    CallerPlace place;
    // DOOR.SYS starts with its port, DORINFO has it on line 4, DOOR32.SYS starts with its
    // comm type (0 local, 1 serial, 2 telnet) and its handle.
    if (strncasecmp(lines[0].c_str(), "COM", 3) == 0) {
        place.ComPort = PortOf(lines[0]);
    } else if (strncasecmp(lines[3].c_str(), "COM", 3) == 0) {
        place.ComPort = PortOf(lines[3]);
    } else if (lines[0] == "1" || lines[0] == "2") {
        place.ComPort = 1;
        place.Handle = std::atoi(lines[1].c_str());
    }
    return place;
}

std::unique_ptr<HostLine> LineTo(const CallerPlace& place, char** environment) {
    std::string error;
    LineSetting setting;
    if (place.Handle >= 0 && InheritedHandleKind(place.Handle) != HostDescriptorKind::NotOpen) {
        setting.Kind = LineKind::Fd;
        setting.Fd = place.Handle;
        return OpenHostLine(setting, error);
    }
    const std::string name = "GANTRY_COM" + std::to_string(place.ComPort) + "=";
    for (char** entry = environment; entry != nullptr && *entry != nullptr; ++entry) {
        if (std::string(*entry).rfind(name, 0) != 0) continue;
        // A listen: line would take a new caller only to send them away.
        if (!ParseLineSetting(*entry + name.size(), setting, error) || setting.Kind == LineKind::Listen)
            return nullptr;
        // One plain line needs no negotiation, and ASCII is the same in every encoding.
        setting.Telnet = false;
        setting.Encoding.reset();
        return OpenHostLine(setting, error);
    }
    return nullptr;
}

}  // namespace

void TellCallerDoorCannotStart(const std::vector<std::string>& arguments, char** environment) {
    std::filesystem::path file = DropFileArgument(arguments);
    std::error_code error;
    if (file.empty()) return;
    if (std::filesystem::is_directory(file, error)) file = DropFileIn(file);
    if (file.empty() || !std::filesystem::is_regular_file(file, error)) return;
    const CallerPlace place = PlaceOf(file);
    if (place.ComPort == 0) return;
    std::unique_ptr<HostLine> line = LineTo(place, environment);
    if (line == nullptr) return;
    line->SetOutputs(true, true);
    for (const char* c = Farewell; *c != '\0'; ++c) line->Transmit(static_cast<uint8_t>(*c));
    line->Pump(PumpKind::Now);
    // Going, the line sends what is left within a bound and leaves the connection to the board.
}
