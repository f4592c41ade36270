#pragma once
// One clock for the BIOS tick count, the DOS date and time and every wait of the machine.
#include "platform/machine_side.h"

#include <poll.h>

#include <cstddef>
#include <cstdint>

#include "platform/cpu/board.h"  // ClockReading

constexpr int32_t TicksPerDayCount = 1573040;

// The machine's time: a clock interface with two implementations, handed to the machine at
// power-on. The host clock reads the ordinary system calls (so faketime works on the built
// door) and sleeps in them; the settable clock (for tests) stands at a given local date and
// time and moves only when told to, or when the machine lets time pass.
class MachineClock {
  public:
    virtual ~MachineClock() = default;
    virtual ClockReading Read() = 0;
    // Milliseconds since local midnight, 0 .. 86399999.
    virtual int64_t MillisecondsSinceMidnight() = 0;
    // Microseconds on a monotonic scale, for delays and measuring.
    virtual int64_t Microseconds() = 0;
    // Waits as poll() does for the host descriptors, at most `milliseconds`. The settable
    // clock looks without waiting: there, time moves only as the test moves it.
    virtual int WaitForHost(pollfd* fds, size_t count, int milliseconds) = 0;
    // Lets `microseconds` pass: the host sleeps, the settable clock moves on at once (by the
    // whole milliseconds in it).
    virtual void Pass(int64_t microseconds) = 0;
    // A wait for a key found none in its idle wait. The host clock moved on by itself while
    // the wait slept; the settable clock, which nothing moves by itself, moves on a tick.
    virtual void NoKeyInAWait() = 0;
    // The settable clock runs a machine whose program scripts it (a test): its time and the
    // keys on its keyboard.
    virtual bool Scripted() const = 0;
};

// The one host clock and the one settable clock of the program.
MachineClock& HostClock();
MachineClock& SettableClock();
// The machine reads its time from `clock` from now on (the machine's power-on hands it over).
void UseClock(MachineClock& clock);
MachineClock& ClockInUse();

// The machine's clock as it stands now.
ClockReading ReadClock();
// Ticks since midnight of the current reading: seconds * 1675 / 92, 0 .. 1573039.
int32_t ClockTicksSinceMidnight();
int64_t ClockMillisecondsSinceMidnight();
// Milliseconds on the monotonic scale of the current clock, for delays.
int64_t ClockMilliseconds();
// The same scale in microseconds: the platform's fine clock, for measuring short loops.
int64_t ClockMicroseconds();

// For tests: the settable clock stands at this local date and time and is the machine's from
// now on; it moves only through AdvanceTestClock and where the machine lets time pass.
void SetTestClock(int year, int month, int day, int hour, int minute, int second);
// Moves the settable clock on, while it is the machine's.
void AdvanceTestClock(int64_t milliseconds);
// Back to the host clock.
void UseHostClock();
