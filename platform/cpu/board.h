#pragma once
// The guest services' one way to the machine behind them. The BIOS, DOS, the run-time and the
// processor's delivery points reach the devices, the host side, the clock and the scheduler
// only through this interface, which the machine plugs in when a program starts and again at
// each power-on. The services are thus built and linked without the machine: a program, a
// test or a benchmark links the machine and plugs it in.
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cpu/cpu.h"
#include "platform/cpu/io_bus.h"
#include "platform/door_reach.h"

// The machine's clock as it stands at one reading.
struct ClockReading {
    int Year = 1980, Month = 1, Day = 1, DayOfWeek = 2;  // DayOfWeek 0 = Sunday
    int Hour = 0, Minute = 0, Second = 0, Hundredths = 0;
};

// What the frequent delivery points (a byte written, a port access, a software interrupt)
// each count down before the scheduler runs the device hooks again; it sets the counts at every
// run. Wanted is set (also from a signal handler) for a run at the very next delivery point.
struct HookCountdown {
    int Output = 0;
    int Port = 0;
    int SoftwareInterrupt = 0;
    volatile sig_atomic_t Wanted = 0;
};

// How the door's input moved, kept by the scheduler: each move (a key handed to the machine
// or taken, a device interrupt delivered, each handing the machine something to do) and the
// count as it stood when the door last asked whether input waits.
struct InputMoves {
    uint64_t Moves = 0;
    uint64_t AtLastLook = 0;
};

// A host program for DOS's EXEC: run with an argument vector (never a command string), its
// standard input, output and error on the given descriptors.
struct HostProgram {
    std::string Path;                      // the host file to execute
    std::vector<std::string> Arguments;    // argv, the program's name first
    std::vector<std::string> Environment;  // NAME=value strings
    int StandardFds[3] = {-1, -1, -1};     // -1: /dev/null
};
struct HostProgramResult {
    int Error = 0;             // errno when it could not be started, else 0
    int ExitCode = 0;          // the low 8 bits of its exit status
    bool Interrupted = false;  // ended by a signal from the terminal (Ctrl-C)
};
// DOS's command processor as the host stands for it: its shell, with a command to run once or
// interactive with the DOS PROMPT of `Environment`.
struct CommandProcessorRun {
    std::string Command;
    bool Interactive = false;
};

// COM1..COM8.
constexpr int ComPortCount = 8;

// A COM port's chip as the BIOS serial services drive it: its registers on the port device,
// and the moves a driver's use of the port makes.
class SerialChip : public PortDevice {
  public:
    // Takes what the host line has for the chip and gives it what waits to go.
    virtual void Service() = 0;
    // A BIOS or FOSSIL service uses the port: the receiver takes from the line from now on.
    virtual void ArmReceiver() = 0;
    // THR written with each byte in turn, as one call (a driver filling the FIFO at a
    // THR-empty interrupt).
    virtual void WriteThrRun(const uint8_t* bytes, size_t count) = 0;
    // What a resident driver on the chip knows without reading a register: MSR as the chip's
    // last service left it (its change bits untouched), whether RBR holds a character and
    // whether output waits. The chip writes it at every change of these, so a driver reads it
    // inline (a FOSSIL asks at each of its several calls a byte).
    struct State {
        uint8_t ModemStatus = 0;
        bool ReceivedWaiting = false;
        bool OutputWaiting = false;
    };
    const State& CallState() const { return callState_; }
    // Bytes in THR or the transmit FIFO that the host line has not taken yet.
    bool OutputWaiting() const { return callState_.OutputWaiting; }

  protected:
    State callState_;
};

class Board {
  public:
    virtual ~Board() = default;

    // ---- power ----
    // Refuses a wrong GANTRY_* setting or switch (the program ends there, named on standard
    // error) before anything is touched.
    virtual void CheckHostSettings(const std::vector<std::string>& arguments) = 0;
    // Powers the machine on as the host environment's settings say; PowerOff stops it.
    virtual void PowerOn() = 0;
    virtual void PowerOff() = 0;

    // ---- the scheduler ----
    // The device hooks at a delivery point (not while they run already), and the countdown
    // set again.
    virtual void RunDeliveryHooks(HookCountdown& countdown) = 0;
    // The program ends from where it stands, perhaps inside a hook that will not return (one
    // acting on a signal to end it): the delivery points of its end run the hooks again.
    virtual void LeaveDeliveryHooks() = 0;
    // Adding a hook twice keeps one.
    virtual void AddDeliveryPointHook(DeliveryPointHook hook) = 0;
    // The time-slice release: returns at once while the door has input to handle, else sleeps
    // until host input, room on a held line or the next time the door waits for.
    virtual void IdleWait() = 0;
    // Input was handed to the machine or taken by the door; the door asked whether input
    // waits. Inline: a FOSSIL notes a look at each status call, several a byte.
    void NoteInputActivity() { ++inputMoves_->Moves; }
    void NoteInputLook() { inputMoves_->AtLastLook = inputMoves_->Moves; }
    // The rest of the scheduling the door kit reaches (platform/door_reach.h).
    virtual void AddInputWaitingCheck(InputWaitingCheck check) = 0;
    virtual void WakeAtTick(int64_t tick) = 0;
    virtual void WakeAtNextSecond() = 0;
    virtual void WakeAtNextMinute() = 0;

    // ---- the clock ----
    virtual ClockReading ReadClock() = 0;
    // Ticks since midnight of the current reading, 0 .. 1573039.
    virtual int32_t TicksSinceMidnight() = 0;
    // Milliseconds and microseconds on the clock's monotonic scale.
    virtual int64_t Milliseconds() = 0;
    virtual int64_t Microseconds() = 0;
    // Lets time pass without holding a host processor.
    virtual void PassMicroseconds(int64_t microseconds) = 0;
    // A wait for a key found none in its idle wait (the settable clock moves on a tick).
    virtual void NoKeyInAWait() = 0;

    // ---- devices ----
    // The chip at COM port n (1..8), nullptr where none is bound.
    virtual SerialChip* ComPort(int comPort) = 0;
    // Moves at every change to what ComPort may answer: a chip installed or removed, and each
    // lookup that left a line still waiting for its caller (the next lookup tries it again).
    // While it stays, a driver may keep the chip ComPort gave it; read inline, as a FOSSIL asks
    // at each of its calls.
    uint64_t ComPortChanges() const { return *comPortChanges_; }
    // The program's controlling terminal hung up: a line on it loses carrier, and the console
    // drawn there is let go (nothing is drawn there again).
    virtual void ControllingTerminalHungUp() = 0;
    // Keys the keyboard holds on the host side; the oldest handed to the BIOS ring when it is
    // empty (false when nothing moved).
    virtual int PendingHostKeys() = 0;
    virtual bool HandOverHostKey() = 0;
    // The speaker: a tone on the timer's channel 2, silence, the bell.
    virtual void SpeakerTone(int hertz) = 0;
    virtual void SpeakerSilence() = 0;
    virtual void SpeakerBell() = 0;

    // ---- the sysop's console and the host ----
    // Draws the screen if the last drawing is a few milliseconds old; reads the sysop's keys.
    virtual void PresentIfDue() = 0;
    virtual void PumpTerminalInput() = 0;
    // The console's terminal descriptors, -1 when headless; true while it is a terminal.
    virtual int ConsoleInputFd() = 0;
    virtual int ConsoleOutputFd() = 0;
    virtual bool ConsoleOnTerminal() = 0;
    // Where the console's output is echoed on the host, -1 for nowhere, and the echo itself.
    virtual int HostEchoFd() = 0;
    virtual void WriteHostEcho(int fd, const uint8_t* bytes, size_t count) = 0;
    // Runs a program to its end, the console handed over meanwhile; with `shell`, the host's
    // shell in the command processor's place (Error EACCES when it cannot be set up).
    virtual HostProgramResult RunHostProgram(HostProgram program, const CommandProcessorRun* shell) = 0;
    // The machine's side of platform/door_reach.h.
    virtual bool AttachInheritedLine(int comPort, int fd, bool telnet) = 0;
    virtual bool ComLineSet() = 0;
    virtual bool SysopKeyboardPresent() = 0;

  protected:
    // The machine's count behind ComPortChanges, and its scheduler's count of input moves.
    Board(const uint64_t& comPortChanges, InputMoves& inputMoves)
        : comPortChanges_(&comPortChanges), inputMoves_(&inputMoves) {}

  private:
    const uint64_t* comPortChanges_;
    InputMoves* inputMoves_;
};

// The machine plugs itself in; the services use the one plugged in last.
void PlugInBoard(Board& board);
// Called at every service and delivery point: inline, the check costs a compare.
[[noreturn]] void NoBoardPluggedIn();
extern Board* pluggedBoard;
inline Board& TheBoard() {
    if (pluggedBoard == nullptr) NoBoardPluggedIn();
    return *pluggedBoard;
}

// The services' side, which the machine calls: error lines held while the console draws on
// standard error's terminal are written once it is put away.
void ReleaseHeldErrorLines();
