// DOS start-up and the small services that need no state of their own.
#include <cstdio>
#include <string>

#include "platform/cpu/board.h"
#include "platform/cpu/cpu.h"
#include "platform/cpu/memory.h"
#include "platform/cpu/raw_memory.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_handles.h"
#include "platform/dos/drive_map.h"
#include "platform/dos/environment.h"
#include "platform/dos/memory_arena.h"
#include "platform/runtime/runtime.h"
#include "platform/runtime/runtime_internal.h"

namespace {

// The door's own memory block: its PSP and program image (DOS gives a program all free
// memory; the door's run-time shrinks it to what it needs at start).
constexpr uint16_t ProgramBlockParagraphs = 0x1800;

// Where the executable's image goes in the door's program block; 0 once it is there (or
// there is no program block). Only the shell's swap looks at the image, so a start that
// never swaps reads none of it.
uint16_t imageSegment = 0;

// Loads the program as DOS would: the environment, then the program block with its PSP and
// the start of the executable's image after it.
void CreateProgramProcess(uint16_t environment) {
    uint16_t psp = 0, largest = 0;
    if (DosAllocateMemory(ProgramBlockParagraphs, psp, largest) != DosOk) return;
    WritePsp(psp, static_cast<uint16_t>(psp + ProgramBlockParagraphs), 0, environment);
    std::string program(ParamStr(0).View());
    for (uint16_t mcb : {static_cast<uint16_t>(psp - 1), static_cast<uint16_t>(environment - 1)}) {
        if (mcb + 1 == 0) continue;
        WriteRawWord(mcb, McbOwner, psp);
        SetMcbName(mcb, program.c_str());
    }
    std::string tail;
    for (int i = 1; i <= ParamCount(); ++i) tail += " " + ParamStr(i).Str();
    tail = tail.substr(0, 126);
    WriteRawByte(psp, PspCommandTail, static_cast<uint8_t>(tail.size()));
    for (size_t i = 0; i < tail.size(); ++i)
        WriteRawByte(psp, static_cast<uint16_t>(PspCommandTail + 1 + i), static_cast<uint8_t>(tail[i]));
    WriteRawByte(psp, static_cast<uint16_t>(PspCommandTail + 1 + tail.size()), '\r');
    imageSegment = static_cast<uint16_t>(psp + PspParagraphs);
    DosSetPsp(psp);
}

}  // namespace

void StartDos() {
    imageSegment = 0;
    ResetMemoryArena();
    CreateProgramProcess(BuildEnvironmentBlock());
    ResetDosHandles();
    ResetDriveMap();
    ResetRuntimeFiles();
}

void LoadProgramImage() {
    if (imageSegment == 0) return;
    const size_t imageBytes = (ProgramBlockParagraphs - PspParagraphs) * 16u;
    if (FILE* image = std::fopen("/proc/self/exe", "rb")) {
        (void)!std::fread(MemoryBase() + LinearAddress(imageSegment, 0), 1, imageBytes, image);
        std::fclose(image);
    }
    imageSegment = 0;
}

uint16_t DosVersion() {
    const ServiceEntry service;
    constexpr uint16_t Major = 6, Minor = 22;
    return static_cast<uint16_t>(Major | (Minor << 8));
}

void DosGetDate(uint16_t& year, uint8_t& month, uint8_t& day, uint8_t& dayOfWeek) {
    const ServiceEntry service;
    ClockReading now = TheBoard().ReadClock();
    year = static_cast<uint16_t>(now.Year);
    month = static_cast<uint8_t>(now.Month);
    day = static_cast<uint8_t>(now.Day);
    dayOfWeek = static_cast<uint8_t>(now.DayOfWeek);
}

void DosGetTime(uint8_t& hour, uint8_t& minute, uint8_t& second, uint8_t& hundredths) {
    const ServiceEntry service;
    ClockReading now = TheBoard().ReadClock();
    WakeAtNextSecond();
    hour = static_cast<uint8_t>(now.Hour);
    minute = static_cast<uint8_t>(now.Minute);
    second = static_cast<uint8_t>(now.Second);
    hundredths = static_cast<uint8_t>(now.Hundredths);
}

void DosGetHourAndMinute(uint8_t& hour, uint8_t& minute) {
    const ServiceEntry service;
    ClockReading now = TheBoard().ReadClock();
    WakeAtNextMinute();
    hour = static_cast<uint8_t>(now.Hour);
    minute = static_cast<uint8_t>(now.Minute);
}
