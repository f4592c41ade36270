#pragma once
// The loop behind every key wait: keyboard and port polled, carrier, inactivity and the
// time limit watched.
#include <cstdint>

constexpr int InactivityTimeout = 180;
constexpr int InactivityWarning = 120;

extern bool KeyFromCaller;
extern bool TwoMinuteWarned;

// The frame's start-up step: two-minute warning cleared.
void StartWatchdog();
uint8_t WatchForKey();
void ReadCallerKey(uint8_t& key);
// Waits, releasing the time slice, until the port's output has room for a byte. The call is
// watched meanwhile: a lost carrier, or a line that takes no byte for InactivityTimeout
// seconds, ends it with exit code 99; the time limit ends it as in a key wait.
void WaitForOutputRoom();
[[noreturn]] void HangUpAndExit();
void SendPipeColour(uint8_t foreground, uint8_t background);
