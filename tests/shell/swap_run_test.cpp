/*
 * Runs real programs through SwapExec and checks that the door's memory goes out to expanded
 * memory, extended memory or a file and returns unchanged. The usual pattern is a DoorBlocks
 * snapshot, a SwapExec call and a second snapshot to compare. What happens in between is seen by
 * hooks given to SetExecRunHook, which run during the exec and share globals with the fixture and
 * the tests. Calls that end the door run inside EXPECT_EXIT, in a process of their own.
 */
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <vector>

#include "platform/cpu/io_bus.h"
#include "platform/cpu/memory.h"
#include "platform/cpu/raw_memory.h"
#include "platform/devices/com_ports.h"
#include "platform/dos/dos_handles.h"
#include "platform/dos/memory_arena.h"
#include "platform/host/descriptor_line.h"
#include "shell/swap_engine.h"
#include "shell_fixture.h"

namespace {

// The door's blocks, header included, by MCB segment.
std::map<uint16_t, std::vector<uint8_t>> DoorBlocks() {
    // A block's size is in paragraphs and leaves out its one-paragraph header. With size 0x20 at
    // MCB 0x1000, 0x21 * 16 = 528 bytes are copied and the next header is at 0x1021.
    std::map<uint16_t, std::vector<uint8_t>> blocks;
    uint16_t psp = DosGetPsp();
    for (uint16_t mcb = FirstMcbSegment();;) {
        uint8_t signature = ReadRawByte(mcb, McbSignature);
        uint16_t size = ReadRawWord(mcb, McbSize);
        if (ReadRawWord(mcb, McbOwner) == psp) {
            const uint8_t* at = MemoryBase() + LinearAddress(mcb, 0);
            blocks[mcb].assign(at, at + (size + 1u) * 16);
        }
        if (signature != McbMiddleBlock) break;
        mcb = static_cast<uint16_t>(mcb + size + 1);
    }
    return blocks;
}

void Fill(uint16_t segment, uint32_t bytes, uint8_t seed) {
    uint8_t* at = MemoryBase() + LinearAddress(segment, 0);
    // i * 7 alone repeats every 256 bytes; the i >> 9 term moves the pattern on every 512, so data
    // that comes back to the wrong place shows. With seed 3, byte 0 is 3 and byte 512 is 4.
    for (uint32_t i = 0; i < bytes; ++i) at[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 9));
}

uint16_t extraBlock = 0;
bool doorMemoryOverwrittenDuringRun = false;

bool NoteOverwrittenDoorMemory(uint16_t) {
    uint16_t psp = ReadRawWord(DosGetPsp(), PspParent);
    uint8_t* door = MemoryBase() + LinearAddress(static_cast<uint16_t>(psp + 0x200), 0);
    uint8_t* extra = MemoryBase() + LinearAddress(extraBlock, 0);
    // Two neighbouring bytes from Fill differ by 7 or 8 and so cannot both be 0; the extra block
    // starts with 9 and 16. Two zeros mean that something else has been written there.
    doorMemoryOverwrittenDuringRun = door[0] == 0 && door[1] == 0 && extra[0] == 0 && extra[1] == 0;
    return false;
}

uint16_t environmentParagraphs = 0;

// A program that stays resident in the memory where the door's environment block lay.
bool StayResidentWhereTheEnvironmentLay(uint16_t child) {
    for (uint16_t mcb = FirstMcbSegment();;) {
        uint8_t signature = ReadRawByte(mcb, McbSignature);
        // Owner 0 marks a block as free. The child's blocks have to go first, so that the
        // allocation below can land where the door's environment was.
        if (ReadRawWord(mcb, McbOwner) == child) WriteRawWord(mcb, McbOwner, 0);
        if (signature != McbMiddleBlock) break;
        mcb = static_cast<uint16_t>(mcb + ReadRawWord(mcb, McbSize) + 1);
    }
    uint16_t segment = 0, largest = 0;
    DosAllocateMemory(environmentParagraphs, segment, largest);
    return true;
}

struct MethodCase {
    const char* Name;
    uint32_t Ems;
    uint32_t Xms;
    uint8_t Expected;
};

class SwapMethodTest : public ShellTest, public ::testing::WithParamInterface<MethodCase> {
  protected:
    void SetUp() override {
        ShellTest::SetUp();
        // Start is called again with the case's memory sizes and keeps the directory made the
        // first time. The filling has to come after it, since Start reads the program image into
        // the same block.
        Start(GetParam().Ems, GetParam().Xms);
        std::filesystem::create_directories(HostPath("SWAP"));
        ShellEnvironment(Text("TMP=" + DosPath("SWAP")));
        ShellEnvironment("SHELL=/bin/sh");
        uint16_t psp = DosGetPsp();
        uint16_t size = ReadRawWord(static_cast<uint16_t>(psp - 1), McbSize);
        Fill(static_cast<uint16_t>(psp + ResidentParagraphs), (size - ResidentParagraphs) * 16u, 3);
        uint16_t largest = 0;
        ASSERT_EQ(DosAllocateMemory(0x0123, extraBlock, largest), DosOk);
        Fill(extraBlock, 0x0123 * 16, 9);
        environmentParagraphs =
            ReadRawWord(static_cast<uint16_t>(ReadRawWord(psp, PspEnvironment) - 1), McbSize);
    }
};

TEST_P(SwapMethodTest, DoorsMemoryBackByteForByte) {
    auto before = DoorBlocks();
    SetExecRunHook(NoteOverwrittenDoorMemory);
    // The empty name runs the command processor. 65535 asks for more free memory than there is, so
    // the door is swapped out; the later tests that pass 16 run the program beside it.
    uint16_t result = SwapExec(Text(), "/C exit 7", 519, 65535, true);
    EXPECT_EQ(result, 7);
    EXPECT_EQ(Swap.Method, GetParam().Expected);
    EXPECT_TRUE(doorMemoryOverwrittenDuringRun) << "the program's loader had the door's memory";
    auto after = DoorBlocks();
    ASSERT_EQ(after.size(), before.size());
    for (const auto& [mcb, bytes] : before) {
        ASSERT_TRUE(after.count(mcb)) << std::hex << mcb;
        EXPECT_TRUE(after[mcb] == bytes) << "block at " << std::hex << mcb;
    }
    EXPECT_EQ(FilesIn("SWAP"), 0) << "no swap file left";
}

TEST_P(SwapMethodTest, RedirectionAndHandlesComeBack) {
    uint16_t open = 0;
    WriteHostFile("DOOR.DAT", "abcdef");
    ASSERT_EQ(DosOpen(Text(DosPath("DOOR.DAT")), AccessRead, open), DosOk);
    char two[2];
    uint16_t done = 0;
    DosRead(open, two, 2, done);
    auto before = DoorBlocks();
    // The shell lists its own descriptors into the redirected file: FDS.TXT itself must appear
    // there and the door's open DOOR.DAT must not.
    uint16_t result =
        SwapExec(Text(), Text("/C ls -l /proc/$$/fd/ >" + DosPath("FDS.TXT")), 519, 65535, true);
    EXPECT_EQ(result, 0);
    std::string fds = ReadHostFile("FDS.TXT");
    EXPECT_NE(fds.find("FDS.TXT"), std::string::npos) << fds;
    EXPECT_EQ(fds.find("DOOR.DAT"), std::string::npos)
        << "the door's other files are not the program's: " << fds;
    // Two of the six bytes were read before the run, so getting cd shows that the handle and its
    // file position both survived.
    EXPECT_EQ(DosRead(open, two, 2, done), DosOk);
    EXPECT_EQ(std::string(two, 2), "cd");
    EXPECT_TRUE(DosHandleIsDevice(StdOutputHandle)) << "standard output is the console again";
    EXPECT_TRUE(DoorBlocks() == before);
}

TEST_P(SwapMethodTest, BadRedirectionLeavesTheDoor) {
    auto before = DoorBlocks();
    uint16_t result = SwapExec(Text(), Text("/C echo x >" + DosPath("NOWHERE\\OUT.TXT")), 519, 65535, true);
    EXPECT_EQ(result, SwapRedirectionFailed + DosErrorPathNotFound);
    EXPECT_TRUE(DoorBlocks() == before);
    EXPECT_EQ(FilesIn("SWAP"), 0);
}

TEST_P(SwapMethodTest, ResidentInTheDoorsBlockEnds) {
    SetExecRunHook(StayResidentWhereTheEnvironmentLay);
    int code = GetParam().Expected == MethodXms ? 0 : 255;
    // This runs in a process of its own, so the memory here stays as it was, while the host
    // directory is shared. The parent can therefore see whether the swap file was deleted.
    EXPECT_EXIT(SwapExec(Text(), "/C exit 0", 519, 65535, true), ::testing::ExitedWithCode(code), "");
    EXPECT_EQ(FilesIn("SWAP"), 0) << "the swap file is deleted before the door ends";
}

// A swap file is possible in all of these, so the Ems and Xms cases also show that memory is
// preferred to a file.
INSTANTIATE_TEST_SUITE_P(Methods, SwapMethodTest,
                         ::testing::Values(MethodCase{"Ems", 1024, 0, MethodEms},
                                           MethodCase{"Xms", 0, 1024, MethodXms},
                                           MethodCase{"File", 0, 0, MethodFile},
                                           // Too small for the door: the next method takes it.
                                           MethodCase{"EmsTooSmall", 32, 1024, MethodXms},
                                           MethodCase{"XmsTooSmall", 0, 32, MethodFile}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(ShellTest, TooLittleExpandedAndExtendedMemoryAndNoFileIsNoMethod) {
    Start(32, 32);
    auto before = DoorBlocks();
    EXPECT_EQ(SwapExec(Text(), "/C exit 0", UseEms | UseXms, 65535, true), SwapNoMethod);
    EXPECT_TRUE(DoorBlocks() == before);
}

TEST_F(ShellTest, NoCommandProcessorAndMissingProgramsAreResultWords) {
    EXPECT_EQ(SwapExec("NOSUCH", "", 519, 65535, true), SwapProgramNotFound);
    EXPECT_EQ(SwapExec("Q:NOSUCH", "", 519, 65535, true), SwapProgramNotFound + 1);
    // The command processor is looked for once per run of the door.
    ShellEnvironment("COMSPEC=Q:\\COMMAND.COM");
    CommandProcessor.Clear();
    EXPECT_EQ(SwapExec(Text(), "", 519, 65535, true), SwapNoCommandProcessor);
    WriteHostFile("RUN.BAT");
    EXPECT_EQ(SwapExec("RUN", "", 519, 65535, true), SwapNoCommandProcessor);
}

TEST_F(ShellTest, AProgramAlongPathRunsDirectlyWithItsArguments) {
    // The script writes each argument followed by a bar to a file beside itself. The quotes group
    // two three, while $HOME and the semicolon arrive as plain text.
    WriteHostFile("BIN/ECHOARGS.COM", "#!/bin/sh\nprintf '%s|' \"$@\" > \"$0.out\"\n");
    chmod(HostPath("BIN/ECHOARGS.COM").c_str(), 0755);
    ShellEnvironment(Text("PATH=" + DosPath("BIN")));
    ShellEnvironment(Text("TMP=" + DosPath()));
    EXPECT_EQ(SwapExec("ECHOARGS", "one \"two three\" $HOME;x", 519, 65535, true), 0);
    EXPECT_EQ(ReadHostFile("BIN/ECHOARGS.COM.out"), "one|two three|$HOME;x|") << "no shell between";
}

// The executable's image is read into the door's block when the shell first runs a program,
// not at every start of the door.
TEST_F(ShellTest, TheDoorsImageIsReadWhenTheShellFirstRunsAProgram) {
    // Not through Start, which would read the image in at once. The block must be zero here and
    // hold the file's first 4096 bytes after the call, even though the program is not found.
    StartTestMachine(MachineSettings{});
    std::ifstream exe("/proc/self/exe", std::ios::binary);
    std::vector<uint8_t> image(4096);
    exe.read(reinterpret_cast<char*>(image.data()), static_cast<std::streamsize>(image.size()));
    const uint8_t* block =
        MemoryBase() + LinearAddress(static_cast<uint16_t>(DosGetPsp() + PspParagraphs), 0);
    EXPECT_TRUE(std::all_of(block, block + image.size(), [](uint8_t b) { return b == 0; }))
        << "read at power-on";
    EXPECT_EQ(SwapExec("NOSUCH", "", 519, 65535, true), SwapProgramNotFound);
    EXPECT_TRUE(std::equal(image.begin(), image.end(), block)) << "not in the door's block";
}

TEST_F(ShellTest, AFailingCommandGivesItsExitCode) {
    ShellEnvironment(Text("TMP=" + DosPath()));
    EXPECT_EQ(SwapExec(Text(), "/C false", 519, 65535, true), 1);
    EXPECT_EQ(SwapExec(Text(), "/C kill -INT $$", 519, 65535, true) >> 8, 1) << "ended by Ctrl-C";
    EXPECT_EQ(FilesIn(""), 0);
}

}  // namespace

namespace {

bool environmentStayedDuringRun = false;
uint16_t environmentSegmentBefore = 0;

bool NoteEnvironmentBlock(uint16_t child) {
    uint16_t door = ReadRawWord(child, PspParent);
    uint16_t mcb = static_cast<uint16_t>(environmentSegmentBefore - 1);
    environmentStayedDuringRun =
        ReadRawWord(door, PspEnvironment) == environmentSegmentBefore && ReadRawWord(mcb, McbOwner) == door;
    return false;
}

TEST_F(ShellTest, NoEnvironmentKeepsTheDoorsBlock) {
    // The variable is in the host's environment only while the machine starts, so kept can reach
    // the program only through the door's own block.
    setenv("GANTRY_SHELL_TEST_MARK", "kept", 1);
    Start(0, 1024);
    unsetenv("GANTRY_SHELL_TEST_MARK");
    environmentSegmentBefore = ReadRawWord(DosGetPsp(), PspEnvironment);
    SetExecRunHook(NoteEnvironmentBlock);
    auto before = DoorBlocks();
    EXPECT_EQ(
        SwapExec(Text(), Text("/C echo $GANTRY_SHELL_TEST_MARK >" + DosPath("MARK.TXT")), 519, 65535, false),
        0);
    EXPECT_EQ(ReadHostFile("MARK.TXT"), "kept\n");
    EXPECT_TRUE(environmentStayedDuringRun);
    EXPECT_TRUE(DoorBlocks() == before);
}

TEST_F(ShellTest, EnoughFreeMemoryRunsTheProgramBesideTheDoor) {
    ShellEnvironment("MARK=beside");
    auto before = DoorBlocks();
    EXPECT_EQ(SwapExec(Text(), Text("/C echo $MARK >" + DosPath("MARK.TXT")), 519, 16, true), 0);
    EXPECT_EQ(ReadHostFile("MARK.TXT"), "beside\n");
    EXPECT_EQ(SwapExec(Text(), "/C exit 4", 519, 16, true), 4);
    EXPECT_TRUE(DoorBlocks() == before);
}

// The door waits while the program runs (a sysop's shell for minutes): what it wrote to its
// caller just before has reached the caller's line by the time the program starts.
TEST_F(ShellTest, OutputWrittenBeforeAProgramIsOnTheLineWhenItStarts) {
    int reader[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, reader), 0);
    const std::string line = HostPath("LINE.OUT");
    DescriptorLineOptions options;
    options.ReadFd = reader[0];
    options.WriteFd = open(line.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    options.CloseAtEnd = true;
    ASSERT_GE(options.WriteFd, 0);
    InstallComPort(1, UartType::Ns16550A, std::make_shared<DescriptorLine>(options),
                   PortStart::AsTheBbsLeftIt);
    constexpr uint16_t Thr = 0x3F8, Lsr = 0x3FD;
    const std::string words = "Back in a moment...";
    for (char c : words) {
        // Bit 0x20 means the chip can take the next byte; bit 0x40 in the loop further down means
        // it has also finished sending the last one.
        while ((PortIn(Lsr) & 0x20) == 0) {
        }
        PortOut(Thr, static_cast<uint8_t>(c));
    }
    while ((PortIn(Lsr) & 0x40) == 0) {
    }
    // The program copies the line's file while it runs, so SEEN.TXT shows what had arrived by
    // then; reading the file afterwards would not.
    EXPECT_EQ(SwapExec(Text(), Text("/C cat " + line + " >" + DosPath("SEEN.TXT")), 519, 16, true), 0);
    EXPECT_EQ(ReadHostFile("SEEN.TXT"), words);
    close(reader[1]);
}

TEST_F(ShellTest, WithoutMethodsTheProgramEndsTheDoorWithItsExitCode) {
    // With no method allowed the program takes the door's place for good, and the process ends
    // with its exit code.
    EXPECT_EXIT(SwapExec(Text(), "/C exit 5", 0, 65535, true), ::testing::ExitedWithCode(5), "");
}

}  // namespace
