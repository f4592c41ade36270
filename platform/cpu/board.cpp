#include "platform/cpu/board.h"

#include <unistd.h>

#include <cstdlib>

namespace {

Board* plugged = nullptr;

}  // namespace

void PlugInBoard(Board& board) {
    plugged = &board;
}

Board& TheBoard() {
    if (plugged == nullptr) {
        // A program that links the services without a machine cannot run a single service.
        static constexpr char message[] = "GANTRY: no machine is plugged in behind the guest services\n";
        (void)!write(STDERR_FILENO, message, sizeof message - 1);
        std::abort();
    }
    return *plugged;
}
