// The DOS environment block, built from the host environment and read back from emulated
// memory, so it lives where DOS programs expect it.
#include "platform/dos/environment.h"

#include <cstring>
#include <string>
#include <string_view>

#include "platform/cpu/cpu.h"
#include "platform/cpu/memory.h"
#include "platform/cpu/raw_memory.h"
#include "platform/dos/dos.h"
#include "platform/dos/memory_arena.h"
#include "platform/runtime/runtime.h"

extern char** environ;

namespace {

uint16_t builtSegment = 0;

// The strings of the block, each visited as a view until the empty string that ends them.
template <typename Visit>
void ForEachString(Visit visit) {
    uint16_t segment = EnvironmentSegment();
    if (segment == 0) return;
    const char* at = reinterpret_cast<const char*>(MemoryBase() + LinearAddress(segment, 0));
    const char* end = at + static_cast<size_t>(ReadRawWord(static_cast<uint16_t>(segment - 1), McbSize)) * 16;
    while (at < end && *at != '\0') {
        std::string_view entry(at, strnlen(at, static_cast<size_t>(end - at)));
        if (!visit(entry)) return;
        at += entry.size() + 1;
    }
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
        if (upper(a[i]) != upper(b[i])) return false;
    }
    return true;
}

bool HasVariable(std::string_view wanted) {
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        std::string_view entry(*e);
        if (SameIgnoringCase(entry.substr(0, entry.find('=')), wanted)) return true;
    }
    return false;
}

}  // namespace

uint16_t BuildEnvironmentBlock() {
    std::string block;
    std::string program(ParamStr(0).View());
    // Room for the closing empty string, the word 1 and the program's name.
    size_t limit = MaxEnvironmentBytes - 1 - 2 - (program.size() + 1);
    auto add = [&](std::string_view entry) {
        if (entry.find('=') == std::string_view::npos || entry.empty() ||
            block.size() + entry.size() + 1 > limit)
            return;
        block.append(entry);
        block.push_back('\0');
    };
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) add(*e);
    // The DOS command processor, as DOS's start-up sets it; EXEC runs the host's shell for it.
    if (!HasVariable("COMSPEC")) add(std::string("COMSPEC=") + BuiltInCommandProcessor);
    block.push_back('\0');
    block.push_back('\1');
    block.push_back('\0');
    block.append(program);
    block.push_back('\0');
    uint16_t largest = 0;
    builtSegment = 0;
    if (DosAllocateMemory(static_cast<uint16_t>((block.size() + 15) / 16), builtSegment, largest) != DosOk)
        return 0;
    std::memcpy(MemoryBase() + LinearAddress(builtSegment, 0), block.data(), block.size());
    return builtSegment;
}

uint16_t EnvironmentSegment() {
    uint16_t psp = DosGetPsp();
    return psp == 0 ? builtSegment : ReadRawWord(psp, PspEnvironment);
}

Text GetEnv(const Text& name) {
    const ServiceEntry service;
    std::string_view wanted = name.View();
    Text exact, loose;
    bool haveExact = false, haveLoose = false;
    ForEachString([&](std::string_view entry) {
        size_t equals = entry.find('=');
        std::string_view key = entry.substr(0, equals);
        std::string_view value = entry.substr(equals + 1);
        if (key == wanted) {
            exact = Text(value);
            haveExact = true;
            return false;
        }
        // DOS names are upper case; a host name in another case still answers.
        if (!haveLoose && SameIgnoringCase(key, wanted)) {
            loose = Text(value);
            haveLoose = true;
        }
        return true;
    });
    return haveExact ? exact : loose;
}

int EnvCount() {
    const ServiceEntry service;
    int count = 0;
    ForEachString([&](std::string_view) {
        ++count;
        return true;
    });
    return count;
}

Text EnvStr(int index) {
    const ServiceEntry service;
    Text result;
    int at = 0;
    ForEachString([&](std::string_view entry) {
        if (++at == index) {
            result = Text(entry);
            return false;
        }
        return true;
    });
    return result;
}
