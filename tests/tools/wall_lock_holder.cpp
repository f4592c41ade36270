// Plays another node for the wall's tests: takes the wall's lock the way the door does,
// opens the wall as a reading node has it open, in the directory it is given, and writes
// READY there. With a line, it then saves the wall
// with that line the way a node does (oldest line dropped) while still holding the lock,
// and lets go; without one, it holds the lock until a file RELEASE appears (at most 60 s).
// It writes DONE when it has let go.
//   wall_lock_holder <directory> [line]
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/wall.h"
#include "platform/devices/speaker.h"
#include "platform/dos/dos.h"
#include "platform/machine.h"
#include "platform/runtime/runtime.h"

namespace {
void Touch(const std::string& name) {
    std::ofstream(name) << "x";
}

// The other node's save: read the wall, drop its first line, append the new one.
void SaveLikeANode(const std::string& line) {
    std::vector<std::string> lines;
    {
        std::ifstream wall("MOONPLAN.DAT", std::ios::binary);
        for (std::string text; lines.size() < 10 && std::getline(wall, text);) {
            if (!text.empty() && text.back() == '\r') text.pop_back();
            lines.push_back(text);
        }
    }
    lines.resize(10);
    lines.erase(lines.begin());
    lines.push_back(line);
    std::ofstream wall("MOONPLAN.DAT", std::ios::binary | std::ios::trunc);
    for (const std::string& text : lines) wall << text << "\r\n";
}
}  // namespace

int main(int argc, char** argv) {
    PlugInMachine();
    return RunProgram(argc, argv, [] {
        if (ParamCount() < 1) Halt(2);
        if (DosChangeDirectory(ParamStr(1)) != DosOk) Halt(2);
        // The lock as every node takes it, and the wall open as a caller's node reads it.
        uint16_t lock;
        if (LockWall(lock) != DosOk) Halt(3);
        TextFile reader;
        Assign(reader, "MOONPLAN.DAT");
        IoChecking = false;
        Reset(reader);
        IoChecking = true;
        if (IOResult() != 0) Halt(4);
        Touch("READY");
        if (ParamCount() >= 2) {
            // Long enough for the test's own save to be waiting on the lock by now.
            Delay(400);
            SaveLikeANode(ParamStr(2).Str());
        } else {
            for (int waited = 0; waited < 60000 && !std::filesystem::exists("RELEASE"); waited += 20)
                Delay(20);
        }
        Close(reader);
        UnlockWall(lock);
        Touch("DONE");
    });
}
