#pragma once
// Pieces of the run-time shared by its own files.
#include "platform/cpu/cpu.h"

// The address form of a run-time error: the code address relative to the program's load
// address, high 16 bits as the segment and low 16 bits as the offset (so "0001:2345" is
// offset 0x12345 in the executable, as addr2line takes it).
FarPointer CodeAddress(const void* code);

// Ends the program with a run-time error at a given address (I/O checks, crash signals).
[[noreturn]] void RaiseRunError(int number, FarPointer address);

// Records the first failure of an I/O operation in InOutRes.
void SetIoError(int code);
// After an I/O operation called from `caller`: with I/O checking on, a failure recorded in
// InOutRes becomes a run-time error at the caller's address.
void CheckIo(const void* caller);
// The caller of the function that uses it, as the address a run-time error names.
#define GANTRY_CALLER() __builtin_extract_return_addr(__builtin_return_address(0))

// Sets the standard text files and the run-time's I/O state back to their start.
void ResetRuntimeFiles();
