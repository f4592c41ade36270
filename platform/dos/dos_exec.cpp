// DOS EXEC (4B00h) on a real host program, the child's return code (4Dh) and terminate (4Ch).
// The loader works as DOS's does in the arena: the child gets a copy of the environment and
// the largest free block for its PSP and image, both freed when it ends, so a parent that
// has not moved its memory out of the way loses it.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/cpu/board.h"
#include "platform/cpu/memory.h"
#include "platform/cpu/raw_memory.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_handles.h"
#include "platform/dos/drive_map.h"
#include "platform/dos/environment.h"
#include "platform/dos/memory_arena.h"
#include "platform/runtime/runtime.h"

namespace {

constexpr uint16_t DosErrorInvalidFormat = 11;
// The smallest block a program is loaded into: its PSP and a little image.
constexpr uint16_t MinimumProgramParagraphs = 0x40;

uint16_t lastReturnCode = 0;
ExecRunHook runHook = nullptr;

std::string ReadString(FarPointer at, size_t limit) {
    std::string text;
    for (size_t i = 0; i < limit; ++i) {
        uint8_t c = ReadRawByte(at.Segment, static_cast<uint16_t>(at.Offset + i));
        if (c == 0) break;
        text += static_cast<char>(c);
    }
    return text;
}

FarPointer ReadFar(uint16_t segment, uint16_t offset) {
    return FarPointer{ReadRawWord(segment, offset + 2), ReadRawWord(segment, offset)};
}

// The bytes of an environment's strings up to and including the empty string that ends
// them (DOS copies at most 32 KB; the segment need not start a block of its own).
size_t EnvironmentStringBytes(uint16_t segment) {
    const uint8_t* base = MemoryBase() + LinearAddress(segment, 0);
    size_t limit = std::min<size_t>(MaxEnvironmentBytes, MemorySize - LinearAddress(segment, 0));
    // For the bytes `A=1`, 0, `B=2`, 0, 0 the outer loop stops at 8, the empty string, and the
    // result is 9; an empty environment gives 1. The final min holds when the limit comes before a
    // terminator.
    size_t at = 0;
    while (at < limit && base[at] != 0) {
        while (at < limit && base[at] != 0) ++at;
        ++at;
    }
    return std::min(at + 1, limit);
}

std::vector<std::string> EnvironmentStrings(uint16_t segment, size_t bytes) {
    std::vector<std::string> strings;
    const char* base = reinterpret_cast<const char*>(MemoryBase() + LinearAddress(segment, 0));
    for (size_t at = 0; at < bytes && base[at] != '\0';) {
        std::string entry(base + at, strnlen(base + at, bytes - at));
        if (entry.find('=') != std::string::npos) strings.push_back(entry);
        at += entry.size() + 1;
    }
    return strings;
}

// A tail is a count byte followed by that many characters. A carriage return within the count ends
// it early.
std::string CommandTail(FarPointer tail) {
    uint8_t length = ReadRawByte(tail.Segment, tail.Offset);
    std::string text;
    for (uint16_t i = 0; i < length; ++i) {
        char c = static_cast<char>(ReadRawByte(tail.Segment, static_cast<uint16_t>(tail.Offset + 1 + i)));
        if (c == '\r') break;
        text += c;
    }
    return text;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// Words of a command tail; double quotes hold blanks in a word.
std::vector<std::string> SplitWords(const std::string& tail) {
    std::vector<std::string> words;
    std::string word;
    bool quoted = false, inWord = false;
    for (char c : tail) {
        if (c == '"') {
            quoted = !quoted;
            // A quote starts a word by itself, so `""` gives an empty argument, and `a"b c"d` is
            // the one word `ab cd`. An unclosed quote runs to the end of the tail.
            inWord = true;
        } else if (IsBlank(c) && !quoted) {
            if (inWord) words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) words.push_back(word);
    return words;
}

bool IsCommandProcessorName(const std::string& hostPath) {
    std::string leaf = hostPath.substr(hostPath.find_last_of('/') + 1);
    if (leaf.size() != 11) return false;
    for (size_t i = 0; i < leaf.size(); ++i)
        if ((leaf[i] | 0x20) != "command.com"[i]) return false;
    return true;
}

// The command processor's switches come before "/C command"; the command runs in the host
// shell. A first word naming a DOS file (a batch file the engine resolved) becomes its host name.
bool SplitCommandProcessorTail(const std::string& tail, std::string& command) {
    // Each pass handles one switch: `/E:1024 /C dir` skips `/E:1024`, then finds `/C` and leaves
    // `dir` in `command`. False means that no `/C` came before another word or the end; `command`
    // is then untouched and DosExec starts an interactive shell.
    size_t at = 0;
    while (true) {
        while (at < tail.size() && IsBlank(tail[at])) ++at;
        if (at + 1 < tail.size() && tail[at] == '/' && (tail[at + 1] | 0x20) == 'c') {
            at += 2;
            while (at < tail.size() && IsBlank(tail[at])) ++at;
            command = tail.substr(at);
            size_t end = command.find_first_of(" \t");
            std::string first = command.substr(0, end);
            ResolvedName resolved = ResolveDosName(Text(first));
            struct stat st {};
            // A first word without a backslash or colon, such as `dir`, reaches the host shell as
            // written.
            if (first.find_first_of("\\:") != std::string::npos && resolved.Error == 0 &&
                stat(resolved.HostPath.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
                // Single quotes keep the host shell from interpreting blanks or `$` in the path. A
                // quote inside it closes the string, adds an escaped quote and opens it again, so
                // `it's` becomes `'it'\''s'`.
                std::string quoted = "'";
                for (char c : resolved.HostPath)
                    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
                command = quoted + "'" + (end == std::string::npos ? "" : command.substr(end));
            }
            return true;
        }
        if (at < tail.size() && tail[at] == '/') {
            while (at < tail.size() && !IsBlank(tail[at])) ++at;
            continue;
        }
        return false;
    }
}

// The host descriptor behind one of the child's standard handles.
int StandardFd(uint16_t handle) {
    HostHandle host = DosHostHandle(handle);
    switch (host.Kind) {
        case HostHandleKind::File:
            return host.Fd;
        case HostHandleKind::Input:
            return TheBoard().ConsoleInputFd() >= 0 ? TheBoard().ConsoleInputFd() : host.Fd;
        case HostHandleKind::Console:
            return TheBoard().ConsoleOutputFd() >= 0 ? TheBoard().ConsoleOutputFd() : host.Fd;
        default:
            return -1;
    }
}

// Walks the arena's chain and frees the blocks of `psp` by clearing their owner; neighbours are
// not joined here. A header takes one paragraph ahead of its block, so one at 0x1000 with size
// 0x20 is followed by one at 0x1021. An unknown signature ends the walk, since its size field
// could lead anywhere.
void FreeBlocksOf(uint16_t psp) {
    for (uint16_t mcb = FirstMcbSegment();;) {
        uint8_t signature = ReadRawByte(mcb, McbSignature);
        if (signature != McbMiddleBlock && signature != McbLastBlock) return;
        if (ReadRawWord(mcb, McbOwner) == psp) WriteRawWord(mcb, McbOwner, 0);
        if (signature == McbLastBlock) return;
        mcb = static_cast<uint16_t>(mcb + ReadRawWord(mcb, McbSize) + 1);
    }
}

uint16_t HostErrorToDos(int error) {
    switch (error) {
        case ENOENT:
            return DosErrorFileNotFound;
        case ENOEXEC:
            return DosErrorInvalidFormat;
        case ENOMEM:
        case EAGAIN:
            return DosErrorNotEnoughMemory;
        default:
            return DosErrorAccessDenied;
    }
}

}  // namespace

void SetExecRunHook(ExecRunHook hook) {
    runHook = hook;
}

// The name is resolved and checked before anything is allocated, so those failures need no
// undoing. Then the child's memory and PSP are set up and the host program runs with that PSP
// current. Afterwards the parent's PSP comes back, the child's handle references are dropped, and
// its blocks are freed unless the hook kept them.
uint16_t DosExec(FarPointer programName, FarPointer parameterBlock) {
    const ServiceEntry service;
    std::string dosName = ReadString(programName, 128);
    ResolvedName resolved = ResolveDosName(Text(dosName));
    if (resolved.Error != 0) return DosErrorPathNotFound;
    bool commandProcessor = IsCommandProcessorName(resolved.HostPath);
    struct stat st {};
    bool exists = stat(resolved.HostPath.c_str(), &st) == 0;
    if (!exists && !(commandProcessor && IsBuiltInCommandProcessor(resolved))) return DosErrorFileNotFound;
    if (exists && S_ISDIR(st.st_mode)) return DosErrorAccessDenied;

    uint16_t parent = DosGetPsp();
    uint16_t environment = ReadRawWord(parameterBlock.Segment, parameterBlock.Offset);
    if (environment == 0 && parent != 0) environment = ReadRawWord(parent, PspEnvironment);
    std::string tail =
        CommandTail(ReadFar(parameterBlock.Segment, static_cast<uint16_t>(parameterBlock.Offset + 2)));

    // Load: the environment copy first, then the largest free block for the program.
    uint16_t childEnvironment = 0, largest = 0;
    std::vector<std::string> strings;
    if (environment != 0) {
        // The strings, then the word 1 and the program's name, as DOS 3 and later pass them.
        size_t bytes = EnvironmentStringBytes(environment);
        strings = EnvironmentStrings(environment, bytes);
        std::string copy(reinterpret_cast<const char*>(MemoryBase() + LinearAddress(environment, 0)), bytes);
        // The explicit length keeps the zero byte of the word 1, which a plain literal would drop.
        // The size is then rounded up to paragraphs: 100 bytes take (100 + 15) / 16 = 7.
        copy += std::string("\1\0", 2) + dosName + '\0';
        if (DosAllocateMemory(static_cast<uint16_t>((copy.size() + 15) / 16), childEnvironment, largest) !=
            DosOk)
            return DosErrorNotEnoughMemory;
        std::memcpy(MemoryBase() + LinearAddress(childEnvironment, 0), copy.data(), copy.size());
    }
    uint16_t psp = 0;
    // The request for 0xFFFF paragraphs is meant to fail; it is made to learn `largest`, which the
    // second request then asks for exactly. If that fails, the environment block must be freed by
    // hand, as the child does not own it yet.
    DosAllocateMemory(0xFFFF, psp, largest);
    if (largest < MinimumProgramParagraphs || DosAllocateMemory(largest, psp, largest) != DosOk) {
        if (childEnvironment != 0) DosFreeMemory(childEnvironment);
        return DosErrorNotEnoughMemory;
    }
    // A block's header sits one paragraph below it, hence `psp - 1`. A PSP at 0x2000 with 0x800
    // paragraphs gets 0x2800 as the segment where its memory ends.
    uint16_t blockParagraphs = ReadRawWord(static_cast<uint16_t>(psp - 1), McbSize);
    std::memset(MemoryBase() + LinearAddress(psp, 0), 0, static_cast<size_t>(blockParagraphs) * 16);
    WritePsp(psp, static_cast<uint16_t>(psp + blockParagraphs), parent, childEnvironment);
    // Both blocks pass to the child, since FreeBlocksOf finds what to free by owner.
    WriteRawWord(static_cast<uint16_t>(psp - 1), McbOwner, psp);
    if (childEnvironment != 0) WriteRawWord(static_cast<uint16_t>(childEnvironment - 1), McbOwner, psp);
    SetMcbName(static_cast<uint16_t>(psp - 1), resolved.HostPath.c_str());
    // The PSP's tail area is 128 bytes: the count, at most 126 characters and the carriage return,
    // which the count leaves out. The host program's arguments come from the uncut `tail`.
    uint8_t tailLength = static_cast<uint8_t>(std::min<size_t>(tail.size(), 126));
    WriteRawByte(psp, PspCommandTail, tailLength);
    for (uint8_t i = 0; i < tailLength; ++i)
        WriteRawByte(psp, static_cast<uint16_t>(PspCommandTail + 1 + i), tail[i]);
    WriteRawByte(psp, static_cast<uint16_t>(PspCommandTail + 1 + tailLength), '\r');

    // The child inherits its parent's open handles.
    HostProgram program;
    // The child's table holds the same system file numbers, so parent and child share one file
    // position. Slots past the parent's handle count start closed, as do those of a child without
    // a parent.
    for (uint16_t h = 0; h < PspHandles; ++h) {
        uint8_t number = ClosedHandleEntry;
        if (parent != 0 && h < ReadRawWord(parent, PspHandleCount)) {
            FarPointer table = ReadFar(parent, PspHandleTablePointer);
            number = ReadRawByte(table.Segment, static_cast<uint16_t>(table.Offset + h));
        }
        WriteRawByte(psp, static_cast<uint16_t>(PspHandleTable + h), number);
        // This reference is paired with the release after the run; without it that release could
        // close a file the parent still has open.
        if (number != ClosedHandleEntry) ReferenceSystemFile(number);
    }
    // This must come before DosSetPsp: StandardFd looks handles up in the current program's table,
    // which is still the parent's, or the boot table when there is no PSP.
    for (uint16_t h = 0; h < 3; ++h) program.StandardFds[h] = StandardFd(h);

    // The command processor is the host's shell, which the machine sets up for the run.
    CommandProcessorRun shell;
    program.Environment = strings;
    if (commandProcessor) {
        shell.Interactive = !SplitCommandProcessorTail(tail, shell.Command);
    } else {
        program.Path = resolved.HostPath;
        program.Arguments = SplitWords(tail);
        program.Arguments.insert(program.Arguments.begin(), resolved.HostPath);
    }

    // The child's PSP stays current through the hook, so that what the hook allocates belongs to
    // the child and is freed with it.
    DosSetPsp(psp);
    bool staysResident = false;
    uint8_t terminationType = 0, exitCode = 0;
    uint16_t error = DosOk;
    HostProgramResult result = TheBoard().RunHostProgram(program, commandProcessor ? &shell : nullptr);
    if (result.Error != 0) error = HostErrorToDos(result.Error);
    exitCode = static_cast<uint8_t>(result.ExitCode);
    terminationType = result.Interrupted ? 1 : 0;
    if (error == DosOk && runHook != nullptr) staysResident = runHook(psp);
    DosSetPsp(parent);
    for (uint16_t h = 0; h < PspHandles; ++h) {
        uint8_t number = ReadRawByte(psp, static_cast<uint16_t>(PspHandleTable + h));
        if (number != ClosedHandleEntry) DereferenceSystemFile(number);
    }
    if (!staysResident || error != DosOk) FreeBlocksOf(psp);
    if (error != DosOk) return error;
    if (staysResident) terminationType = 3;
    // Type 0 is a normal end, 1 an interrupted one and 3 a resident one; resident with exit code 5
    // gives 0x0305. A run that failed has returned above, leaving the earlier code in place.
    lastReturnCode = static_cast<uint16_t>(terminationType << 8 | exitCode);
    return DosOk;
}

uint16_t DosGetReturnCode() {
    const ServiceEntry service;
    uint16_t code = lastReturnCode;
    // The code is handed out once: a second call answers 0 until another program has run.
    lastReturnCode = 0;
    return code;
}

void DosTerminate(uint8_t code) {
    Halt(code);
}

FarPointer DosParseFileName(FarPointer text, FarPointer fcb) {
    const ServiceEntry service;
    auto at = [&](uint16_t i) { return ReadRawByte(text.Segment, static_cast<uint16_t>(text.Offset + i)); };
    // strchr also finds the string's own terminator, so a zero byte has to be ruled out
    // separately, here and in the separator test below.
    auto isSeparator = [](uint8_t c) { return std::strchr(":.;,=+ \t/\"[]|<>", c) != nullptr && c != 0; };
    uint16_t i = 0;
    while (at(i) == ' ' || at(i) == '\t') ++i;
    // At most one separator is skipped, with blanks on either side, so `,,A` stops at the second
    // comma and leaves the name blank.
    if (at(i) != 0 && std::strchr(";,=+", at(i)) != nullptr) ++i;
    while (at(i) == ' ' || at(i) == '\t') ++i;
    uint8_t drive = 0;
    if (at(i) != 0 && at(i + 1) == ':' && std::isalpha(at(i))) {
        drive = static_cast<uint8_t>((at(i) | 0x20) - 'a' + 1);
        i += 2;
    }
    WriteRawByte(fcb.Segment, fcb.Offset, drive);
    auto field = [&](uint16_t offset, uint16_t width) {
        uint16_t n = 0;
        // Reads to the end of the component even when the field is full, so `LONGFILENAME` stores
        // `LONGFILE` and parsing goes on after the last `E`.
        while (at(i) > ' ' && !isSeparator(at(i))) {
            if (n < width) {
                uint8_t c = at(i);
                WriteRawByte(fcb.Segment, static_cast<uint16_t>(fcb.Offset + offset + n++),
                             c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 32) : c);
            }
            ++i;
        }
        while (n < width) WriteRawByte(fcb.Segment, static_cast<uint16_t>(fcb.Offset + offset + n++), ' ');
    };
    field(1, 8);
    // For `b:foo.txt` the drive is 2, the fields are `FOO` and `TXT` padded to 8 and 3, and the
    // answer is the text's offset plus 9. Without a dot the extension is three blanks, so no old
    // bytes stay in the FCB's name.
    if (at(i) == '.') {
        ++i;
        field(9, 3);
    } else {
        field(9, 0);
        for (uint16_t n = 0; n < 3; ++n)
            WriteRawByte(fcb.Segment, static_cast<uint16_t>(fcb.Offset + 9 + n), ' ');
    }
    return FarPointer{text.Segment, static_cast<uint16_t>(text.Offset + i)};
}
