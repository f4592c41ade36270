#include "platform/runtime/sound.h"

#include <algorithm>
#include <cstdint>

#include "platform/cpu/cpu.h"
#include "platform/devices/speaker.h"
#include "platform/host/clock.h"

void Sound(int hertz) {
    SpeakerTone(hertz);
}

void NoSound() {
    SpeakerSilence();
}

void Delay(int milliseconds) {
    if (milliseconds <= 0) return;
    // Sleeps in short slices so the timer keeps ticking for the door meanwhile.
    const int64_t deadline = ClockMilliseconds() + milliseconds;
    for (int64_t left = milliseconds; left > 0; left = deadline - ClockMilliseconds()) {
        ClockInUse().Pass(std::min<int64_t>(left, 10) * 1000);
        DeliverPendingInterrupts();
    }
}
