#pragma once
// DOS services by handle on host files. DOS names map to host names case-insensitively
// through the drive map (GANTRY_DRIVE_C .. GANTRY_DRIVE_Z; C: is the host root and the
// current directory is the host's); "\" and "/" both separate directories. Sharing modes
// hold between processes on this host. Every call is a delivery point.
#include <cstdint>
#include <string>
#include "platform/cpu/cpu.h"
#include "platform/runtime/text.h"

// DOS error codes as the services return them (0 = success).
constexpr uint16_t DosOk = 0;
constexpr uint16_t DosErrorInvalidFunction = 1;
constexpr uint16_t DosErrorFileNotFound = 2;
constexpr uint16_t DosErrorPathNotFound = 3;
constexpr uint16_t DosErrorTooManyOpenFiles = 4;
constexpr uint16_t DosErrorAccessDenied = 5;
constexpr uint16_t DosErrorInvalidHandle = 6;
constexpr uint16_t DosErrorInvalidAccess = 12;
constexpr uint16_t DosErrorInvalidDrive = 15;
constexpr uint16_t DosErrorCurrentDirectory = 16;
constexpr uint16_t DosErrorNotSameDevice = 17;
constexpr uint16_t DosErrorNoMoreFiles = 18;
constexpr uint16_t DosErrorSharingViolation = 32;
// A network file system's failure that may pass (a handle gone stale, a connection lost).
constexpr uint16_t DosErrorNetworkError = 59;
constexpr uint16_t DosErrorFileExists = 80;

// Open mode byte: access in bits 0-2, sharing in bits 4-6.
constexpr uint8_t AccessRead = 0x00;
constexpr uint8_t AccessWrite = 0x01;
constexpr uint8_t AccessReadWrite = 0x02;
constexpr uint8_t ShareCompatibility = 0x00;
constexpr uint8_t ShareDenyAll = 0x10;
constexpr uint8_t ShareDenyWrite = 0x20;
constexpr uint8_t ShareDenyRead = 0x30;
constexpr uint8_t ShareDenyNone = 0x40;

// File attributes.
constexpr uint8_t AttrReadOnly = 0x01;
constexpr uint8_t AttrHidden = 0x02;
constexpr uint8_t AttrSystem = 0x04;
constexpr uint8_t AttrVolume = 0x08;
constexpr uint8_t AttrDirectory = 0x10;
constexpr uint8_t AttrArchive = 0x20;
constexpr uint8_t AttrAnyFile = 0x3F;

// Standard handles.
constexpr uint16_t StdInputHandle = 0;
constexpr uint16_t StdOutputHandle = 1;
constexpr uint16_t StdErrorHandle = 2;

// Only regular host files are DOS files: a directory, FIFO, device or socket (or a link to
// one) is refused with error 5, so no open or read can block. Writing, creating afresh and
// replacing need the write right as the host judges it for this process.
uint16_t DosCreate(const Text& name, uint8_t attributes, uint16_t& handle);              // 3Ch
uint16_t DosOpen(const Text& name, uint8_t mode, uint16_t& handle);                      // 3Dh
uint16_t DosClose(uint16_t handle);                                                      // 3Eh
uint16_t DosRead(uint16_t handle, void* buffer, uint16_t count, uint16_t& done);         // 3Fh
uint16_t DosWrite(uint16_t handle, const void* buffer, uint16_t count, uint16_t& done);  // 40h
uint16_t DosDelete(const Text& name);                                                    // 41h
constexpr uint8_t SeekFromStart = 0, SeekFromCurrent = 1, SeekFromEnd = 2;
uint16_t DosSeek(uint16_t handle, int32_t offset, uint8_t origin, uint32_t& position);  // 42h
uint16_t DosGetAttributes(const Text& name, uint8_t& attributes);                       // 4300h
uint16_t DosSetAttributes(const Text& name, uint8_t attributes);                        // 4301h
uint16_t DosIoctlIsRemote(uint16_t handle, bool& remote);                               // 440Ah
uint16_t DosDuplicateHandle(uint16_t handle, uint16_t& copy);                           // 45h
// Makes `target` refer to the file of `handle`, closing what `target` had open.
uint16_t DosForceDuplicateHandle(uint16_t handle, uint16_t target);  // 46h
uint16_t DosRename(const Text& from, const Text& to);                // 56h
// Creates a file that must not exist yet (error 80 when the name exists, even as a link).
uint16_t DosCreateNew(const Text& name, uint8_t attributes, uint16_t& handle);  // 5Bh
// Writes the file's data through to the disk.
uint16_t DosCommitFile(uint16_t handle);  // 68h
// The full name (drive, path from the root) of the file a name stands for, with links
// followed to what they name; error 3 when that lies outside every drive.
uint16_t DosTrueName(const Text& name, Text& trueName);  // 60h
// Creates a file with a new unique name in the directory `path` (ending in "\"), whose
// name is appended to `path`.
uint16_t DosCreateUnique(Text& path, uint8_t attributes, uint16_t& handle);  // 5Ah
// Puts `from` in place of `to` in one step (the host's atomic rename) and syncs the
// directory; `to` may exist, but not read-only or unwritable for this process (error 5). A
// link at `to` stays and the file it names is replaced; `from` takes the replaced file's
// permissions and, where the host allows, its owner and group.
// Not a DOS service of its own: the wall's save uses it so a reader never sees a half file.
uint16_t DosReplaceFile(const Text& from, const Text& to);
// Gives the file `name` the permissions of the file `model` and, where the host allows, its
// owner and group. Not a DOS service either: files shared by nodes that run as different
// users stay usable by all of them.
uint16_t DosMatchPermissions(const Text& name, const Text& model);
// What the host says of an open file: its size and when its data last changed. Not a DOS
// service: the wall's save uses it to know that the file it read is the one the last save
// wrote, on file systems whose clients may show a copy from before another host's rename.
struct FileIdentity {
    uint64_t Size = 0;
    int64_t ModifiedNanoseconds = 0;
};
uint16_t DosGetFileIdentity(uint16_t handle, FileIdentity& identity);
// The host's own words for why the last DOS service that failed on a host file failed
// ("Permission denied", "in use by another program"), for a line on standard error.
std::string DosLastErrorReason();

// Directory search (4Eh/4Fh) with DOS wildcards * and ? on the last component.
struct SearchRec {
    uint8_t Attr = 0;
    uint32_t Time = 0;  // DOS packed date and time
    int32_t Size = 0;
    Text Name;  // as found on the host
    // Search state.
    std::string HostDirectory;
    std::string Pattern;
    uint8_t WantedAttributes = 0;
    size_t NextIndex = 0;
};
uint16_t DosFindFirst(const Text& pattern, uint8_t attributes, SearchRec& found);
uint16_t DosFindNext(SearchRec& found);

// Drives are 0 = A:, 2 = C:.
uint8_t DosGetCurrentDrive();                // 19h
uint16_t DosSetCurrentDrive(uint8_t drive);  // 0Eh
// Current directory of a drive (0 = default, 1 = A:), without drive and leading "\".
uint16_t DosGetCurrentDirectory(uint8_t drive, Text& directory);  // 47h
uint16_t DosChangeDirectory(const Text& directory);               // 3Bh

// 30h: major version in the low byte, minor in the high byte (6.22).
uint16_t DosVersion();

// 2Ah / 2Ch, from the platform clock.
void DosGetDate(uint16_t& year, uint8_t& month, uint8_t& day, uint8_t& dayOfWeek);
void DosGetTime(uint8_t& hour, uint8_t& minute, uint8_t& second, uint8_t& hundredths);
// 2Ch for a caller that uses the hour and minute alone: what it read changes only when the
// minute turns, so an idle door is not woken every second for it.
void DosGetHourAndMinute(uint8_t& hour, uint8_t& minute);

// 4B00h: loads and runs the program named by the zero-terminated text at `programName`
// with the parameter block at `parameterBlock` (environment segment, 0 for the parent's;
// far pointers to the command tail and two FCBs). The program is a host program; the DOS
// command processor (COMMAND.COM) is the host's shell. Answers a DOS error code.
uint16_t DosExec(FarPointer programName, FarPointer parameterBlock);
// 4Dh: the last child's termination type (high byte) and exit code (low byte).
uint16_t DosGetReturnCode();
// 4Ch: ends the program (the exit chain runs).
[[noreturn]] void DosTerminate(uint8_t code);
// 29h with AL = 1: parses a file name at `text` into the FCB at `fcb` (drive, 8 + 3 name
// padded with blanks), skipping leading separators; answers where parsing stopped.
FarPointer DosParseFileName(FarPointer text, FarPointer fcb);
// Runs after an EXEC'd program ended, while its PSP is still current: what a resident
// program would leave in memory is allocated here (tests). True keeps its blocks (stayed resident).
using ExecRunHook = bool (*)(uint16_t childPsp);
void SetExecRunHook(ExecRunHook hook);

// Environment block, built from the host environment at start-up.
Text GetEnv(const Text& name);
int EnvCount();
Text EnvStr(int index);  // 1-based "NAME=value"; empty past the end
uint16_t EnvironmentSegment();

// The host path a DOS name stands for (existing components matched case-insensitively).
std::string HostPathOf(const Text& dosName);

// Sets DOS up on a freshly started machine: the environment block, the handle table, the
// drive map and the run-time's files. StartMachine calls it once memory is ready.
void StartDos();
// Reads the executable's image into the door's program block after its PSP, as DOS loaded
// it, the first time it is called after StartDos: the shell calls it before it first looks at
// the door's memory, and no one else reads that image.
void LoadProgramImage();
