#pragma once
// The DOS handle table, for the run-time's files, DOS start-up and EXEC.
#include <cstdint>

// Closes every file handle and sets up the standard handles again (0 the host's standard
// input, 1 and 2 the console, 3 and 4 empty devices) in the running program's PSP.
void ResetDosHandles();
// True for a handle open on a character device (the console, standard input).
bool DosHandleIsDevice(uint16_t handle);

// What a handle stands for on the host, for a child program's standard handles.
enum class HostHandleKind { Closed, File, Input, Console, Null };
struct HostHandle {
    HostHandleKind Kind = HostHandleKind::Closed;
    int Fd = -1;  // the file, the input, or the console's echo when headless (-1 on a terminal)
};
HostHandle DosHostHandle(uint16_t handle);
// A child's handle table refers to its parent's system file entries: one more reference
// each while it runs, one less when it ends.
void ReferenceSystemFile(uint8_t number);
void DereferenceSystemFile(uint8_t number);
