#pragma once
// Shared set-up for the door's text I/O tests: a headless test machine, the door's settings
// reset, and the scripted caller line in the PortDriverTable, whose list of calls shows that
// local mode asks the port nothing.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "door/core/door_info.h"
#include "door/core/door_options.h"
#include "door/core/door_startup.h"
#include "door/io/door_output.h"
#include "platform/devices/keyboard.h"
#include "platform/testing/test_machine.h"
#include "platform/runtime/console.h"
#include "platform/runtime/text.h"
#include "serial/port_record.h"
#include "serial/port_status.h"
#include "serial/port_table.h"
#include "tests/common/scripted_port.h"
#include "tests/common/temp_directory.h"

// The caller's line is the scripted one (Line); what the door's tests read beside it.
extern std::string ScreenAtFirstQueue;  // local screen row 1 when the first byte was queued
extern std::function<void()> OnIdle;    // run on every time-slice release, when set

// Resets Line and puts it into every entry of the table, noting the screen at the first byte queued.
void InstallCallerLine();

// Bytes as readable text: ESC shown as \e, CR as \r, LF as \n, BEL as \a.
std::string Escaped(const std::string& bytes);
inline std::string Escaped(const Text& text) {
    return Escaped(text.Str());
}

// Local keys typed all at once, as a fast typist or a paste at the console.
void ScriptLocalKeys(const std::vector<PcKey>& keys);
std::vector<PcKey> PlainKeys(const std::string& characters);

// Runs OnIdle on every time-slice release.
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
