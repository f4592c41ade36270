// MOONPLANK, the wall door.
#include "app/wall.h"
#include "door/core/door_startup.h"
#include "platform/machine.h"
#include "platform/runtime/runtime.h"

// Plugs in the machine, then hands the runtime a program that starts the modules before the wall
// door runs.
int main(int argc, char** argv) {
    PlugInMachine();
    return RunProgram(
        argc, argv,
        [] {
            StartModules();
            WallMain();
        },
        ProgramEnd::ExitsProcess);
}
