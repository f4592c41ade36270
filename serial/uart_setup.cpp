/*
 * Opens, configures, attaches and closes a UART port, keeping the chip, its port record and the
 * interrupt controller in step. Opening builds a record with two buffers, saves the chip's state,
 * claims a slot with its interrupt entry, reads the current line settings, then detaches and
 * attaches the port so that it starts from a known state. Closing undoes this. The record holds
 * shadows of LCR, MCR and IER that later calls build on, so a change made to a register alone can
 * be overwritten from its shadow.
 */
#include "serial/uart_setup.h"

#include "platform/cpu/cpu.h"
#include "serial/heap_blocks.h"
#include "serial/port_record.h"
#include "serial/port_status.h"
#include "serial/uart_defaults.h"
#include "serial/uart_interrupt.h"
#include "serial/uart_probe.h"
#include "serial/uart_registers.h"

namespace {

constexpr uint16_t SmallestBuffer = 10;
constexpr uint16_t LargestBuffer = 65521;
constexpr int32_t LowestBaud = 10;
constexpr int32_t HighestBaud = 115200;
constexpr uint8_t LastFirstControllerIrq = 7;
constexpr uint8_t LastIrq = 15;

// LCR bits of each parity (None, Odd, Even, Mark, Space), data bits (5..8) and stop bits (1, 2).
constexpr uint8_t ParityBits[] = {0x00, 0x08, 0x18, 0x28, 0x38};

// 8 data bits, no parity and 1 stop bit give 8 - 5 = 3, so 0x03; 7 bits with even parity give 0x02
// | 0x18 = 0x1A. A parity past the table adds no bits and so acts as none.
uint8_t LineControlBits(uint8_t parity, uint8_t dataBits, uint8_t stopBits) {
    uint8_t bits = static_cast<uint8_t>((dataBits - 5) & LcrDataBits);
    if (parity < sizeof ParityBits) bits |= ParityBits[parity];
    if (stopBits == 2) bits |= LcrTwoStopBits;
    return bits;
}

// The enable bit is tested first because with it clear the other two parity bits have no effect.
uint8_t ParityFromLineControl(uint8_t lcr) {
    if ((lcr & LcrParityEnable) == 0) return 0;
    switch (lcr & LcrParityBits) {
        case 0x08:
            return 1;
        case 0x18:
            return 2;
        case 0x28:
            return 3;
        default:
            return 4;
    }
}

// Both pointers end up null because UartClosePort calls this and then ReleaseRecord, which calls
// it again; the second pass must not see the released blocks.
void ReleaseBuffers(PortHandle record) {
    void* in = record->InBuffer;
    ReleaseBlock(in, record->InSize);
    void* out = record->OutBuffer;
    ReleaseBlock(out, record->OutSize);
    record->InBuffer = nullptr;
    record->OutBuffer = nullptr;
}

void ReleaseRecord(PortHandle record) {
    ReleaseBuffers(record);
    ReleasePortRecord(record);
}

// The port's IRQ line at its controller: which mask register and which bit.
struct IrqMaskBit {
    uint16_t MaskPort = 0;
    uint8_t Bit = 0;
};

// IRQ 4 gives bit 0x10 at the first controller; IRQ 10 gives bit 0x04 at the second, whose lines
// count from 8. Above 15 the answer is false and `mask` stays unset, so callers must then leave
// the controllers alone.
bool IrqMaskOf(uint8_t irq, IrqMaskBit& mask) {
    if (irq > LastIrq) return false;
    if (irq <= LastFirstControllerIrq)
        mask = {PicMask, static_cast<uint8_t>(1u << irq)};
    else
        mask = {SecondPicMask, static_cast<uint8_t>(1u << (irq - 8))};
    return true;
}

// Reads the status and data registers so that no stale condition keeps the interrupt raised.
void ClearPendingConditions(uint16_t base) {
    UartIn(base, RegLsr);
    UartIn(base, RegMsr);
    UartIn(base, RegRbr);
    UartIn(base, RegIir);
}

}  // namespace

// Reading the line status register also clears its error bits, so an overrun or framing error
// picked up while polling is gone for later readers.
bool WaitForLineStatus(uint16_t base, uint8_t bits, int polls) {
    for (int i = 0; i < polls; ++i)
        if ((UartIn(base, RegLsr) & bits) != 0) return true;
    return false;
}

void UartOpenPortAsIs(PortHandle& port, uint8_t comIndex, uint16_t inSize, uint16_t outSize) {
    PortStatus = StatusOk;
    port = nullptr;
    if (!WordInRange(inSize, SmallestBuffer, LargestBuffer) ||
        !WordInRange(outSize, SmallestBuffer, LargestBuffer)) {
        PortStatus = StatusOutOfRange;
        return;
    }

    PortHandle record = NewPortRecord();
    if (record == nullptr) {
        PortStatus = StatusOutOfMemory;
        return;
    }
    record->InSize = inSize;
    record->OutSize = outSize;
    void* in = nullptr;
    void* out = nullptr;
    bool buffers = AllocateBlock(in, inSize) && AllocateBlock(out, outSize);
    record->InBuffer = static_cast<uint8_t*>(in);
    record->OutBuffer = static_cast<uint8_t*>(out);
    if (!buffers) {
        ReleaseRecord(record);
        PortStatus = StatusOutOfMemory;
        return;
    }

    // Past COM8 there is no entry to take an address from: no UART answers there.
    if (comIndex >= ComDefaultCount) {
        ReleaseRecord(record);
        PortStatus = StatusNoUart;
        return;
    }
    FillCom34Default(comIndex);
    record->BaseAddress = ComDefaults[comIndex].Base;
    record->Vector = ComDefaults[comIndex].Vector;
    record->ComIndex = comIndex;
    if (!UartPresent(record->BaseAddress)) {
        ReleaseRecord(record);
        PortStatus = StatusNoUart;
        return;
    }
    // Taken before the open reprograms the chip, since closing may put exactly this state back.
    SaveUartState(record->BaseAddress, record->SavedUart);

    uint8_t entry = TakeFreeSlot(record, FirstUartSlot, LastUartSlot);
    // The slot number doubles as the interrupt entry number, and 0 means no slot was free. A slot
    // whose entry is still marked is given back before the record is released.
    if (entry == 0 || InterruptEntryInUse[entry]) {
        if (entry != 0) EmptySlot(record);
        ReleaseRecord(record);
        PortStatus = StatusNoFreePort;
        return;
    }
    InterruptEntryInUse[entry] = true;
    record->IsrNumber = entry;
    port = record;

    StartPortRecord(record, {.ComIndex = comIndex,
                             .Options = DefaultPortOptions,
                             .CanLookAhead = true,
                             .OutputBuffered = true,
                             .CloseRoutine = UartClosePort});
    record->SkipIerRearm = ClassifyUart(record->BaseAddress, false) == Uart8250B ? 1 : 0;
    UartQueryLine(record, record->Baud, record->Parity, record->DataBits, record->StopBits, true);
    record->LcrShadow = 0;
    bool dtr = false, rts = false;
    // Called for its side effect: it fills McrShadow, which UartDetachPort below alters and writes
    // to the chip. Irq must also be set before that call, because the mask bit is worked out from
    // it.
    UartQueryModemLines(record, dtr, rts);
    record->Irq = ComDefaults[comIndex].Irq;
    UartDetachPort(record, false);
    UartAttachPort(record, true);
}

void UartOpenPortConfigured(PortHandle& port, uint8_t comIndex, int32_t baud, uint8_t parity,
                            uint8_t dataBits, uint8_t stopBits, uint16_t inSize, uint16_t outSize,
                            uint16_t options) {
    UartOpenPortAsIs(port, comIndex, inSize, outSize);
    if (PortStatus != StatusOk) return;
    UartConfigureLine(port, baud, parity, dataBits, stopBits);
    // A rejected line setting undoes the whole open and leaves the caller with null. The vector
    // has to go back first, as its old value lives in the record being released.
    if (PortStatus != StatusOk) {
        PortHandle record = port;
        UartDetachPort(record, true);
        EmptySlot(record);
        InterruptEntryInUse[record->IsrNumber] = false;
        ReleaseRecord(record);
        port = nullptr;
        return;
    }
    // Attaching has already noted in OptionSecondController which controller serves the IRQ, so
    // that bit is kept over the caller's options.
    port->Options = static_cast<uint16_t>(options | (port->Options & OptionSecondController));
    bool raise = (port->Options & OptionRaiseLinesOnOpen) != 0;
    UartDriveModemLines(port, raise, raise);
}

void UartClosePort(PortHandle& port) {
    if (port == nullptr) return;
    PortStatus = StatusOk;
    // `port` may be the slot entry itself (the port table's exit step), which emptying the slot clears.
    PortHandle record = port;
    uint16_t base = record->BaseAddress;
    // The vector is left alone here because both branches below put the saved one back.
    UartDetachPort(record, false);
    if ((record->Options & OptionRestoreOnClose) != 0) {
        RestoreUartState(base, record->SavedUart);
    } else {
        SetIntVec(record->Vector, record->SavedUart.SavedVector);
        record->McrShadow &= static_cast<uint8_t>(~McrOut2);
        UartOut(base, RegMcr, record->McrShadow);
    }
    if ((record->Options & OptionDropLinesOnClose) != 0) UartOut(base, RegMcr, 0x00);
    ClearPendingConditions(base);

    ReleaseBuffers(record);
    InterruptEntryInUse[record->IsrNumber] = false;
    EmptySlot(record);
    port = nullptr;
    ReleaseRecord(record);
}

// A rate of 0 keeps the divisor and changes only the format. 9600 gives divisor 115200 / 9600 =
// 12, so DLL gets 12 and DLM 0; the lowest rate, 10, gives 11520, which still fits 16 bits. A rate
// out of range returns before any register is written.
void UartConfigureLine(PortHandle port, int32_t baud, uint8_t parity, uint8_t dataBits, uint8_t stopBits) {
    PortStatus = StatusOk;
    uint16_t base = port->BaseAddress;
    if (baud != 0) {
        if (baud < LowestBaud || baud > HighestBaud) {
            RaisePortError(port, StatusBadBaud + StatusReportedOffset);
            return;
        }
        uint16_t divisor = static_cast<uint16_t>(UartClockDivisorBase / baud);
        bool enabled = DisableInterrupts();
        UartOut(base, RegLcr, LcrDivisorLatch);
        UartOut(base, RegDll, static_cast<uint8_t>(divisor & 0xFF));
        UartOut(base, RegDlm, static_cast<uint8_t>(divisor >> 8));
        // Writing the shadow also closes the latch, as LineControlBits never sets bit 7.
        UartOut(base, RegLcr, port->LcrShadow);
        RestoreInterrupts(enabled);
        port->Baud = baud;
    }
    port->LcrShadow = LineControlBits(parity, dataBits, stopBits);
    UartOut(base, RegLcr, port->LcrShadow);
    port->Parity = parity;
    port->DataBits = dataBits;
    port->StopBits = stopBits;
    if (baud != 0) {
        port->LineStatus = UartIn(base, RegLsr);
        port->ModemStatus = UartIn(base, RegMsr);
        UartIn(base, RegRbr);
        UartIn(base, RegIir);
    }
}

void UartQueryLine(PortHandle port, int32_t& baud, uint8_t& parity, uint8_t& dataBits, uint8_t& stopBits,
                   bool fromDevice) {
    PortStatus = StatusOk;
    if (fromDevice) {
        uint16_t base = port->BaseAddress;
        bool enabled = DisableInterrupts();
        WaitForLineStatus(base, LsrTransmitterEmpty, LineStatusPolls);
        uint8_t lcr = UartIn(base, RegLcr);
        UartOut(base, RegLcr, static_cast<uint8_t>(lcr | LcrDivisorLatch));
        uint16_t divisor = static_cast<uint16_t>(UartIn(base, RegDll) | UartIn(base, RegDlm) << 8);
        UartOut(base, RegLcr, lcr);
        RestoreInterrupts(enabled);
        // A divisor of 0 is read as the top rate to avoid dividing by zero. 12 gives 9600; 7 gives
        // 16457, the fraction being dropped.
        port->Baud = divisor == 0 ? UartClockDivisorBase : UartClockDivisorBase / divisor;
        port->DataBits = static_cast<uint8_t>((lcr & LcrDataBits) + 5);
        port->StopBits = (lcr & LcrTwoStopBits) != 0 ? 2 : 1;
        port->Parity = ParityFromLineControl(lcr);
    }
    baud = port->Baud;
    parity = port->Parity;
    dataBits = port->DataBits;
    stopBits = port->StopBits;
}

// Queued output is let go only when DTR falls from on to off, judged by the shadow. OUT2 is set in
// the new value each time because on a PC it gates the UART's interrupt line; without it the port
// would fall silent.
void UartDriveModemLines(PortHandle port, bool dtr, bool rts) {
    PortStatus = StatusOk;
    if (!dtr && (port->McrShadow & McrDtr) != 0) UartLetQueuedOutputGo(port);
    port->McrShadow = static_cast<uint8_t>(McrOut2 | (dtr ? McrDtr : 0) | (rts ? McrRts : 0));
    UartOut(port->BaseAddress, RegMcr, port->McrShadow);
}

void UartQueryModemLines(PortHandle port, bool& dtr, bool& rts) {
    PortStatus = StatusOk;
    uint8_t mcr = UartIn(port->BaseAddress, RegMcr);
    dtr = (mcr & McrDtr) != 0;
    rts = (mcr & McrRts) != 0;
    port->McrShadow = mcr;
}

// A zero byte serves as the timer. When THR runs empty the byte has moved to the shift register
// and the break bit goes on; when the transmitter is empty too, about one character time has
// passed and the old LCR ends the break. Interrupts stay off so that the interrupt routine cannot
// load another byte meanwhile.
void UartTransmitBreak(PortHandle port) {
    PortStatus = StatusOk;
    uint16_t base = port->BaseAddress;
    uint8_t lcr = UartIn(base, RegLcr);
    bool enabled = DisableInterrupts();
    WaitForLineStatus(base, LsrThrEmpty, LineStatusPolls);
    UartOut(base, RegThr, 0x00);
    WaitForLineStatus(base, LsrThrEmpty, LineStatusPolls);
    UartOut(base, RegLcr, static_cast<uint8_t>(lcr | LcrBreak));
    WaitForLineStatus(base, LsrTransmitterEmpty, LineStatusPolls);
    UartOut(base, RegLcr, lcr);
    RestoreInterrupts(enabled);
}

// The IRQ is masked before the vector changes and unmasked after it, and OUT2 comes last, so the
// UART's line opens only once the new routine is in place. With an IRQ above 15 no controller is
// touched.
void UartAttachPort(PortHandle port, bool installVector) {
    uint16_t base = port->BaseAddress;
    bool enabled = DisableInterrupts();
    port->IerShadow = IerWithoutTransmit;
    UartOut(base, RegIer, 0x00);
    UartOut(base, RegIer, IerWithoutTransmit);
    port->LineStatus = UartIn(base, RegLsr);
    port->ModemStatus = UartIn(base, RegMsr);
    UartIn(base, RegRbr);
    UartIn(base, RegIir);

    port->Irq = ComDefaults[port->ComIndex].Irq;
    IrqMaskBit mask;
    bool controller = IrqMaskOf(port->Irq, mask);
    if (controller) {
        PortOut(mask.MaskPort, static_cast<uint8_t>(PortIn(mask.MaskPort) | mask.Bit));
        if (mask.MaskPort == PicMask)
            port->Options &= static_cast<uint16_t>(~OptionSecondController);
        else
            port->Options |= OptionSecondController;
    }
    if (installVector) SetIntVec(port->Vector, InterruptEntryAddress(port->IsrNumber));
    if (controller) {
        PortOut(mask.MaskPort, static_cast<uint8_t>(PortIn(mask.MaskPort) & ~mask.Bit));
        // The second controller reaches the processor through IRQ 2 of the first, so that line
        // must be open as well.
        if (mask.MaskPort == SecondPicMask)
            PortOut(PicMask, static_cast<uint8_t>(PortIn(PicMask) & ~CascadeMaskBit));
    }
    port->McrShadow = static_cast<uint8_t>(UartIn(base, RegMcr) | McrOut2);
    UartOut(base, RegMcr, port->McrShadow);
    port->TransmitterIdle = 1;
    port->TxInterruptOn = 0;
    RestoreInterrupts(enabled);
}

void UartDetachPort(PortHandle port, bool restoreVector) {
    uint16_t base = port->BaseAddress;
    // Has to come while the port's interrupts still run, since they empty the output ring; after
    // the steps below nothing would send the rest.
    UartLetQueuedOutputGo(port);
    bool enabled = DisableInterrupts();
    port->McrShadow &= static_cast<uint8_t>(~McrOut2);
    UartOut(base, RegMcr, port->McrShadow);
    UartOut(base, RegIer, 0x00);
    ClearPendingConditions(base);
    IrqMaskBit mask;
    if (IrqMaskOf(port->Irq, mask))
        PortOut(mask.MaskPort, static_cast<uint8_t>(PortIn(mask.MaskPort) | mask.Bit));
    if (restoreVector) SetIntVec(port->Vector, port->SavedUart.SavedVector);
    RestoreInterrupts(enabled);
}

void UartSnapshotPort(PortHandle port, UartSnapshot& snapshot) {
    SaveUartState(port->BaseAddress, snapshot);
}

void UartRestorePortSnapshot(PortHandle port, const UartSnapshot& snapshot) {
    uint16_t base = port->BaseAddress;
    RestoreUartState(base, snapshot);
    // The status fields in the record predate the restore, so they are read afresh; the two reads
    // after them drop a stale byte and interrupt condition.
    port->LineStatus = UartIn(base, RegLsr);
    port->ModemStatus = UartIn(base, RegMsr);
    UartIn(base, RegRbr);
    UartIn(base, RegIir);
}
