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
[[noreturn]] void HangUpAndExit();
void SendPipeColour(uint8_t foreground, uint8_t background);
