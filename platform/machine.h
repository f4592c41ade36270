#pragma once
// The emulated PC as a whole: memory, BIOS, DOS and the console, wired to the host as the
// GANTRY_* settings say.
#include <array>
#include <cstdint>
#include <string>

#include "platform/devices/com_ports.h"
#include "platform/host/clock.h"
#include "platform/host/line_setting.h"
#include "platform/host/scripted_line.h"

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
// A headless machine on the settable test clock, for tests.
void StartTestMachine(const MachineSettings& settings = MachineSettings{
                          .Video = "vga", .Model = "at", .Console = "none"});
// For tests: a UART of the type at COM port n's (1..8) default base and IRQ, with a scripted
// line behind it, on the running machine. Returns the line, for the test to play the caller
// and the modem:
//     StartTestMachine();
//     ScriptedHostLine& line = AttachScriptedLine(1);
//     line.Inject("y\r");  ...  EXPECT_EQ(line.TakeSent(), "...");
ScriptedHostLine& AttachScriptedLine(int comPort, UartType type = UartType::Ns16550A,
                                     PortStart start = PortStart::AsTheBbsLeftIt);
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

// A device or driver that holds input for the door answers how much waits for the door to
// take now (a received byte the driver has not read yet). Input held back on purpose (flow
// control) is not waiting. Adding one twice keeps one.
using InputWaitingCheck = size_t (*)();
void AddInputWaitingCheck(InputWaitingCheck check);
// Devices call this when they hand input to the machine or the door takes some.
void NoteInputActivity();
// The BIOS and FOSSIL services call this when the door asks whether input waits (a peek, a
// status call): input the door took after that is being handled until it looks again.
void NoteInputLook();
// What the door has read of the time changes next at BIOS tick `tick` (counted from today's
// midnight; past a day's count for tomorrow's): the door kit's timers and the time services
// say so whenever they answer. After a second in which nothing happened, the idle wait may
// sleep past ticks, up to the earliest such time, so an idle door wakes about once a second.
void WakeAtTick(int64_t tick);
// The time of day the door read changes at the next second.
void WakeAtNextSecond();
// Lets `microseconds` pass on the machine's clock without holding a host processor.
void PassMicroseconds(int64_t microseconds);
// The machine's fine timer: microseconds on a monotonic scale of the machine's clock, for
// the door kit's calibrated delays.
int64_t FineTimerMicroseconds();
// Idle waits that slept in poll() since the program started (tests and benchmarks read it).
uint64_t SleepingIdleWaits();
