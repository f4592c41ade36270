// DOS drives over host directories. A drive is a host directory (GANTRY_DRIVE_x; C: is the
// host root unless set). Each drive keeps its current directory as a list of host-cased
// components, so ".." can never climb above the drive's root.
#include "platform/dos/drive_map.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/cpu/cpu.h"
#include "platform/dos/dos.h"

namespace {

constexpr int DriveCount = 26;
constexpr uint8_t DriveC = 2;

struct Drive {
    std::string Root;  // host directory, empty when the drive does not exist
    std::vector<std::string> Directory;
    // The host's current directory was gone (deleted under the program) when the map was
    // made: the drive has no current directory until one is set, and a name relative to it
    // stands for nothing, never for a file in some other directory.
    bool DirectoryLost = false;
};

std::array<Drive, DriveCount> drives;
uint8_t currentDrive = DriveC;
bool mapped = false;

// DOS services may be called before the machine starts (a helper program that only opens
// files): the map is then taken from the host as it stands.
void EnsureMapped() {
    if (!mapped) ResetDriveMap();
}

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

char AsciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    return true;
}

std::string JoinHost(const std::string& directory, const std::string& name) {
    if (directory.empty() || directory.back() == '/') return directory + name;
    return directory + "/" + name;
}

bool IsHostDirectory(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The entry of `directory` that `name` stands for: the exact name when it exists, else the
// first (in byte order, so the choice is stable) that differs only in case.
std::optional<std::string> FindEntry(const std::string& directory, const std::string& name) {
    struct stat st {};
    if (lstat(JoinHost(directory, name).c_str(), &st) == 0) return name;
    DIR* dir = opendir(directory.empty() ? "/" : directory.c_str());
    if (dir == nullptr) return std::nullopt;
    std::optional<std::string> found;
    while (dirent* entry = readdir(dir)) {
        std::string candidate = entry->d_name;
        if (SameIgnoringCase(candidate, name) && (!found || candidate < *found)) found = candidate;
    }
    closedir(dir);
    return found;
}

std::string HostPathOfDirectory(const Drive& drive, const std::vector<std::string>& components) {
    std::string path = drive.Root;
    for (const auto& c : components) path = JoinHost(path, c);
    return path;
}

std::string CanonicalDirectory(const std::string& path) {
    char buffer[PATH_MAX];
    if (realpath(path.c_str(), buffer) != nullptr) return buffer;
    std::string result = path;
    while (result.size() > 1 && result.back() == '/') result.pop_back();
    return result;
}

// Keeps the host's current directory in step with DOS's, so programs started from the
// door see the same directory.
void FollowOnHost() {
    const Drive& drive = drives[currentDrive];
    if (!drive.Root.empty() && !drive.DirectoryLost &&
        chdir(HostPathOfDirectory(drive, drive.Directory).c_str()) != 0) {
        // The directory vanished underneath us; DOS keeps its notion regardless.
    }
}

std::vector<std::string> SplitHostPath(const std::string& relative) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : relative) {
        if (c == '/') {
            if (!part.empty()) parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty()) parts.push_back(part);
    return parts;
}

}  // namespace

bool HostCurrentDirectory(std::string& path) {
    char* name = getcwd(nullptr, 0);
    if (name == nullptr) return false;
    path = name;
    std::free(name);
    return true;
}

void CheckCurrentDirectoryAtPowerOn() {
    std::string cwd;
    if (HostCurrentDirectory(cwd)) return;
    std::fprintf(stderr,
                 "GANTRY: the current directory is gone (%s): start the program in a directory that "
                 "exists\n",
                 std::strerror(errno));
    std::fflush(stderr);
    std::exit(LostDirectoryExitCode);
}

namespace {

// The values of GANTRY_DRIVE_A .. GANTRY_DRIVE_Z (nullptr where unset), in one pass over the
// environment rather than a search for each letter; the first of a name counts, as getenv takes it.
std::array<const char*, DriveCount> DriveSettings() {
    constexpr std::string_view Prefix = "GANTRY_DRIVE_";
    std::array<const char*, DriveCount> values{};
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view text = *entry;
        if (text.size() < Prefix.size() + 2 || text.substr(0, Prefix.size()) != Prefix ||
            text[Prefix.size() + 1] != '=')
            continue;
        const char letter = text[Prefix.size()];
        if (letter < 'A' || letter > 'Z' || values[letter - 'A'] != nullptr) continue;
        values[letter - 'A'] = *entry + Prefix.size() + 2;
    }
    return values;
}

}  // namespace

void ResetDriveMap() {
    mapped = true;
    const std::array<const char*, DriveCount> settings = DriveSettings();
    for (int d = 0; d < DriveCount; ++d) {
        drives[d] = Drive{};
        const char* value = settings[d];
        if (value != nullptr && *value != '\0')
            drives[d].Root = CanonicalDirectory(value);
        else if (d == DriveC)
            drives[d].Root.assign(1, '/');  // (a string literal here trips a GCC 12 false warning)
    }
    // The drive whose directory holds the host's current directory (C: first, then the
    // deepest root) becomes current, with the rest of the path as its directory.
    std::string cwd;
    if (!HostCurrentDirectory(cwd)) {
        currentDrive = DriveC;
        drives[DriveC].DirectoryLost = true;
        return;
    }
    int best = -1;
    for (int d = 0; d < DriveCount; ++d) {
        const std::string& root = drives[d].Root;
        if (root.empty()) continue;
        bool inside = root == "/" || cwd == root || cwd.rfind(root + "/", 0) == 0;
        if (!inside) continue;
        drives[d].Directory = SplitHostPath(root == "/" ? cwd : cwd.substr(root.size()));
        if (best < 0 || (best != DriveC && root.size() > drives[best].Root.size()) || d == DriveC) best = d;
    }
    if (best < 0) {
        // No drive holds the host's current directory: it is still the program's, as the root
        // of the first drive letter from C: on that has no directory of its own.
        for (int d = DriveC; d < DriveCount && best < 0; ++d) {
            if (!drives[d].Root.empty()) continue;
            drives[d].Root = CanonicalDirectory(cwd);
            best = d;
        }
    }
    currentDrive = best >= 0 ? static_cast<uint8_t>(best) : DriveC;
}

ResolvedName ResolveDosName(const Text& dosName) {
    EnsureMapped();
    ResolvedName result;
    std::string name(dosName.View());
    name = name.substr(0, name.find('\0'));  // DOS names end at the first NUL
    size_t at = 0;
    result.Drive = currentDrive;
    if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]))) {
        result.Drive = static_cast<uint8_t>(std::toupper(static_cast<unsigned char>(name[0])) - 'A');
        at = 2;
    }
    const Drive& drive = drives[result.Drive];
    if (drive.Root.empty()) {
        result.Error = DosErrorInvalidDrive;
        return result;
    }
    std::vector<std::string> written;
    if (at < name.size() && IsSeparator(name[at])) {
        ++at;
    } else if (drive.DirectoryLost) {
        result.Error = DosErrorPathNotFound;
        return result;
    } else {
        written = drive.Directory;  // already host-cased
    }
    size_t fixed = written.size();
    std::string part;
    for (size_t i = at; i <= name.size(); ++i) {
        if (i == name.size() || IsSeparator(name[i])) {
            if (part == "..") {
                if (!written.empty()) written.pop_back();
                fixed = std::min(fixed, written.size());
            } else if (!part.empty() && part != ".") {
                written.push_back(part);
            }
            part.clear();
        } else {
            part += name[i];
        }
    }
    std::string path = drive.Root;
    std::string parent = path;
    for (const std::string& component : written) {
        parent = path;
        path = JoinHost(path, component);
    }
    // Where the whole name resolves as written, every component is its own exact entry and
    // every directory on the way is one: what the lookup below would find, at one stat.
    if (!written.empty() && stat(path.c_str(), &result.Status) == 0) {
        result.Found = true;
        result.HasFinalName = true;
        result.HostParent = std::move(parent);
        result.HostPath = std::move(path);
        return result;
    }
    path = drive.Root;
    for (size_t i = 0; i < written.size(); ++i) {
        bool last = i + 1 == written.size();
        std::string component = written[i];
        if (i >= fixed) {
            if (auto entry = FindEntry(path, component)) component = *entry;
        }
        if (last) result.HostParent = path;
        path = JoinHost(path, component);
        if (!last && result.Error == 0 && !IsHostDirectory(path)) result.Error = DosErrorPathNotFound;
    }
    if (written.empty()) result.HostParent = path;
    result.HasFinalName = !written.empty();
    result.HostPath = path;
    return result;
}

std::string HostPathOf(const Text& dosName) {
    return ResolveDosName(dosName).HostPath;
}

uint8_t DosGetCurrentDrive() {
    const ServiceEntry service;
    EnsureMapped();
    return currentDrive;
}

uint16_t DosSetCurrentDrive(uint8_t drive) {
    const ServiceEntry service;
    EnsureMapped();
    if (drive >= DriveCount || drives[drive].Root.empty()) return DosErrorInvalidDrive;
    currentDrive = drive;
    FollowOnHost();
    return DosOk;
}

uint16_t DosGetCurrentDirectory(uint8_t drive, Text& directory) {
    const ServiceEntry service;
    EnsureMapped();
    uint8_t index = drive == 0 ? currentDrive : static_cast<uint8_t>(drive - 1);
    if (index >= DriveCount || drives[index].Root.empty()) return DosErrorInvalidDrive;
    if (drives[index].DirectoryLost) return DosErrorPathNotFound;
    std::string dos;
    for (const auto& c : drives[index].Directory) {
        if (!dos.empty()) dos += '\\';
        dos += c;
    }
    directory = Text(dos);
    return DosOk;
}

uint16_t DosChangeDirectory(const Text& directory) {
    const ServiceEntry service;
    ResolvedName resolved = ResolveDosName(directory);
    if (resolved.Error != 0 || !IsHostDirectory(resolved.HostPath)) return DosErrorPathNotFound;
    Drive& drive = drives[resolved.Drive];
    std::string relative = resolved.HostPath.substr(drive.Root.size());
    drive.Directory = SplitHostPath(relative);
    drive.DirectoryLost = false;
    if (resolved.Drive == currentDrive) FollowOnHost();
    return DosOk;
}

bool IsBuiltInCommandProcessor(const ResolvedName& resolved) {
    if (resolved.Error != 0 || resolved.Drive != DriveC || !resolved.HasFinalName) return false;
    if (resolved.HostParent != drives[DriveC].Root) return false;
    std::string leaf = resolved.HostPath.substr(resolved.HostPath.find_last_of('/') + 1);
    struct stat st {};
    return SameIgnoringCase(leaf, "COMMAND.COM") && stat(resolved.HostPath.c_str(), &st) != 0;
}

uint16_t DosTrueName(const Text& name, Text& trueName) {
    const ServiceEntry service;
    ResolvedName resolved = ResolveDosName(name);
    if (resolved.Error != 0) return resolved.Error;
    char buffer[PATH_MAX];
    std::string real;
    if (realpath(resolved.HostPath.c_str(), buffer) != nullptr) {
        real = buffer;
    } else if (resolved.HasFinalName && realpath(resolved.HostParent.c_str(), buffer) != nullptr) {
        // A file about to be created: its directory, links followed, and the name as written.
        std::string leaf = resolved.HostPath.substr(resolved.HostPath.find_last_of('/') + 1);
        real = JoinHost(buffer, leaf);
    } else {
        return DosErrorPathNotFound;
    }
    // The drive the name was given on when it holds the result, else the deepest that does.
    auto contains = [&](int d) {
        const std::string& root = drives[d].Root;
        return !root.empty() && (root == "/" || real == root || real.rfind(root + "/", 0) == 0);
    };
    int best = contains(resolved.Drive) ? resolved.Drive : -1;
    for (int d = 0; d < DriveCount && best != resolved.Drive; ++d)
        if (contains(d) && (best < 0 || drives[d].Root.size() > drives[best].Root.size())) best = d;
    if (best < 0) return DosErrorPathNotFound;
    std::string dos = std::string(1, static_cast<char>('A' + best)) + ":";
    const std::string& root = drives[best].Root;
    for (const std::string& part : SplitHostPath(root == "/" ? real : real.substr(root.size())))
        dos += "\\" + part;
    if (dos.size() == 2) dos += '\\';
    trueName = Text(dos);
    return DosOk;
}
