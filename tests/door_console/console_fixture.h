#pragma once
// Shared set-up for the sysop console tests: a headless machine on the settable clock, the
// frame's state reset, scripted time on every time-slice release, the scripted caller line
// behind the port table, and door runs in a child process so their exit codes can be seen.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/runtime/text.h"
#include "tests/common/scripted_port.h"

struct PcKey;

// What a door run in a child process left behind.
struct ChildRun {
    int ExitCode = -1;
    std::vector<std::string> Rows;  // screen rows 1.., trailing spaces removed
    std::string Sent;               // bytes the caller received
    std::vector<LineChange> DtrChanges;
    std::string Notes;  // whatever the run's body put in ChildNotes
};
extern std::string ChildNotes;

class ConsoleTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Powers the test machine on again (its DOS environment is taken from the host's then),
    // with the video adapter named as GANTRY_VIDEO names it.
    void StartFreshMachine(const std::string& video = "vga");

    // Each time-slice release advances the clock by `stepMs` and then calls `onIdle` with
    // the milliseconds of scripted time so far.
    void ScriptTime(int64_t stepMs, std::function<void(int64_t elapsedMs)> onIdle);
    // A caller on the scripted line (DTR and RTS raised), remote mode.
    void ConnectCaller();
    // Runs `body` in a child process inside the run-time, so that Halt's exit code and the
    // screen it leaves can be inspected. A body that returns gives exit code 250.
    ChildRun RunDoor(const std::function<void()>& body);
};

// Screen row r with trailing spaces removed.
std::string Row(int r);
// The row's characters from column `from`, `count` of them.
std::string RowPart(int r, int from, int count);
// Keys as the local keyboard gives them.
void PushFunctionKey(int n);
// After the clock was set: the BIOS tick count follows it at once, as a timer tick would.
void SyncTickCount();
// Elapsed scripted milliseconds.
int64_t ScriptedMs();
