#pragma once
// Splits a DOS file name into drive, directory, name and extension, makes the directory
// absolute and tells what exists there.
#include <cstdint>
#include "platform/runtime/text.h"

// Result bits (a positive value).
constexpr int PathWildcards = 1;
constexpr int PathHasExtension = 2;
constexpr int PathHasName = 4;
constexpr int PathHasDirectory = 8;
constexpr int PathHasDrive = 16;
constexpr int PathExists = 32;
constexpr int PathAttributeShift = 8;  // bits 8 to 14: the DOS attribute of what was found
constexpr int PathReadOnly = 256;
constexpr int PathIsDirectory = 4096;
// Errors (negative).
constexpr int PathInvalidDrive = -1;
constexpr int PathNotFound = -2;
constexpr int PathBadName = -3;
constexpr int PathBadDriveLetter = -4;
constexpr int PathTooLong = -5;
constexpr int PathCriticalError = -6;

int CheckPath(const Text& path, bool filesOnly, Text& drive, Text& directory, Text& name, Text& extension,
              Text& fullPath);
// DOS reports attributes for the name and they do not include the directory bit.
bool IsPlainFile(const Text& name);
