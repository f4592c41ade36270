#include "platform/machine.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/bios/bios_services.h"
#include "platform/bios/serial_services.h"
#include "platform/cpu/cpu.h"
#include "platform/cpu/io_bus.h"
#include "platform/cpu/memory.h"
#include "platform/devices/ems.h"
#include "platform/devices/keyboard.h"
#include "platform/devices/pic.h"
#include "platform/devices/speaker.h"
#include "platform/devices/xms.h"
#include "platform/door_reach.h"
#include "platform/dos/dos.h"
#include "platform/host/caller_terminals.h"
#include "platform/host/clock.h"
#include "platform/host/descriptor_line.h"
#include "platform/host/host_messages.h"
#include "platform/host/line_setting.h"
#include "platform/host/open_line.h"
#include "platform/host/presenter.h"
#include "platform/runtime/console.h"
#include "platform/scheduling.h"

namespace {

// Input that stays as it is for a whole tick while the door releases its time slice is not
// being read: the door is busy elsewhere (a delay, a wait for room on the line) or ignores
// it, and the wait sleeps again.
constexpr int64_t TickMicroseconds = 54925;

// How often input moved (a key handed to the ring or taken) and the device interrupts
// delivered (each moves a byte): cheap to take at every look the door makes.
struct InputMoves {
    uint64_t Moves = 0;
    uint32_t DeviceInterrupts = 0;
    friend bool operator==(const InputMoves&, const InputMoves&) = default;
};
// Where the door's input stands: what waits for it anywhere, and how it moved.
struct InputState {
    size_t Waiting = 0;
    InputMoves Moved;
    friend bool operator==(const InputState&, const InputState&) = default;
};

IdleHook idleHook = nullptr;
// The settings of the last power-on, which say which COM ports the sysop bound.
MachineSettings poweredOnWith;
std::vector<int> wakeFds;
std::vector<InputWaitingCheck> inputWaitingChecks;
uint64_t inputMoves = 0;
InputMoves movesAtLastLook;     // when the door last asked whether input waits
InputState inputAtLastRelease;  // at the last time-slice release
int64_t inputChangedAt = 0;     // fine clock, microseconds
uint64_t sleepingWaits = 0;
// Times (ClockMilliseconds) at which something the door read of the time changes: the
// earliest, and the latest of those at most LateMilliseconds after it, which one wake serves.
bool wakeNoted = false;
int64_t earliestWake = 0;
int64_t servedWake = 0;
// A wait slept to that time: the door looks at its timers before the next one sleeps.
bool sleptToWake = false;

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string LowerEnvironment(const char* name) {
    const char* value = std::getenv(name);
    return Lower(value == nullptr ? "" : value);
}

bool IsStdioLine(const std::string& lowerSetting) {
    return lowerSetting == "stdio" || lowerSetting.rfind("stdio,", 0) == 0;
}

bool SomePortOnStdio() {
    for (int n = 1; n <= 8; ++n) {
        if (IsStdioLine(LowerEnvironment(("GANTRY_COM" + std::to_string(n)).c_str()))) return true;
    }
    return false;
}

// A caller on standard input that is a terminal (the board runs the door on the caller's pty)
// types from the first moment: keys the pty took in its cooked mode would be echoed and
// their Enter turned into LF, so it goes raw before anything else is done.
void MakeStdioLineRaw(const MachineSettings& settings) {
    for (const std::string& line : settings.ComLines) {
        termios original{};
        if (IsStdioLine(Lower(line)) && isatty(STDIN_FILENO)) MakeTerminalRaw(STDIN_FILENO, original);
    }
}

VideoAdapter AdapterOf(const std::string& video) {
    if (video == "ega") return VideoAdapter::Ega;
    if (video == "cga") return VideoAdapter::Cga;
    if (video == "mono") return VideoAdapter::Mono;
    return VideoAdapter::Vga;
}

// Milliseconds until the tick count next changes, at least 1.
int MillisecondsToNextTick() {
    const int64_t msOfDay = ClockMillisecondsSinceMidnight();
    const int64_t tick = ClockTicksSinceMidnight();
    const int64_t nextTickAt = tick + 1 >= TicksPerDayCount ? 86400000 : ((tick + 1) * 92000 + 1674) / 1675;
    return static_cast<int>(std::clamp<int64_t>(nextTickAt - msOfDay, 1, 55));
}

// A size in kilobytes; anything but plain digits counts as none (the settings check at
// power-on has refused it already), and XMS's 16-bit count is the most either driver takes.
uint32_t KilobytesFromEnvironment(const char* name) {
    std::string text = LowerEnvironment(name);
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    return static_cast<uint32_t>(std::min(std::stoul(text), 65535ul));
}

InputMoves CurrentMoves() {
    return InputMoves{.Moves = inputMoves, .DeviceInterrupts = DeviceInterruptsDelivered()};
}

InputState CurrentInput() {
    InputState state{.Waiting = ComInputWaiting() + KeyboardInputWaiting(), .Moved = CurrentMoves()};
    for (InputWaitingCheck check : inputWaitingChecks) state.Waiting += check();
    return state;
}

// The door has input to handle: some waits for it, or it took or was handed some since it
// last looked for more (it is writing the echo). Either holds only while the input keeps
// moving: a tick without change means nobody is reading it. Right after the input moved the
// door may have more coming.
bool DoorHasInputToHandle() {
    const InputState now = CurrentInput();
    const int64_t time = ClockMicroseconds();
    if (now != inputAtLastRelease) {
        inputAtLastRelease = now;
        inputChangedAt = time;
    }
    const int64_t sinceChange = time - inputChangedAt;
    return sinceChange < AwakeMicrosecondsAfterInput ||
           ((now.Waiting > 0 || now.Moved != movesAtLastLook) && sinceChange < TickMicroseconds);
}

// How long a wait with nothing to do sleeps: to the next tick; after a quiet second, up to
// the time the door's view of the time changes (ticks in between change nothing it looks at),
// as long as no line needs pumping sooner (a serial port's modem lines are read, not
// signalled) and no output waits.
int SleepMilliseconds() {
    const int toNextTick = MillisecondsToNextTick();
    const int64_t now = ClockMilliseconds();
    if (wakeNoted && servedWake <= now) wakeNoted = false;
    if (!wakeNoted || ClockMicroseconds() - inputChangedAt < QuietMicrosecondsBeforeLongSleep ||
        !ComLineOutputWaitFds().empty())
        return toNextTick;
    int64_t sleep = std::min(servedWake - now, LongestSleepMilliseconds);
    const int poll = ComLinePollMilliseconds();
    if (poll >= 0) sleep = std::min<int64_t>(sleep, poll);
    sleptToWake = sleep == servedWake - now;
    return static_cast<int>(sleep);
}

UartType UartTypeOf(const MachineSettings& settings) {
    UartType type = UartType::Ns16550A;
    ParseUartType(settings.Uart, type);
    return type;
}

// A UART with its host line at each bound COM port. The settings check has refused malformed
// values already; a line that does not open (refused, no such device) is reported, and the
// door then finds no UART there and ends with its own message.
void StartComPorts(const MachineSettings& settings) {
    const UartType type = UartTypeOf(settings);
    for (int n = 1; n <= ComPortCount; ++n) {
        const std::string& value = settings.ComLines[n - 1];
        if (value.empty()) continue;
        const std::string name = "GANTRY_COM" + std::to_string(n) + "=" + value;
        LineSetting setting;
        std::string error;
        std::unique_ptr<HostLine> line;
        if (ParseLineSetting(value, setting, error)) {
            NoteCallerLine("GANTRY_COM" + std::to_string(n), HostEndOfLine(setting));
            setting.Encoding = setting.Encoding.value_or(settings.Encoding);
            line = OpenHostLine(setting, error);
        }
        if (line == nullptr) {
            WriteHostErrorLine("GANTRY: " + name + ": the line cannot be opened: " + error);
            continue;
        }
        InstallComPort(n, type, std::move(line), PortStart::AsTheBbsLeftIt).HoldReceiverUntilArmed();
    }
}

void NoticeConsoleOff(const std::string& line) {
    WriteHostErrorLine("GANTRY: the console's terminal is the caller's line (" + line +
                       "): no local screen or keyboard for this call");
}

// The console the settings ask for, unless its terminal is a caller's line: then none.
std::string SysopConsole(const std::string& console) {
    const std::string line = CallerLineOn(HostEndOfConsole(console));
    if (line.empty()) return console;
    NoticeConsoleOff(line);
    return "none";
}

}  // namespace

bool ComLineSet() {
    for (const std::string& line : poweredOnWith.ComLines)
        if (!line.empty()) return true;
    return false;
}

bool AttachInheritedLine(int comPort, int fd, bool telnet) {
    if (comPort < 1 || comPort > ComPortCount || !poweredOnWith.ComLines[comPort - 1].empty()) return false;
    LineSetting setting;
    setting.Kind = LineKind::Fd;
    setting.Fd = fd;
    setting.Telnet = telnet;
    setting.Encoding = poweredOnWith.Encoding;
    const std::string name = "COM" + std::to_string(comPort);
    NoteCallerLine(name, HostEndOfLine(setting));
    // The console started before the drop file named this line: when it is the caller's
    // terminal it is let go before the line takes it, and keys read there were the caller's.
    if (PresenterKind() == ConsoleKind::Terminal &&
        SameTerminal(HostEnd{{PresenterInputFd(), PresenterOutputFd()}, ""}, HostEndOfLine(setting))) {
        DropPresenterTerminal();
        ClearHostKeys();
        NoticeConsoleOff(name);
    }
    std::string error;
    std::unique_ptr<HostLine> line = OpenHostLine(setting, error);
    if (line == nullptr) {
        WriteHostErrorLine("GANTRY: " + name + " on descriptor " + std::to_string(fd) +
                           ": the line cannot be opened: " + error);
        return false;
    }
    InstallComPort(comPort, UartTypeOf(poweredOnWith), std::move(line), PortStart::AsTheBbsLeftIt)
        .HoldReceiverUntilArmed();
    return true;
}

MachineSettings SettingsFromEnvironment() {
    MachineSettings settings;
    std::string video = LowerEnvironment("GANTRY_VIDEO");
    if (video == "vga" || video == "ega" || video == "cga" || video == "mono") settings.Video = video;
    std::string model = LowerEnvironment("GANTRY_MACHINE");
    if (model == "at" || model == "ps2") settings.Model = model;
    settings.Fossil = LowerEnvironment("GANTRY_FOSSIL") == "1";
    settings.EmsKilobytes = KilobytesFromEnvironment("GANTRY_EMS");
    settings.XmsKilobytes = KilobytesFromEnvironment("GANTRY_XMS");
    const char* console = std::getenv("GANTRY_CONSOLE");
    settings.Console = console == nullptr ? "" : console;
    for (int n = 1; n <= ComPortCount; ++n) {
        const char* line = std::getenv(("GANTRY_COM" + std::to_string(n)).c_str());
        settings.ComLines[n - 1] = line == nullptr ? "" : line;
    }
    const char* uart = std::getenv("GANTRY_UART");
    if (uart != nullptr && *uart != 0) settings.Uart = uart;
    ParseLineEncoding(LowerEnvironment("GANTRY_ENCODING"), settings.Encoding);
    return settings;
}

std::string ResolveConsoleSetting(const std::string& console) {
    if (!console.empty()) return console;
    return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO) && !SomePortOnStdio() ? "tty" : "none";
}

void StartMachine(const MachineSettings& settings, MachineClock& clock) {
    UseClock(clock);
    MakeStdioLineRaw(settings);
    StopPresenter();
    ClearMemory();
    ResetCpu();
    RemoveComPorts();
    ClearPortMap();
    StartInterruptControllers();
    InstallSystemBios(settings.Model == "ps2" ? MachineModel::Ps2 : MachineModel::At);
    InstallKeyboardBios();
    InstallVideoBios(AdapterOf(settings.Video));
    ResetFossilService();
    if (settings.Fossil)
        InstallFossilService();
    else
        InstallBiosSerialService();
    ClearHostKeys();
    ClearSpeakerLog();
    ResetConsole();
    idleHook = nullptr;
    poweredOnWith = settings;
    ForgetCallerLines();
    StartComPorts(settings);
    StartDos();
    InstallEms(settings.EmsKilobytes);
    InstallXms(settings.XmsKilobytes);
    StartPresenter(SysopConsole(ResolveConsoleSetting(settings.Console)));
    inputAtLastRelease = CurrentInput();
    movesAtLastLook = CurrentMoves();
    // Powering on moved no input: the first release sleeps.
    inputChangedAt = ClockMicroseconds() - AwakeMicrosecondsAfterInput;
    wakeNoted = sleptToWake = false;
}

void StopMachine() {
    StopPresenter();
    RemoveComPorts();
    ReleaseHeldErrorLines();
}

void SetIdleHook(IdleHook hook) {
    idleHook = hook;
}

void IdleWait() {
    PresentNow();
    PumpComLines(PumpKind::Now);
    if (idleHook != nullptr) idleHook();
    DeliverPendingInterrupts();
    // After a sleep to a time the door waits for, the door has its timers to look at (the
    // release it makes in one pair with this one comes first): this wait does not sleep.
    const bool lookAtTimers = std::exchange(sleptToWake, false);
    const bool quick = DoorHasInputToHandle() || lookAtTimers;
    std::vector<pollfd> fds;
    if (PresenterInputFd() >= 0) fds.push_back(pollfd{PresenterInputFd(), POLLIN, 0});
    for (int fd : wakeFds) fds.push_back(pollfd{fd, POLLIN, 0});
    for (int fd : ComLineOutputWaitFds()) fds.push_back(pollfd{fd, POLLOUT, 0});
    // A quick wait still looks at the host once, so input that is there already comes in.
    if (!quick) ++sleepingWaits;
    ClockInUse().WaitForHost(fds.data(), fds.size(), quick ? 0 : SleepMilliseconds());
    PumpTerminalInput();
    PumpComLines(PumpKind::Now);
    DeliverPendingInterrupts();
}

void AddIdleWakeFd(int fd) {
    if (std::find(wakeFds.begin(), wakeFds.end(), fd) == wakeFds.end()) wakeFds.push_back(fd);
}

void RemoveIdleWakeFd(int fd) {
    wakeFds.erase(std::remove(wakeFds.begin(), wakeFds.end(), fd), wakeFds.end());
}

void AddInputWaitingCheck(InputWaitingCheck check) {
    if (std::find(inputWaitingChecks.begin(), inputWaitingChecks.end(), check) == inputWaitingChecks.end())
        inputWaitingChecks.push_back(check);
}

void NoteInputActivity() {
    ++inputMoves;
}

void NoteInputLook() {
    movesAtLastLook = CurrentMoves();
}

void WakeAtTick(int64_t tick) {
    sleptToWake = false;
    const int64_t tickBeginsAt = (tick * 92000 + 1674) / 1675;  // milliseconds since midnight
    // A millisecond late, as the two clocks read here are each cut to whole milliseconds: a
    // wait that ended just before the tick would find the door's answer unchanged.
    const int64_t now = ClockMilliseconds();
    const int64_t at = now + tickBeginsAt - ClockMillisecondsSinceMidnight() + 1;
    if (wakeNoted && servedWake <= now) wakeNoted = false;  // those times have come
    if (!wakeNoted || at < earliestWake) {
        if (!wakeNoted || servedWake > at + LateMilliseconds) servedWake = at;
        earliestWake = at;
        wakeNoted = true;
    }
    if (at <= earliestWake + LateMilliseconds && at > servedWake) servedWake = at;
}

void WakeAtNextSecond() {
    const int64_t nextSecond = (ClockMillisecondsSinceMidnight() / 1000 + 1) * 1000;
    WakeAtTick(nextSecond * 1675 / 92000 + 1);
}

void PassMicroseconds(int64_t microseconds) {
    if (microseconds > 0) ClockInUse().Pass(microseconds);
}

int64_t FineTimerMicroseconds() {
    return ClockMicroseconds();
}

uint64_t SleepingIdleWaits() {
    return sleepingWaits;
}
