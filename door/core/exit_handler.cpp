#include <algorithm>

#include "door/console/watchdog.h"
#include "door/core/door_info.h"
#include "door/core/door_options.h"
#include "door/core/door_startup.h"
#include "door/io/door_output.h"
#include "modem/modem.h"
#include "platform/dos/dos.h"
#include "platform/runtime/console.h"
#include "platform/runtime/runtime.h"
#include "serial/line_control.h"
#include "serial/port_status.h"
#include "serial/port_table.h"
#include "support/local_screen.h"
#include "support/shared_files.h"
#include "support/text_format.h"

namespace {

constexpr char HorizontalLine = '\xC4';
constexpr uint16_t DrainTicks = 10;
// The run-time's own sharing mode: read and write access, compatibility sharing.
constexpr uint8_t DefaultFileMode = AccessReadWrite | ShareCompatibility;

struct ErrorMessage {
    uint8_t Number;
    const char* Message;
};
constexpr ErrorMessage ErrorMessages[] = {
    {2, "File not found"},
    {3, "Path not found"},
    {4, "Too many open files"},
    {5, "File access denied"},
    {6, "Bad file handle"},
    {12, "Bad file access code"},
    {15, "Bad drive number"},
    {16, "Can't remove current dir"},
    {17, "Can't rename across drives"},
    {100, "Disk read error, read past eof on Typed File"},
    {101, "Disk write error"},
    {102, "File not assigned"},
    {103, "File not open"},
    {104, "File not open for input"},
    {105, "File not open for output"},
    {106, "Bad numeric format"},
    {150, "Disk is write-protected"},
    {151, "Unknown diskette unit"},
    {152, "Drive not ready"},
    {153, "Unknown command"},
    {154, "CRC error in data"},
    {155, "Bad drive request structure length"},
    {156, "Disk seek error"},
    {157, "Unknown diskette type"},
    {158, "Sector not found"},
    {159, "Printer out of paper"},
    {160, "Device write fault"},
    {161, "Device read fault"},
    {162, "Hardware failure"},
    {200, "Division by zero"},
    {201, "Range check"},
    {202, "Stack overflow"},
    {203, "Heap overflow (Not enough memory to run)"},
    {204, "Bad pointer operation"},
    {205, "Floating point overflow"},
    {206, "Floating point underflow"},
    {207, "Bad floating point operation"},
};

// Writes a record read at start-up back over the file's start, exclusively, with the
// same number of tries the read had. As many bytes go back as the file held, so a file
// shorter than its record neither grows nor loses anything.
void WriteBackRecord(const Text& name, const uint8_t* record, uint16_t length) {
    SetShareMode(false, false);
    RecordFile file;
    if (!OpenRecordShared(file, name, length, BbsRecordOpenTries)) return;
    WriteRecord(file, record);
    Close(file);
}

void ShowRuntimeErrorReport() {
    SendPipeColour(7, 0);
    DoorClearScreen();
    for (int i = 0; i < 3; ++i) DoorNewLine();
    DoorWriteLine("  * GANTRY has trapped a runtime error.");
    DoorNewLine();
    DoorWriteLine("  This is NOT a GANTRY error, GANTRY is just reporting the error so");
    DoorWriteLine("  you may inform the author of the error or take precautions not to");
    DoorWriteLine("  let an error in a door ruine your bbs.");
    DoorNewLine();
    DoorWriteLine(Text("  ") + PadRight(Text(), 7, HorizontalLine) + "[ ERROR INFORMATION ]" +
                  PadRight(Text(), 37, HorizontalLine));
    ReportRuntimeError(static_cast<uint8_t>(ExitCode & 0xFF));
    DoorWriteLine(Text("  ") + PadRight(Text(), 65, HorizontalLine));
    DoorNewLine();
    ExitCode = 0;
    ErrorAddr = FarPointer{};
    DoorNewLine();
}

void ReleasePort() {
    if (CarrierPresent(Port) && !TransmitterEmpty(Port)) {
        DrainOutput(Port, DrainTicks);
        // The caller hung up while the last output was going out: the call ends as any
        // other carrier loss does.
        if (StatusBase(PortStatus) == StatusAborted && CallerHungUp()) {
            ReportCarrierLost();
            ExitCode = NoCarrierExitCode;
        }
    }
    // The door took the keys the caller sent before hanging up and ended by itself: the BBS
    // still learns that the caller is gone.
    if (CarrierLostWithKeysLeft && ExitCode == 0) {
        ReportCarrierLost();
        ExitCode = NoCarrierExitCode;
    }
    FlushInput(Port);
    ClosePort(Port);
    DoorOptions.CarrierCheck = false;
    FreeModem(ModemObject);
}

}  // namespace

Text RuntimeErrorClass(uint8_t number) {
    if (number >= 1 && number <= 99) return "DOS ERROR";
    if (number >= 100 && number <= 149) return "I/O ERROR";
    if (number >= 150 && number <= 199) return "CRITICAL ERROR";
    if (number >= 200 && number <= 249) return "FATAL ERROR";
    return "UNKNOWN ERROR";
}

Text RuntimeErrorMessage(uint8_t number) {
    for (const ErrorMessage& e : ErrorMessages)
        if (e.Number == number) return e.Message;
    return "Unkown.";
}

void ReportRuntimeError(uint8_t number) {
    DoorWriteLine(Text("  ") + RuntimeErrorClass(number) + ": " + RuntimeErrorMessage(number) + " at " +
                  HexWordText(ErrorAddr.Segment) + ":" + HexWordText(ErrorAddr.Offset));
}

void DoorExitHandler() {
    ExitProc = PreviousExitProc;

    if (DoorInfo.DoorFileLoaded) {
        if (DoorOptions.TimeLimitActive)
            // A call that ran past its time (a shell, a held line) has none left, not less.
            SetRecordInteger(DoorInfo.DoorFile, DoorFileFields::TimeLeft,
                             std::max<int16_t>(MinutesLeft(), 0));
        WriteBackRecord(DoorFileName(), DoorInfo.DoorFile, DoorInfo.DoorFileLength);
    }
    if (DoorInfo.BoardConfigLoaded)
        WriteBackRecord(BoardConfigName(), DoorInfo.BoardConfig, DoorInfo.BoardConfigLength);

    if (DoorOptions.TrapRuntimeErrors && !ErrorAddr.IsNil()) ShowRuntimeErrorReport();

    if (!DoorOptions.LocalMode && Port != nullptr) ReleasePort();

    CloseExternalConsole();
    FileMode = DefaultFileMode;

    if (LastMode != SavedScreenMode) TextMode(SavedScreenMode);
    TextAttr = SavedTextAttr;

    Write(Output, Text());
    Flush(Output);
    RestoreCursor();
}
