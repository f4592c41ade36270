// DOS start-up and the small services that need no state of their own.
#include "platform/cpu/cpu.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_handles.h"
#include "platform/dos/drive_map.h"
#include "platform/dos/environment.h"
#include "platform/host/clock.h"
#include "platform/runtime/runtime_internal.h"

void StartDos() {
    BuildEnvironmentBlock();
    ResetDosHandles();
    ResetDriveMap();
    ResetRuntimeFiles();
}

uint16_t DosVersion() {
    DeliverPendingInterrupts();
    constexpr uint16_t Major = 6, Minor = 22;
    return static_cast<uint16_t>(Major | (Minor << 8));
}

void DosGetDate(uint16_t& year, uint8_t& month, uint8_t& day, uint8_t& dayOfWeek) {
    DeliverPendingInterrupts();
    ClockReading now = ReadClock();
    year = static_cast<uint16_t>(now.Year);
    month = static_cast<uint8_t>(now.Month);
    day = static_cast<uint8_t>(now.Day);
    dayOfWeek = static_cast<uint8_t>(now.DayOfWeek);
}

void DosGetTime(uint8_t& hour, uint8_t& minute, uint8_t& second, uint8_t& hundredths) {
    DeliverPendingInterrupts();
    ClockReading now = ReadClock();
    hour = static_cast<uint8_t>(now.Hour);
    minute = static_cast<uint8_t>(now.Minute);
    second = static_cast<uint8_t>(now.Second);
    hundredths = static_cast<uint8_t>(now.Hundredths);
}
