// Directory search with DOS wildcards on the last component of the name.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <ctime>
#include <string_view>
#include <vector>

#include "platform/cpu/cpu.h"
#include "platform/dos/dos.h"
#include "platform/dos/drive_map.h"

namespace {

char AsciiUpper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// '*' stands for any run of characters and '?' for one, case ignored. As in DOS, a pattern
// ending in ".*" also matches a name without an extension ("*.*" matches every name).
bool WildcardMatch(std::string_view pattern, std::string_view name) {
    size_t p = 0, n = 0, starP = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || AsciiUpper(pattern[p]) == AsciiUpper(name[n]))) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (starP != std::string_view::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    if (p == pattern.size()) return true;
    return pattern.substr(p) == ".*" && name.find('.') == std::string_view::npos;
}

uint32_t PackedDosTime(time_t when) {
    struct tm local {};
    localtime_r(&when, &local);
    int year = std::clamp(local.tm_year + 1900, 1980, 2107);
    uint32_t date = static_cast<uint32_t>(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
    uint32_t clock = static_cast<uint32_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
    return (date << 16) | clock;
}

uint8_t AttributesOf(const std::string& name, const struct stat& st) {
    uint8_t attributes = S_ISDIR(st.st_mode) ? AttrDirectory : AttrArchive;
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) attributes |= AttrReadOnly;
    if (!name.empty() && name[0] == '.') attributes |= AttrHidden;
    return attributes;
}

// Fills `found` with the entry `name` when it qualifies for the search.
bool Take(SearchRec& found, const std::string& name) {
    std::string host = found.HostDirectory + (found.HostDirectory.back() == '/' ? "" : "/") + name;
    struct stat st {};
    if (stat(host.c_str(), &st) != 0) return false;
    uint8_t attributes = AttributesOf(name, st);
    // Plain files always qualify; hidden, system and directory entries only when asked for.
    uint8_t special = attributes & (AttrHidden | AttrSystem | AttrDirectory);
    if ((special & ~found.WantedAttributes) != 0) return false;
    found.Attr = attributes;
    found.Time = PackedDosTime(st.st_mtime);
    found.Size = static_cast<int32_t>(std::min<off_t>(st.st_size, INT32_MAX));
    found.Name = Text(name);
    return true;
}

// Fills `found` with the next entry at or after NextIndex; entries are taken in byte order
// of their names so a search is repeatable.
uint16_t SearchFrom(SearchRec& found) {
    DIR* dir = opendir(found.HostDirectory.c_str());
    if (dir == nullptr) return DosErrorPathNotFound;
    std::vector<std::string> names;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != ".." && WildcardMatch(found.Pattern, name)) names.push_back(name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    while (found.NextIndex < names.size()) {
        if (Take(found, names[found.NextIndex++])) return DosOk;
    }
    return DosErrorNoMoreFiles;
}

// The first find of a name without wildcards and without small letters, when the host has it
// spelled just so, without reading the directory: each other spelling of it has a small letter
// where this has a capital, so it sorts after, and the search goes on from there.
bool FoundAsWritten(SearchRec& found) {
    const std::string& name = found.Pattern;
    if (name == "." || name == ".." || name.find_first_of("*?") != std::string::npos ||
        std::any_of(name.begin(), name.end(), [](char c) { return c >= 'a' && c <= 'z'; }))
        return false;
    if (!Take(found, name)) return false;
    found.NextIndex = 1;
    return true;
}

}  // namespace

uint16_t DosFindFirst(const Text& pattern, uint8_t attributes, SearchRec& found) {
    const ServiceEntry service;
    found = SearchRec{};
    std::string written(pattern.View());
    written = written.substr(0, written.find('\0'));
    size_t cut = written.find_last_of("\\/:");
    std::string directory = cut == std::string::npos ? "" : written.substr(0, cut + 1);
    std::string leaf = cut == std::string::npos ? written : written.substr(cut + 1);
    if (leaf.empty()) return DosErrorNoMoreFiles;
    ResolvedName resolved = ResolveDosName(Text(directory.empty() ? "." : directory + "."));
    struct stat st = resolved.Status;
    if (resolved.Error != 0 || (!resolved.Found && stat(resolved.HostPath.c_str(), &st) != 0) ||
        !S_ISDIR(st.st_mode))
        return DosErrorPathNotFound;
    found.HostDirectory = resolved.HostPath;
    found.Pattern = leaf;
    found.WantedAttributes = attributes;
    uint16_t result = FoundAsWritten(found) ? DosOk : SearchFrom(found);
    if (result == DosErrorNoMoreFiles && IsBuiltInCommandProcessor(ResolveDosName(Text(written)))) {
        found.Attr = AttrReadOnly | AttrArchive;
        found.Name = Text("COMMAND.COM");
        found.NextIndex = SIZE_MAX;
        return DosOk;
    }
    return result;
}

uint16_t DosFindNext(SearchRec& found) {
    const ServiceEntry service;
    if (found.HostDirectory.empty()) return DosErrorNoMoreFiles;
    return SearchFrom(found);
}
