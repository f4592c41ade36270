// Program end: exit chain order, Halt within it, run-time errors and their addresses,
// crash signals and the command line.
#include <gmock/gmock.h>
#include <signal.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "dos_fixture.h"

// Supplied by the linker: the address where the executable's image starts. AddressOf adds the
// offset held in an error address to it.
extern "C" const char __executable_start;

namespace {

// The log of the exit procedures. Tests can read it after RunAsProgram because the program body
// and its chain run in this same process.
std::vector<std::string> calls;
// The links of the exit chain. Each variable holds what ExitProc was before the procedure of that
// place was installed, and that procedure puts it back when it runs.
ExitProcedure savedFirst = nullptr, savedSecond = nullptr, savedThird = nullptr;

// ExitProc names the procedure to run next, so a link first puts back the one installed before it.
// Otherwise the older procedures would not get their turn.
void FirstInstalled() {
    ExitProc = savedFirst;
    calls.push_back("first code " + std::to_string(ExitCode));
}
void SecondInstalled() {
    ExitProc = savedSecond;
    calls.push_back("second code " + std::to_string(ExitCode));
}
void ThirdInstalled() {
    ExitProc = savedThird;
    calls.push_back("third code " + std::to_string(ExitCode));
}
// Stands in the second place, so it restores savedSecond. That has to happen before Halt, which
// does not come back; the first procedure then still runs and sees code 7.
void HaltingProcedure() {
    ExitProc = savedSecond;
    calls.push_back("halting");
    Halt(7);
}
// The same place in the chain as HaltingProcedure, left by a run-time error instead. The link is
// restored before RunError for the same reason.
void FailingProcedure() {
    ExitProc = savedSecond;
    calls.push_back("failing");
    RunError(101);
}

// Builds the chain third, then `second`, then first, then whatever was installed before. Each step
// saves the current ExitProc before replacing it, so savedThird holds `second` and savedSecond
// holds FirstInstalled. The argument must therefore be a procedure that restores savedSecond, or
// the first one is skipped.
void InstallThree(ExitProcedure second) {
    calls.clear();
    savedFirst = ExitProc;
    ExitProc = FirstInstalled;
    savedSecond = ExitProc;
    ExitProc = second;
    savedThird = ExitProc;
    ExitProc = ThirdInstalled;
}

// Where a code address of the run-time error lands in this executable.
uintptr_t AddressOf(FarPointer p) {
    // Segment and offset are the high and low halves of a 32-bit distance from the image start,
    // not a real-mode address: 0001:2345 stands for start + 0x12345.
    return reinterpret_cast<uintptr_t>(&__executable_start) + ((uint32_t{p.Segment} << 16) | p.Offset);
}

// True when the error address lies within `function`'s first bytes.
bool WithinFunction(FarPointer p, const void* function) {
    // The start itself does not count, since a return address or a faulting instruction comes
    // after the function's entry. The 512 bytes are an upper bound for the tiny functions tested
    // here, not their real size.
    uintptr_t at = AddressOf(p), start = reinterpret_cast<uintptr_t>(function);
    return at > start && at < start + 512;
}

FarPointer seenAddress;
// -1 is no exit code these tests expect, so it shows that RecordError has not run.
int seenCode = -1;
// Installed as a single link on top of savedFirst. It copies the error state while the chain is
// running, so that the test can compare it after the program has ended.
void RecordError() {
    ExitProc = savedFirst;
    seenAddress = ErrorAddr;
    seenCode = ExitCode;
}

// Kept out of line so that the call of RunError has its return address in this function. Inlined,
// the address would lie in the calling lambda and WithinFunction would fail.
__attribute__((noinline)) void FailWithRangeCheck() {
    RunError(201);
}

// The volatile operands keep the compiler from working out or dropping the division, so the
// processor really performs it and raises SIGFPE. Out of line for the same reason as
// FailWithRangeCheck.
__attribute__((noinline)) void DivideByZero() {
    volatile int zero = 0;
    volatile int result = 100 / zero;
    (void)result;
}

// Both the pointer and its target are volatile: the compiler can neither assume the null value nor
// drop the store, so the fault happens at run time inside this function.
__attribute__((noinline)) void WriteThroughNil() {
    volatile int* volatile nowhere = nullptr;
    *nowhere = 1;
}

class RuntimeTest : public DosTest {
  protected:
    void TearDown() override {
        // A test that fails halfway may leave its procedures installed. Clearing the chain keeps
        // them out of the next test's program.
        ExitProc = nullptr;
        DosTest::TearDown();
    }
};

TEST_F(RuntimeTest, ExitChainRunsLastInstalledFirst) {
    int code = RunAsProgram([] {
        InstallThree(SecondInstalled);
        Halt(3);
    });
    EXPECT_EQ(code, 3);
    EXPECT_EQ(calls, (std::vector<std::string>{"third code 3", "second code 3", "first code 3"}));
    // Every link restored its predecessor, so the chain has unwound to the empty state it was
    // installed on.
    EXPECT_EQ(ExitProc, nullptr);
}

TEST_F(RuntimeTest, ProgramEndingNormallyRunsTheChainWithCodeZero) {
    std::string output;
    // The body just returns without Halt, which has to run the same chain, with exit code 0 and no
    // message.
    int code = RunAsProgram([] { InstallThree(SecondInstalled); }, &output);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(calls.size(), 3u);
    EXPECT_EQ(output, "");
}

TEST_F(RuntimeTest, HaltInExitProcedureGoesOnWithNewCode) {
    int code = RunAsProgram([] {
        InstallThree(HaltingProcedure);
        Halt(1);
    });
    EXPECT_EQ(code, 7);
    // HaltingProcedure is not started again: the chain goes on with the next link, and the first
    // procedure already sees the new code 7 in place of 1.
    EXPECT_EQ(calls, (std::vector<std::string>{"third code 1", "halting", "first code 7"}));
}

TEST_F(RuntimeTest, RunErrorInsideAnExitProcedureIsReportedAtTheEnd) {
    std::string output;
    int code = RunAsProgram(
        [] {
            InstallThree(FailingProcedure);
            Halt(0);
        },
        &output);
    EXPECT_EQ(code, 101);
    EXPECT_EQ(calls, (std::vector<std::string>{"third code 0", "failing", "first code 101"}));
    // rfind with position 0 matches at the start alone, so this tests for a prefix. The address
    // that follows differs from build to build.
    EXPECT_EQ(output.rfind("Runtime error 101 at ", 0), 0u) << output;
}

TEST_F(RuntimeTest, RunErrorGivesItsNumberAndTheCallersAddress) {
    std::string output;
    int code = RunAsProgram(
        [] {
            savedFirst = ExitProc;
            ExitProc = RecordError;
            FailWithRangeCheck();
        },
        &output);
    EXPECT_EQ(code, 201);
    EXPECT_EQ(seenCode, 201);
    // The address reported is that of the code calling RunError, so it must lie in
    // FailWithRangeCheck and not in RunError or in the lambda.
    EXPECT_TRUE(WithinFunction(seenAddress, reinterpret_cast<const void*>(&FailWithRangeCheck)));
    char expected[64];
    // Built from the address the exit procedure saw, which ties the printed address to ErrorAddr.
    // The message ends in a DOS line end, CR and LF.
    std::snprintf(expected, sizeof expected, "Runtime error 201 at %04X:%04X.\r\n", seenAddress.Segment,
                  seenAddress.Offset);
    EXPECT_EQ(output, expected);
}

TEST_F(RuntimeTest, AnExitProcedureThatClearsTheErrorSilencesTheMessage) {
    std::string output;
    int code = RunAsProgram(
        [] {
            savedFirst = ExitProc;
            // The message is printed after the chain and depends on ErrorAddr, so an exit
            // procedure can still withdraw it. ExitCode is cleared as well, because it is what the
            // program returns.
            ExitProc = [] {
                ExitProc = savedFirst;
                ExitCode = 0;
                ErrorAddr = FarPointer{};
            };
            RunError(200);
        },
        &output);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(output, "");
}

TEST_F(RuntimeTest, DivisionByZeroIsError200ChainRuns) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer catches the division before the signal";
#endif
    // An earlier test in this process may have left its code here. Without the reset, a chain that
    // did not run could go unnoticed.
    seenCode = -1;
    std::string output;
    bool after = false;
    int code = RunAsProgram(
        [&] {
            savedFirst = ExitProc;
            ExitProc = RecordError;
            DivideByZero();
            after = true;
        },
        &output);
    // The division does not resume: control leaves the body at the faulting instruction and goes
    // to the exit chain.
    EXPECT_FALSE(after);
    EXPECT_EQ(code, 200);
    EXPECT_EQ(seenCode, 200);
    EXPECT_TRUE(WithinFunction(seenAddress, reinterpret_cast<const void*>(&DivideByZero)));
    EXPECT_EQ(output.rfind("Runtime error 200 at ", 0), 0u) << output;
}

TEST_F(RuntimeTest, SegmentationFaultBecomesErrorTwoHundredSixteen) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer reports the fault itself";
#endif
    seenCode = -1;
    int code = RunAsProgram([] {
        savedFirst = ExitProc;
        ExitProc = RecordError;
        WriteThroughNil();
    });
    EXPECT_EQ(code, 216);
    EXPECT_EQ(seenCode, 216);
    EXPECT_TRUE(WithinFunction(seenAddress, reinterpret_cast<const void*>(&WriteThroughNil)));
}

TEST_F(RuntimeTest, CrashHandlersAreGoneAfterTheProgram) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer catches the division before the signal";
#endif
    // An empty program is enough to have the handlers installed and taken away again.
    RunAsProgram([] {});
    // Runs in a child process. Death by SIGFPE shows that the signal has its default action back;
    // a handler left behind would turn it into something else.
    EXPECT_EXIT(DivideByZero(), testing::KilledBySignal(SIGFPE), "");
}

// A signal to end the program (a BBS ending an overrunning door, a closed terminal) goes
// through the exit chain like Halt, once interrupts are enabled: the state the main line
// works on with interrupts off is never cut short.
TEST_F(RuntimeTest, EndSignalsEndThroughTheExitChain) {
    // The codes follow the shell convention of 128 plus the signal number: SIGTERM 15 gives 143,
    // SIGINT 2 gives 130, SIGHUP 1 gives 129.
    for (auto [signal, code] : {std::pair{SIGTERM, 143}, std::pair{SIGINT, 130}, std::pair{SIGHUP, 129}}) {
        SCOPED_TRACE(signal);
        calls.clear();
        // Static, so that the lambda below can use them without a capture. A static is initialised
        // once, hence the separate reset on each pass of the loop.
        static bool reachedAfterSignal;
        static bool sawSignalWithInterruptsOff;
        reachedAfterSignal = sawSignalWithInterruptsOff = false;
        static int sent;
        sent = signal;
        int result = RunAsProgram([] {
            InstallThree(SecondInstalled);
            // With interrupts off the signal may only be noted. Even the explicit delivery point
            // below must come back, which sawSignalWithInterruptsOff records.
            bool previous = DisableInterrupts();
            raise(sent);
            DeliverPendingInterrupts();
            sawSignalWithInterruptsOff = true;
            // Turning interrupts back on is where the waiting signal takes effect, so the program
            // ends inside this call and the next line is not reached.
            RestoreInterrupts(previous);
            reachedAfterSignal = true;
        });
        EXPECT_EQ(result, code);
        EXPECT_TRUE(sawSignalWithInterruptsOff);
        EXPECT_FALSE(reachedAfterSignal);
        EXPECT_EQ(calls, (std::vector<std::string>{"third code " + std::to_string(code),
                                                   "second code " + std::to_string(code),
                                                   "first code " + std::to_string(code)}));
    }
}

bool CallerOnLine() {
    return true;
}
bool NoCaller() {
    return false;
}

TEST_F(RuntimeTest, AHangUpWithACallerOnALineLetsTheProgramGoOn) {
    // This answer decides what SIGHUP means: with a caller on a line the program goes on,
    // otherwise it ends with 129 as in the test above. It is set back to NoCaller after the run,
    // as other tests rely on that meaning.
    SetCallerOnLineTest(CallerOnLine);
    static bool finished;
    finished = false;
    int result = RunAsProgram([] {
        raise(SIGHUP);
        DeliverPendingInterrupts();
        finished = true;
    });
    SetCallerOnLineTest(NoCaller);
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(finished);
}

// Takes the second place in the chain and raises SIGTERM from there. The log entry after the
// delivery point proves that the procedure was not cut short.
void SignalledProcedure() {
    ExitProc = savedSecond;
    raise(SIGTERM);
    DeliverPendingInterrupts();
    calls.push_back("signalled procedure finished");
}

// Once the program is ending, a further signal (a BBS that sends it twice) does not cut
// the write-back short; and after the program the signals have their host meaning again.
TEST_F(RuntimeTest, ASignalDuringTheExitChainIsIgnored) {
    // The body returns, so the end has already begun with code 0 when the signal comes. The code
    // must stay 0 and not become 143.
    int result = RunAsProgram([] { InstallThree(SignalledProcedure); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(calls,
              (std::vector<std::string>{"third code 0", "signalled procedure finished", "first code 0"}));
    EXPECT_EXIT(raise(SIGTERM), testing::KilledBySignal(SIGTERM), "");
}

// Ends a program either way: back in RunProgram in this process, or as the program's own
// process ends, in a child (where Halt ends the process itself). Exit procedures write what
// they see to standard output, so both ways give it back with the exit code.
class ProgramEndTest : public RuntimeTest, public testing::WithParamInterface<ProgramEnd> {
  protected:
    int Run(const std::function<void()>& body, std::string& output) {
        if (GetParam() == ProgramEnd::Returns) return RunAsProgram(body, &output);
        // Set before the fork so that the child inherits it; the scope ends with this function.
        ScopedEnvironment console("GANTRY_CONSOLE", "none");
        int fds[2];
        EXPECT_EQ(pipe(fds), 0);
        const pid_t child = fork();
        if (child == 0) {
            // Standard output becomes the pipe. The two original descriptors are then closed,
            // which leaves standard output as the child's single write end, and that one closes as
            // the process ends.
            dup2(fds[1], STDOUT_FILENO);
            close(fds[0]);
            close(fds[1]);
            char name[] = "moonplank";
            char* argv[] = {name, nullptr};
            // If RunProgram does return, std::exit still ends the child here. It must not fall
            // through into the parent's half and carry on with the test run.
            std::exit(RunProgram(1, argv, body, ProgramEnd::ExitsProcess));
        }
        // The parent has to give up its own write end first, or the read loop below would wait
        // forever for an end of file.
        close(fds[1]);
        output.clear();
        char buffer[4096];
        // The pipe is drained before waitpid. The other way round, a child with more output than
        // the pipe holds would block in write while the parent waits for it to end.
        for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) output.append(buffer, size_t(n));
        close(fds[0]);
        int status = 0;
        waitpid(child, &status, 0);
        // A child killed by a signal has no exit code; -1 matches none of the expected ones, so
        // that case fails the test.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

// Writes straight to the descriptor, past the stdio buffers. The lines keep their order and none
// depends on a flush as the process ends.
void Say(const std::string& text) {
    const std::string line = text + "\n";
    EXPECT_EQ(write(STDOUT_FILENO, line.data(), line.size()), ssize_t(line.size()));
}

// The Say procedures link up like the ones above but report through standard output, since a
// child's changes to `calls` would not reach the parent.
void SayThird() {
    ExitProc = savedThird;
    Say("third " + std::to_string(ExitCode));
}
void SaySecond() {
    ExitProc = savedSecond;
    Say("second " + std::to_string(ExitCode));
}
void SayFirst() {
    ExitProc = savedFirst;
    Say("first " + std::to_string(ExitCode));
}
// The counterpart of HaltingProcedure: savedSecond is restored first, as Halt does not return and
// SayFirst still has to run.
void SayAndHalt() {
    ExitProc = savedSecond;
    Say("halting");
    Halt(7);
}
void SayAndFail() {
    ExitProc = savedSecond;
    Say("failing");
    RunError(101);
}

// The same order of saving and installing as InstallThree; `middle` must restore savedSecond to
// keep SayFirst in the chain.
void InstallSaying(ExitProcedure middle) {
    savedFirst = ExitProc;
    ExitProc = SayFirst;
    savedSecond = ExitProc;
    ExitProc = middle;
    savedThird = ExitProc;
    ExitProc = SayThird;
}

TEST_P(ProgramEndTest, TheChainRunsInOrderAndAHaltInItGoesOn) {
    struct Case {
        const char* Name;
        void (*Body)();
        int Code;
        const char* Output;  // a regular expression
    };
    const Case cases[] = {
        {"Halt",
         [] {
             InstallSaying(SaySecond);
             Halt(3);
         },
         3, "third 3\nsecond 3\nfirst 3\n"},
        {"the body returns", [] { InstallSaying(SaySecond); }, 0, "third 0\nsecond 0\nfirst 0\n"},
        {"Halt in an exit procedure",
         [] {
             InstallSaying(SayAndHalt);
             Halt(1);
         },
         7, "third 1\nhalting\nfirst 7\n"},
        {"a run-time error in an exit procedure",
         [] {
             InstallSaying(SayAndFail);
             Halt(0);
         },
         101, "third 0\nfailing\nfirst 101\nRuntime error 101 at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n"},
        {"a run-time error",
         [] {
             InstallSaying(SaySecond);
             RunError(204);
         },
         204, "third 204\nsecond 204\nfirst 204\nRuntime error 204 at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::string output;
        EXPECT_EQ(Run(c.Body, output), c.Code);
        // The anchors make the pattern cover the whole output, so an extra line, or a message
        // where none is due, fails the case. Only the address is left open.
        EXPECT_THAT(output, testing::ContainsRegex(std::string("^") + c.Output + "$"));
    }
}

// Never reset; the procedure below compares the count before and after a delivery point instead.
int hookRuns = 0;
void CountHookRun() {
    ++hookRuns;
}

// Runs in the chain after a signal ended the program. The count is taken after the hook is added
// and just before the delivery point, so a rise can only come from hooks run from there on.
void SayWhetherHooksRun() {
    ExitProc = savedSecond;
    AddDeliveryPointHook(CountHookRun);
    const int before = hookRuns;
    DeliverPendingInterrupts();
    Say(hookRuns > before ? "hooks run" : "hooks do not run");
}

// A signal to end the program is acted on by a delivery-point hook, which never returns: the
// delivery points of the exit chain still run the hooks (the devices go on through the end).
TEST_P(ProgramEndTest, AnEndFromAHookLeavesTheHooksRunningForTheChain) {
    std::string output;
    const int code = Run(
        [] {
            InstallSaying(SayWhetherHooksRun);
            raise(SIGTERM);
            DeliverPendingInterrupts();
            // Must be missing from the output: the delivery point above ends the program and does
            // not return.
            Say("went on after the signal");
        },
        output);
    EXPECT_EQ(code, 143);
    EXPECT_EQ(output, "third 143\nhooks run\nfirst 143\n");
}

// Reports the setting as the middle link sees it, after the scopes of the body have been left by
// Halt.
void SayChecking() {
    ExitProc = savedSecond;
    Say(IoChecking ? "checking" : "not checking");
}

// The program ends inside scopes that set I/O checking: the exit chain runs with the checking
// from outside them all.
TEST_P(ProgramEndTest, AnEndInsideIoCheckingScopesLeavesTheCheckingOfOutside) {
    struct Case {
        const char* Name;
        void (*Body)();
        const char* Output;
    };
    const Case cases[] = {
        {"checking off in a scope",
         [] {
             InstallSaying(SayChecking);
             IoCheckingScope unchecked(false);
             // Halt is called while the scope is still in force. The chain must nevertheless see
             // checking on, as it was before the scope.
             Halt(5);
         },
         "third 5\nchecking\nfirst 5\n"},
        {"off outside, on and off in scopes",
         [] {
             InstallSaying(SayChecking);
             // Set outside both scopes, so this value and not the initial `true` is the one the
             // chain must find. Undoing just the inner scope would give `true`, and the case would
             // fail.
             IoChecking = false;
             IoCheckingScope checked(true);
             IoCheckingScope unchecked(false);
             Halt(5);
         },
         "third 5\nnot checking\nfirst 5\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::string output;
        EXPECT_EQ(Run(c.Body, output), 5);
        EXPECT_EQ(output, c.Output);
        // The second case changes the global itself, and when the program returns into this
        // process the change stays. It is put back for the next case and the next test.
        IoChecking = true;
    }
}

// A crash signal still unwinds to RunProgram (the program's own process too), and the end
// goes through the chain and the message.
TEST_P(ProgramEndTest, ACrashEndsThroughTheChain) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer catches the division before the signal";
#endif
    std::string output;
    const int code = Run(
        [] {
            InstallSaying(SaySecond);
            DivideByZero();
            Say("went on after the crash");
        },
        output);
    EXPECT_EQ(code, 200);
    EXPECT_THAT(
        output,
        testing::ContainsRegex(
            "^third 200\nsecond 200\nfirst 200\nRuntime error 200 at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n$"));
}

// Runs each TEST_P once per way of ending. The function gives the two runs readable names, made of
// letters alone because GoogleTest does not allow spaces or dashes in them.
INSTANTIATE_TEST_SUITE_P(EachWay, ProgramEndTest,
                         testing::Values(ProgramEnd::Returns, ProgramEnd::ExitsProcess),
                         [](const testing::TestParamInfo<ProgramEnd>& info) {
                             return info.param == ProgramEnd::Returns ? "Returning" : "ExitingTheProcess";
                         });

TEST_F(RuntimeTest, CommandLine) {
    char program[] = "moonplank", first[] = "-N3", second[] = "/L";
    char* argv[] = {program, first, second, nullptr};
    SetCommandLine(3, argv);
    // The program name is not counted: three arguments make two parameters, with the name itself
    // as number 0.
    EXPECT_EQ(ParamCount(), 2);
    EXPECT_EQ(ParamStr(0), "moonplank");
    EXPECT_EQ(ParamStr(1), "-N3");
    EXPECT_EQ(ParamStr(2), "/L");
    // Numbers outside 0 to ParamCount, on either side, give an empty string and not an error.
    EXPECT_EQ(ParamStr(3), "");
    EXPECT_EQ(ParamStr(-1), "");
}

}  // namespace
