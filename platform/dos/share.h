#pragma once
// DOS sharing modes held between every open of a host file, in this process and in others.
#include <cstdint>

// Takes the sharing state of a DOS open mode (access bits 0-2, sharing bits 4-6) on a
// freshly opened host descriptor. Returns DosOk, or DosErrorSharingViolation when the open
// conflicts with one that exists; the caller then closes the descriptor, which drops
// whatever was taken.
uint16_t AcquireShareMode(int fd, uint8_t mode);
