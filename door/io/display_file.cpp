#include "door/io/display_file.h"

#include "door/core/door_info.h"
#include "door/core/door_options.h"
#include "door/core/door_startup.h"
#include "door/io/door_output.h"
#include "door/io/key_input.h"
#include "serial/port_table.h"
#include "support/shared_files.h"
#include "support/text_format.h"

namespace {

constexpr int MaxFileNameLength = 79;
constexpr uint8_t CarriageReturn = 13;
constexpr uint8_t LineFeed = 10;
constexpr uint8_t EndOfFile = 26;
// A run is at most one Text long: its local copy is written as one.
constexpr int RunLength = Text::MaxLength;
// The file is read a block at a time, not in the text file's own 128 bytes.
constexpr uint16_t ReadBlockSize = 16384;

Text Cut(const Text& name) {
    Text cut = name;
    cut.Truncate(MaxFileNameLength);
    return cut;
}

bool CarrierLost() {
    return DoorOptions.CarrierCheck && !DoorOptions.LocalMode && !CarrierPresent(Port);
}

// Past the CR that ends a line and the LF after it.
void SkipLineEnd(TextFile& file) {
    uint8_t c = 0;
    if (PeekChar(file) == CarriageReturn) ReadChar(file, c);
    if (PeekChar(file) == LineFeed) ReadChar(file, c);
}

// The More prompt; false when the caller answered N and the display ends.
bool MorePromptContinues() {
    DoorSaveCursor();
    DoorWrite("More [Y/n] >");
    uint8_t key = GetKey();
    if (key == 'N' || key == 'n') {
        DoorNewLine();
        return false;
    }
    DoorRestoreCursor();
    return true;
}

}  // namespace

bool OpenWithRetry(TextFile& file) {
    bool savedChecking = IoChecking;
    IoChecking = false;
    bool opened = false;
    for (int attempt = 0; attempt < DisplayFileOpenTries && !opened; ++attempt) {
        Reset(file);
        opened = IOResult() == 0;
    }
    IoChecking = savedChecking;
    return opened;
}

void ShowFile(const Text& fileName, bool morePrompts) {
    TextFile file;
    AssignShared(file, Cut(fileName), true, true);
    uint8_t block[ReadBlockSize];
    SetTextBuf(file, block, sizeof block);
    if (!OpenWithRetry(file)) return;
    // A byte counter, as the pages are counted on screens of up to 255 lines; a page length of
    // 0 or above 256 thus never stops.
    uint8_t lines = 0;
    uint16_t pageLimit = static_cast<uint16_t>(DoorWord(DoorFileFields::PageLength) - 1);
    for (;;) {
        if (Eof(file) || CarrierLost()) {
            Close(file);
            return;
        }
        // The characters up to the next line end or the end of the file, each shown on its own
        // as before: the carrier is tested before every one.
        uint8_t run[RunLength];
        ReadChar(file, run[0]);
        const int length = 1 + ReadCharsUntil(file, run + 1, RunLength - 1, CarriageReturn);
        const uint8_t next = PeekChar(file);
        if (DoorWriteEach(run, length) < length) {
            Close(file);
            return;
        }
        if (next != CarriageReturn && next != EndOfFile) continue;
        SkipLineEnd(file);
        DoorNewLine();
        ++lines;
        if (lines >= pageLimit && morePrompts) {
            if (!MorePromptContinues()) {
                Close(file);
                PurgeAll();
                return;
            }
            lines = 0;
        }
    }
}

void DisplayFile(const Text& name, bool morePrompts) {
    Text base = Cut(name);
    if (FileExists(base)) {
        ShowFile(base, morePrompts);
    } else if (DoorOptions.AnsiColour && FileExists(base + ".ANS")) {
        ShowFile(base + ".ANS", morePrompts);
    } else if (FileExists(base + ".ASC")) {
        ShowFile(base + ".ASC", morePrompts);
    }
}
