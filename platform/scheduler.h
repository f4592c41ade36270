#pragma once
// The machine's scheduler: when the device hooks run at the processor's delivery points, how
// the idle wait sleeps and wakes, and when a host line reads the host clock, each by the
// figures of platform/scheduling.h. The guest services reach it through the board
// (platform/cpu/board.h).
#include "platform/machine_side.h"

#include <cstdint>

#include "platform/cpu/board.h"
#include "platform/scheduling.h"

// ---- the device hooks ----
// Runs every hook added (AddDeliveryPointHook), unless they are running already (a hook
// touches memory or ports itself), and sets the countdown of the frequent delivery points.
void RunDeliveryHooks(HookCountdown& countdown);
// A hook may end the program (a signal to end it), which ends where it is and never returns
// to the hooks: they count as no longer running, so the delivery points after it run them.
void LeaveDeliveryHooks();
// Adding a hook twice keeps one.
void AddDeviceHook(DeliveryPointHook hook);

// ---- the idle wait ----
// Called on every time-slice release, before it waits; tests use it to script time and keys.
using IdleHook = void (*)();
void SetIdleHook(IdleHook hook);
// The time-slice release: draws the screen, then returns at once while the door has input
// to handle (some waits for it anywhere: a host line, a UART, the BIOS keyboard ring, a
// driver's ring; or it took some since it last looked for more), else waits in poll() for
// host input (the terminal and every wake descriptor), room on a held line or the next timer
// tick (the settable clock does not wait: it looks at the host and returns).
void IdleWait();
// Host descriptors whose input ends an idle wait (serial lines); adding one twice keeps one.
void AddIdleWakeFd(int fd);
void RemoveIdleWakeFd(int fd);
// The count the board moves when devices hand input to the machine or the door takes some
// (a device interrupt counts), and notes when the door asks whether input waits (a peek, a
// status call): input the door took after that is being handled until it looks again.
InputMoves& InputMovesCounted();
// The door's checks of what its drivers hold (AddInputWaitingCheck) and the times it waits
// for (WakeAtTick), as platform/door_reach.h describes them.
void AddWaitingCheck(InputWaitingCheck check);
void WakeAtTickOfDay(int64_t tick);
// The time of day the door read changes when the next whole `milliseconds` of the day begin
// (1000: the next second, 60000: the next minute).
void WakeAtTurnOfDay(int64_t milliseconds);
// The time (on ClockMilliseconds' scale) an idle wait after a quiet second wakes at for the
// times the door waits for, or -1 while it waits for none (tests read it).
int64_t NotedWakeMilliseconds();
// Idle waits that slept in poll() since the program started (tests and benchmarks read it).
uint64_t SleepingIdleWaits();
// Power-on: no idle hook, no time waited for, and the input as it stands now taken as moved
// long enough ago that the first release sleeps.
void ResetScheduler();

// ---- host lines ----
// A host line's batch pumps read the host clock at one in BatchPumpsPerClockReading (the
// hooks run every few register accesses, and a clock reading costs more than the accesses
// between them), and at every pump that must move I/O now.
class ClockReadingPace {
  public:
    bool Due(bool now) { return now || ++pumps_ % BatchPumpsPerClockReading == 0; }

  private:
    unsigned pumps_ = 0;
};
