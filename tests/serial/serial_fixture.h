#pragma once
// A recording port driver that a test writes into the PortDriverTable, to show that the
// layer's operations really go through the table, plus the fixture every serial test uses.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/runtime.h"
#include "serial/port_record.h"
#include "serial/port_status.h"
#include "serial/port_table.h"
#include "serial/tick_timers.h"

// What the driver saw, in the order it saw it.
struct DriverCall {
    std::string Entry;
    int32_t Tick = 0;  // BIOS tick count at the call
    uint16_t A = 0, B = 0, C = 0, D = 0;
    bool InterruptsWereEnabled = false;
};

struct FakeDriverState {
    std::vector<DriverCall> Calls;
    // Closes, as "<driver>:<slot>", from either kind of driver.
    std::vector<std::string> Closes;
    uint8_t ModemStatusAnswer = 0;
    uint8_t LineStatusAnswer = 0;
    // Called by the AbortCheck of every port the driver opens; answers it.
    bool (*AbortHook)() = nullptr;
};
extern FakeDriverState FakeDriver;

// The UART-like kind takes slots 1..8 and the FOSSIL-like kind 9..36; each installs its own
// open and close routines into the table, the rest of the entries are shared.
void InstallFakeUartDriver();
void InstallFakeFossilDriver();

// Entries of one name, in call order.
std::vector<DriverCall> CallsTo(const std::string& entry);

// Moves the settable clock forward (past midnight if need be) until the BIOS tick count reads `tick`.
void AdvanceToTick(int32_t tick);

// Test machine on the settable clock at 23:59:50, the layer started, the exit chain saved
// and put back afterwards (ports still open are closed by the layer's exit step).
class SerialTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    // Runs as the previous head of the exit chain, to show the layer's step hands on to it.
    static void PreviousExitStep();
    static int PreviousExitStepRuns;

  private:
    ExitProcedure savedExitProc_ = nullptr;
};
