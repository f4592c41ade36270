// Any bytes into the local ANSI emulator, written once as one call and once a character a
// call: the screen, the cursor, the attribute and the emulator's state come out the same, so
// nothing depends on where a caller's output was split.
#include <algorithm>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "platform/bios/bios_services.h"
#include "platform/runtime/console.h"
#include "platform/testing/test_machine.h"
#include "support/ansi_emulator.h"

namespace {

struct Outcome {
    std::string Screen;
    int Column = 0, Row = 0;
    uint8_t Attribute = 0;
    AnsiEmulatorState State;
};

// The first byte picks the screen: 25 or 50 rows, the whole screen or a window below two rows.
Outcome Draw(uint8_t layout, const uint8_t* text, size_t size, bool aCharacterACall) {
    StartTestMachine();
    if (layout & 1) TextMode(ModeColour80 + ModeFont8x8);
    if (layout & 2) Window(1, 3, 80, ScreenRows());
    TextAttr = static_cast<uint8_t>(layout >> 2 | 0x07);
    AnsiState = AnsiEmulatorState{};
    const std::string bytes(reinterpret_cast<const char*>(text), size);
    if (aCharacterACall) {
        for (char c : bytes) AnsiWrite(Text(std::string(1, c)));
    } else {
        AnsiWrite(Text(bytes));
    }
    Outcome outcome;
    outcome.Screen = std::string(VideoPageBytes());
    VideoCursor(outcome.Column, outcome.Row);
    outcome.Attribute = TextAttr;
    outcome.State = AnsiState;
    return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = (StartFuzzMachine(), true);
    (void)started;
    // One write is one Text, which holds at most 255 characters.
    if (size == 0) return 0;
    size = std::min<size_t>(size, 256);
    const Outcome whole = Draw(data[0], data + 1, size - 1, false);
    const Outcome split = Draw(data[0], data + 1, size - 1, true);
    FUZZ_CHECK(whole.Screen == split.Screen);
    FUZZ_CHECK(whole.Column == split.Column && whole.Row == split.Row);
    FUZZ_CHECK(whole.Attribute == split.Attribute);
    const AnsiEmulatorState& a = whole.State;
    const AnsiEmulatorState& b = split.State;
    FUZZ_CHECK(a.ParseState == b.ParseState && a.PendingCount == b.PendingCount);
    FUZZ_CHECK(std::memcmp(a.Pending, b.Pending, a.PendingCount) == 0);
    FUZZ_CHECK(a.ParameterIndex == b.ParameterIndex);
    FUZZ_CHECK(std::memcmp(a.ParameterLength, b.ParameterLength, sizeof a.ParameterLength) == 0);
    FUZZ_CHECK(a.Reverse == b.Reverse && a.Bold == b.Bold && a.Blink == b.Blink);
    FUZZ_CHECK(a.SavedColumn == b.SavedColumn && a.SavedRow == b.SavedRow);
    return 0;
}
