// Door output of any bytes through the whole pipeline (pipe codes, macros, colour codes) into
// the local ANSI emulator, under a status bar showing caller data of any bytes: the cursor
// stays inside the door's window, which stays below the bar, and the bar's rows keep what
// the bar drew there.
#include <cstring>
#include <vector>

#include "door/console/status_bar.h"
#include "door/core/door_info.h"
#include "door/core/door_options.h"
#include "door/core/door_startup.h"
#include "door/io/door_output.h"
#include "fuzz_support.h"
#include "platform/runtime/console.h"

namespace {

const uint8_t* input;
size_t inputSize;

std::vector<ScreenCell> BarCells() {
    std::vector<ScreenCell> cells;
    for (int row = 1; row <= 2; ++row)
        for (int column = 1; column <= ScreenColumns(); ++column)
            cells.push_back(ReadScreenCell(column, row));
    return cells;
}

bool SameCells(const std::vector<ScreenCell>& a, const std::vector<ScreenCell>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].Character != b[i].Character || a[i].Attribute != b[i].Attribute) return false;
    return true;
}

void CheckCursorInWindow() {
    FUZZ_CHECK(WindowTop() == 3);
    FUZZ_CHECK(WhereX() >= 1 && WhereX() <= WindowRight() - WindowLeft() + 1);
    FUZZ_CHECK(WhereY() >= 1 && WhereY() <= WindowBottom() - WindowTop() + 1);
}

// Input: a byte for the bar page, a byte for colour, up to a door record's worth of
// caller data (up to the first 0xFE), then door texts separated by 0xFF bytes.
void WriteUnderTheBar() {
    DoorStartup();
    size_t at = 0;
    auto next = [&] { return at < inputSize ? input[at++] : uint8_t{0}; };
    uint8_t page = next() % 9 + 1;
    DoorOptions.AnsiColour = next() & 1;
    size_t record = 0;
    while (at < inputSize && input[at] != 0xFE && record < DoorFileSize)
        DoorInfo.DoorFile[record++] = input[at++];
    if (at < inputSize) ++at;
    ShowBarPage(page);
    std::vector<ScreenCell> bar = BarCells();
    CheckCursorInWindow();
    while (at < inputSize) {
        Text text;
        while (at < inputSize && input[at] != 0xFF) text += static_cast<char>(input[at++]);
        ++at;
        DoorWrite(text);
        CheckCursorInWindow();
        FUZZ_CHECK(SameCells(BarCells(), bar));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StartFuzzMachine();
    input = data;
    inputSize = size;
    RunDoorCode(WriteUnderTheBar, "-L");
    return 0;
}
