#pragma once
// The emulated PC as a whole: memory, BIOS, DOS and the console, wired to the host as the
// GANTRY_* settings say.
#include "platform/machine_side.h"

#include <array>
#include <cstdint>
#include <string>

#include "platform/devices/com_ports.h"
#include "platform/door_reach.h"  // the scheduling the door kit reaches
#include "platform/host/clock.h"
#include "platform/host/line_setting.h"
#include "platform/scheduler.h"

struct MachineSettings {
    std::string Video = "vga";  // vga, ega, cga, mono (GANTRY_VIDEO)
    std::string Model = "at";   // at, ps2 (GANTRY_MACHINE)
    std::string Console = "";   // tty, none, device path (GANTRY_CONSOLE); empty = automatic
    bool Fossil = false;        // a FOSSIL driver resident on int 14h (GANTRY_FOSSIL=1)
    uint32_t EmsKilobytes = 0;  // expanded memory (GANTRY_EMS); 0 = no driver
    uint32_t XmsKilobytes = 0;  // extended memory (GANTRY_XMS); 0 = no driver
    std::array<std::string, ComPortCount> ComLines{};  // GANTRY_COM1..8; empty = no UART there
    std::string Uart = "16550A";                       // GANTRY_UART
    LineEncoding Encoding = LineEncoding::Cp437;       // GANTRY_ENCODING: of lines that name none
};

// Reads the GANTRY_* settings from the host environment.
MachineSettings SettingsFromEnvironment();
// The console setting made definite: an empty one becomes "tty" when standard input and
// output are a terminal and no GANTRY_COMn is stdio, else "none".
std::string ResolveConsoleSetting(const std::string& console);

// Powers the machine on: memory cleared, BIOS data area and vectors set, video mode per
// the settings, a UART with its host line at each bound COM port (a line that cannot be
// opened is named on standard error and leaves no UART there), DOS environment from the
// host, presenter started, its time read from `clock` (the host clock unless a test has
// handed the machine the settable one). Runs once per program (RunProgram calls it); calling
// it again resets everything, which tests use.
void StartMachine(const MachineSettings& settings, MachineClock& clock = ClockInUse());
// Stops the presenter and releases host resources.
void StopMachine();

// The machine behind the guest services (platform/cpu/board.h), plugged in: a program's entry
// calls it before RunProgram; power-on plugs it in too.
void PlugInMachine();

// The door's AttachInheritedLine and ComLineSet (platform/door_reach.h).
bool AttachInheritedComLine(int comPort, int fd, bool telnet);
bool AnyComLineSet();
