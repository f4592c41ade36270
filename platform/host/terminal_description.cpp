#include "platform/host/terminal_description.h"

#include <curses.h>
#include <term.h>

#include <cstdlib>

namespace {

// Found on every system with ncurses' base descriptions; a terminal over ssh from a newer
// emulator (kitty, alacritty, ...) follows them.
constexpr const char* StandIns[] = {"xterm", "ansi"};

enum class Fit { Missing, NoCursorAddressing, Usable };

Fit FitOf(const char* name, int fd) {
    int error = 0;
    if (setupterm(name, fd, &error) != OK) return Fit::Missing;
    const char* cup = tigetstr("cup");
    const bool addressing = cup != nullptr && cup != reinterpret_cast<char*>(-1);
    del_curterm(cur_term);
    return addressing ? Fit::Usable : Fit::NoCursorAddressing;
}

}  // namespace

std::string TerminalDescription(int fd, std::string& notice) {
    notice.clear();
    const char* term = std::getenv("TERM");
    const Fit own = term != nullptr && *term != '\0' ? FitOf(term, fd) : Fit::Missing;
    if (own == Fit::Usable) return "";
    // Short enough for the local screen's bottom line.
    const std::string named = term == nullptr || *term == '\0' ? "TERM unset" : std::string("TERM=") + term;
    notice = own == Fit::Missing ? "GANTRY: no terminfo description for " + named
                                 : "GANTRY: " + named + " cannot place the cursor";
    for (const char* standIn : StandIns) {
        if (FitOf(standIn, fd) != Fit::Usable) continue;
        notice += std::string(": the screen uses ") + standIn + "'s";
        return standIn;
    }
    notice += "; no stand-in description is installed either: no local screen";
    return "";
}
