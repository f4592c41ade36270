#pragma once
#include <sys/types.h>
// Shared set-up for the door core tests: a headless machine on the settable clock, a BBS
// directory of its own per test, the door's state reset, door files made byte by byte,
// and door runs inside the run-time so the exit chain really runs.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "door/core/door_info.h"

// A raw door record with the fields a run needs set: a local caller with 30 minutes.
std::vector<uint8_t> MakeDoorFile();
// A raw configuration record with a board name and colour texts of its own.
std::vector<uint8_t> MakeBoardConfig();

class DoorCoreTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // PCEXPRESS for the machine started next; empty text unsets it.
    void SetBbsDirectoryEnv(const std::string& value);
    // Starts the headless test machine (the DOS environment is taken from the host's now),
    // the clock standing at `hour`:`minute`:`second` of 7 March 1995.
    void StartMachineAt(int hour, int minute, int second = 0, const std::string& video = "vga");

    void WriteFile(const std::string& name, const std::vector<uint8_t>& bytes);
    std::vector<uint8_t> ReadFile(const std::string& name);
    void WriteDoorFiles(const std::vector<uint8_t>& door, const std::vector<uint8_t>& board, char node = '0');

    // Runs `body` inside RunProgram with the command line `args` (program name added) and
    // answers the exit code. The run starts its own machine, on the clock set by
    // StartMachineAt; what the screen and the console state were at the very end of the
    // exit chain is kept in `Last`.
    int RunDoor(const std::vector<std::string>& args, const std::function<void()>& body);

    std::filesystem::path Dir;  // host directory of the BBS, PCEXPRESS points here
    int StartHour = 10, StartMinute = 0, StartSecond = 0;
};

// Taken by the last procedure of a run's exit chain.
struct EndOfRun {
    std::vector<std::string> Rows;  // screen rows 1.., trailing spaces removed
    uint8_t TextAttr = 0;
    int LastMode = 0;
    uint8_t FileMode = 0;
};
extern EndOfRun Last;

// The screen a run left, rows joined by "\n".
std::string ScreenText();
// Another process opens the file in `openMode` and lets go by itself after `milliseconds`;
// returns once it holds the file, with its process id for a later waitpid.
pid_t HoldForAMoment(const Text& name, uint8_t openMode, int milliseconds);
// Another process opens the file with the given DOS open mode and keeps it open while
// `whileHeld` runs.
void WhileAnotherProcessHolds(const Text& name, uint8_t openMode, const std::function<void()>& whileHeld);

// Row r of the screen a run left.
std::string Row(int r);
// Texts as std::string, for comparisons.
inline std::string Str(const Text& t) {
    return t.Str();
}
