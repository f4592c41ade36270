// Entering a DOS service is a delivery point: a request that waits when the door calls the
// service has run its routine by the time the service returns.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "dos_fixture.h"
#include "platform/cpu/io_bus.h"
#include "platform/devices/pic.h"
#include "platform/dos/memory_arena.h"

namespace {

// One number is used for the vector, the mask bit and the line; all three must agree for the
// request to arrive.
constexpr uint8_t Irq = 5;
int routineRuns = 0;

// The end-of-interrupt command matters here: without it the controller would still hold the
// request as in service, and the pulse for the next service in the list would not be delivered.
void Routine(Registers&) {
    ++routineRuns;
    PortOut(MasterPicCommandPort, NonSpecificEoi);
}

using DosServiceEntryTest = DosTest;

TEST_F(DosServiceEntryTest, EachServiceDeliversWhatWaitsAsItIsEntered) {
    SetIntVec(IrqVector(Irq), RegisterRoutine(Routine));
    // Clears bit 5 of the mask and keeps the other lines as they were. The routine is installed
    // first, so no request can meet an old vector.
    PortOut(0x21, PortIn(0x21) & ~(1 << Irq));
    InterruptLine line(Irq);
    uint16_t handle = 0, word = 0;
    uint8_t byte = 0;
    uint32_t position = 0;
    Text text;
    SearchRec search;
    // Several calls are bound to fail, with a missing file, handle 99 or 0xFFFF paragraphs.
    // Delivery belongs to entering the service, so it must not depend on success.
    const std::vector<std::pair<std::string, std::function<void()>>> services = {
        {"DosVersion", [] { DosVersion(); }},
        {"DosGetTime", [&] { DosGetTime(byte, byte, byte, byte); }},
        {"DosGetCurrentDrive", [] { DosGetCurrentDrive(); }},
        {"DosGetCurrentDirectory", [&] { DosGetCurrentDirectory(0, text); }},
        {"DosOpen", [&] { DosOpen(Text("MISSING.TXT"), AccessRead, handle); }},
        {"DosClose", [] { DosClose(99); }},
        {"DosSeek", [&] { DosSeek(99, 0, 0, position); }},
        {"DosGetAttributes", [&] { DosGetAttributes(Text("MISSING.TXT"), byte); }},
        {"DosFindFirst", [&] { DosFindFirst(Text("*.*"), 0, search); }},
        {"GetEnv", [] { GetEnv(Text("PATH")); }},
        {"DosAllocateMemory", [&] { DosAllocateMemory(0xFFFF, word, word); }},
        {"DosListOfLists", [] { DosListOfLists(); }},
    };
    for (const auto& [name, call] : services) {
        routineRuns = 0;
        line.Pulse();
        // Proves that the request still waits after the pulse, so that the run counted below is
        // due to the service call.
        ASSERT_TRUE(IrqPending(Irq)) << name;
        call();
        EXPECT_EQ(routineRuns, 1) << name;
        EXPECT_FALSE(IrqPending(Irq)) << name;
    }
}

}  // namespace
