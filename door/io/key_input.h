#pragma once
// Keys from the caller's line and the local keyboard in one coding.
#include <cstdint>

namespace KeyCode {
constexpr uint8_t Backspace = 8, Enter = 13, Escape = 27;
constexpr uint8_t F1 = 187, F2 = 188, F3 = 189, F4 = 190, F5 = 191, F6 = 192, F7 = 193, F8 = 194, F9 = 195,
                  F10 = 196;
constexpr uint8_t Home = 199, Up = 200, PgUp = 201, Left = 203, Right = 205, End = 207, Down = 208,
                  PgDn = 209, Ins = 210, Del = 211;
// A PC keyboard gives the shifted function keys as their own scan codes, 54h to 5Dh.
constexpr uint8_t ShiftF1 = 212, ShiftF10 = 221;
}  // namespace KeyCode

// Where the last key came from, beside KeyFromCaller: true for an extended key (a local key the
// BIOS gives as 0 and a scan code, or a key sequence the caller's terminal sent), false for a
// character from either side. The codes overlap (a caller's byte 200 is the glyph a PC draws
// for it, the local Up is 200 too), so only this tells a typed character from an editing key.
extern bool ExtendedKey;

uint8_t GetKey();
bool KeyWaiting();
// The local keyboard alone (BIOS int 16h, 01h): the port is never asked.
bool LocalKeyAvailable();
uint8_t ReadLocalKey();
void ReleaseTimeSlice();
// Empties the BIOS keyboard buffer (head pointer set to the tail, interrupts disabled).
void EmptyKeyboardBuffer();
