/*
 * Builds raw door and configuration records, gives each test a temporary directory and a running
 * machine, and runs door code under RunProgram. SetUp resets the door's globals before
 * StartMachineAt, whose start time is kept so RunDoor can set the clock again inside the run. When
 * a run exits, TakeEndOfRun copies the screen and console state into Last, which Row and
 * ScreenText then read. The two holding helpers fork a child that opens a file through DosOpen, so
 * sharing is tried between real processes.
 */
#include "tests/door_core/door_core_fixture.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "door/console/status_bar.h"
#include "door/core/door_options.h"
#include "door/core/door_startup.h"
#include "door/io/door_output.h"
#include "platform/dos/dos.h"
#include "platform/host/clock.h"
#include "platform/testing/test_machine.h"
#include "platform/runtime/console.h"
#include "platform/runtime/runtime.h"

using namespace DoorFileFields;

std::vector<uint8_t> MakeDoorFile() {
    std::vector<uint8_t> door(DoorFileSize, 0);
    SetRecordText(door.data(), UserName, "Ada Caller");
    SetRecordText(door.data(), UserLocation, "Dover, DE");
    SetRecordWord(door.data(), SecurityLevel, 20);
    SetRecordByte(door.data(), ComPort, 1);
    SetRecordInteger(door.data(), TimeLeft, 30);
    SetRecordByte(door.data(), AnsiFlag, 1);
    SetRecordByte(door.data(), LocalFlag, 1);
    // A byte the door does not use, to see that it is carried unchanged.
    door[1600] = 0x5A;
    return door;
}

std::vector<uint8_t> MakeBoardConfig() {
    std::vector<uint8_t> board(BoardConfigSize, 0);
    SetRecordText(board.data(), BoardConfigFields::BoardName, "Moon Harbour BBS");
    SetRecordText(board.data(), BoardConfigFields::SysopName, "Sam Sysop");
    SetRecordText(board.data(), BoardConfigFields::BbsColour1, "\x1b[0;32m");
    // A marker far into the record, so a test can tell that reading got this far.
    board[15000] = 0xA5;
    return board;
}

EndOfRun Last;

namespace {

std::string TrimmedRow(int r) {
    std::string row = ReadScreenRow(r).Str();
    while (!row.empty() && row.back() == ' ') row.pop_back();
    return row;
}

// Installed before the door's own start-up, so it runs after the door's exit handler.
void TakeEndOfRun() {
    // Cleared first because the rows are appended; screen row r must end up at index r - 1.
    Last = EndOfRun{};
    for (int r = 1; r <= ScreenRows(); ++r) Last.Rows.push_back(TrimmedRow(r));
    Last.TextAttr = TextAttr;
    Last.LastMode = LastMode;
    Last.FileMode = FileMode;
}

}  // namespace

void DoorCoreTest::SetUp() {
    // A writable array, since mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/door_core_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    Dir = pattern;
    // Has to come before StartMachineAt below, because the machine takes its environment from the
    // host as it starts.
    SetBbsDirectoryEnv(Dir.string());

    DoorOptions = DoorOptionsRecord{};
    DoorInfo = DoorInfoRecord{};
    ExitProc = nullptr;
    ExitCode = 0;
    ErrorAddr = FarPointer{};
    Port = nullptr;
    ModemObject = nullptr;
    LocalOutputMode = 0;
    BarTextColour = 0;
    BarHighlightColour = 4;
    BarBackground = 15;
    StartMachineAt(10, 0);
}

void DoorCoreTest::TearDown() {
    StopMachine();
    unsetenv("PCEXPRESS");
    unsetenv("GANTRY_VIDEO");
    unsetenv("GANTRY_CONSOLE");
    // With an error code, remove_all reports a failure here instead of throwing out of the
    // teardown.
    std::error_code ignored;
    std::filesystem::remove_all(Dir, ignored);
}

void DoorCoreTest::SetBbsDirectoryEnv(const std::string& value) {
    if (value.empty())
        unsetenv("PCEXPRESS");
    else
        setenv("PCEXPRESS", value.c_str(), 1);
}

// A test may call this again after SetUp to change the time or to let a new PCEXPRESS take effect.
void DoorCoreTest::StartMachineAt(int hour, int minute, int second, const std::string& video) {
    // The runs start machines of their own from the host environment.
    setenv("GANTRY_VIDEO", video.c_str(), 1);
    setenv("GANTRY_CONSOLE", "none", 1);
    StartTestMachine(MachineSettings{.Video = video, .Model = "at", .Console = "none"});
    StartHour = hour;
    StartMinute = minute;
    StartSecond = second;
    SetTestClock(1995, 3, 7, hour, minute, second);
}

void DoorCoreTest::WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream out(Dir / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened gives an empty vector, just as an empty file does.
std::vector<uint8_t> DoorCoreTest::ReadFile(const std::string& name) {
    std::ifstream in(Dir / name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void DoorCoreTest::WriteDoorFiles(const std::vector<uint8_t>& door, const std::vector<uint8_t>& board,
                                  char node) {
    WriteFile(std::string("PCEDOOR.DA") + node, door);
    WriteFile(std::string("EXPRESS.CF") + node, board);
}

int DoorCoreTest::RunDoor(const std::vector<std::string>& args, const std::function<void()>& body) {
    std::vector<std::string> words = {"DOOR.EXE"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of `words`, so that vector must not change from here
    // until the run is over.
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    // Emptied before the run, so rows of an earlier run cannot pass for this one's.
    Last = EndOfRun{};
    return RunProgram(static_cast<int>(words.size()), argv.data(), [&] {
        SetTestClock(1995, 3, 7, StartHour, StartMinute, StartSecond);
        ExitProc = TakeEndOfRun;
        body();
    });
}

// Rows count from 1; a row outside the screen gives the same empty text as a blank one.
std::string Row(int r) {
    return r >= 1 && r <= static_cast<int>(Last.Rows.size()) ? Last.Rows[r - 1] : "";
}

std::string ScreenText() {
    std::string text;
    for (const std::string& row : Last.Rows) text += row + "\n";
    return text;
}

void WhileAnotherProcessHolds(const Text& name, uint8_t openMode, const std::function<void()>& whileHeld) {
    int ready[2], release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(ready[0]);
        // The child must drop its own write end, or its read on `release` would never see the pipe
        // close.
        close(release[1]);
        uint16_t handle = 0;
        char opened = DosOpen(name, openMode, handle) == DosOk ? 'y' : 'n';
        (void)!write(ready[1], &opened, 1);
        char ignored;
        (void)!read(release[0], &ignored, 1);
        // Leaves without running the exit handlers copied from the parent test process.
        _exit(0);
    }
    close(ready[1]);
    close(release[0]);
    char opened = 0;
    ASSERT_EQ(read(ready[0], &opened, 1), 1);
    EXPECT_EQ(opened, 'y') << "the holding process could not open the file";
    whileHeld();
    // Nothing is ever written to `release`; closing it ends the child's read, and the child exits.
    close(release[1]);
    close(ready[0]);
    int status = 0;
    // Waiting ensures that the child is gone, and its hold with it, before the caller goes on.
    waitpid(child, &status, 0);
}

pid_t HoldForAMoment(const Text& name, uint8_t openMode, int milliseconds) {
    int ready[2];
    if (pipe(ready) != 0) return -1;
    pid_t child = fork();
    if (child == 0) {
        close(ready[0]);
        uint16_t handle = 0;
        char opened = DosOpen(name, openMode, handle) == DosOk ? 'y' : 'n';
        (void)!write(ready[1], &opened, 1);
        usleep(static_cast<useconds_t>(milliseconds) * 1000);
        _exit(0);
    }
    close(ready[1]);
    char opened = 0;
    // After a failed fork `child` is -1 and the read is skipped; otherwise it blocks until the
    // child has reported its open.
    bool held = child > 0 && read(ready[0], &opened, 1) == 1 && opened == 'y';
    close(ready[0]);
    EXPECT_TRUE(held) << "the holding process could not open the file";
    return child;
}
