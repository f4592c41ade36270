#include "door/io/key_input.h"

#include "door/console/watchdog.h"
#include "door/core/door_options.h"
#include "door/core/door_startup.h"
#include "platform/cpu/cpu.h"
#include "platform/cpu/memory.h"
#include "serial/port_table.h"
#include "support/text_format.h"

namespace {

constexpr uint8_t KeyboardInterrupt = 0x16;
constexpr uint8_t ReadKeyService = 0x00;
constexpr uint8_t KeyAvailableService = 0x01;
// Polls of KeyWaiting allowed for the rest of a caller's cursor sequence after ESC.
constexpr int SequencePolls = 2000;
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

// The key of the final character of ESC "[" x, or 0 when x ends no cursor sequence.
uint8_t CursorSequenceKey(uint8_t final) {
    switch (UpperChar(final)) {
        case 'A':
            return KeyCode::Up;
        case 'B':
            return KeyCode::Down;
        case 'C':
            return KeyCode::Right;
        case 'D':
            return KeyCode::Left;
        case 'H':
            return KeyCode::Home;
        case 'K':
            return KeyCode::End;
        default:
            return 0;
    }
}

}  // namespace

uint8_t GetKey() {
    uint8_t key = WatchForKey();
    // Most terminals send DEL for their Backspace key; stored as text it would hide in the line.
    if (KeyFromCaller && key == CallerDel) key = KeyCode::Backspace;
    if (KeyFromCaller && key == KeyCode::Escape) {
        for (int counter = SequencePolls - 1; counter > 0; --counter) {
            if (KeyWaiting()) break;
        }
        if (KeyWaiting()) {
            uint8_t second = WatchForKey();
            if (second != '[') {
                key = second;
            } else {
                uint8_t third = WatchForKey();
                uint8_t cursorKey = CursorSequenceKey(third);
                if (cursorKey != 0) return cursorKey;
                key = third;
            }
        }
    }
    EmptyKeyboardBuffer();
    return key;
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
    if (regs.AL() != 0) return regs.AL();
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
