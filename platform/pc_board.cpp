// The PC behind the guest services: each of the board's calls answered by the device, the
// host side, the clock or the scheduler that holds what it asks for.
#include <cerrno>

#include "platform/cpu/board.h"
#include "platform/devices/com_ports.h"
#include "platform/devices/keyboard.h"
#include "platform/devices/speaker.h"
#include "platform/host/clock.h"
#include "platform/host/command_processor.h"
#include "platform/host/console_echo.h"
#include "platform/host/host_process.h"
#include "platform/host/presenter.h"
#include "platform/host/settings_check.h"
#include "platform/machine.h"
#include "platform/scheduler.h"

namespace {

// Turns each board call into a call on the machine's free functions, mostly in one line; the
// leading :: picks the free function where a member has the same name and would otherwise call
// itself. The class adds no data of its own, so the state a call touches lives behind those
// functions. Power-on goes from the environment's settings to StartMachine, and PlugInMachine has
// to hand the object to the board before guest services can reach any of this. RunHostProgram is
// the one call with a sequence of steps to keep.
class PcBoard final : public Board {
  public:
    PcBoard() : Board(::ComPortChanges(), InputMovesCounted()) {}
    void CheckHostSettings(const std::vector<std::string>& arguments) override {
        CheckHostSettingsAtPowerOn(arguments);
    }
    // The settings are read again at each power-on, and the clock is StartMachine's default, the
    // one already in use.
    void PowerOn() override { StartMachine(SettingsFromEnvironment()); }
    void PowerOff() override { StopMachine(); }

    void RunDeliveryHooks(HookCountdown& countdown) override { ::RunDeliveryHooks(countdown); }
    void LeaveDeliveryHooks() override { ::LeaveDeliveryHooks(); }
    void AddDeliveryPointHook(DeliveryPointHook hook) override { AddDeviceHook(hook); }
    void IdleWait() override { ::IdleWait(); }
    void AddInputWaitingCheck(InputWaitingCheck check) override { AddWaitingCheck(check); }
    void WakeAtTick(int64_t tick) override { WakeAtTickOfDay(tick); }
    // The argument is a period in milliseconds: 1000 wakes at the next full second, 60000 below at
    // the next full minute.
    void WakeAtNextSecond() override { WakeAtTurnOfDay(1000); }
    void WakeAtNextMinute() override { WakeAtTurnOfDay(60000); }

    ClockReading ReadClock() override { return ::ReadClock(); }
    int32_t TicksSinceMidnight() override { return ClockTicksSinceMidnight(); }
    int64_t Milliseconds() override { return ClockMilliseconds(); }
    int64_t Microseconds() override { return ClockMicroseconds(); }
    void PassMicroseconds(int64_t microseconds) override { ClockInUse().Pass(microseconds); }
    void NoKeyInAWait() override { ClockInUse().NoKeyInAWait(); }

    SerialChip* ComPort(int comPort) override { return ComPortUart(comPort); }
    // Both a caller's line and the console may sit on the controlling terminal, so the lines are
    // told and the presenter lets go of it too.
    void ControllingTerminalHungUp() override {
        ComLinesTerminalHungUp();
        DropPresenterTerminal();
    }
    int PendingHostKeys() override { return ::PendingHostKeys(); }
    bool HandOverHostKey() override { return ::HandOverHostKey(); }
    void SpeakerTone(int hertz) override { ::SpeakerTone(hertz); }
    void SpeakerSilence() override { ::SpeakerSilence(); }
    void SpeakerBell() override { ::SpeakerBell(); }

    void PresentIfDue() override { ::PresentIfDue(); }
    void PumpTerminalInput() override { ::PumpTerminalInput(); }
    int ConsoleInputFd() override { return PresenterInputFd(); }
    int ConsoleOutputFd() override { return PresenterOutputFd(); }
    bool ConsoleOnTerminal() override { return PresenterKind() == ConsoleKind::Terminal; }
    int HostEchoFd() override { return ::HostEchoFd(); }
    void WriteHostEcho(int fd, const uint8_t* bytes, size_t count) override {
        ::WriteHostEcho(fd, bytes, count);
    }
    // A null shell runs the program as given. Otherwise CommandProcessorProgram first fills in the
    // by-value copy, so the caller's own program stays as it was.
    HostProgramResult RunHostProgram(HostProgram program, const CommandProcessorRun* shell) override {
        // The door waits while the program runs: what it wrote before goes to its callers now,
        // not when the program is done.
        PumpComLines(PumpKind::Now);
        std::string startupFile;
        HostProgramResult result;
        // When the shell command cannot be made into a program nothing is run, and the result
        // carries EACCES.
        if (shell != nullptr && !CommandProcessorProgram(shell->Command, shell->Interactive,
                                                         program.Environment, program, startupFile))
            result.Error = EACCES;
        else
            result = ::RunHostProgram(program);
        // Reached on both paths and only after the program has ended, since a shell may still need
        // its startup file while it runs. The name stays empty when no shell was asked for.
        RemoveStartupFile(startupFile);
        return result;
    }
    bool AttachInheritedLine(int comPort, int fd, bool telnet) override {
        return AttachInheritedComLine(comPort, fd, telnet);
    }
    bool ComLineSet() override { return AnyComLineSet(); }
    // A scripted clock counts as a keyboard even when the console has no terminal.
    bool SysopKeyboardPresent() override { return ConsoleOnTerminal() || ClockInUse().Scripted(); }
};

PcBoard board;

}  // namespace

// Called by a program's entry and again by StartMachine; both hand over the same static object,
// which lives as long as the program.
void PlugInMachine() {
    PlugInBoard(board);
}
