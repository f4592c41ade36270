#pragma once
// Files shared with the BBS, opened with explicit DOS sharing modes. The sharing mode is
// the run-time's global FileMode, used by every record-file open.
#include <cstdint>
#include "platform/runtime/runtime.h"
#include "platform/runtime/text.h"

// Attempts for the BBS's record files and for display files; the tries follow each other
// with no pause.
constexpr int BbsRecordOpenTries = 21;
constexpr int DisplayFileOpenTries = 101;

// FileMode = read and write access with the sharing the two flags allow: 42h deny none,
// 22h deny write, 32h deny read, 12h deny all.
void SetShareMode(bool othersMayRead, bool othersMayWrite);
// Sets the sharing mode as SetShareMode does and binds the text file, closed, to the name
// (cut to 79 characters); its Reset then opens read-only with that sharing.
void AssignShared(TextFile& f, const Text& name, bool othersMayRead, bool othersMayWrite);
// 1 closed, 2 open for input, 3 open for output, 4 open for input and output, 0 otherwise.
uint8_t TextFileState(const TextFile& f);
// Binds the record file and opens it with FileMode, up to `tries` times in a row, with I/O
// checking off around it (its previous setting is put back). True when it is open.
bool OpenRecordShared(RecordFile& f, const Text& name, uint16_t recordSize, int tries);
