#pragma once
// The fixture every serial test uses; the driver behind the table is the scripted line of
// tests/common/scripted_port.h, installed by the tests that need one.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/runtime/runtime.h"
#include "serial/heap_blocks.h"
#include "serial/port_record.h"
#include "serial/port_status.h"
#include "serial/port_table.h"
#include "serial/tick_timers.h"
#include "tests/common/scripted_port.h"

// Moves the settable clock forward (past midnight if need be) until the BIOS tick count reads `tick`.
void AdvanceToTick(int32_t tick);

// Test machine on the settable clock at 23:59:50, the layer started, the scripted line
// reset, the exit chain saved and put back afterwards (ports still open are closed by the
// layer's exit step).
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

// A port opened through the scripted line's UART kind, with the layer started as above.
class OpenPortTest : public SerialTest {
  protected:
    void SetUp() override;
    PortHandle port = nullptr;
};
