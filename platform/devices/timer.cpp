/*
 * Polls the clock at delivery points and pulses the interrupt line when the tick differs from the
 * last one signalled, so several ticks missed between polls give one pulse.
 */
#include "platform/devices/timer.h"

#include <cstdint>

#include "platform/cpu/cpu.h"
#include "platform/host/clock.h"

namespace {

InterruptLine output(0);
int32_t lastSignalledTick = -1;

void TimerDeliveryHook() {
    int32_t tick = ClockTicksSinceMidnight();
    if (tick != lastSignalledTick) {
        lastSignalledTick = tick;
        output.Pulse();
    }
}

}  // namespace

void InstallTimer(InterruptLine irq) {
    output = irq;
    lastSignalledTick = ClockTicksSinceMidnight();
    AddDeliveryPointHook(TimerDeliveryHook);
}
