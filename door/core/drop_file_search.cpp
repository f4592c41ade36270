// Finding a drop file (named by -F, or in the BBS directory) and reading it into the records.
#include <cstring>

#include "door/core/door_options.h"
#include "door/core/drop_file.h"
#include "platform/dos/dos.h"
#include "support/text_format.h"

namespace {

bool IsSeparator(uint8_t c) {
    return c == '\\' || c == '/';
}

Text LastComponent(const Text& name) {
    int start = name.Length();
    while (start >= 1 && !IsSeparator(name.At(start)) && name.At(start) != ':') --start;
    return name.Copy(start + 1, name.Length() - start);
}

DropFileKind KindFromName(const Text& name) {
    Text file = UpperText(LastComponent(name));
    if (file == "DOOR32.SYS") return DropFileKind::Door32Sys;
    if (file == "DOOR.SYS") return DropFileKind::DoorSys;
    if (file.Pos("DORINFO") == 1 && file.Length() > 4 && file.Copy(file.Length() - 3, 4) == ".DEF")
        return DropFileKind::DorInfo;
    return DropFileKind::None;
}

// A file under a name of the sysop's own: DOOR.SYS starts with its port, DORINFO has its
// port on line 4, DOOR32.SYS starts with a comm type.
DropFileKind KindFromContent(const DropFileLines& file) {
    if (UpperText(DropLine(file, 1)).Pos("COM") == 1) return DropFileKind::DoorSys;
    if (UpperText(DropLine(file, 4)).Pos("COM") == 1) return DropFileKind::DorInfo;
    Text first = DropLine(file, 1);
    if (first == "0" || first == "1" || first == "2") return DropFileKind::Door32Sys;
    return DropFileKind::None;
}

// DORINFO has no node line: the digits in its name are the node (DORINFO3.DEF is node 3); a
// name without them gives 0, as no door file does.
uint8_t NodeOfDorInfoName(const Text& name) {
    Text file = UpperText(LastComponent(name));
    int node = 0, digits = 0;
    for (int i = 8; i <= file.Length() && file.At(i) >= '0' && file.At(i) <= '9' && digits < 3; ++i, ++digits)
        node = node * 10 + (file.At(i) - '0');
    bool named = file.Pos("DORINFO") == 1 && digits > 0 && file.Copy(8 + digits, 4) == ".DEF";
    return named && node <= 255 ? static_cast<uint8_t>(node) : 0;
}

bool HasAttributes(const Text& name, uint8_t& attributes) {
    return DosGetAttributes(name, attributes) == DosOk;
}

bool IsFile(const Text& name) {
    uint8_t attributes = 0;
    return HasAttributes(name, attributes) && (attributes & (AttrDirectory | AttrVolume)) == 0;
}

bool IsDirectory(const Text& name) {
    uint8_t attributes = 0;
    return HasAttributes(name, attributes) && (attributes & AttrDirectory) != 0;
}

[[noreturn]] void NamedPathFailure(const Text& path, std::string_view what) {
    DropFileLines named;
    named.HostName = HostPathOf(path);
    DropFileFailure(named, 0, what);
}

void ReadDropFile(const Text& name, DropFileKind kind) {
    DropFileLines file;
    // Only DOOR.SYS has anything on line 14 (the password); in the other formats it is past
    // their end, so the line is never kept, whatever the file turns out to be.
    ReadDropFileLines(name, file, DoorSysPasswordLine);
    if (kind == DropFileKind::None) kind = KindFromContent(file);
    if (kind == DropFileKind::None)
        DropFileFailure(file, 0, "is none of DOOR32.SYS, DOOR.SYS, DORINFO<n>.DEF");

    std::memset(DoorInfo.DoorFile, 0, DoorFileSize);
    std::memset(DoorInfo.BoardConfig, 0, BoardConfigSize);
    DoorInfo.DropFile = DropFileState{};
    DoorInfo.DropFile.HostName = file.HostName;
    switch (kind) {
        case DropFileKind::Door32Sys:
            ReadDoor32Sys(file);
            break;
        case DropFileKind::DoorSys:
            ReadDoorSys(file);
            break;
        default:
            ReadDorInfo(file);
            SetRecordByte(DoorInfo.DoorFile, DoorFileFields::NodeNumberInFile, NodeOfDorInfoName(name));
            break;
    }
    DoorInfo.DropFile.Kind = kind;
}

}  // namespace

bool ReadDropFileIn(const Text& directory) {
    Text prefix = directory;
    if (!prefix.Empty() && !IsSeparator(prefix.At(prefix.Length())) && prefix.At(prefix.Length()) != ':')
        prefix += '\\';
    const Text node = NumberText(DoorOptions.NodeNumber, 0);
    const Text candidates[] = {"DOOR32.SYS", "DOOR.SYS", Text("DORINFO") + node + ".DEF", "DORINFO1.DEF"};
    for (const Text& candidate : candidates) {
        Text name = prefix + candidate;
        if (!IsFile(name)) continue;
        ReadDropFile(name, KindFromName(candidate));
        return true;
    }
    return false;
}

void ReadNamedDropFile(const Text& path) {
    // "C:\BBS\NODE1\" and "/srv/bbs/node1/" name the directory as well as their plain forms.
    Text name = path;
    while (name.Length() > 1 && IsSeparator(name.At(name.Length())) && name.At(name.Length() - 1) != ':')
        name.Truncate(name.Length() - 1);
    if (IsDirectory(name)) {
        if (!ReadDropFileIn(name))
            NamedPathFailure(name, "holds none of DOOR32.SYS, DOOR.SYS, DORINFO" +
                                       NumberText(DoorOptions.NodeNumber, 0).Str() + ".DEF, DORINFO1.DEF");
        return;
    }
    if (!IsFile(name)) NamedPathFailure(name, "no such drop file or directory (named by -F)");
    ReadDropFile(name, KindFromName(name));
}
