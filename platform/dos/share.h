#pragma once
// DOS sharing modes held between every open of a host file, in this process and in others.
#include <cstdint>
#include <string>

// Takes the sharing state of a DOS open mode (access bits 0-2, sharing bits 4-6) on a
// freshly opened host descriptor (`writable` when it was opened for writing too), without
// ever waiting for a lock. Returns DosOk, or
// DosErrorSharingViolation when the open conflicts with one that exists, another program's
// lock covers the markers, or the lock fails for another reason than the file system
// keeping none (said once on standard error, with `hostPath`); the caller then closes the
// descriptor, which drops whatever was taken. On a file system without byte-range locks
// (said once on standard error) every open is let through.
uint16_t AcquireShareMode(int fd, bool writable, uint8_t mode, const std::string& hostPath);
