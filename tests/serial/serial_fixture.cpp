#include "fake_port_driver.h"

#include <new>

#include "platform/clock.h"
#include "platform/cpu.h"
#include "platform/machine.h"
#include "platform/runtime.h"

FakeDriverState FakeDriver;
int SerialTest::PreviousExitStepRuns = 0;

namespace {

void Record(const std::string& entry, uint16_t a = 0, uint16_t b = 0, uint16_t c = 0, uint16_t d = 0) {
    FakeDriver.Calls.push_back({entry, TickCount(), a, b, c, d, InterruptsEnabled()});
}

bool FakeAbortCheck() {
    return FakeDriver.AbortHook != nullptr && FakeDriver.AbortHook();
}

void OpenInto(PortHandle& port, uint8_t comIndex, uint8_t firstSlot, uint8_t lastSlot,
              ClosePortRoutine close) {
    PortStatus = StatusOk;
    port = nullptr;
    void* block = nullptr;
    if (!AllocateBlock(block, sizeof(PortRecord))) {
        PortStatus = StatusOutOfMemory;
        return;
    }
    PortHandle record = new (block) PortRecord;
    if (TakeFreeSlot(record, firstSlot, lastSlot) == 0) {
        ReleaseBlock(block, sizeof(PortRecord));
        PortStatus = StatusNoFreePort;
        return;
    }
    record->ComIndex = comIndex;
    record->Options = DefaultPortOptions;
    record->CloseRoutine = close;
    record->AbortCheck = FakeAbortCheck;
    port = record;
}

void CloseAs(const char* driver, PortHandle& port) {
    if (port == nullptr) return;
    FakeDriver.Closes.push_back(std::string(driver) + ":" + std::to_string(port->SlotNumber));
    PortHandle record = port;
    EmptySlot(record);
    void* block = record;
    ReleaseBlock(block, sizeof(PortRecord));
    port = nullptr;
}

void UartOpen(PortHandle& port, uint8_t comIndex, uint16_t, uint16_t);
void UartClose(PortHandle& port) {
    CloseAs("uart", port);
}
void UartOpen(PortHandle& port, uint8_t comIndex, uint16_t, uint16_t) {
    OpenInto(port, comIndex, FirstUartSlot, LastUartSlot, UartClose);
}

void FossilClose(PortHandle& port) {
    CloseAs("fossil", port);
}
void FossilOpen(PortHandle& port, uint8_t comIndex, uint16_t, uint16_t) {
    OpenInto(port, comIndex, FirstFossilSlot, LastFossilSlot, FossilClose);
}

void FakeDriveModemLines(PortHandle port, bool dtr, bool rts) {
    Record("DriveModemLines", dtr, rts);
    port->McrShadow = McrOut2 | (dtr ? McrDtr : 0) | (rts ? McrRts : 0);
}

uint8_t FakeModemStatusByte(PortHandle) {
    Record("ModemStatusByte");
    return FakeDriver.ModemStatusAnswer;
}

uint8_t FakeRefreshLineStatus(PortHandle) {
    Record("RefreshLineStatus");
    return FakeDriver.LineStatusAnswer;
}

void FakePurgeBuffers(PortHandle, bool input, bool output) {
    Record("PurgeBuffers", input, output);
}

void FakeConfigureHardwareFlow(PortHandle, bool enable, uint16_t stopAt, uint16_t resumeAt,
                               uint16_t options) {
    Record("ConfigureHardwareFlow", enable, stopAt, resumeAt, options);
}

void FakeRaisePortError(PortHandle, uint16_t code) {
    Record("RaisePortError", code);
    PortStatus = code;
}

void InstallShared() {
    PortDriverTable.DriveModemLines = FakeDriveModemLines;
    PortDriverTable.ModemStatusByte = FakeModemStatusByte;
    PortDriverTable.RefreshLineStatus = FakeRefreshLineStatus;
    PortDriverTable.PurgeBuffers = FakePurgeBuffers;
    PortDriverTable.ConfigureHardwareFlow = FakeConfigureHardwareFlow;
    PortDriverTable.RaisePortError = FakeRaisePortError;
}

}  // namespace

void InstallFakeUartDriver() {
    InstallShared();
    PortDriverTable.OpenPortAsIs = UartOpen;
    PortDriverTable.ClosePort = UartClose;
}

void InstallFakeFossilDriver() {
    InstallShared();
    PortDriverTable.OpenPortAsIs = FossilOpen;
    PortDriverTable.ClosePort = FossilClose;
}

std::vector<DriverCall> CallsTo(const std::string& entry) {
    std::vector<DriverCall> found;
    for (const DriverCall& call : FakeDriver.Calls)
        if (call.Entry == entry) found.push_back(call);
    return found;
}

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
    FakeDriver = FakeDriverState{};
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
