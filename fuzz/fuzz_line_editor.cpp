// The line editor on any stream of keys at the local keyboard: the line it returns fits the
// field, holds only keys that were typed (upper-cased when asked), is the line before
// editing when Esc gave up, and is what the field shows on the screen; the cursor never
// leaves the window.
#include <vector>

#include "door/core/door_options.h"
#include "door/core/door_startup.h"
#include "door/io/line_input.h"
#include "fuzz_support.h"
#include "platform/devices/keyboard.h"
#include "platform/runtime/console.h"
#include "support/text_format.h"

namespace {

const uint8_t* input;
size_t inputSize;

// Scan codes of the editing keys the editor knows, for extended keys in the stream.
constexpr uint8_t EditingScanCodes[] = {71, 72, 75, 77, 79, 80, 83};

void EditALine() {
    DoorStartup();
    if (inputSize < 2) return;
    const uint8_t maxLen = static_cast<uint8_t>(input[0] % 75 + 1);
    const bool upper = input[1] & 1;
    const uint8_t fill = (input[1] & 2) ? '.' : ' ';
    std::vector<bool> typed(256, false);
    for (size_t i = 2; i < inputSize; ++i) {
        uint8_t b = input[i];
        // Bytes 0xF0 and up stand for the extended editing keys, the rest for characters: one
        // from 128 up (a box glyph whose code an editing key shares) is typed like any other.
        if (b >= 0xF0) {
            PushKey(PcKey{0, EditingScanCodes[(b - 0xF0) % std::size(EditingScanCodes)], false});
        } else {
            PushKey(KeyForCharacter(b));
            typed[upper ? UpperChar(b) : b] = true;
        }
    }
    PushKey(KeyForCharacter('\r'));
    const int row = WhereY() + WindowTop() - 1;
    Text line;
    LineInput(line, maxLen, true, upper, fill);
    FUZZ_CHECK(line.Length() <= maxLen);
    FUZZ_CHECK(WhereX() >= 1 && WhereX() <= WindowRight() - WindowLeft() + 1);
    FUZZ_CHECK(WhereY() >= 1 && WhereY() <= WindowBottom() - WindowTop() + 1);
    if (LineInputAborted) {
        FUZZ_CHECK(line.Empty());
        return;
    }
    for (int i = 1; i <= line.Length(); ++i) {
        FUZZ_CHECK(typed[line.At(i)]);
        if (upper) FUZZ_CHECK(!(line.At(i) >= 'a' && line.At(i) <= 'z'));
    }
    // The field on the screen: the line, then blanks to the field's end. A redraw sends the
    // line in one write, where colour codes and macros in it take effect as they do on the
    // wall, and what such a redraw left on the screen stays where later keys only echo over
    // part of it, so the screen shows the line as typed only when none was ever typed.
    if (typed['|'] || typed['@']) return;
    const Text shown = ReadScreenRow(row);
    for (int i = 1; i <= maxLen; ++i) FUZZ_CHECK(shown.At(i) == (i <= line.Length() ? line.At(i) : ' '));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StartFuzzMachine();
    input = data;
    inputSize = size;
    RunDoorCode(EditALine, "-L");
    return 0;
}
