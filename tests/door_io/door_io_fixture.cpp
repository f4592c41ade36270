/*
 * Builds the world the text I/O tests run in and takes it down again. SetUp starts the machine,
 * fixes the clock, resets the door's global settings, installs the scripted line and ends in local
 * mode; a test then switches to remote mode if it wants a caller. The queue entry of the port
 * table is wrapped to note the screen before the first byte is sent. RunInChild runs a body that
 * may end the program in a forked process and collects its output and exit code.
 */
#include "tests/door_io/door_io_fixture.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "door/console/watchdog.h"
#include "platform/cpu/memory.h"
#include "platform/host/clock.h"
#include "platform/runtime/runtime.h"
#include "support/ansi_emulator.h"

std::string ScreenAtFirstQueue;
std::function<void()> OnIdle;

namespace {

void (*ScriptedQueueChar)(PortHandle, uint8_t) = nullptr;

void QueueNotingTheScreen(PortHandle port, uint8_t c) {
    // Checked before the byte is passed on, since the scripted entry adds to Line.Sent and the
    // first byte could no longer be told apart.
    if (Line.Sent.empty()) ScreenAtFirstQueue = ScreenRow(1);
    ScriptedQueueChar(port, c);
}

std::string ReadAll(int fd) {
    std::string bytes;
    char buffer[4096];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        bytes.append(buffer, static_cast<size_t>(n));
    }
    return bytes;
}

}  // namespace

void InstallCallerLine() {
    Line = ScriptedLine{};
    ScreenAtFirstQueue.clear();
    InstallScriptedPort();
    // The scripted entry is saved after InstallScriptedPort has refilled the table. Saved before
    // that, on a second call, it would be the wrapper itself, which would then call itself without
    // end.
    ScriptedQueueChar = PortDriverTable.QueueChar;
    PortDriverTable.QueueChar = QueueNotingTheScreen;
}

std::string Escaped(const std::string& bytes) {
    std::string shown;
    for (unsigned char c : bytes) {
        switch (c) {
            case 27:
                shown += "\\e";
                break;
            case 13:
                shown += "\\r";
                break;
            case 10:
                shown += "\\n";
                break;
            case 7:
                shown += "\\a";
                break;
            default:
                shown += static_cast<char>(c);
                break;
        }
    }
    return shown;
}

void ScriptLocalKeys(const std::vector<PcKey>& keys) {
    for (const PcKey& key : keys) PushKey(key);
}

std::vector<PcKey> PlainKeys(const std::string& characters) {
    std::vector<PcKey> keys;
    for (unsigned char c : characters) keys.push_back(PcKey{c, 0, false});
    return keys;
}

void WatchIdle() {
    SetIdleHook([] {
        // OnIdle is looked up on each release, so a test may set or change it after the hook is in
        // place.
        if (OnIdle) OnIdle();
    });
}

std::string ScreenRow(int row, int length) {
    return ReadScreenRow(row).Str().substr(0, length);
}

void DoorIoTest::SetUp() {
    StartTestMachine();
    SetTestClock(1995, 3, 7, 12, 0, 0);
    DoorOptions = DoorOptionsRecord{};
    DoorOptions.TimeLimitActive = false;
    DoorInfo = DoorInfoRecord{};
    PipeCodesEnabled = true;
    MacrosEnabled = true;
    ColourCodesEnabled = true;
    LocalOutputMode = 0;
    AnsiState = AnsiEmulatorState{};
    OnIdle = nullptr;
    InstallCallerLine();
    PortStatus = 0;
    SetIdleHook(nullptr);
    UseLocalMode();
}

void DoorIoTest::TearDown() {
    // The hook goes first: OnIdle may still refer to local variables of the test that has just
    // returned.
    SetIdleHook(nullptr);
    ClearHostKeys();
    // Port points at Record, a member of this fixture that is destroyed with it.
    Port = nullptr;
    StopMachine();
}

void DoorIoTest::UseRemoteMode() {
    DoorOptions.LocalMode = false;
    DoorOptions.CarrierCheck = true;
    DoorOptions.AnsiColour = true;
    Port = &Record;
}

void DoorIoTest::UseLocalMode() {
    DoorOptions.LocalMode = true;
    DoorOptions.CarrierCheck = false;
    // A port record that local mode must never hand to the table.
    Port = &Record;
}

ChildResult RunInChild(const std::function<void()>& body) {
    int out[2];
    int err[2];
    if (pipe(out) != 0 || pipe(err) != 0) return {};
    // Text still buffered at the fork would be copied into the child and written twice.
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        close(out[0]);
        close(err[0]);
        dup2(out[1], 1);
        dup2(err[1], 2);
        char name[] = "door_io_tests";
        char* argv[] = {name, nullptr};
        int code = RunProgram(1, argv, body);
        std::fflush(stdout);
        std::fflush(stderr);
        _exit(code);
    }
    // The parent's copies of the write ends must go, or ReadAll would never see the end of the
    // pipes.
    close(out[1]);
    close(err[1]);
    ChildResult result;
    // Read before waiting: a child that fills the pipe blocks until someone reads, and would never
    // exit.
    result.Output = ReadAll(out[0]);
    result.Report = ReadAll(err[0]);
    close(out[0]);
    close(err[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal has no exit code and gives -1.
    result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}
