#include "tests/door_io/door_io_fixture.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "door/console/watchdog.h"
#include "platform/clock.h"
#include "platform/memory.h"
#include "platform/runtime.h"
#include "support/ansi_emulator.h"

FakeLine Line;

namespace {

void Count(const char* name) {
    ++Line.Operations;
    Line.Names.push_back(name);
}

std::deque<PcKey> ScriptedKeys;
int EmptyIdleCalls = 0;

// Hands the next scripted key over only after the ring has stayed empty for a few time-slice
// releases, so the key is not pushed in the moment between a key being read and the key
// input emptying the BIOS buffer.
void FeedScriptedKey() {
    if (ScriptedKeys.empty()) return;
    bool ringEmpty = PeekWord(BiosDataSegment, BdaKeyboardHead) == PeekWord(BiosDataSegment, BdaKeyboardTail);
    if (!ringEmpty || PendingHostKeys() != 0) {
        EmptyIdleCalls = 0;
        return;
    }
    if (++EmptyIdleCalls < 3) return;
    EmptyIdleCalls = 0;
    PushKey(ScriptedKeys.front());
    ScriptedKeys.pop_front();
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

void InstallFakeDriver() {
    PortDriverEntries& t = PortDriverTable;
    t.OpenPortConfigured = [](PortHandle&, uint8_t, int32_t, uint8_t, uint8_t, uint8_t, uint16_t, uint16_t,
                              uint16_t) { Count("OpenPortConfigured"); };
    t.OpenPortAsIs = [](PortHandle&, uint8_t, uint16_t, uint16_t) { Count("OpenPortAsIs"); };
    t.ClosePort = [](PortHandle& port) {
        Count("ClosePort");
        port = nullptr;
    };
    t.ConfigureLine = [](PortHandle, int32_t, uint8_t, uint8_t, uint8_t) { Count("ConfigureLine"); };
    t.QueryLine = [](PortHandle, int32_t&, uint8_t&, uint8_t&, uint8_t&, bool) { Count("QueryLine"); };
    t.DriveModemLines = [](PortHandle, bool, bool) { Count("DriveModemLines"); };
    t.QueryModemLines = [](PortHandle, bool&, bool&) { Count("QueryModemLines"); };
    t.TakeChar = [](PortHandle, uint8_t& c) {
        Count("TakeChar");
        Line.InputPollsSinceTake = 0;
        c = 0;
        if (!Line.Incoming.empty()) {
            c = Line.Incoming.front();
            Line.Incoming.pop_front();
        }
    };
    t.LookAheadChar = [](PortHandle, uint8_t&, uint16_t) { Count("LookAheadChar"); };
    t.QueueChar = [](PortHandle, uint8_t c) {
        Count("QueueChar");
        if (Line.Sent.empty()) Line.ScreenAtFirstQueue = ScreenRow(1);
        Line.Sent += static_cast<char>(c);
    };
    t.KickTransmitter = [](PortHandle) { Count("KickTransmitter"); };
    t.InputAvailable = [](PortHandle) {
        Count("InputAvailable");
        ++Line.InputAvailableCalls;
        ++Line.InputPollsSinceTake;
        return !Line.Incoming.empty();
    };
    t.OutputRoom = [](PortHandle) {
        Count("OutputRoom");
        if (Line.RoomRefusals > 0) {
            --Line.RoomRefusals;
            return false;
        }
        return true;
    };
    t.TransmitBreak = [](PortHandle) { Count("TransmitBreak"); };
    t.AttachPort = [](PortHandle, bool) { Count("AttachPort"); };
    t.DetachPort = [](PortHandle, bool) { Count("DetachPort"); };
    t.SnapshotPort = [](PortHandle, UartSnapshot&) { Count("SnapshotPort"); };
    t.RestorePortSnapshot = [](PortHandle, const UartSnapshot&) { Count("RestorePortSnapshot"); };
    t.RaisePortError = [](PortHandle, uint16_t code) {
        Count("RaisePortError");
        PortStatus = code;
    };
    t.RefreshLineStatus = [](PortHandle) -> uint8_t {
        Count("RefreshLineStatus");
        return LsrTransmitterEmpty;
    };
    t.ModemStatusByte = [](PortHandle) -> uint8_t {
        Count("ModemStatusByte");
        return Line.Carrier ? MsrCarrierDetect : 0;
    };
    t.ConfigureHardwareFlow = [](PortHandle, bool, uint16_t, uint16_t, uint16_t) {
        Count("ConfigureHardwareFlow");
    };
    t.HardwareFlowState = [](PortHandle) -> uint8_t {
        Count("HardwareFlowState");
        return 0;
    };
    t.ConfigureSoftwareFlow = [](PortHandle, bool, uint16_t, uint16_t, uint16_t) {
        Count("ConfigureSoftwareFlow");
    };
    t.SoftwareFlowState = [](PortHandle) -> uint8_t {
        Count("SoftwareFlowState");
        return 0;
    };
    t.SoftwareFlowControl = [](PortHandle, uint8_t, uint8_t, bool) { Count("SoftwareFlowControl"); };
    t.BufferCounts = [](PortHandle, uint16_t&, uint16_t&, uint16_t&, uint16_t&) { Count("BufferCounts"); };
    t.PurgeBuffers = [](PortHandle, bool input, bool output) {
        Count("PurgeBuffers");
        Line.Names.back() = std::string("PurgeBuffers") + (input ? " input" : "") + (output ? " output" : "");
        if (input) {
            ++Line.InputFlushes;
            Line.Incoming.clear();
        }
        if (output) ++Line.OutputFlushes;
    };
    t.SetComDefaults = [](uint8_t, uint16_t, uint8_t, uint8_t) { Count("SetComDefaults"); };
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
    ScriptedKeys.assign(keys.begin(), keys.end());
    EmptyIdleCalls = 0;
    SetIdleHook(FeedScriptedKey);
}

std::vector<PcKey> PlainKeys(const std::string& characters) {
    std::vector<PcKey> keys;
    for (unsigned char c : characters) keys.push_back(PcKey{c, 0, false});
    return keys;
}

void WatchIdle() {
    SetIdleHook([] {
        if (Line.OnIdle) Line.OnIdle();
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
    Line = FakeLine{};
    InstallFakeDriver();
    PortStatus = 0;
    ScriptedKeys.clear();
    SetIdleHook(nullptr);
    UseLocalMode();
}

void DoorIoTest::TearDown() {
    SetIdleHook(nullptr);
    ScriptedKeys.clear();
    ClearHostKeys();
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
    close(out[1]);
    close(err[1]);
    ChildResult result;
    result.Output = ReadAll(out[0]);
    result.Report = ReadAll(err[0]);
    close(out[0]);
    close(err[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

TempDirectory::TempDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "door_io_XXXXXX").string();
    char* made = mkdtemp(pattern.data());
    path_ = made != nullptr ? std::string(made) + "/" : std::string();
}

TempDirectory::~TempDirectory() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

void TempDirectory::WriteFile(const std::string& name, const std::string& bytes) const {
    std::ofstream file(path_ + name, std::ios::binary);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}
