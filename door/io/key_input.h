#pragma once
// Keys from the caller's line and the local keyboard in one coding.
#include <cstdint>

namespace KeyCode {
constexpr uint8_t Backspace = 8, Enter = 13, Escape = 27;
constexpr uint8_t F1 = 187, F2 = 188, F3 = 189, F4 = 190, F5 = 191, F6 = 192, F7 = 193, F8 = 194, F9 = 195,
                  F10 = 196;
constexpr uint8_t Home = 199, Up = 200, PgUp = 201, Left = 203, Right = 205, End = 207, Down = 208,
                  PgDn = 209, Ins = 210, Del = 211;
}  // namespace KeyCode

uint8_t GetKey();
bool KeyWaiting();
// The local keyboard alone (BIOS int 16h, 01h): the port is never asked.
bool LocalKeyAvailable();
uint8_t ReadLocalKey();
void ReleaseTimeSlice();
// Empties the BIOS keyboard buffer (head pointer set to the tail, interrupts disabled).
void EmptyKeyboardBuffer();
