/*
 * Records what the speaker does as a list of closed events plus the one still under way, and rings
 * the bell through the presenter.
 */
#include "platform/devices/speaker.h"

#include <optional>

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

void SpeakerTone(int hertz) {
    // A sweep changes the tone every millisecond: the terminal rings once, when it starts.
    const bool wasSilent = !current || current->hertz == 0;
    // This empties the current event, so wasSilent has to be worked out first.
    CloseCurrent();
    current = Sounding{hertz, ClockMilliseconds()};
    if (wasSilent) PresenterBell();
}

void SpeakerSilence() {
    // A repeated call lets the running silence go on as one event.
    if (current && current->hertz == 0) return;
    CloseCurrent();
    current = Sounding{0, ClockMilliseconds()};
}

void SpeakerBell() {
    // Added as already closed, so a tone under way keeps its start time and goes on.
    closedEvents.push_back(SpeakerEvent{BellHertz, BellMilliseconds});
    PresenterBell();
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
