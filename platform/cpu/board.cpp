#include "platform/cpu/board.h"

#include <unistd.h>

#include <cstdlib>

Board* pluggedBoard = nullptr;

void PlugInBoard(Board& board) {
    pluggedBoard = &board;
}

void NoBoardPluggedIn() {
    // A program that links the services without a machine cannot run a single service.
    static constexpr char message[] = "GANTRY: no machine is plugged in behind the guest services\n";
    (void)!write(STDERR_FILENO, message, sizeof message - 1);
    std::abort();
}
