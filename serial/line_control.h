#pragma once
// The small port operations the door uses all the time, written only against the
// PortDriverTable so that they work for either driver.
#include <cstdint>
#include "serial/tick_timers.h"

struct PortRecord;
using PortHandle = PortRecord*;
// Answers whether a wait on the port is to give up (the caller went away, say).
using AbortCheckRoutine = bool (*)();

// True when the timer ran out (status 2923) or the port's AbortCheck answered true (2926).
bool WaitExpired(PortHandle port, EventTimer& timer);
// Waits up to `ticks` for the output to drain; 12923 when time ran out, 12926 when aborted.
void DrainOutput(PortHandle port, uint16_t ticks);
void FlushInput(PortHandle port);
void FlushOutput(PortHandle port);
void EnableHardwareFlow(PortHandle port, uint16_t stopAt, uint16_t resumeAt, uint16_t flowOptions);
// Each drives one line and keeps the other as last set.
void SetDtr(PortHandle port, bool on);
void SetRts(PortHandle port, bool on);
bool CarrierPresent(PortHandle port);
bool TransmitterEmpty(PortHandle port);
// Option bits; 1000h belongs to the driver and is never changed here.
void SetPortOptions(PortHandle port, uint16_t mask);
void ClearPortOptions(PortHandle port, uint16_t mask);
bool PortOptionsSet(PortHandle port, uint16_t mask);
// The routine the port's waits (DrainOutput) poll; every port starts with one that never aborts.
void SetAbortCheck(PortHandle port, AbortCheckRoutine check);
