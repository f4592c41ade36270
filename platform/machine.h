#pragma once
// The emulated PC as a whole: memory, BIOS, DOS and the console, wired to the host as the
// GANTRY_* settings say.
#include "platform/machine_side.h"

#include <array>
#include <cstdint>
#include <string>

#include "platform/devices/com_ports.h"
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
// host, presenter started. Runs once per program
// (RunProgram calls it); calling it again resets everything, which tests use.
void StartMachine(const MachineSettings& settings);
// Stops the presenter and releases host resources.
void StopMachine();

// Called on every time-slice release, before it waits; tests use it to script time and keys.
using IdleHook = void (*)();
void SetIdleHook(IdleHook hook);

// The time-slice release: draws the screen, then returns at once when input is waiting or
// was handed to the machine a moment ago (a key, a device's interrupt), else waits in poll()
// for host input (the terminal and every wake descriptor) or the next timer tick. On the
// settable test clock it calls the idle hook and returns at once.
void IdleWait();
// Host descriptors whose input ends an idle wait (serial lines); adding one twice keeps one.
void AddIdleWakeFd(int fd);
void RemoveIdleWakeFd(int fd);

// A device with input of its own answers whether some is waiting for the door to take now
// (a received byte the driver has not read yet); while one says yes, the idle wait does not
// sleep. Input held back on purpose (flow control) is not waiting. Adding one twice keeps one.
using InputWaitingCheck = bool (*)();
void AddInputWaitingCheck(InputWaitingCheck check);
// Devices call this when they hand input to the machine or the door takes some: the next
// few idle waits do not sleep, so the door handles it and shows the result at once, as a
// multitasker keeps a task running that has just been given input. Any hardware interrupt
// other than the timer's counts the same.
void NoteInputActivity();
// Idle waits that slept in poll() since the program started (tests and benchmarks read it).
uint64_t SleepingIdleWaits();
