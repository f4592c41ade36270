#pragma once
// The emulated PC as a whole: memory, BIOS, DOS and the console, wired to the host as the
// GANTRY_* settings say.
#include <cstdint>
#include <string>

struct MachineSettings {
    std::string Video = "vga";  // vga, ega, cga, mono (GANTRY_VIDEO)
    std::string Model = "at";   // at, ps2 (GANTRY_MACHINE)
    std::string Console = "";   // tty, none, device path (GANTRY_CONSOLE); empty = automatic
    uint32_t EmsKilobytes = 0;  // expanded memory (GANTRY_EMS); 0 = no driver
    uint32_t XmsKilobytes = 0;  // extended memory (GANTRY_XMS); 0 = no driver
};

// Reads the GANTRY_* settings from the host environment.
MachineSettings SettingsFromEnvironment();
// The console setting made definite: an empty one becomes "tty" when standard input and
// output are a terminal and no GANTRY_COMn is stdio, else "none".
std::string ResolveConsoleSetting(const std::string& console);

// Powers the machine on: memory cleared, BIOS data area and vectors set, video mode per
// the settings, DOS environment from the host, presenter started. Runs once per program
// (RunProgram calls it); calling it again resets everything, which tests use.
void StartMachine(const MachineSettings& settings);
// A headless machine on the settable test clock, for tests.
void StartTestMachine(const MachineSettings& settings = MachineSettings{
                          .Video = "vga", .Model = "at", .Console = "none"});
// Stops the presenter and releases host resources.
void StopMachine();

// Called on every time-slice release, before it waits; tests use it to script time and keys.
using IdleHook = void (*)();
void SetIdleHook(IdleHook hook);

// The time-slice release: draws the screen, then waits in poll() for host input (the
// terminal and every wake descriptor) or the next timer tick. On the settable test clock
// it calls the idle hook and returns at once.
void IdleWait();
// Host descriptors whose input ends an idle wait (serial lines); adding one twice keeps one.
void AddIdleWakeFd(int fd);
void RemoveIdleWakeFd(int fd);
