#include "platform/scheduler.h"

#include <poll.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/bios/bios_services.h"
#include "platform/devices/com_ports.h"
#include "platform/host/clock.h"
#include "platform/host/presenter.h"

namespace {

std::vector<DeliveryPointHook> deliveryHooks;
bool runningHooks = false;

// Input that stays as it is for a whole tick while the door releases its time slice is not
// being read: the door is busy elsewhere (a delay, a wait for room on the line) or ignores
// it, and the wait sleeps again.
constexpr int64_t TickMicroseconds = 54925;

// Where the door's input stands: what waits for it anywhere, and how often it moved.
struct InputState {
    size_t Waiting = 0;
    uint64_t Moved = 0;
    friend bool operator==(const InputState&, const InputState&) = default;
};

IdleHook idleHook = nullptr;
std::vector<int> wakeFds;
std::vector<InputWaitingCheck> inputWaitingChecks;
InputMoves inputMoves;
InputState inputAtLastRelease;  // at the last time-slice release
int64_t inputChangedAt = 0;     // fine clock, microseconds
uint64_t sleepingWaits = 0;
// Times (ClockMilliseconds) at which something the door read of the time changes: the
// earliest, and the latest of those at most LateMilliseconds after it, which one wake serves.
bool wakeNoted = false;
int64_t earliestWake = 0;
int64_t servedWake = 0;
// A wait slept to that time: the door looks at its timers before the next one sleeps.
bool sleptToWake = false;

// The millisecond of the day at which a tick of the BIOS count begins, rounded up: 1675
// ticks come in 92 seconds.
int64_t TickBeginsAt(int64_t tick) {
    return (tick * 92000 + 1674) / 1675;
}

// Milliseconds until the tick count next changes, at least 1.
int MillisecondsToNextTick() {
    const int64_t msOfDay = ClockMillisecondsSinceMidnight();
    const int64_t tick = ClockTicksSinceMidnight();
    const int64_t nextTickAt = tick + 1 >= TicksPerDayCount ? 86400000 : TickBeginsAt(tick + 1);
    return static_cast<int>(std::clamp<int64_t>(nextTickAt - msOfDay, 1, 55));
}

InputState CurrentInput() {
    InputState state{.Waiting = ComInputWaiting() + KeyboardInputWaiting(), .Moved = inputMoves.Moves};
    for (InputWaitingCheck check : inputWaitingChecks) state.Waiting += check();
    return state;
}

// The door has input to handle: some waits for it, or it took or was handed some since it
// last looked for more (it is writing the echo). Either holds only while the input keeps
// moving: a tick without change means nobody is reading it. Right after the input moved the
// door may have more coming.
bool DoorHasInputToHandle() {
    const InputState now = CurrentInput();
    const int64_t time = ClockMicroseconds();
    if (now != inputAtLastRelease) {
        inputAtLastRelease = now;
        inputChangedAt = time;
    }
    const int64_t sinceChange = time - inputChangedAt;
    return sinceChange < AwakeMicrosecondsAfterInput ||
           ((now.Waiting > 0 || now.Moved != inputMoves.AtLastLook) && sinceChange < TickMicroseconds);
}

// How long a wait with nothing to do sleeps: to the next tick; after a quiet second, up to
// the time the door's view of the time changes (ticks in between change nothing it looks at),
// as long as no line needs pumping sooner (a serial port's modem lines are read, not
// signalled) and no output waits.
int SleepMilliseconds() {
    const int toNextTick = MillisecondsToNextTick();
    const int64_t now = ClockMilliseconds();
    if (wakeNoted && servedWake <= now) wakeNoted = false;
    if (!wakeNoted || ClockMicroseconds() - inputChangedAt < QuietMicrosecondsBeforeLongSleep ||
        !ComLineOutputWaitFds().empty())
        return toNextTick;
    int64_t sleep = std::min(servedWake - now, LongestSleepMilliseconds);
    const int poll = ComLinePollMilliseconds();
    if (poll >= 0) sleep = std::min<int64_t>(sleep, poll);
    sleptToWake = sleep == servedWake - now;
    return static_cast<int>(sleep);
}

}  // namespace

void RunDeliveryHooks(HookCountdown& countdown) {
    // A hook touches memory or ports itself; those delivery points must not re-enter it.
    if (runningHooks) return;
    countdown.Wanted = 0;
    countdown.Output = OutputCallsPerHookRun;
    countdown.Port = PortCallsPerHookRun;
    countdown.SoftwareInterrupt = SoftwareInterruptsPerHookRun;
    runningHooks = true;
    for (DeliveryPointHook hook : deliveryHooks) hook();
    runningHooks = false;
}

void LeaveDeliveryHooks() {
    runningHooks = false;
}

void AddDeviceHook(DeliveryPointHook hook) {
    if (std::find(deliveryHooks.begin(), deliveryHooks.end(), hook) == deliveryHooks.end()) {
        deliveryHooks.push_back(hook);
    }
}

void SetIdleHook(IdleHook hook) {
    idleHook = hook;
}

void IdleWait() {
    PresentNow();
    PumpComLines(PumpKind::Now);
    if (idleHook != nullptr) idleHook();
    DeliverPendingInterrupts();
    // After a sleep to a time the door waits for, the door has its timers to look at (the
    // release it makes in one pair with this one comes first): this wait does not sleep.
    const bool lookAtTimers = std::exchange(sleptToWake, false);
    const bool quick = DoorHasInputToHandle() || lookAtTimers;
    std::vector<pollfd> fds;
    if (PresenterInputFd() >= 0) fds.push_back(pollfd{PresenterInputFd(), POLLIN, 0});
    for (int fd : wakeFds) fds.push_back(pollfd{fd, POLLIN, 0});
    for (int fd : ComLineOutputWaitFds()) fds.push_back(pollfd{fd, POLLOUT, 0});
    // A quick wait still looks at the host once, so input that is there already comes in.
    if (!quick) ++sleepingWaits;
    ClockInUse().WaitForHost(fds.data(), fds.size(), quick ? 0 : SleepMilliseconds());
    PumpTerminalInput();
    PumpComLines(PumpKind::Now);
    DeliverPendingInterrupts();
}

void AddIdleWakeFd(int fd) {
    if (std::find(wakeFds.begin(), wakeFds.end(), fd) == wakeFds.end()) wakeFds.push_back(fd);
}

void RemoveIdleWakeFd(int fd) {
    wakeFds.erase(std::remove(wakeFds.begin(), wakeFds.end(), fd), wakeFds.end());
}

void AddWaitingCheck(InputWaitingCheck check) {
    if (std::find(inputWaitingChecks.begin(), inputWaitingChecks.end(), check) == inputWaitingChecks.end())
        inputWaitingChecks.push_back(check);
}

InputMoves& InputMovesCounted() {
    return inputMoves;
}

void WakeAtTickOfDay(int64_t tick) {
    sleptToWake = false;
    const int64_t tickBeginsAt = TickBeginsAt(tick);  // milliseconds since midnight
    // A millisecond late, as the two clocks read here are each cut to whole milliseconds: a
    // wait that ended just before the tick would find the door's answer unchanged.
    const int64_t now = ClockMilliseconds();
    const int64_t at = now + tickBeginsAt - ClockMillisecondsSinceMidnight() + 1;
    if (wakeNoted && servedWake <= now) wakeNoted = false;  // those times have come
    if (!wakeNoted || at < earliestWake) {
        if (!wakeNoted || servedWake > at + LateMilliseconds) servedWake = at;
        earliestWake = at;
        wakeNoted = true;
    }
    if (at <= earliestWake + LateMilliseconds && at > servedWake) servedWake = at;
}

void WakeAtTurnOfDay(int64_t milliseconds) {
    const int64_t turn = (ClockMillisecondsSinceMidnight() / milliseconds + 1) * milliseconds;
    WakeAtTickOfDay(turn * 1675 / 92000 + 1);
}

int64_t NotedWakeMilliseconds() {
    return wakeNoted && servedWake > ClockMilliseconds() ? servedWake : -1;
}

uint64_t SleepingIdleWaits() {
    return sleepingWaits;
}

void ResetScheduler() {
    idleHook = nullptr;
    inputAtLastRelease = CurrentInput();
    inputMoves.AtLastLook = inputMoves.Moves;
    // Powering on moved no input: the first release sleeps.
    inputChangedAt = ClockMicroseconds() - AwakeMicrosecondsAfterInput;
    wakeNoted = sleptToWake = false;
}
