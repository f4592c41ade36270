// Opens a DOS file in a given mode and holds it until killed, standing in for another node
// or the BBS. Usage: share_holder NAME MODE-HEX. Prints the DOS result of the open as a
// decimal line once it is done (the sign of readiness), then waits.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/dos/dos.h"
#include "platform/machine.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: share_holder NAME MODE-HEX\n");
        return 2;
    }
    PlugInMachine();
    uint16_t handle = 0;
    auto mode = static_cast<uint8_t>(std::strtoul(argv[2], nullptr, 16));
    uint16_t result = DosOpen(Text(argv[1]), mode, handle);
    std::printf("%u\n", result);
    std::fflush(stdout);
    for (;;) pause();
}
