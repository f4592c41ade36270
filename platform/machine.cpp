#include "platform/machine.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <utility>

#include "platform/bios/bios_services.h"
#include "platform/bios/serial_services.h"
#include "platform/cpu/board.h"
#include "platform/cpu/cpu.h"
#include "platform/cpu/io_bus.h"
#include "platform/cpu/memory.h"
#include "platform/devices/ems.h"
#include "platform/devices/keyboard.h"
#include "platform/devices/pic.h"
#include "platform/devices/speaker.h"
#include "platform/devices/timer.h"
#include "platform/devices/xms.h"
#include "platform/door_reach.h"
#include "platform/dos/dos.h"
#include "platform/host/caller_terminals.h"
#include "platform/host/clock.h"
#include "platform/host/console_echo.h"
#include "platform/host/descriptor_line.h"
#include "platform/host/line_setting.h"
#include "platform/host/open_line.h"
#include "platform/host/presenter.h"
#include "platform/runtime/console.h"

namespace {

// The settings of the last power-on, which say which COM ports the sysop bound.
MachineSettings poweredOnWith;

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

// A size in kilobytes; anything but plain digits counts as none (the settings check at
// power-on has refused it already), and XMS's 16-bit count is the most either driver takes.
uint32_t KilobytesFromEnvironment(const char* name) {
    std::string text = LowerEnvironment(name);
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    return static_cast<uint32_t>(std::min(std::stoul(text), 65535ul));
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

bool AnyComLineSet() {
    for (const std::string& line : poweredOnWith.ComLines)
        if (!line.empty()) return true;
    return false;
}

bool AttachInheritedComLine(int comPort, int fd, bool telnet) {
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
    PlugInMachine();
    // Ports a program leaves installed at its end are removed before the static tables they
    // unmap themselves from are destroyed (the guest services' port map may go first). A
    // static's destructor, not atexit: that one is linked into the program far from its
    // start's code, and would map a window of it at every start.
    static const struct PortsRemovedAtExit {
        ~PortsRemovedAtExit() { RemoveComPorts(); }
    } portsRemovedAtExit;
    UseClock(clock);
    ReadHostEchoSettings();
    MakeStdioLineRaw(settings);
    StopPresenter();
    ClearMemory();
    ResetCpu();
    RemoveComPorts();
    ClearPortMap();
    StartInterruptControllers();
    InstallTimer(InterruptLine(0));
    InstallSystemBios(settings.Model == "ps2" ? MachineModel::Ps2 : MachineModel::At);
    InstallKeyboard(InterruptLine(1));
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
    poweredOnWith = settings;
    ForgetCallerLines();
    StartComPorts(settings);
    StartDos();
    InstallEms(settings.EmsKilobytes);
    InstallXms(settings.XmsKilobytes);
    StartPresenter(SysopConsole(ResolveConsoleSetting(settings.Console)));
    ResetScheduler();
}

void StopMachine() {
    StopPresenter();
    RemoveComPorts();
    ReleaseHeldErrorLines();
}
