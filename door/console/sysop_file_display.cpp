/*
 * Borrows the status bar as a prompt: the sysop types a file name on its second line, the current
 * page is drawn again, and a file that exists goes to DisplayFile. Keys come straight from the
 * BIOS through RawKeyboard.
 */
#include "door/console/sysop_file_display.h"

#include "door/console/status_bar.h"
#include "door/io/display_file.h"
#include "door/io/door_output.h"
#include "platform/cpu/cpu.h"
#include "platform/runtime/console.h"
#include "support/local_screen.h"
#include "support/text_format.h"

namespace {

constexpr int NameLength = 76;
constexpr char Dot = static_cast<char>(250);
constexpr char HorizontalLine = static_cast<char>(196);
constexpr uint8_t Backspace = 8, Enter = 13, Escape = 27;
constexpr uint8_t FirstTyped = 32, LastTyped = 154;

// The keyboard as a character stream: an extended key gives a 0 and then its scan code.
class RawKeyboard {
  public:
    uint8_t Read() {
        if (pendingScan_ != 0) {
            uint8_t scan = pendingScan_;
            pendingScan_ = 0;
            return scan;
        }
        Registers regs;
        regs.SetAH(0x00);
        Intr(0x16, regs);
        if (regs.AL() == 0) pendingScan_ = regs.AH();
        return regs.AL();
    }

  private:
    uint8_t pendingScan_ = 0;
};

// Keys straight from the local keyboard (no watchdog) until Enter or Esc; Esc gives "".
Text ReadFileName() {
    RawKeyboard keyboard;
    Text name;
    for (;;) {
        const uint8_t c = keyboard.Read();
        if (c == Enter) return name;
        if (c == Escape) return Text();
        if (c >= FirstTyped && c <= LastTyped) {
            // The field is columns 3 to 78, so a 77th character would overwrite the closing
            // bracket.
            if (name.Length() < NameLength) {
                name += static_cast<char>(c);
                ConsoleWriteChar(c);
            }
        } else if (c == Backspace && name.Length() > 0) {
            // Delete counts from 1, so Length() is the last character. On screen the cursor steps
            // back, a dot covers the character, and the cursor steps back again.
            name.Delete(name.Length(), 1);
            ConsoleWriteChar(Backspace);
            ConsoleWriteChar(static_cast<uint8_t>(Dot));
            ConsoleWriteChar(Backspace);
        }
    }
}

}  // namespace

void SysopTypeFile() {
    ShowBarLines(Text(" ") + CentreText(Text("[ ^Enter path + filename to display or Esc to quit^ ]"), 80,
                                        HorizontalLine),
                 Text(" [^") + PadRight(Text(Dot), NameLength, Dot) + "^]");
    // Must follow ShowBarLines, which uses the same single slot, and be restored before
    // ShowBarPage saves into it again; otherwise the door would go on writing from the prompt's
    // position and in its colours.
    SaveLocalCursor();
    TextColor(BarHighlightColour);
    TextBackground(BarBackground);
    BiosGotoXY(3, 2);
    const Text name = ReadFileName();
    RestoreLocalCursor();
    ShowBarPage(BarPage);
    if (FileExists(name)) {
        DoorNewLine();
        DisplayFile(name, true);
    }
}
