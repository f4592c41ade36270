#include "door/console/shell_command.h"

#include "door/core/door_options.h"
#include "door/core/door_startup.h"
#include "serial/port_record.h"
#include "serial/port_table.h"

namespace {

// There is no swap engine to move the door's memory out of the way yet, so no command
// processor can be started: the shell fails as a swap with no method would, and the door
// carries on unchanged.
uint16_t SwapAndRun(const Text&) {
    return ShellNoSwapMethod;
}

}  // namespace

uint16_t ShellCommand(const Text& command) {
    UartSnapshot saved;
    const bool parkPort = !DoorOptions.LocalMode && Port != nullptr;
    if (parkPort) {
        SnapshotPort(Port, saved);
        DetachPort(Port, true);
    }
    const uint16_t result = SwapAndRun(command.Length() == 0 ? Text() : Text("/C ") + command);
    if (parkPort) {
        RestorePortSnapshot(Port, saved);
        AttachPort(Port, true);
    }
    return result;
}
