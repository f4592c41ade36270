#include "platform/runtime/sound.h"

#include <algorithm>
#include <cstdint>

#include "platform/cpu/board.h"
#include "platform/cpu/cpu.h"

void Sound(int hertz) {
    TheBoard().SpeakerTone(hertz);
}

void NoSound() {
    TheBoard().SpeakerSilence();
}

void Delay(int milliseconds) {
    if (milliseconds <= 0) return;
    // Sleeps in short slices so the timer keeps ticking for the door meanwhile.
    const int64_t deadline = TheBoard().Milliseconds() + milliseconds;
    for (int64_t left = milliseconds; left > 0; left = deadline - TheBoard().Milliseconds()) {
        TheBoard().PassMicroseconds(std::min<int64_t>(left, 10) * 1000);
        DeliverPendingInterrupts();
    }
}
