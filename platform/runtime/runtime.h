#pragma once
// The program run-time: exit procedure chain, Halt, run-time errors with an address, the
// command line, text files and files of fixed-size records with I/O results.
#include <cstdint>
#include <functional>
#include "platform/cpu/cpu.h"
#include "platform/runtime/text.h"

// ---- program end ----
using ExitProcedure = void (*)();
// The head of the exit chain. A procedure that installs itself saves the previous value
// and puts it back when it runs; Halt calls ExitProc until it is nil.
extern ExitProcedure ExitProc;
extern int ExitCode;
// Address of the run-time error that is ending the program; nil when there is none.
extern FarPointer ErrorAddr;

// Ends the program with an exit code: the exit chain runs, then the process exits.
[[noreturn]] void Halt(int code);
// Ends the program with a run-time error: ExitCode = number, ErrorAddr = the caller's address.
[[noreturn]] void RunError(int number);

// Around a child program's run: the run-time's end-signal routine (its Ctrl-Break and
// termination hooks) is handed back, so an end signal that arrives meanwhile is kept and
// acted on only once it is taken again, when the door's memory is whole.
void HandBackRuntimeVectors();
void TakeRuntimeVectorsAgain();

// Where a program that Halt or a run-time error ends goes on with its end.
enum class ProgramEnd {
    // Back in RunProgram, which returns (tests and fuzz targets run many programs in one
    // process): what was running is unwound to it.
    Returns,
    // Where it was ended: the exit chain, the error message and the power-off run there and
    // the process exits with the code, unwinding nothing (a program's own entry: the unwinder
    // and its tables are never read on a normal end). A crash signal still unwinds.
    ExitsProcess,
};

// Runs a program body: sets the command line, installs the crash-signal handlers (SIGFPE
// becomes error 200, SIGSEGV/SIGBUS 216), runs `body`, then the exit chain; prints
// "Runtime error N at SSSS:OOOO." when ErrorAddr is still set at the end. Returns the
// exit code (the caller returns it from main) when the body returns, or always with
// ProgramEnd::Returns.
int RunProgram(int argc, char** argv, const std::function<void()>& body,
               ProgramEnd end = ProgramEnd::Returns);

// SIGTERM, SIGINT and SIGHUP end the program as Halt does, at the next delivery point with
// interrupts enabled, so the exit chain runs (exit codes 143, 130 and 129). SIGHUP is the
// local terminal gone: the screen goes headless, and the program goes on if the test set
// here says a caller is on a line. Signals that arrive while the exit chain runs are
// ignored: the program is ending already.
using CallerOnLineTest = bool (*)();
void SetCallerOnLineTest(CallerOnLineTest test);

// Command line.
int ParamCount();
Text ParamStr(int index);  // 0 = program name
void SetCommandLine(int argc, char** argv);

// ---- I/O results ----
// On (the default): a failed file operation is a run-time error. Off: it is kept in
// InOutRes, IOResult returns it and clears it, and further operations do nothing until then.
extern bool IoChecking;
extern int InOutRes;
int IOResult();

// Sets IoChecking for a stretch of code and puts the previous value back after it, also when
// the program ends inside it: its exit chain runs with the checking from outside every scope.
class IoCheckingScope {
  public:
    explicit IoCheckingScope(bool on);
    ~IoCheckingScope();
    IoCheckingScope(const IoCheckingScope&) = delete;
    IoCheckingScope& operator=(const IoCheckingScope&) = delete;

  private:
    bool saved_;
};

// Open mode for record files opened with Reset (initially 2: read and write, compatibility).
extern uint8_t FileMode;

// ---- text files ----
constexpr uint16_t FileModeClosed = 0xD7B0;
constexpr uint16_t FileModeInput = 0xD7B1;
constexpr uint16_t FileModeOutput = 0xD7B2;
constexpr uint16_t FileModeInOut = 0xD7B3;

struct TextFile {
    uint16_t Handle = 0xFFFF;
    uint16_t Mode = FileModeClosed;
    Text Name;
    // When not negative, Reset opens with this DOS open mode instead of read-only
    // compatibility (files bound for shared reading).
    int ResetOpenMode = -1;
    // 128-byte buffer with position and end, or the one SetTextBuf gave it.
    uint8_t Buffer[128] = {};
    uint8_t* GivenBuffer = nullptr;
    uint16_t GivenSize = 0;
    uint16_t BufferPos = 0;
    uint16_t BufferEnd = 0;
    bool Assigned = false;
};

// Standard output (DOS handle 1): the local screen. Headless, it is the host's standard
// output (standard error when a port is bound to stdio), and the emulated screen too.
extern TextFile Output;

void Assign(TextFile& f, const Text& name);
void Reset(TextFile& f);
void Rewrite(TextFile& f);
void Append(TextFile& f);
void Close(TextFile& f);
// Reads up to the line end into `line` (at most `maxLength` characters kept; the rest of
// the line is skipped) and moves past CR LF (a lone LF also ends a line).
void ReadLn(TextFile& f, Text& line, int maxLength = Text::MaxLength);
// The file reads and writes through `buffer` instead of its own 128 bytes; given before the
// file is opened, and kept alive while it is open.
void SetTextBuf(TextFile& f, uint8_t* buffer, uint16_t size);
// Reads one character; at end of file gives Ctrl-Z (26).
void ReadChar(TextFile& f, uint8_t& c);
// Reads characters into `out` as ReadChar would, up to `max` of them and not past the end of
// the text or a character `stop` (which stays unread); answers how many it read.
int ReadCharsUntil(TextFile& f, uint8_t* out, int max, uint8_t stop);
// The next character without taking it; Ctrl-Z (26) at end of file.
uint8_t PeekChar(TextFile& f);
bool Eof(TextFile& f);  // no more characters, or the next is Ctrl-Z
void Write(TextFile& f, const Text& text);
void WriteLn(TextFile& f, const Text& text = Text());
void Flush(TextFile& f);

// ---- record files ----
struct RecordFile {
    uint16_t Handle = 0xFFFF;
    uint16_t Mode = FileModeClosed;
    Text Name;
    uint16_t RecordSize = 128;
    bool Assigned = false;
};
void Assign(RecordFile& f, const Text& name);
void Reset(RecordFile& f, uint16_t recordSize);    // opens with FileMode
void Rewrite(RecordFile& f, uint16_t recordSize);  // creates (truncates)
void Close(RecordFile& f);
void Seek(RecordFile& f, int32_t record);
// Reads one whole record; a short record is error 100.
void ReadRecord(RecordFile& f, void* record);
// Reads up to one record and reports how many bytes were there (no error for a short one).
void ReadRecordPart(RecordFile& f, void* record, uint16_t& bytesRead);
void WriteRecord(RecordFile& f, const void* record);
int32_t FileSize(RecordFile& f);
