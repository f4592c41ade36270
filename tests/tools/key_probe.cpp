// Shows each key read through int 16h on the local screen: character, scan code and the
// Shift bits of 0040:0017. Ctrl-Q ends it. The tmux test of the keyboard runs it.
#include <cstdio>

#include "platform/cpu/cpu.h"
#include "platform/cpu/memory.h"
#include "platform/machine.h"
#include "platform/runtime/console.h"

int main() {
    StartMachine(SettingsFromEnvironment());
    ClrScr();
    ConsoleWrite("key probe ready\r\n");
    for (int count = 1;; ++count) {
        Registers regs;
        regs.AX = 0x0000;
        Intr(0x16, regs);
        if (regs.AL() == 17) break;
        char line[64];
        std::snprintf(line, sizeof line, "key %d char=%02X scan=%02X shift=%d\r\n", count, regs.AL(),
                      regs.AH(), PeekByte(BiosDataSegment, BdaKeyboardFlags) & 0x03);
        ConsoleWrite(line);
    }
    StopMachine();
    return 0;
}
