#pragma once
// The sysop's hot keys, offered every local key before the door sees it.
#include <cstdint>

namespace KeyCode {
constexpr uint8_t AltQ = 144, AltT = 148, AltS = 159, AltG = 162, AltH = 163, AltJ = 164, AltL = 166,
                  AltZ = 172, AltC = 174;
}  // namespace KeyCode

// True when the key was consumed. Chat (Alt+C) leaves the last chat key in `key`.
bool HandleHotKey(uint8_t& key);
// A 200 Hz tone for 5 milliseconds: the sysop hears that a change was made.
void Click();
// The fixed generator behind the garbage key: random(n) in 0..n-1, the same sequence every
// run (the seed starts at 0 and is never taken from the clock).
uint16_t GarbageRandom(uint16_t n);
