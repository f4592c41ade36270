// The DOS environment block, built from the host environment and read back from emulated
// memory, so it lives where DOS programs expect it.
#include "platform/dos/environment.h"

#include <cstring>
#include <string>
#include <string_view>

#include "platform/cpu/cpu.h"
#include "platform/cpu/memory.h"
#include "platform/dos/dos.h"
#include "platform/runtime/runtime.h"

extern char** environ;

namespace {

// Below the program's own memory and well above the BIOS data area and DOS's tables.
constexpr uint16_t BlockSegment = 0x0A00;
constexpr uint32_t BlockSize = 0x8000;  // DOS limits an environment to 32 KB

uint8_t* Block() {
    return MemoryBase() + LinearAddress(BlockSegment, 0);
}

// The strings of the block, each visited as a view until the empty string that ends them.
template <typename Visit>
void ForEachString(Visit visit) {
    const char* at = reinterpret_cast<const char*>(Block());
    const char* end = at + BlockSize;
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

}  // namespace

void BuildEnvironmentBlock() {
    uint8_t* block = Block();
    std::memset(block, 0, BlockSize);
    std::string program(ParamStr(0).View());
    // Room for the closing empty string, the word 1 and the program's name.
    size_t limit = BlockSize - 1 - 2 - (program.size() + 1);
    size_t used = 0;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        size_t length = std::strlen(*e);
        if (std::strchr(*e, '=') == nullptr || length == 0 || used + length + 1 > limit) continue;
        std::memcpy(block + used, *e, length + 1);
        used += length + 1;
    }
    block[used++] = 0;
    block[used++] = 1;
    block[used++] = 0;
    std::memcpy(block + used, program.c_str(), program.size() + 1);
}

uint16_t EnvironmentSegment() {
    return BlockSegment;
}

Text GetEnv(const Text& name) {
    DeliverPendingInterrupts();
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
    DeliverPendingInterrupts();
    int count = 0;
    ForEachString([&](std::string_view) {
        ++count;
        return true;
    });
    return count;
}

Text EnvStr(int index) {
    DeliverPendingInterrupts();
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
