#include "platform/testing/test_machine.h"

#include <memory>
#include <vector>

#include "platform/host/clock.h"

namespace {
// The lines attached since the last power-on: a test reads what the door did to its line
// after the program ended and the machine let go of it.
std::vector<std::shared_ptr<ScriptedHostLine>> attachedLines;
}  // namespace

void StartTestMachine(const MachineSettings& settings) {
    attachedLines.clear();
    SetTestClock(2000, 1, 3, 9, 0, 0);
    MachineSettings headless = settings;
    headless.Console = "none";
    StartMachine(headless, SettableClock());
}

ScriptedHostLine& AttachScriptedLine(int comPort, UartType type, PortStart start) {
    auto line = std::make_shared<ScriptedHostLine>();
    attachedLines.push_back(line);
    InstallComPort(comPort, type, line, start);
    return *line;
}

void RequestIrq(uint8_t irq) {
    InterruptLine(irq).Pulse();
}
