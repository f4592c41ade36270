#include "door/console/watchdog.h"

#include "door/console/hot_keys.h"
#include "door/console/sysop_notice.h"
#include "door/core/door_info.h"
#include "door/core/door_options.h"
#include "door/core/door_startup.h"
#include "door/io/display_file.h"
#include "door/io/door_output.h"
#include "door/io/key_input.h"
#include "modem/modem.h"
#include "platform/cpu/cpu.h"
#include "platform/runtime/runtime.h"
#include "serial/port_status.h"
#include "serial/port_table.h"
#include "serial/tick_timers.h"
#include "support/text_format.h"

bool KeyFromCaller = false;
bool TwoMinuteWarned = false;

namespace {

constexpr uint8_t Bel = 7;
constexpr char Esc = 27;

// One key wait's inactivity watch; both are reset whenever a wait (re)starts.
EventTimer InactivityTimer;
bool InactivityWarned = false;

// Writes a warning over the line above the cursor, starting at the cursor's column, and puts
// the cursor back where it was. The moves are sent whether or not the caller has colour.
void WarnAboveCursor(const Text& warning) {
    DoorWrite(Text("\x1b[1A"));
    Text bells;
    bells += static_cast<char>(Bel);
    bells += static_cast<char>(Bel);
    DoorWrite(bells);
    Text text = warning;
    text += Esc;
    text += "[1B";
    text += Esc;
    text += "[";
    text += NumberText(warning.Length(), 0);
    text += "D";
    DoorWrite(text);
}

void RestartKeyWait(uint8_t& key) {
    key = 0;
    KeyFromCaller = true;
    ExtendedKey = false;
    StartTimerSeconds(InactivityTimer, InactivityTimeout);
    InactivityWarned = false;
}

void CheckInactivityWarning() {
    if (ElapsedSeconds(InactivityTimer) < InactivityWarning || InactivityWarned) return;
    InactivityWarned = true;
    WarnAboveCursor(Text("Warning: Inactivity timeout in ") +
                    NumberText(InactivityTimeout - InactivityWarning, 0) + " sec.");
}

// The allowance is only counted when start-up found a door file; without one, start-up
// switches TimeLimitActive off, so a door run locally never "expires" at once.
[[noreturn]] void EndCallOutOfTime();

void CheckTimeLimit() {
    if (!DoorOptions.TimeLimitActive) return;
    if (MinutesLeft() == 2 && !TwoMinuteWarned) {
        TwoMinuteWarned = true;
        WarnAboveCursor(Text("Warning: Less then 2 minutes remaining for this call."));
    } else if (MinutesLeft() == 0) {
        EndCallOutOfTime();
    }
}

[[noreturn]] void EndCallOutOfTime() {
    SendPipeColour(7, 0);
    DoorNewLine();
    DoorWrite(Text("Your time limit has expired, please call back tomorrow."));
    HangUpAndExit();
}

void CheckInactivityTimeout() {
    if (ElapsedSeconds(InactivityTimer) < InactivityTimeout) return;
    DisplayFile(BoardText(BoardConfigFields::TextFilePath) + "TIMEOUT", false);
    DoorNewLine();
    PipeCodesEnabled = true;
    DoorWrite(Text("|07GANTRY: Inactivity occured at ") + TimeText());
    DoorWrite(Text(" on ") + DateText('L') + ".");
    HangUpAndExit();
}

}  // namespace

void WaitForOutputRoom() {
    // Ending the call writes its message: that write must not wait here again for the time limit.
    static bool endingCall = false;
    // The held line's time counts from the first release that brought no room: a caller
    // reading at full speed makes room at once, and a timer costs several clock readings.
    EventTimer held;
    bool holding = false;
    while (!OutputRoom(Port)) {
        if (CallerHungUp()) ExitNoCarrier();
        ReleaseTimeSlice();
        if (!holding && !OutputRoom(Port)) {
            StartTimerSeconds(held, InactivityTimeout);
            holding = true;
        }
        // A line that takes nothing for as long as a caller may sit idle has no one reading
        // it; what the caller types meanwhile does not count, the door cannot answer it.
        if (holding && ElapsedSeconds(held) >= InactivityTimeout) ExitNoCarrier();
        if (DoorOptions.TimeLimitActive && MinutesLeft() <= 0 && !endingCall) {
            endingCall = true;
            // What the caller has not taken is dropped, so the last words can still go out.
            FlushOutput(Port);
            EndCallOutOfTime();
        }
    }
}

void StartWatchdog() {
    TwoMinuteWarned = false;
    CarrierLostWithKeysLeft = false;
}

uint8_t WatchForKey() {
    uint8_t key;
    RestartKeyWait(key);
    ShowSysopNotice();
    for (;;) {
        if (CallerGoneWithNoKeysLeft()) ExitNoCarrier();
        if (LocalKeyAvailable()) {
            key = ReadLocalKey();
            KeyFromCaller = false;
            // Only the keyboard's extended keys are hot keys: a character the sysop types
            // (a box glyph, a letter with an accent) is text whatever its code.
            if (ExtendedKey && HandleHotKey(key)) {
                // The sysop acted: the key is dropped and the inactivity period starts over.
                RestartKeyWait(key);
                continue;
            }
        } else if (!DoorOptions.LocalMode && InputAvailable(Port)) {
            ReadCallerKey(key);
        }
        ReleaseTimeSlice();
        CheckInactivityWarning();
        CheckTimeLimit();
        CheckInactivityTimeout();
        if (key != 0) return key;
    }
}

void ReadCallerKey(uint8_t& key) {
    while (!InputAvailable(Port)) ReleaseTimeSlice();
    TakeChar(Port, key);
    ExtendedKey = false;  // a caller's byte is a character; GetKey decodes the sequences
    if (PortStatus != 0) FlushInput(Port);
}

void HangUpAndExit() {
    if (!DoorOptions.LocalMode) {
        if (ModemObject != nullptr) {
            HangUpModem(ModemObject);
        } else if (Port != nullptr) {
            // No modem object (its allocation failed): the same hang-up on the door's own port.
            ModemRecord portModem{Port};
            HangUpModem(&portModem);
        }
    }
    Halt(0);
}

void SendPipeColour(uint8_t foreground, uint8_t background) {
    if (!DoorOptions.AnsiColour) return;
    bool pipeCodesWereEnabled = PipeCodesEnabled;
    PipeCodesEnabled = true;
    DoorWrite(Text("|") + TwoDigits(foreground) + "|" + TwoDigits(40 + background));
    PipeCodesEnabled = pipeCodesWereEnabled;
}
