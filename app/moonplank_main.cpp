// MOONPLANK, the wall door.
#include "app/wall.h"
#include "door/core/door_startup.h"
#include "platform/runtime/runtime.h"

int main(int argc, char** argv) {
    return RunProgram(argc, argv, [] {
        StartModules();
        WallMain();
    });
}
