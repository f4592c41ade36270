#pragma once
// The host side of the PC keyboard: keys from the host terminal (or a test) are put into
// the BIOS keyboard ring at 0040:001E as the keyboard interrupt would, with the Shift
// bits of 0040:0017 set for keys typed with Shift while that key is being handled.
#include <cstdint>

struct PcKey {
    uint8_t Character = 0;  // 0 for extended keys
    uint8_t ScanCode = 0;
    bool Shift = false;
};

// Queues a key as the keyboard interrupt would (scripted keyboards and tests). Keys are
// held while the BIOS ring is full and moved in as it drains.
void PushKey(PcKey key);
// Convenience for tests: plain characters with their usual scan codes.
void PushKeys(const char* characters);
// A plain character with the scan code of its key on the US keyboard (0 when no key has it).
PcKey KeyForCharacter(unsigned char c);
// Keys queued on the host side but not yet in the BIOS ring.
int PendingHostKeys();
// Discards every key queued on the host side.
void ClearHostKeys();
