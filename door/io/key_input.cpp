#include "door/io/key_input.h"

#include <algorithm>
#include <string>

#include "door/console/watchdog.h"
#include "door/core/door_info.h"
#include "door/core/door_options.h"
#include "door/core/door_startup.h"
#include "platform/cpu/cpu.h"
#include "platform/cpu/memory.h"
#include "platform/door_reach.h"
#include "serial/port_table.h"
#include "serial/tick_timers.h"
#include "support/text_format.h"

bool ExtendedKey = false;

namespace {

constexpr uint8_t KeyboardInterrupt = 0x16;
constexpr uint8_t ReadKeyService = 0x00;
constexpr uint8_t KeyAvailableService = 0x01;
// The least wait for each further byte of a caller's key sequence. A socket or pty has no rate
// and splits a sequence wherever it likes (TCP, an ssh or telnet hop can hold the rest of a key
// 60 ms and more); a lone ESC comes back after this.
constexpr int64_t LeastSequenceWaitMilliseconds = 100;
// Sequences longer than this are no key any terminal sends; they are dropped at this length.
constexpr size_t LongestSequence = 32;
// What xterm, PuTTY and most terminals send for Backspace.
constexpr uint8_t CallerDel = 127;

// The local key code of an extended key's scan code.
uint8_t ExtendedKeyCode(uint8_t scan) {
    bool high = scan == 0x0F || (scan >= 0x10 && scan <= 0x19) || (scan >= 0x1E && scan <= 0x26) ||
                (scan >= 0x2C && scan <= 0x32) || (scan >= 0x3B && scan <= 0x44) ||
                (scan >= 0x47 && scan <= 0x49) || scan == 0x4B || scan == 0x4D ||
                (scan >= 0x4F && scan <= 0x7F);
    if (high) return scan + 128;
    if (scan >= 0x80 && scan <= 0x8C) return scan + 6;
    return scan;
}

// Two more characters at the caller's rate (ten bits each on the line), and never less than
// the wait a line without a rate needs, in ticks: one more than the time takes, since the
// first tick may be nearly over when the wait starts.
int32_t SequenceWaitTicks() {
    const int64_t baud = DoorLongint(DoorFileFields::ConnectBaud);
    const int64_t milliseconds =
        std::max(LeastSequenceWaitMilliseconds, baud > 0 ? (20 * 1000 + baud - 1) / baud : 0);
    return static_cast<int32_t>((milliseconds * 1675 + 92000 - 1) / 92000 + 1);
}

// The caller's next byte if it arrives within `ticks`.
bool CallerByteWithin(int32_t ticks, uint8_t& byte) {
    EventTimer wait;
    StartTimerTicks(wait, ticks);
    while (!InputAvailable(Port)) {
        if (TimerExpired(wait)) return false;
        ReleaseTimeSlice();
    }
    ReadCallerKey(byte);
    return true;
}

// After a caller's ESC: the rest of the key sequence, each byte waited for by time. A lone ESC
// is the Esc key; ESC and a character other than "[" and "O" gives the character. False when
// the bytes make a sequence of no key the door knows: they are dropped whole.
bool TakeCallerSequence(uint8_t& key) {
    const int32_t wait = SequenceWaitTicks();
    std::string sequence;
    uint8_t next = 0;
    // Counted apart from the sequence: a flood of ESCs ends here too.
    for (size_t taken = 0; taken < LongestSequence && CallerByteWithin(wait, next); ++taken) {
        if (sequence.empty() && next == KeyCode::Escape) continue;  // the first ESC was alone
        if (sequence.empty() && next != '[' && next != 'O') {
            key = next;
            return true;
        }
        // The final letter counts in upper case too (ESC "[a" is Up), as the door always took it.
        sequence += static_cast<char>(sequence.empty() ? next : UpperChar(next));
        if (!EscapeSequenceIncomplete(sequence)) break;
    }
    if (sequence.empty()) {
        key = KeyCode::Escape;
        return true;
    }
    uint8_t scanCode = 0;
    if (!TerminalKeyScanCode(sequence, scanCode)) return false;
    key = ExtendedKeyCode(scanCode);
    ExtendedKey = true;
    return true;
}

}  // namespace

uint8_t GetKey() {
    for (;;) {
        uint8_t key = WatchForKey();
        // Most terminals send DEL for their Backspace key; stored as text it would hide in the line.
        if (KeyFromCaller && key == CallerDel) key = KeyCode::Backspace;
        if (KeyFromCaller && key == KeyCode::Escape) {
            if (!TakeCallerSequence(key)) continue;
            if (ExtendedKey) return key;  // a decoded key keeps what the sysop typed meanwhile
        }
        EmptyKeyboardBuffer();
        return key;
    }
}

bool LocalKeyAvailable() {
    Registers regs;
    regs.SetAH(KeyAvailableService);
    Intr(KeyboardInterrupt, regs);
    return (regs.Flags & ZeroFlag) == 0;
}

bool KeyWaiting() {
    if (LocalKeyAvailable()) return true;
    return !DoorOptions.LocalMode && InputAvailable(Port);
}

uint8_t ReadLocalKey() {
    Registers regs;
    regs.SetAH(ReadKeyService);
    Intr(KeyboardInterrupt, regs);
    ExtendedKey = regs.AL() == 0;
    if (!ExtendedKey) return regs.AL();
    return ExtendedKeyCode(regs.AH());
}

void ReleaseTimeSlice() {
    // One register record for both calls: the second sees what the first left behind.
    Registers regs;
    regs.AX = 0x1000;
    Intr(0x15, regs);
    regs.AX = 0x1680;
    Intr(0x2F, regs);
}

void EmptyKeyboardBuffer() {
    bool enabled = DisableInterrupts();
    PokeWord(BiosDataSegment, BdaKeyboardHead, PeekWord(BiosDataSegment, BdaKeyboardTail));
    RestoreInterrupts(enabled);
}
