// Program end: exit chain order, Halt within it, run-time errors and their addresses,
// crash signals and the command line.
#include <signal.h>

#include <string>
#include <vector>

#include "dos_fixture.h"

extern "C" const char __executable_start;

namespace {

std::vector<std::string> calls;
ExitProcedure savedFirst = nullptr, savedSecond = nullptr, savedThird = nullptr;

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
void HaltingProcedure() {
    ExitProc = savedSecond;
    calls.push_back("halting");
    Halt(7);
}
void FailingProcedure() {
    ExitProc = savedSecond;
    calls.push_back("failing");
    RunError(101);
}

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
    return reinterpret_cast<uintptr_t>(&__executable_start) + ((uint32_t{p.Segment} << 16) | p.Offset);
}

// True when the error address lies within `function`'s first bytes.
bool WithinFunction(FarPointer p, const void* function) {
    uintptr_t at = AddressOf(p), start = reinterpret_cast<uintptr_t>(function);
    return at > start && at < start + 512;
}

FarPointer seenAddress;
int seenCode = -1;
void RecordError() {
    ExitProc = savedFirst;
    seenAddress = ErrorAddr;
    seenCode = ExitCode;
}

__attribute__((noinline)) void FailWithRangeCheck() {
    RunError(201);
}

__attribute__((noinline)) void DivideByZero() {
    volatile int zero = 0;
    volatile int result = 100 / zero;
    (void)result;
}

__attribute__((noinline)) void WriteThroughNil() {
    volatile int* volatile nowhere = nullptr;
    *nowhere = 1;
}

class RuntimeTest : public DosTest {
  protected:
    void TearDown() override {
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
    EXPECT_EQ(ExitProc, nullptr);
}

TEST_F(RuntimeTest, ProgramEndingNormallyRunsTheChainWithCodeZero) {
    std::string output;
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
    EXPECT_TRUE(WithinFunction(seenAddress, reinterpret_cast<const void*>(&FailWithRangeCheck)));
    char expected[64];
    std::snprintf(expected, sizeof expected, "Runtime error 201 at %04X:%04X.\r\n", seenAddress.Segment,
                  seenAddress.Offset);
    EXPECT_EQ(output, expected);
}

TEST_F(RuntimeTest, AnExitProcedureThatClearsTheErrorSilencesTheMessage) {
    std::string output;
    int code = RunAsProgram(
        [] {
            savedFirst = ExitProc;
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
    RunAsProgram([] {});
    EXPECT_EXIT(DivideByZero(), testing::KilledBySignal(SIGFPE), "");
}

// A signal to end the program (a BBS ending an overrunning door, a closed terminal) goes
// through the exit chain like Halt, once interrupts are enabled: the state the main line
// works on with interrupts off is never cut short.
TEST_F(RuntimeTest, EndSignalsEndThroughTheExitChain) {
    for (auto [signal, code] : {std::pair{SIGTERM, 143}, std::pair{SIGINT, 130}, std::pair{SIGHUP, 129}}) {
        SCOPED_TRACE(signal);
        calls.clear();
        static bool reachedAfterSignal;
        static bool sawSignalWithInterruptsOff;
        reachedAfterSignal = sawSignalWithInterruptsOff = false;
        static int sent;
        sent = signal;
        int result = RunAsProgram([] {
            InstallThree(SecondInstalled);
            bool previous = DisableInterrupts();
            raise(sent);
            DeliverPendingInterrupts();
            sawSignalWithInterruptsOff = true;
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

void SignalledProcedure() {
    ExitProc = savedSecond;
    raise(SIGTERM);
    DeliverPendingInterrupts();
    calls.push_back("signalled procedure finished");
}

// Once the program is ending, a further signal (a BBS that sends it twice) does not cut
// the write-back short; and after the program the signals have their host meaning again.
TEST_F(RuntimeTest, ASignalDuringTheExitChainIsIgnored) {
    int result = RunAsProgram([] { InstallThree(SignalledProcedure); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(calls,
              (std::vector<std::string>{"third code 0", "signalled procedure finished", "first code 0"}));
    EXPECT_EXIT(raise(SIGTERM), testing::KilledBySignal(SIGTERM), "");
}

TEST_F(RuntimeTest, CommandLine) {
    char program[] = "moonplank", first[] = "-N3", second[] = "/L";
    char* argv[] = {program, first, second, nullptr};
    SetCommandLine(3, argv);
    EXPECT_EQ(ParamCount(), 2);
    EXPECT_EQ(ParamStr(0), "moonplank");
    EXPECT_EQ(ParamStr(1), "-N3");
    EXPECT_EQ(ParamStr(2), "/L");
    EXPECT_EQ(ParamStr(3), "");
    EXPECT_EQ(ParamStr(-1), "");
}

}  // namespace
