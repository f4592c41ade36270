#pragma once
// What every fuzz target shares: a scratch directory of its own as the current directory,
// door code run as the door runs it, and a check that stops the run on a broken property.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// A property the target checks; a failure prints it and aborts, so libFuzzer keeps the input.
#define FUZZ_CHECK(condition)                                              \
    do {                                                                   \
        if (!(condition)) FuzzCheckFailed(#condition, __FILE__, __LINE__); \
    } while (false)
[[noreturn]] void FuzzCheckFailed(const char* condition, const char* file, int line);

// Once per process: a fresh scratch directory becomes the current directory, the machine
// is headless on the settable test clock (time stands still unless a target moves it).
void StartFuzzMachine();
// Runs door code as the door runs it, with the command line "moonplank" plus `switches`
// (Halt and run-time errors end it, the exit chain runs); the exit code. The machine is
// started afresh and the door's state is that of a freshly started door for each run.
int RunDoorCode(const std::function<void()>& body, const char* switches = nullptr);

// True when `part` is `whole` with some bytes left out (order kept, nothing added).
bool IsSubsequence(const std::string& part, const std::string& whole);

std::string ReadWholeFile(const std::string& name);
void WriteWholeFile(const std::string& name, std::string_view bytes);
