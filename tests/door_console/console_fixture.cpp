/*
 * Runs door code on a test machine whose clock is stepped from the idle hook, with the scripted
 * line as the caller. Each idle call adds StepMs and then runs the test's callback, so long waits
 * pass without real time. SetUp resets the door's globals, ConnectCaller then switches to a remote
 * caller, and RunDoor forks so that a door which ends the program ends just the child. The child's
 * results come back through a pipe, field by field in a fixed order.
 */
#include "console_fixture.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "door/console/status_bar.h"
#include "door/console/watchdog.h"
#include "door/core/door_info.h"
#include "door/core/door_options.h"
#include "door/core/door_startup.h"
#include "door/io/door_output.h"
#include "platform/cpu/cpu.h"
#include "platform/devices/keyboard.h"
#include "platform/devices/speaker.h"
#include "platform/host/clock.h"
#include "platform/testing/test_machine.h"
#include "platform/runtime/console.h"
#include "platform/runtime/runtime.h"
#include "serial/port_record.h"
#include "serial/port_status.h"
#include "serial/port_table.h"
#include "serial/tick_timers.h"
#include "support/ansi_emulator.h"

std::string ChildNotes;

namespace {

int64_t StepMs = 0;
int64_t ElapsedMs = 0;
std::function<void(int64_t)> OnIdle;
PortRecord CallerPort;

void ScriptedIdle() {
    // Until ScriptTime sets a step, idling leaves the clock where it is.
    if (StepMs == 0) return;
    AdvanceTestClock(StepMs);
    ElapsedMs += StepMs;
    if (OnIdle) OnIdle(ElapsedMs);
}

// ---- a door end where none was expected: the test fails instead of the binary quietly
// exiting with the door's code ----
ExitProcedure ExitProcBeforeGuard = nullptr;

void UnexpectedProgramEnd() {
    ExitProc = ExitProcBeforeGuard;
    std::fprintf(stderr, "The door ended (exit code %d) outside RunDoor.\n", ExitCode);
    std::fflush(stderr);
    // _exit flushes no streams and runs no exit handlers, hence the flush by hand before it.
    _exit(1);
}

// ---- a child run's results, written by an exit step so they survive Halt ----
int ResultPipe = -1;
ExitProcedure ExitProcBeforeDump = nullptr;

void WriteField(const std::string& s) {
    // A length goes ahead of the bytes because the sent data may itself hold newlines and zero
    // bytes.
    uint32_t n = static_cast<uint32_t>(s.size());
    (void)!write(ResultPipe, &n, sizeof n);
    (void)!write(ResultPipe, s.data(), n);
}

void DumpRunResults() {
    // Puts back the step installed before this one, so the exit chain can go on after it.
    ExitProc = ExitProcBeforeDump;
    std::string rows;
    for (int r = 1; r <= ScreenRows(); ++r) {
        rows += Row(r);
        rows += '\n';
    }
    WriteField(rows);
    WriteField(Line.Sent);
    std::string dtr;
    for (const LineChange& change : Line.DtrChanges)
        dtr += std::to_string(change.On) + ":" + std::to_string(change.Tick) + "\n";
    WriteField(dtr);
    WriteField(ChildNotes);
}

bool ReadField(int fd, std::string& s) {
    uint32_t n = 0;
    // A child that died before writing leaves the pipe at its end, which shows here as a short
    // read.
    if (read(fd, &n, sizeof n) != sizeof n) return false;
    s.assign(n, '\0');
    size_t got = 0;
    while (got < n) {
        // A pipe may hand over less than was asked for, so the rest is fetched in further reads.
        ssize_t k = read(fd, s.data() + got, n - got);
        if (k <= 0) return false;
        got += static_cast<size_t>(k);
    }
    return true;
}

std::vector<std::string> SplitLines(const std::string& s) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        // Text after the last newline is dropped; "a\nb\n" gives "a" and "b".
        if (s[i] == '\n') {
            lines.push_back(s.substr(start, i - start));
            start = i + 1;
        }
    }
    return lines;
}

}  // namespace

void SyncTickCount() {
    DeliverPendingInterrupts();
    ASSERT_EQ(TickCount(), ClockTicksSinceMidnight());
}

void ConsoleTest::StartFreshMachine(const std::string& video) {
    setenv("GANTRY_CONSOLE", "none", 1);
    StartTestMachine(MachineSettings{.Video = video, .Model = "at", .Console = "none"});
    SetTestClock(1995, 3, 7, 10, 0, 0);  // a Tuesday
    SyncTickCount();
    StepMs = 0;
    ElapsedMs = 0;
    OnIdle = nullptr;
    SetIdleHook(ScriptedIdle);
    ClearHostKeys();
    ClearSpeakerLog();
    AnsiReset();
}

void ConsoleTest::SetUp() {
    StartFreshMachine();

    DoorOptions = DoorOptionsRecord{};
    DoorOptions.CarrierCheck = false;  // start-up clears it in local mode
    DoorInfo = DoorInfoRecord{};
    Port = nullptr;
    ModemObject = nullptr;
    PipeCodesEnabled = true;
    MacrosEnabled = true;
    ColourCodesEnabled = true;
    LocalOutputMode = 0;

    BarShown = false;
    BarPage = 0;
    BarTextColour = 0;
    BarHighlightColour = 4;
    BarBackground = 15;
    BarHighlightOn = false;
    AboutTitle = Text();
    StartWatchdog();
    KeyFromCaller = false;

    Line = ScriptedLine{};
    ChildNotes.clear();
    PortStatus = 0;

    ExitProcBeforeGuard = ExitProc;
    ExitProc = UnexpectedProgramEnd;
}

void ConsoleTest::TearDown() {
    SetIdleHook(nullptr);
    OnIdle = nullptr;
    ExitProc = ExitProcBeforeGuard;
}

void ConsoleTest::ScriptTime(int64_t stepMs, std::function<void(int64_t)> onIdle) {
    // ElapsedMs is left alone, so a second script in one test goes on counting from the first.
    StepMs = stepMs;
    OnIdle = std::move(onIdle);
}

void ConsoleTest::ConnectCaller() {
    StartPortTable();
    InstallScriptedPort();
    CallerPort = PortRecord{};
    CallerPort.McrShadow = McrDtr | McrRts;
    Port = &CallerPort;
    DoorOptions.LocalMode = false;
    DoorOptions.CarrierCheck = true;
}

ChildRun ConsoleTest::RunDoor(const std::function<void()>& body) {
    int fds[2];
    if (pipe(fds) != 0) ADD_FAILURE() << "pipe failed";
    // Output still buffered at the fork would be held by both processes and could be printed
    // twice.
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        ResultPipe = fds[1];
        // Chains past the guard, because in the child an ending door is the expected outcome.
        ExitProcBeforeDump = ExitProcBeforeGuard;
        ExitProc = DumpRunResults;
        body();
        Halt(250);
    }
    // While the parent held this end open, a read after the child's death would wait for ever.
    close(fds[1]);
    ChildRun run;
    std::string rows, dtr;
    if (ReadField(fds[0], rows)) run.Rows = SplitLines(rows);
    ReadField(fds[0], run.Sent);
    if (ReadField(fds[0], dtr)) {
        for (const std::string& line : SplitLines(dtr)) {
            // The text is "1:500" for DTR going on at tick 500: the flag is character 0, the
            // number starts at 2.
            run.DtrChanges.push_back({line[0] == '1', std::stoi(line.substr(2))});
        }
    }
    ReadField(fds[0], run.Notes);
    close(fds[0]);
    int status = 0;
    // Waiting comes after the reads, since a child with more output than the pipe holds would
    // block in its write and not end.
    waitpid(pid, &status, 0);
    run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

std::string Row(int r) {
    std::string row = ReadScreenRow(r).Str();
    while (!row.empty() && row.back() == ' ') row.pop_back();
    return row;
}

std::string RowPart(int r, int from, int count) {
    return ReadScreenRow(r).Str().substr(from - 1, count);
}

void PushFunctionKey(int n) {
    // F1 to F10 have consecutive scan codes from 3Bh, so 3 gives 3Dh.
    PushKey(PcKey{0, static_cast<uint8_t>(0x3B + n - 1), false});
}

int64_t ScriptedMs() {
    return ElapsedMs;
}
