/*
 * Sets the process up once for fuzzing and then runs door code many times in it, each run from
 * reset globals. StartFuzzMachine comes first, since the files that door code and the file helpers
 * name without a path land in its scratch directory. A broken check aborts, which skips exit
 * handlers, so the scratch directory then stays on disk.
 */
#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "door/console/status_bar.h"
#include "door/core/door_info.h"
#include "door/core/door_options.h"
#include "door/core/door_startup.h"
#include "door/io/door_output.h"
#include "platform/host/clock.h"
#include "platform/testing/test_machine.h"
#include "platform/runtime/runtime.h"
#include "support/ansi_emulator.h"

void FuzzCheckFailed(const char* condition, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: property broken: %s\n", file, line, condition);
    std::abort();
}

void StartFuzzMachine() {
    static bool started = false;
    if (started) return;
    started = true;
    setenv("GANTRY_CONSOLE", "none", 1);
    unsetenv("PCEXPRESS");
    std::string pattern = (std::filesystem::temp_directory_path() / "gantry-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    std::filesystem::current_path(pattern);
    // Static because the captureless exit handler can reach it no other way; built before the
    // handler is registered, it is destroyed only after the handler has run.
    static std::string scratch = pattern;
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(scratch, ignored);
    });
    StartTestMachine();
}

int RunDoorCode(const std::function<void()>& body, const char* switches) {
    // These globals outlive a run, so one input's leftovers would otherwise change the next;
    // options a target wants must be set inside the body.
    DoorOptions = DoorOptionsRecord{};
    DoorInfo = DoorInfoRecord{};
    Port = nullptr;
    BarShown = false;
    BarPage = 0;
    PipeCodesEnabled = MacrosEnabled = ColourCodesEnabled = true;
    LocalOutputMode = 0;
    AnsiState = AnsiEmulatorState{};
    std::string name = "moonplank", given = switches != nullptr ? switches : "";
    char* argv[] = {name.data(), given.data(), nullptr};
    return RunProgram(switches != nullptr ? 2 : 1, argv, body);
}

bool IsSubsequence(const std::string& part, const std::string& whole) {
    size_t at = 0;
    // Taking the earliest match is enough: for "ac" in "abc", at goes 1, 1, 2.
    for (char c : whole)
        if (at < part.size() && part[at] == c) ++at;
    return at == part.size();
}

std::string ReadWholeFile(const std::string& name) {
    std::ifstream file(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void WriteWholeFile(const std::string& name, std::string_view bytes) {
    std::ofstream file(name, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}
