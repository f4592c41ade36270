#pragma once
// DOS drives and their current directories laid over host directories. Used by the DOS
// services; the rest of the program goes through platform/dos.h.
#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "platform/runtime/text.h"

struct ResolvedName {
    uint16_t Error = 0;         // 0, DosErrorPathNotFound or DosErrorInvalidDrive
    std::string HostPath;       // the host path the name stands for
    std::string HostParent;     // the host directory that holds it
    uint8_t Drive = 0;          // 0 = A:
    bool HasFinalName = false;  // false when the name is a drive or directory root
    // The name existed as written (the common case, looked up with one stat): Status is the
    // host's stat of HostPath then, links followed, so the caller need not ask again.
    bool Found = false;
    struct stat Status {};
};

// Maps a DOS name onto the host: every component that exists is matched regardless of
// case (its exact spelling first), a missing last component is kept as written (a file
// about to be created).
ResolvedName ResolveDosName(const Text& dosName);

// True for C:\COMMAND.COM when the host has no such file: DOS's command processor, which
// the DOS services report as a read-only file and EXEC runs as the host's shell.
bool IsBuiltInCommandProcessor(const ResolvedName& resolved);

// The host's current directory, false when it has none (it was deleted).
bool HostCurrentDirectory(std::string& path);

// The exit code of a program started in a directory that no longer exists. None of the
// door's own codes, nor the wrong-setting code.
constexpr int LostDirectoryExitCode = 72;

// Power-on's check that the program has a current directory: where it was deleted, one line
// on standard error and the program ends with LostDirectoryExitCode, before any file is
// touched (it never falls back to another directory).
void CheckCurrentDirectoryAtPowerOn();

// Reads GANTRY_DRIVE_C .. GANTRY_DRIVE_Z and takes the current drive and directory from
// the host's current directory: the drive that holds it (C: first, then the deepest root),
// or, when none does, the first letter from C: on without a setting, rooted there.
void ResetDriveMap();
