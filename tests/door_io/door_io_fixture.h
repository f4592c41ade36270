#pragma once
// Shared set-up for the door's text I/O tests: a headless test machine, the door's settings
// reset, and a recording port driver in the PortDriverTable that plays the caller's line:
// it keeps every byte the door queues, feeds scripted caller bytes, answers carrier as told,
// and counts every port operation so tests can show that local mode asks the port nothing.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "door/core/door_info.h"
#include "door/core/door_options.h"
#include "door/core/door_startup.h"
#include "door/io/door_output.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/machine.h"
#include "platform/text.h"
#include "serial/port_record.h"
#include "serial/port_status.h"
#include "serial/port_table.h"

struct FakeLine {
    std::string Sent;              // every byte queued by the door, in order
    std::deque<uint8_t> Incoming;  // bytes the caller has typed, oldest first
    bool Carrier = true;
    int RoomRefusals = 0;  // OutputRoom answers false this many times first
    int Operations = 0;    // every call into the table
    int InputAvailableCalls = 0;
    int InputPollsSinceTake = 0;  // InputAvailable calls since the last TakeChar
    int InputFlushes = 0;
    int OutputFlushes = 0;
    std::vector<std::string> Names;  // the entries called, in order
    std::string ScreenAtFirstQueue;  // local screen row 1 when the first byte was queued
    std::function<void()> OnIdle;    // run on every time-slice release, when set
};
extern FakeLine Line;

// Installs the recording driver into every entry of the table.
void InstallFakeDriver();

// Bytes as readable text: ESC shown as \e, CR as \r, LF as \n, BEL as \a.
std::string Escaped(const std::string& bytes);
inline std::string Escaped(const Text& text) {
    return Escaped(text.Str());
}

// Local keys handed to the BIOS ring one at a time whenever it is empty, from the idle hook,
// so that keys typed ahead are not thrown away by the key input between keys.
void ScriptLocalKeys(const std::vector<PcKey>& keys);
std::vector<PcKey> PlainKeys(const std::string& characters);

// Runs Line.OnIdle on every time-slice release.
void WatchIdle();

// The first `length` characters of a screen row.
std::string ScreenRow(int row, int length = 80);

class DoorIoTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    // A door with a caller on the fake line (carrier checking on, colour on).
    void UseRemoteMode();
    // A door run at the console: no port, carrier checking off.
    void UseLocalMode();

    PortRecord Record;
};

struct ChildResult {
    int ExitCode = -1;
    std::string Output;  // what the program wrote to its standard output
    std::string Report;  // what the child wrote to its standard error
};
// Runs the body as a whole door program in a forked child (the exit chain runs there), with
// its standard output and standard error captured.
ChildResult RunInChild(const std::function<void()>& body);

// A fresh directory under the system's temporary directory, removed with the test.
class TempDirectory {
  public:
    TempDirectory();
    ~TempDirectory();
    // The host path, ending in "/".
    const std::string& Path() const { return path_; }
    void WriteFile(const std::string& name, const std::string& bytes) const;

  private:
    std::string path_;
};
