// DOOR32.SYS: eleven lines, the form boards write for doors that take an inherited socket.
#include <string>

#include "door/core/drop_file.h"
#include "platform/door_reach.h"

namespace {

using namespace DoorFileFields;

constexpr int Door32Lines = 11;
constexpr int CommTypeLine = 1, HandleLine = 2, BaudLine = 3, RealNameLine = 6, AliasLine = 7;
constexpr int SecurityLine = 8, MinutesLine = 9, EmulationLine = 10, NodeLine = 11;
constexpr int CommLocal = 0, CommSerial = 1, CommTelnet = 2;
constexpr int NoHandle = -1;
// The caller's line of a DOOR32.SYS call is the first COM port.
constexpr uint8_t Door32ComPort = 1;

// The descriptor the BBS left open, when it is one the door can take as the caller's line;
// otherwise the line is taken from the port's GANTRY_COMn setting.
void TakeInheritedLine(const DropFileLines& file, int commType, int handle) {
    DropFileState& drop = DoorInfo.DropFile;
    drop.Line = CallerLineKind::FromSettings;
    if (handle == NoHandle) return;
    const std::string fallback = "; the caller's line is taken from GANTRY_COM1";
    HostDescriptorKind kind = InheritedHandleKind(handle);
    if (kind == HostDescriptorKind::NotOpen) {
        DropFileWarning(file, HandleLine, "the handle is not open" + fallback);
        return;
    }
    if (commType == CommTelnet && kind != HostDescriptorKind::Socket) {
        DropFileWarning(file, HandleLine, "the handle is not a socket" + fallback);
        return;
    }
    if (commType == CommSerial && kind == HostDescriptorKind::Other) {
        DropFileWarning(file, HandleLine, "the handle is neither a terminal nor a socket" + fallback);
        return;
    }
    drop.Line = commType == CommTelnet ? CallerLineKind::InheritedSocket : CallerLineKind::InheritedSerial;
    drop.Handle = handle;
}

}  // namespace

void ReadDoor32Sys(const DropFileLines& file) {
    CheckLineCount(file, "DOOR32.SYS", Door32Lines, Door32Lines);
    uint8_t* door = DoorInfo.DoorFile;

    int64_t commType = NumberOnLine(file, CommTypeLine, "comm type", INT32_MIN, INT32_MAX);
    if (commType < CommLocal || commType > CommTelnet)
        DropFileFailure(file, CommTypeLine, "the comm type is none of 0 (local), 1 (serial), 2 (telnet)");
    int handle = NumberOnLine(file, HandleLine, "handle", NoHandle, INT32_MAX);
    if (commType == CommLocal) {
        SetRecordByte(door, LocalFlag, 1);
    } else {
        SetRecordByte(door, LocalFlag, 0);
        SetRecordByte(door, ComPort, Door32ComPort);
        TakeInheritedLine(file, static_cast<int>(commType), handle);
    }
    SetRecordLongint(door, ConnectBaud, ShownNumberOnLine(file, BaudLine, "baud rate", 0, INT32_MAX, 0));

    // The caller is shown by the name the board knows them by: the alias, or the real name
    // when the board gives no alias.
    int nameLine = DropLine(file, AliasLine).Empty() ? RealNameLine : AliasLine;
    StoreText(door, UserName, DropLine(file, nameLine), file, nameLine, "the caller's name");

    SetRecordWord(door, SecurityLevel,
                  static_cast<uint16_t>(NumberOnLine(file, SecurityLine, "security level", 0, UINT16_MAX)));
    SetRecordInteger(
        door, TimeLeft,
        static_cast<int16_t>(NumberOnLine(file, MinutesLine, "minutes left", INT16_MIN, INT16_MAX)));
    // 0 is plain ASCII; ANSI, Avatar, RIP and "max graphics" terminals all take ANSI.
    int emulation = NumberOnLine(file, EmulationLine, "emulation", 0, 4);
    SetRecordByte(door, AnsiFlag, emulation != 0 ? 1 : 0);
    SetRecordByte(door, NodeNumberInFile, static_cast<uint8_t>(NumberOnLine(file, NodeLine, "node", 0, 255)));
}
