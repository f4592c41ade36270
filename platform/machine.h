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

// Called on every time-slice release, before it waits; tests use it to script time and keys.
using IdleHook = void (*)();
void SetIdleHook(IdleHook hook);

// The time-slice release: draws the screen, then returns at once while the door has input
// to handle (some waits for it anywhere: a host line, a UART, the BIOS keyboard ring, a
// driver's ring; or it took some since it last looked for more), else waits in poll() for
// host input (the terminal and every wake descriptor), room on a held line or the next timer
// tick (the settable clock does not wait: it looks at the host and returns).
void IdleWait();
// Host descriptors whose input ends an idle wait (serial lines); adding one twice keeps one.
void AddIdleWakeFd(int fd);
void RemoveIdleWakeFd(int fd);

// Devices call this when they hand input to the machine or the door takes some.
void NoteInputActivity();
// The BIOS and FOSSIL services call this when the door asks whether input waits (a peek, a
// status call): input the door took after that is being handled until it looks again.
void NoteInputLook();
// Idle waits that slept in poll() since the program started (tests and benchmarks read it).
uint64_t SleepingIdleWaits();
