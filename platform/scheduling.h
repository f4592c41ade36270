#pragma once
// When the machine runs its device hooks, moves host I/O and reads the host clock, in one
// place. Every figure trades the door's throughput (fewer system calls, fewer clock reads)
// against how late the door sees what the host holds for it.
#include <cstddef>
#include <cstdint>

#include "platform/machine_side.h"

// ---- delivery points (the device hooks, platform/scheduler.cpp) ----
// Pending requests are delivered at every delivery point; the device hooks, which move host
// I/O, run only once in this many calls, at once when the settable clock was changed or a
// signal asked for them, and at every service entry and time-slice release.
// A character costs some tens of nanoseconds, so a tick (55 ms) is seen well under a
// millisecond late.
inline constexpr int OutputCallsPerHookRun = 16;
// A register access costs a few nanoseconds and the driver makes several per byte.
inline constexpr int PortCallsPerHookRun = 64;
// A software interrupt (a FOSSIL call, three a byte) answers from the driver's buffers, which
// the hooks move through the chip in runs: counted as a quarter of a port access, a FOSSIL's
// buffer goes to the line some 64 bytes at a time rather than 16, still a few microseconds
// apart where the door's deadlines are a millisecond or more.
inline constexpr int SoftwareInterruptsPerHookRun = 4 * PortCallsPerHookRun;

// ---- host lines (platform/host/descriptor_line.cpp; the clock reading, platform/scheduler.h) ----
// A line's hook reads the host clock at one of this many of its runs: the hooks run every
// few register accesses, and a clock reading costs more than the accesses between them.
inline constexpr unsigned BatchPumpsPerClockReading = 8;
// Output goes to the host when this much waits or the oldest byte is this old: one write
// per batch. Every idle wait (the door waiting for a key, or for room) and every host
// program's start sends what waits, so an echo or a prompt leaves at once; the age bounds
// only output written while the door keeps busy, whose sends each wake the caller's side.
inline constexpr size_t BatchBytes = 16384;
inline constexpr int64_t BatchAgeNs = 2'000'000;
// While the door is busy (not waiting in the idle wait, which watches the descriptors),
// input is looked for this often; modem lines (carrier, ring) change far more slowly.
inline constexpr int64_t ReadIntervalNs = 1'000'000;
inline constexpr int64_t ModemReadIntervalNs = 10'000'000;

// ---- the idle wait (platform/scheduler.cpp) ----
// The wait stays awake this long after the input last moved: a caller who typed a key often
// types the next one as soon as its echo arrives, and a door already awake takes it without
// waiting for the host to wake it.
inline constexpr int64_t AwakeMicrosecondsAfterInput = 250;
// An idle wait sleeps past a tick only after this long without a change in the input, and
// never longer than LongestSleepMilliseconds; it wakes sooner for any time the door waits for.
// Longer than a second and a tick: a count of seconds kept in ticks turns up to a tick more
// than a second apart, and a shorter bound would wake the door twice for such a turn.
inline constexpr int64_t QuietMicrosecondsBeforeLongSleep = 1'000'000;
inline constexpr int64_t LongestSleepMilliseconds = 1500;
// Of the times at which something the door read of the time changes, one wake serves the
// earliest and all those at most this much after it.
inline constexpr int64_t LateMilliseconds = 90;
