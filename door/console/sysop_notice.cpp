#include "door/console/sysop_notice.h"

#include "door/console/status_bar.h"
#include "door/core/door_options.h"
#include "platform/door_reach.h"
#include "platform/runtime/console.h"
#include "support/local_screen.h"

namespace {

// One column short of the screen: a character in the last column of the bottom row would
// scroll the window.
constexpr int NoticeWidth = 79;

}  // namespace

void ShowSysopNotice() {
    const std::string notice = TakeHostNotice();
    if (notice.empty()) return;
    Text text(notice);
    text.Truncate(NoticeWidth);
    while (text.Length() < NoticeWidth) text += ' ';
    SaveLocalCursor();
    HideCursor();
    // Black on light grey where the screen has no colours, else yellow on red.
    TextColor(DoorOptions.MonochromeScreen ? 0 : 14);
    TextBackground(DoorOptions.MonochromeScreen ? 7 : 4);
    BiosGotoXY(1, static_cast<uint8_t>(ScreenRows()));
    ConsoleWrite(text);
    RestoreLocalCursor();
    RestoreCursor();
}
