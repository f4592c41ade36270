#include "door/io/door_output.h"

#include <algorithm>

#include "door/console/watchdog.h"
#include "door/core/door_options.h"
#include "door/core/door_startup.h"
#include "door/io/colour_codes.h"
#include "door/io/key_input.h"
#include "door/io/macros.h"
#include "platform/cpu/cpu.h"
#include "serial/port_table.h"
#include "support/ansi_emulator.h"
#include "support/local_screen.h"
#include "support/text_format.h"

bool PipeCodesEnabled = true;
bool MacrosEnabled = true;
bool ColourCodesEnabled = true;
uint8_t LocalOutputMode = 0;
TextFile ExternalConsole;
bool CarrierLostWithKeysLeft = false;

namespace {

constexpr char Esc = 27;
constexpr uint8_t Bell = 7;

// Only a door with a port asks it anything; a local door makes no port call at all.
bool CallerOnLine() {
    return !DoorOptions.LocalMode;
}

// Keys that reached the door before the caller hung up are still on their way in: one
// release of the time slice brings in what the UART and the host line hold.
bool KeysLeftAfterHangUp() {
    if (InputAvailable(Port)) return true;
    ReleaseTimeSlice();
    return InputAvailable(Port);
}

// While the door takes those keys, its writes go to nobody; the key wait acts on the loss.
void ActOnHangUp() {
    if (!CarrierLostWithKeysLeft && !KeysLeftAfterHangUp()) ExitNoCarrier();
    CarrierLostWithKeysLeft = true;
}

void CheckCarrier() {
    if (CallerHungUp()) ActOnHangUp();
}

void RunPipeline(const Text& text, bool lineEnd) {
    Text work = text;
    CheckCarrier();
    if (PipeCodesEnabled && work.Pos('|') != 0) TranslatePipeCodes(work);
    if (MacrosEnabled && work.Pos('@') != 0) ExpandMacros(work);
    if (ColourCodesEnabled && work.Pos('@') != 0) TranslateColourCodes(work);
    if (lineEnd) work += "\r\n";
    WriteLocal(work);
    if (CallerOnLine()) {
        for (int i = 0; i < work.Length(); ++i) SendChar(work[i]);
    }
}

Text EscSequence(const char* tail) {
    Text sequence(Esc);
    sequence += tail;
    return sequence;
}

}  // namespace

void DoorWrite(const Text& text) {
    RunPipeline(text, false);
}

int DoorWriteEach(const uint8_t* bytes, int count) {
    // The local copy is written in one piece, but always before the door could end (a hang-up,
    // or the watchdog during a wait for room) and before a byte goes to the caller, so the
    // screen shows at every point what writing the characters one by one shows.
    int shown = 0;
    auto showUpTo = [&](int end) {
        while (shown < end) {
            int length = std::min(end - shown, Text::MaxLength);
            Text piece(std::string_view(reinterpret_cast<const char*>(bytes) + shown, length));
            WriteLocal(piece);
            shown += length;
        }
    };
    int written = 0;
    for (; written < count; ++written) {
        // One carrier test a character: the writer's own test before every character after
        // the first and the pipeline's test of each are the same question, asked at the same
        // point, so one answer serves both.
        if (CallerHungUp()) {
            if (written > 0) break;
            showUpTo(written);
            ActOnHangUp();
        }
        // The local copy drops a quiet door's bells for both sides.
        if (!CallerOnLine() || (DoorOptions.QuietLocal && bytes[written] == Bell)) continue;
        if (!OutputRoom(Port)) {
            showUpTo(written + 1);
            WaitForOutputRoom();
        }
        QueueChar(Port, bytes[written]);
    }
    showUpTo(written);
    return written;
}

void DoorWriteLine(const Text& text) {
    RunPipeline(text, true);
}

void DoorNewLine() {
    DoorWrite("\r\n");
}

void DoorGotoXY(uint8_t column, uint8_t row) {
    Text sequence = EscSequence("[");
    sequence += NumberText(row, 0);
    sequence += ';';
    sequence += NumberText(column, 0);
    sequence += 'H';
    DoorWrite(sequence);
}

void DoorSetColour(uint8_t colour) {
    if (DoorOptions.AnsiColour) DoorWrite(AnsiForeground(colour) + "m");
}

void DoorClearScreen() {
    // ANSI.SYS and BBS terminals home the cursor on a clear; xterm-like terminals (a caller on
    // telnet) leave it where it was, so it is homed explicitly.
    DoorWrite(EscSequence("[2J") + EscSequence("[H"));
}

void DoorSaveCursor() {
    DoorWrite(EscSequence("[s"));
}

void DoorRestoreCursor() {
    DoorWrite(EscSequence("[u"));
}

void PurgeInput() {
    EmptyKeyboardBuffer();
    if (CallerOnLine()) FlushInput(Port);
}

void PurgeOutput() {
    if (CallerOnLine()) FlushOutput(Port);
}

void PurgeAll() {
    PurgeOutput();
    PurgeInput();
}

void SendChar(uint8_t c) {
    // A slow line or flow control may hold output for long; a caller who stopped reading holds
    // it for ever, so the wait answers to the watchdog.
    if (!OutputRoom(Port)) WaitForOutputRoom();
    QueueChar(Port, c);
}

void WriteLocal(Text& text) {
    if (DoorOptions.QuietLocal) {
        for (int i = text.Length(); i >= 1; --i) {
            if (text.At(i) == Bell) text.Delete(i, 1);
        }
    }
    if (LocalOutputMode == 0) {
        AnsiWrite(text);
    } else if (LocalOutputMode == 1) {
        Registers regs;
        for (int i = 0; i < text.Length(); ++i) {
            regs.SetAL(text[i]);
            Intr(0x29, regs);
        }
    }
}

void CloseExternalConsole() {
    if (ExternalConsole.Mode != FileModeClosed) Close(ExternalConsole);
}

void ReportCarrierLost() {
    WriteLn(Output, "No carrier..., Exiting with error level 99.");
}

void ExitNoCarrier() {
    ReportCarrierLost();
    Halt(NoCarrierExitCode);
}

bool CallerGoneWithNoKeysLeft() {
    if (!CallerHungUp()) return false;
    if (!KeysLeftAfterHangUp()) return true;
    CarrierLostWithKeysLeft = true;
    return false;
}

bool CallerHungUp() {
    return DoorOptions.CarrierCheck && CallerOnLine() && Port != nullptr && !CarrierPresent(Port);
}
