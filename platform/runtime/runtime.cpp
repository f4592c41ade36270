// Program end: the exit chain, Halt, run-time errors, crash signals and the command line.
#include "platform/runtime/runtime.h"

#include <signal.h>
#include <ucontext.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "platform/cpu/board.h"
#include "platform/cpu/cpu.h"
#include "platform/dos/dos.h"
#include "platform/dos/drive_map.h"
#include "platform/runtime/runtime_internal.h"

// The linker's symbol for the first byte of the executable's image.
extern "C" const char __executable_start;

ExitProcedure ExitProc = nullptr;
int ExitCode = 0;
FarPointer ErrorAddr;
bool IoChecking = true;
int InOutRes = 0;
uint8_t FileMode = 2;

namespace {

// Thrown to end a run that returns (Halt, a run-time error) and by a crash signal; caught only
// by RunProgram and by the exit chain, which carries on with the next procedure.
struct ProgramTermination {};

std::vector<std::string> commandLine;
bool programRunning = false;
ProgramEnd programEnd = ProgramEnd::Returns;
// Where the end of a run stands: a Halt in an exit procedure goes on with the chain, one
// while the error message is written ends with its code.
enum class EndStage { Running, ExitChain, Message };
EndStage endStage = EndStage::Running;

// The IoCheckingScopes open, and the checking outside them.
int ioCheckingScopes = 0;
bool ioCheckingOutsideScopes = true;

constexpr int CrashSignals[] = {SIGFPE, SIGSEGV, SIGBUS};
struct sigaction previousActions[std::size(CrashSignals)];

constexpr int EndSignals[] = {SIGTERM, SIGINT, SIGHUP};
struct sigaction previousEndActions[std::size(EndSignals)];
volatile sig_atomic_t pendingEndSignal = 0;
bool endSignalsHandedBack = false;
CallerOnLineTest callerOnLine = nullptr;

// Only noted here; the program ends at a delivery point, where its state is whole. The
// handler is installed without SA_RESTART, so a wait in poll or a pause ends at once.
void NoteEndSignal(int signal) {
    pendingEndSignal = signal;
    WantHooksAtNextDeliveryPoint();
}

// The delivery-point side: an end signal acts like an interrupt whose routine ends the
// program, so not while interrupts are disabled.
void ActOnEndSignal() {
    if (pendingEndSignal == 0) return;
    if (!programRunning || endStage == EndStage::ExitChain || endSignalsHandedBack || !InterruptsEnabled()) {
        WantHooksAtNextDeliveryPoint();  // still due: at the first delivery point that may act
        return;
    }
    int signal = pendingEndSignal;
    pendingEndSignal = 0;
    if (signal == SIGHUP) {
        // When a line is the terminal that hung up (the door runs on the caller's pty), that
        // caller is gone: the line has lost carrier, which the door ends the call on (99, door
        // files written back). Otherwise the sysop's screen is gone; a caller on a line is not.
        TheBoard().ControllingTerminalHungUp();
        if (callerOnLine != nullptr && callerOnLine()) return;
    }
    Halt(128 + signal);
}

}  // namespace

void HandBackRuntimeVectors() {
    endSignalsHandedBack = true;
}

void TakeRuntimeVectorsAgain() {
    endSignalsHandedBack = false;
}

namespace {

void InstallEndSignalHandlers() {
    pendingEndSignal = 0;
    struct sigaction action {};
    action.sa_handler = NoteEndSignal;
    action.sa_flags = 0;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < std::size(EndSignals); ++i)
        sigaction(EndSignals[i], &action, &previousEndActions[i]);
    AddDeliveryPointHook(ActOnEndSignal);
}

void RestoreEndSignalHandlers() {
    for (size_t i = 0; i < std::size(EndSignals); ++i)
        sigaction(EndSignals[i], &previousEndActions[i], nullptr);
}

const void* FaultAddress(void* context) {
    auto* uc = static_cast<ucontext_t*>(context);
#if defined(__x86_64__)
    return reinterpret_cast<const void*>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return reinterpret_cast<const void*>(uc->uc_mcontext.pc);
#else
    (void)uc;
    return nullptr;
#endif
}

[[noreturn]] void EndHere();

void SetRunError(int number, FarPointer address) {
    ExitCode = number;
    // A nil address would read as "no error"; the error must stay visible.
    ErrorAddr = address.IsNil() ? FarPointer{0, 1} : address;
}

// The fault came from an instruction of the program's own code, built with
// -fnon-call-exceptions, so the run-time error is thrown from here, in the program's own
// process too: its end then runs outside the handler, on the stack as it was before the fault.
void CrashHandler(int signal, siginfo_t*, void* context) {
    SetRunError(signal == SIGFPE ? 200 : 216, CodeAddress(FaultAddress(context)));
    if (programRunning) throw ProgramTermination{};
    EndHere();
}

void InstallCrashHandlers() {
    struct sigaction action {};
    action.sa_sigaction = CrashHandler;
    // Not blocked while handled: the handler never returns, it throws.
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < std::size(CrashSignals); ++i)
        sigaction(CrashSignals[i], &action, &previousActions[i]);
}

void RestoreCrashHandlers() {
    for (size_t i = 0; i < std::size(CrashSignals); ++i)
        sigaction(CrashSignals[i], &previousActions[i], nullptr);
}

// An end that leaves the running code without unwinding it lets go of what that code held:
// I/O checking is as outside every scope, and a hook the end came from is no longer running.
void LeaveEndedCode() {
    if (ioCheckingScopes > 0) IoChecking = ioCheckingOutsideScopes;
    ioCheckingScopes = 0;
    TheBoard().LeaveDeliveryHooks();
}

// Calls ExitProc until it is nil. Each procedure is taken off the chain before it runs; one
// that ends the program itself (Halt, a run-time error) has set the new exit code and
// error address, and the chain goes on (ending in place, from a fresh call of this).
void RunExitChain() {
    while (ExitProc != nullptr) {
        ExitProcedure procedure = ExitProc;
        ExitProc = nullptr;
        try {
            procedure();
        } catch (const ProgramTermination&) {
            LeaveEndedCode();
        }
    }
}

char HexDigit(int value) {
    return "0123456789ABCDEF"[value & 0xF];
}

void AppendHexWord(std::string& s, uint16_t value) {
    for (int shift = 12; shift >= 0; shift -= 4) s += HexDigit(value >> shift);
}

// The end every program takes: the exit chain, then the run-time's own error message.
int FinishProgram() {
    endStage = EndStage::ExitChain;
    RunExitChain();
    endStage = EndStage::Message;
    Flush(Output);
    if (!ErrorAddr.IsNil()) {
        std::string message = "Runtime error " + std::to_string(ExitCode) + " at ";
        AppendHexWord(message, ErrorAddr.Segment);
        message += ':';
        AppendHexWord(message, ErrorAddr.Offset);
        message += ".\r\n";
        uint16_t done = 0;
        DosWrite(StdOutputHandle, message.data(), static_cast<uint16_t>(message.size()), done);
    }
    return ExitCode & 0xFF;
}

// The end of a run whose body is over: the exit chain and the error message (unless a Halt
// while it was written ended them), the signals handed back and the machine off.
int EndRun() {
    int code = ExitCode & 0xFF;
    if (endStage != EndStage::Message) {
        try {
            code = FinishProgram();
        } catch (const ProgramTermination&) {
            LeaveEndedCode();
            code = ExitCode & 0xFF;
        }
    }
    endStage = EndStage::Running;
    programRunning = false;
    RestoreEndSignalHandlers();
    RestoreCrashHandlers();
    TheBoard().PowerOff();
    return code;
}

// Ends the program where it stands, as DOS would: what was running is never returned to.
void EndHere() {
    LeaveEndedCode();
    if (programRunning) std::exit(EndRun());
    int code = FinishProgram();
    TheBoard().PowerOff();
    std::exit(code);
}

[[noreturn]] void EndProgram() {
    if (programRunning && programEnd == ProgramEnd::Returns) throw ProgramTermination{};
    EndHere();
}

}  // namespace

FarPointer CodeAddress(const void* code) {
    auto relative = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(code) -
                                          reinterpret_cast<uintptr_t>(&__executable_start));
    return FarPointer{static_cast<uint16_t>(relative >> 16), static_cast<uint16_t>(relative & 0xFFFF)};
}

void RaiseRunError(int number, FarPointer address) {
    SetRunError(number, address);
    EndProgram();
}

void Halt(int code) {
    ExitCode = code;
    ErrorAddr = FarPointer{};
    EndProgram();
}

__attribute__((noinline)) void RunError(int number) {
    RaiseRunError(number, CodeAddress(GANTRY_CALLER()));
}

int RunProgram(int argc, char** argv, const std::function<void()>& body, ProgramEnd end) {
    SetCommandLine(argc, argv);
    ExitCode = 0;
    ErrorAddr = FarPointer{};
    // A wrong host setting ends the program here, before any file is touched.
    TheBoard().CheckHostSettings(
        std::vector<std::string>(commandLine.begin() + (commandLine.empty() ? 0 : 1), commandLine.end()));
    CheckCurrentDirectoryAtPowerOn();
    TheBoard().PowerOn();
    InstallCrashHandlers();
    InstallEndSignalHandlers();
    programEnd = end;
    programRunning = true;
    try {
        body();
    } catch (const ProgramTermination&) {
        LeaveEndedCode();
    } catch (const std::bad_alloc&) {
        LeaveEndedCode();
        ExitCode = 203;  // heap overflow
        ErrorAddr = FarPointer{0, 1};
    }
    return EndRun();
}

void SetCallerOnLineTest(CallerOnLineTest test) {
    callerOnLine = test;
}

void SetCommandLine(int argc, char** argv) {
    commandLine.clear();
    for (int i = 0; i < argc; ++i) commandLine.emplace_back(argv[i] != nullptr ? argv[i] : "");
}

int ParamCount() {
    return commandLine.empty() ? 0 : static_cast<int>(commandLine.size()) - 1;
}

Text ParamStr(int index) {
    if (index < 0 || index >= static_cast<int>(commandLine.size())) return Text();
    return Text(commandLine[static_cast<size_t>(index)]);
}

IoCheckingScope::IoCheckingScope(bool on) : saved_(IoChecking) {
    if (ioCheckingScopes++ == 0) ioCheckingOutsideScopes = IoChecking;
    IoChecking = on;
}

IoCheckingScope::~IoCheckingScope() {
    IoChecking = saved_;
    --ioCheckingScopes;
}

void SetIoError(int code) {
    if (InOutRes == 0) InOutRes = code;
}

void CheckIo(const void* caller) {
    if (!IoChecking || InOutRes == 0) return;
    int number = InOutRes;
    InOutRes = 0;
    RaiseRunError(number, CodeAddress(caller));
}

int IOResult() {
    int result = InOutRes;
    InOutRes = 0;
    return result;
}
