#pragma once
// The serial layer's status word: the result of the last port operation that can fail.
#include <cstdint>

// Status of the last port operation that can fail: 0 success, else a base code, plus
// StatusReportedOffset when the condition went through the driver's RaisePortError entry.
extern uint16_t PortStatus;

constexpr uint16_t StatusReportedOffset = 10000;

constexpr uint16_t StatusOk = 0;
constexpr uint16_t StatusOutOfMemory = 8;
constexpr uint16_t StatusNoFreePort = 2900;
constexpr uint16_t StatusOverrunError = 2901;
constexpr uint16_t StatusParityError = 2902;
constexpr uint16_t StatusFramingError = 2903;
constexpr uint16_t StatusBufferOverflow = 2921;
constexpr uint16_t StatusBufferEmpty = 2922;
constexpr uint16_t StatusTimeout = 2923;
constexpr uint16_t StatusAborted = 2926;
constexpr uint16_t StatusNoFossil = 2950;
constexpr uint16_t StatusLineRefused = 8900;
constexpr uint16_t StatusOutOfRange = 8901;
constexpr uint16_t StatusBadBaud = 8903;
constexpr uint16_t StatusBadArgument = 8904;
constexpr uint16_t StatusNoDriver = 8905;
constexpr uint16_t StatusNoUart = 8906;
constexpr uint16_t StatusBadParity = 8907;
constexpr uint16_t StatusNotSupported = 8911;

// The base code of a status, so that waits treat 2923 and 12923 alike.
constexpr uint16_t StatusBase(uint16_t status) {
    return status % StatusReportedOffset;
}

uint16_t ReadPortStatus();
void WritePortStatus(uint16_t code);

// Start-up of the layer's support routines: status cleared, and the heap policy set so that
// a failed allocation yields nil instead of ending the program (heap_blocks.h).
void StartPortStatus();

bool WordInRange(uint16_t value, uint16_t low, uint16_t high);
