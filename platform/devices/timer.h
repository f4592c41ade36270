#pragma once
// The timer chip's channel 0, which the BIOS programs for 18.2 interrupts a second: its
// output rises at a delivery point where the machine's clock has moved on to another tick.
#include "platform/machine_side.h"

#include "platform/devices/pic.h"

// Wires the channel's output to `irq` (the PC's is IRQ 0) at power-on; the tick now is taken
// as signalled.
void InstallTimer(InterruptLine irq);
