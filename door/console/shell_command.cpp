/*
 * Runs a DOS command through the swap engine, with the serial port snapshotted and detached
 * beforehand and put back afterwards when the session is remote.
 */
#include "door/console/shell_command.h"

#include "door/core/door_options.h"
#include "door/core/door_startup.h"
#include "serial/port_record.h"
#include "serial/port_table.h"
#include "shell/swap_engine.h"

namespace {

// Swap whatever the free memory: no program needs this many paragraphs.
constexpr uint16_t AlwaysSwap = 65535;

}  // namespace

uint16_t ShellCommand(const Text& command) {
    UartSnapshot snapshot;
    // Decided once, so the port is restored exactly when it was snapshotted.
    bool parked = !DoorOptions.LocalMode && Port != nullptr;
    if (parked) {
        SnapshotPort(Port, snapshot);
        DetachPort(Port, true);
    }
    // "DIR" becomes "/C DIR", which runs and returns; no parameters start an interactive
    // processor.
    Text parameters = command.Empty() ? Text() : Text("/C ") + command;
    uint16_t result = SwapExec(Text(), parameters, ShellSwapMethods, AlwaysSwap, true);
    if (parked) {
        RestorePortSnapshot(Port, snapshot);
        AttachPort(Port, true);
    }
    return result;
}
