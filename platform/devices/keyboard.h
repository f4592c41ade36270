#pragma once
// The host side of the PC keyboard: keys from the host terminal (or a test) are held here
// and handed to the BIOS keyboard ring at 0040:001E one at a time, as the door reads the
// keyboard, so a paste or fast typing never lands in the ring as a burst that the door's
// emptying of the ring would discard. The Shift bits of 0040:0017 are set for keys typed
// with Shift while that key is being handled.
#include "platform/machine_side.h"

#include <cstdint>

#include "platform/bios/bios_services.h"  // PcKey
#include "platform/devices/pic.h"

// Wires the keyboard controller's output to `irq` (the PC's is IRQ 1) at power-on.
void InstallKeyboard(InterruptLine irq);
// Queues a key as a person types it (the terminal, scripted keyboards and tests).
void PushKey(PcKey key);
// Convenience for tests: plain characters with their usual scan codes.
void PushKeys(const char* characters);
// A plain character with the scan code of its key on the US keyboard (0 when no key has it).
PcKey KeyForCharacter(unsigned char c);
// Keys queued on the host side but not yet handed to the BIOS ring.
int PendingHostKeys();
// Moves the oldest key held on the host side into the ring when the ring is empty; false
// when nothing moved.
bool HandOverHostKey();
// Keys the host side can still queue; the terminal is read no further than this, so a
// paste larger than the queue waits in the terminal instead of being cut off.
int HostKeyRoom();
// Discards every key queued on the host side.
void ClearHostKeys();
