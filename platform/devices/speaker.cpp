#include "platform/devices/speaker.h"

#include <algorithm>
#include <optional>

#include "platform/cpu/cpu.h"
#include "platform/host/clock.h"
#include "platform/host/presenter.h"

namespace {

struct Sounding {
    int hertz = 0;
    int64_t since = 0;
};
std::optional<Sounding> current;
std::vector<SpeakerEvent> closedEvents;

void CloseCurrent() {
    if (current) closedEvents.push_back(SpeakerEvent{current->hertz, ClockMilliseconds() - current->since});
    current.reset();
}

}  // namespace

void Sound(int hertz) {
    // A sweep changes the tone every millisecond: the terminal rings once, when it starts.
    const bool wasSilent = !current || current->hertz == 0;
    CloseCurrent();
    current = Sounding{hertz, ClockMilliseconds()};
    if (wasSilent) PresenterBell();
}

void NoSound() {
    if (current && current->hertz == 0) return;
    CloseCurrent();
    current = Sounding{0, ClockMilliseconds()};
}

void SpeakerBell() {
    closedEvents.push_back(SpeakerEvent{BellHertz, BellMilliseconds});
    PresenterBell();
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

std::vector<SpeakerEvent> SpeakerLog() {
    std::vector<SpeakerEvent> log = closedEvents;
    if (current) log.push_back(SpeakerEvent{current->hertz, ClockMilliseconds() - current->since});
    return log;
}

void ClearSpeakerLog() {
    closedEvents.clear();
    current.reset();
}
