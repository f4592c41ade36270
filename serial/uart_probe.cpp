/*
 * Tells the members of the 8250 UART family apart by probing their registers, and copies a chip's
 * settings out and back in. Classification rests on two tests: whether a scratch register holds a
 * value, and what the FIFO bits show once the FIFO is switched on. Save and restore both run that
 * classification, because FIFO state is carried for a 16550A alone.
 */
#include "serial/uart_probe.h"

#include "platform/cpu/cpu.h"
#include "serial/port_record.h"
#include "serial/uart_defaults.h"
#include "serial/uart_registers.h"

namespace {

bool FifoWorking(uint8_t iir) {
    return (iir & IirFifoBits) == IirFifoBits;
}

}  // namespace

const char* UartKindName(UartKind kind) {
    switch (kind) {
        case Uart8250B:
            return "8250B";
        case Uart16450:
            return "8250A/16450";
        case Uart16550:
            return "16550";
        case Uart16550A:
            return "16550A";
        default:
            return "No UART";
    }
}

bool UartPresent(uint16_t base) {
    if ((UartIn(base, RegIer) & IerReservedBits) != 0 || (UartIn(base, RegIir) & IirReservedBits) != 0 ||
        (UartIn(base, RegMcr) & McrReservedBits) != 0)
        return false;
    // The old IER value goes back whatever the answer, so a port already in use keeps its
    // interrupt settings.
    uint8_t ier = UartIn(base, RegIer);
    UartOut(base, RegIer, 0x00);
    bool writable = UartIn(base, RegIer) == 0x00;
    UartOut(base, RegIer, ier);
    return writable;
}

UartKind ClassifyUart(uint16_t base, bool probe) {
    if (probe && !UartPresent(base)) return NoUart;
    // An 8250B has no scratch register, so the test value does not read back; on the other chips
    // the old content is put back.
    uint8_t scratch = UartIn(base, RegScr);
    UartOut(base, RegScr, ScratchTestValue);
    if (UartIn(base, RegScr) != ScratchTestValue) return Uart8250B;
    UartOut(base, RegScr, scratch);

    uint8_t before = UartIn(base, RegIir);
    UartOut(base, RegFcr, FcrProbe);
    uint8_t after = UartIn(base, RegIir);
    // A FIFO that was off before the probe is switched off again; one already working stays on,
    // now with the trigger level FcrProbe set.
    if (!FifoWorking(before)) {
        UartOut(base, RegFcr, FcrEnable);
        UartOut(base, RegFcr, FcrOff);
    }
    switch (after & IirFifoBits) {
        case 0x00:
            return Uart16450;
        case IirFifoBrokenBit:
            return Uart16550;
        case IirFifoBits:
            return Uart16550A;
        default:
            // 01b: no chip of the family shows it; taken as one without a FIFO.
            return Uart16450;
    }
}

bool FifoEnabled(uint16_t base) {
    return FifoWorking(UartIn(base, RegIir));
}

void SetFifo(uint16_t base, bool enable, uint8_t level) {
    UartOut(base, RegFcr, FcrEnable);
    if (!enable) {
        UartOut(base, RegFcr, FcrOff);
        return;
    }
    // A level of 10 fails the tests for below 4 and below 8 but is below 14, so it gives trigger
    // 8.
    uint8_t fcr = level < 4 ? FcrEnable : level < 8 ? FcrTrigger4 : level < 14 ? FcrTrigger8 : FcrTrigger14;
    UartOut(base, RegFcr, fcr);
}

void SaveUartState(uint16_t base, UartSnapshot& snapshot) {
    snapshot.InterruptEnable = UartIn(base, RegIer);
    snapshot.ModemControl = UartIn(base, RegMcr);
    snapshot.LineControl = UartIn(base, RegLcr);
    bool enabled = DisableInterrupts();
    // With the latch open, offsets 0 and 1 are the divisor bytes instead of the data register and
    // IER. Interrupts stay off until it closes, or an interrupt routine would read or write the
    // divisor by mistake.
    UartOut(base, RegLcr, static_cast<uint8_t>(snapshot.LineControl | LcrDivisorLatch));
    snapshot.DivisorLow = UartIn(base, RegDll);
    snapshot.DivisorHigh = UartIn(base, RegDlm);
    UartOut(base, RegLcr, snapshot.LineControl);
    RestoreInterrupts(enabled);
    if (ClassifyUart(base, false) == Uart16550A) snapshot.FifoState = UartIn(base, RegIir);
    for (const ComDefault& entry : ComDefaults) {
        if (entry.Base == base) {
            snapshot.SavedVector = GetIntVec(entry.Vector);
            break;
        }
    }
}

void RestoreUartState(uint16_t base, const UartSnapshot& snapshot) {
    UartOut(base, RegIer, snapshot.InterruptEnable);
    UartOut(base, RegMcr, snapshot.ModemControl);
    bool enabled = DisableInterrupts();
    UartOut(base, RegLcr, static_cast<uint8_t>(snapshot.LineControl | LcrDivisorLatch));
    UartOut(base, RegDll, snapshot.DivisorLow);
    UartOut(base, RegDlm, snapshot.DivisorHigh);
    UartOut(base, RegLcr, snapshot.LineControl);
    RestoreInterrupts(enabled);
    if (ClassifyUart(base, false) == Uart16550A) {
        if (FifoWorking(snapshot.FifoState))
            SetFifo(base, true, 8);
        else
            SetFifo(base, false, 0);
    }
    for (const ComDefault& entry : ComDefaults)
        if (entry.Base == base) SetIntVec(entry.Vector, snapshot.SavedVector);
}
