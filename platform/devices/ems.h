#pragma once
// An expanded-memory (EMS 4.0) driver on interrupt 67h: 16 KB logical pages behind a
// 64 KB page frame of four physical pages. Its device header carries "EMMXXXX0" at offset
// 10 of the interrupt's segment, where programs look for it.
#include "platform/machine_side.h"

#include <cstdint>

constexpr uint16_t EmsPageFrameSegment = 0xD000;
constexpr uint32_t EmsPageBytes = 0x4000;

// Function results in AH.
constexpr uint8_t EmsOk = 0x00;
constexpr uint8_t EmsInvalidHandle = 0x83;
constexpr uint8_t EmsUndefinedFunction = 0x84;
constexpr uint8_t EmsNoHandles = 0x85;
constexpr uint8_t EmsMoreThanInstalled = 0x87;
constexpr uint8_t EmsMoreThanFree = 0x88;
constexpr uint8_t EmsZeroPages = 0x89;
constexpr uint8_t EmsLogicalPageOutOfRange = 0x8A;
constexpr uint8_t EmsPhysicalPageOutOfRange = 0x8B;

// Installs the driver with `kilobytes` of memory (rounded down to whole pages); 0 installs
// nothing and leaves interrupt 67h as it is.
void InstallEms(uint32_t kilobytes);
