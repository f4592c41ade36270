// The keyboard BIOS: the ring of 16 words at 0040:001E with its head and tail words, the
// keyboard interrupt (int 09h) that fills it from the host side, and int 16h. Keys held on
// the host side enter the ring one at a time and only once the door has asked for a key
// since it last took one: a key arriving between the door taking a key and emptying the
// ring after it would otherwise be thrown away.
#include "platform/bios/bios_services.h"
#include "platform/cpu/board.h"
#include "platform/cpu/cpu.h"
#include "platform/cpu/io_bus.h"
#include "platform/cpu/memory.h"
#include "platform/cpu/raw_memory.h"

namespace {

constexpr uint8_t ShiftBits = 0x03;  // right and left Shift in 0040:0017
constexpr uint8_t LeftShift = 0x02;
constexpr int RingSlots = (BdaKeyboardBufferEnd - BdaKeyboardBuffer) / 2;

// int 16h function numbers (AH); 10h-12h are the enhanced keyboard's forms of 00h-02h.
constexpr uint8_t ReadKey = 0x00, PeekKey = 0x01, GetFlags = 0x02, StoreKey = 0x05, ReadEnhanced = 0x10,
                  PeekEnhanced = 0x11, GetEnhancedFlags = 0x12;

// A ring word holds only character and scan code; whether Shift was down for the key is
// kept beside it, slot by slot, until the door reads the key.
bool shiftOfSlot[RingSlots];
// The door has asked the keyboard for a key (int 16h) since it last took one.
bool doorReading = false;

uint16_t Head() {
    return ReadRawWord(BiosDataSegment, BdaKeyboardHead);
}
uint16_t Tail() {
    return ReadRawWord(BiosDataSegment, BdaKeyboardTail);
}
uint16_t NextSlot(uint16_t offset) {
    offset += 2;
    return offset >= BdaKeyboardBufferEnd ? BdaKeyboardBuffer : offset;
}
int SlotIndex(uint16_t offset) {
    return (offset - BdaKeyboardBuffer) / 2 % RingSlots;
}

void SetShiftBits(bool shifted) {
    uint8_t flags = ReadRawByte(BiosDataSegment, BdaKeyboardFlags) & ~ShiftBits;
    WriteRawByte(BiosDataSegment, BdaKeyboardFlags, shifted ? flags | LeftShift : flags);
}

// A head or tail word the door left outside the ring would make the BIOS write anywhere.
bool RingWordsValid() {
    auto valid = [](uint16_t offset) {
        return offset >= BdaKeyboardBuffer && offset < BdaKeyboardBufferEnd &&
               (offset - BdaKeyboardBuffer) % 2 == 0;
    };
    return valid(Head()) && valid(Tail());
}

void ResetRing() {
    WriteRawWord(BiosDataSegment, BdaKeyboardHead, BdaKeyboardBuffer);
    WriteRawWord(BiosDataSegment, BdaKeyboardTail, BdaKeyboardBuffer);
}

// Terminal keys are read at most once a millisecond, however fast the door polls.
void PumpTerminalKeys() {
    static int64_t lastPump = -1;
    int64_t now = TheBoard().Milliseconds();
    if (now == lastPump) return;
    lastPump = now;
    TheBoard().PumpTerminalInput();
}

uint16_t TakeKey() {
    uint16_t head = Head();
    uint16_t key = ReadRawWord(BiosDataSegment, head);
    SetShiftBits(shiftOfSlot[SlotIndex(head)]);
    WriteRawWord(BiosDataSegment, BdaKeyboardHead, NextSlot(head));
    doorReading = false;
    TheBoard().NoteInputActivity();
    return key;
}

void WaitForKey() {
    // The BIOS waits with interrupts on, whatever the caller had.
    bool previous = DisableInterrupts();
    EnableInterrupts();
    doorReading = true;
    TheBoard().NoteInputLook();
    while (KeyRingEmpty()) {
        PumpTerminalKeys();
        DeliverPendingInterrupts();
        TheBoard().HandOverHostKey();
        if (!KeyRingEmpty()) break;
        TheBoard().IdleWait();
        if (KeyRingEmpty()) TheBoard().NoKeyInAWait();
    }
    RestoreInterrupts(previous);
}

void KeyboardService(Registers& regs) {
    if (!RingWordsValid()) ResetRing();
    switch (regs.AH()) {
        case ReadKey:
        case ReadEnhanced:
            WaitForKey();
            regs.AX = TakeKey();
            break;
        case PeekKey:
        case PeekEnhanced:
            TheBoard().NoteInputLook();
            PumpTerminalKeys();
            TheBoard().PresentIfDue();
            DeliverPendingInterrupts();
            doorReading = true;
            TheBoard().HandOverHostKey();
            if (KeyRingEmpty()) {
                SetShiftBits(false);
                regs.Flags |= ZeroFlag;
            } else {
                regs.AX = ReadRawWord(BiosDataSegment, Head());
                regs.Flags &= ~ZeroFlag;
            }
            break;
        case GetFlags:
            regs.SetAL(ReadRawByte(BiosDataSegment, BdaKeyboardFlags));
            break;
        case GetEnhancedFlags:
            regs.SetAL(ReadRawByte(BiosDataSegment, BdaKeyboardFlags));
            regs.SetAH(0);
            break;
        case StoreKey:
            regs.SetAL(StoreKeyInRing(PcKey{regs.CL(), regs.CH(), false}) ? 0 : 1);
            break;
        default:
            break;
    }
}

// int 09h, ending with the EOI to the master controller as the BIOS does.
void KeyboardInterrupt(Registers&) {
    if (!RingWordsValid()) ResetRing();
    if (doorReading) TheBoard().HandOverHostKey();
    PortOut(MasterPicCommandPort, NonSpecificEoi);
}

}  // namespace

bool KeyRingEmpty() {
    return Head() == Tail();
}

size_t KeyboardInputWaiting() {
    const int inRing = RingWordsValid() ? (Tail() - Head() + 2 * RingSlots) % (2 * RingSlots) / 2 : 0;
    return static_cast<size_t>(inRing + TheBoard().PendingHostKeys());
}

bool StoreKeyInRing(PcKey key) {
    uint16_t tail = Tail();
    uint16_t next = NextSlot(tail);
    if (next == Head()) return false;
    WriteRawWord(BiosDataSegment, tail, static_cast<uint16_t>(key.Character | (key.ScanCode << 8)));
    shiftOfSlot[SlotIndex(tail)] = key.Shift;
    WriteRawWord(BiosDataSegment, BdaKeyboardTail, next);
    TheBoard().NoteInputActivity();
    return true;
}

void InstallKeyboardBios() {
    ResetRing();
    WriteRawWord(BiosDataSegment, BdaKeyboardBufferStart, BdaKeyboardBuffer);
    WriteRawWord(BiosDataSegment, BdaKeyboardBufferLimit, BdaKeyboardBufferEnd);
    WriteRawByte(BiosDataSegment, BdaKeyboardFlags, 0);
    for (bool& shifted : shiftOfSlot) shifted = false;
    doorReading = false;
    SetIntVec(0x09, RegisterRoutine(KeyboardInterrupt));
    SetIntVec(0x16, RegisterRoutine(KeyboardService));
}
