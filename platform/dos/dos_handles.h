#pragma once
// The DOS handle table, for the run-time's files and DOS start-up.
#include <cstdint>

// Closes every file handle and sets up the standard handles again (0 the host's standard
// input, 1 and 2 the console, 3 and 4 empty devices).
void ResetDosHandles();
// True for a handle open on a character device (the console, standard input).
bool DosHandleIsDevice(uint16_t handle);
