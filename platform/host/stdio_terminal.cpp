/*
 * Puts the caller's terminal into raw mode and later gives it back its old settings. Two slots,
 * for input and output, hold what was found, and an Fd of -1 marks a slot as empty. Restoring
 * empties the slots, so a second restore does nothing.
 */
#include "platform/host/stdio_terminal.h"

#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>

namespace {

struct SavedTerminal {
    int Fd = -1;
    termios Settings{};
};

SavedTerminal saved[2];
bool exitStepRegistered = false;

void RawMode(termios& t) {
    t.c_iflag &=
        ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    t.c_cflag |= CS8;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
}

bool SameTerminal(int a, int b) {
    struct stat sa {
    }, sb{};
    return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_rdev == sb.st_rdev && sa.st_ino == sb.st_ino;
}

void Take(SavedTerminal& slot, int fd) {
    termios settings{};
    if (fd < 0 || !isatty(fd) || tcgetattr(fd, &settings) != 0) return;
    termios raw = settings;
    RawMode(raw);
    // TCSANOW: waiting for the output to drain could wait forever on a caller who stopped reading.
    if (tcsetattr(fd, TCSANOW, &raw) != 0) return;
    // Filled only once the change has succeeded, so a terminal left alone is never written to
    // later.
    slot.Fd = fd;
    slot.Settings = settings;
}

}  // namespace

void TakeTerminalForLine(int inputFd, int outputFd) {
    // A second take would save raw settings as the ones to put back.
    if (saved[0].Fd >= 0 || saved[1].Fd >= 0) return;
    Take(saved[0], inputFd);
    // Slot 1 is restored last: if both were one terminal, its raw copy would win.
    if (outputFd != inputFd && !(isatty(inputFd) && isatty(outputFd) && SameTerminal(inputFd, outputFd)))
        Take(saved[1], outputFd);
    // However the program ends, the board gets its terminal back as it was.
    if (!exitStepRegistered) {
        exitStepRegistered = true;
        std::atexit(RestoreLineTerminal);
    }
}

void RestoreLineTerminal() {
    for (SavedTerminal& slot : saved) {
        if (slot.Fd < 0) continue;
        tcsetattr(slot.Fd, TCSANOW, &slot.Settings);
        slot.Fd = -1;
    }
}
