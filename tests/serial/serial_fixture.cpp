#include "serial_fixture.h"

#include "platform/cpu/cpu.h"
#include "platform/host/clock.h"
#include "platform/testing/test_machine.h"
#include "platform/runtime/runtime.h"

int SerialTest::PreviousExitStepRuns = 0;

void AdvanceToTick(int32_t tick) {
    for (int step = 0; step < 100000; ++step) {
        int32_t distance = ((tick - TickCount()) % TicksPerDay + TicksPerDay) % TicksPerDay;
        if (distance == 0) return;
        // Far away: jump to just short of it (a tick is a little under 55 ms); near: 1 ms steps.
        AdvanceTestClock(distance > 3 ? (distance - 2) * 54LL : 1);
    }
    FAIL() << "tick " << tick << " never came";
}

void SerialTest::PreviousExitStep() {
    ++PreviousExitStepRuns;
}

void SerialTest::SetUp() {
    StartTestMachine();
    SetTestClock(2026, 12, 22, 23, 59, 50);
    SetIdleHook(nullptr);
    Line = ScriptedLine{};
    PreviousExitStepRuns = 0;
    savedExitProc_ = ExitProc;
    ExitProc = PreviousExitStep;
    StartPortStatus();
    StartPortTable();
}

void SerialTest::TearDown() {
    // The layer's step is still at the head unless the test ran it; it closes what is open.
    if (ExitProc != PreviousExitStep && ExitProc != nullptr) ExitProc();
    ExitProc = savedExitProc_;
    SetIdleHook(nullptr);
    HeapLimit = UnlimitedHeap;
}

void OpenPortTest::SetUp() {
    SerialTest::SetUp();
    InstallScriptedPort(PortKind::Uart);
    OpenPortAsIs(port, 0, 5000, 5000);
    ASSERT_NE(port, nullptr);
}
