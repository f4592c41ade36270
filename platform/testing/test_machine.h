#pragma once
// The machine as tests, benchmarks and fuzz targets run it: headless on the settable clock,
// with scripted lines where a caller and a modem would be. Linked by those programs only.
#include <cstdint>

#include "platform/devices/pic.h"
#include "platform/machine.h"
#include "platform/testing/scripted_line.h"

// A headless machine on the settable test clock. Lines attached before are let go.
void StartTestMachine(const MachineSettings& settings = MachineSettings{
                          .Video = "vga", .Model = "at", .Console = "none"});
// A UART of the type at COM port n's (1..8) default base and IRQ, with a scripted line behind
// it, on the running machine. Returns the line, for the test to play the caller and the modem;
// it stays readable after the machine stops, until the next StartTestMachine:
//     StartTestMachine();
//     ScriptedHostLine& line = AttachScriptedLine(1);
//     line.Inject("y\r");  ...  EXPECT_EQ(line.TakeSent(), "...");
ScriptedHostLine& AttachScriptedLine(int comPort, UartType type = UartType::Ns16550A,
                                     PortStart start = PortStart::AsTheBbsLeftIt);
// A request latched on IRQ line `irq` (0..15), as a device's pulse latches it.
void RequestIrq(uint8_t irq);
