#pragma once
// PC speaker, sounded by the run-time's Sound and NoSound (runtime/sound.h). Tones and
// silences are recorded (frequency and duration) so tests can read them back; on a terminal
// console a tone start rings the terminal bell.
#include "platform/machine_side.h"

#include <cstdint>
#include <vector>

#include "platform/runtime/sound.h"

// A tone from now on, ringing the terminal when it breaks a silence (not at each step of a
// sweep); or silence.
void SpeakerTone(int hertz);
void SpeakerSilence();
// The BIOS bell for a BEL written to the screen: recorded as a BellHertz event of
// BellMilliseconds without holding the program up, and rung on a terminal console.
constexpr int BellHertz = 896;
constexpr int BellMilliseconds = 500;
void SpeakerBell();

struct SpeakerEvent {
    int Hertz = 0;             // 0 = silence
    int64_t Milliseconds = 0;  // how long it lasted (measured on the platform clock)
};
// Closed events so far, plus the one still sounding (with its duration up to now).
std::vector<SpeakerEvent> SpeakerLog();
void ClearSpeakerLog();
