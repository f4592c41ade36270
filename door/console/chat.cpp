#include "door/console/chat.h"

#include "door/console/watchdog.h"
#include "door/core/door_info.h"
#include "door/io/display_file.h"
#include "door/io/door_output.h"
#include "door/io/key_input.h"

void SysopChat(uint8_t& key) {
    const Text screens = BoardText(BoardConfigFields::TextFilePath);
    DisplayFile(screens + "CHATSTART", false);
    for (;;) {
        // The watchdog runs in here: carrier loss, inactivity and the time limit still end the
        // call, and the sysop's hot keys (a second chat too) still work.
        key = GetKey();
        // The ESC that ends the chat is not sent: a terminal would take it as the start of a
        // sequence and swallow the next character the caller sees.
        if (key == KeyCode::Escape) break;
        if (key == KeyCode::Backspace) {
            DoorWrite(Text("\x1b[1D "));
        } else if (key == KeyCode::Enter) {
            DoorNewLine();
        }
        // After the blank the backspace itself steps back over it; a CR goes out once more.
        const Text colour = BoardText(KeyFromCaller ? BoardConfigFields::CallerChatColour
                                                    : BoardConfigFields::SysopChatColour);
        DoorWrite(colour + static_cast<char>(key));
    }
    DisplayFile(screens + "CHATEND", false);
}
