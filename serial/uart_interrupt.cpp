/*
 * Moves bytes between the UART and each port's two rings, and runs hardware and software flow
 * control in both directions. The interrupt routine fills the input ring, which UartTakeChar
 * empties; UartQueueChar fills the output ring, which TransmitNext drains from the interrupt or
 * from a kick. Both sides work on the same port record, so queueing, taking and purging disable
 * interrupts while they move ring pointers and counts. BindInterruptEntries has to run before
 * InterruptEntryAddress can give a registered address.
 */
#include "serial/uart_interrupt.h"

#include <cstddef>

#include "serial/port_record.h"
#include "serial/port_status.h"
#include "serial/uart_registers.h"
#include "serial/uart_setup.h"

// Entries are numbered from 1, hence the extra element; BindInterruptEntries leaves index 0 alone.
bool InterruptEntryInUse[UartEntryCount + 1] = {};

namespace {

// FlowOptions bits of ConfigureHardwareFlow.
constexpr uint16_t FlowDropDtr = 0x01;
constexpr uint16_t FlowDropRts = 0x02;
constexpr uint16_t FlowHoldOnDsr = 0x04;
constexpr uint16_t FlowHoldOnCts = 0x08;
constexpr uint16_t FlowDtrLowToSend = 0x10;
constexpr uint16_t FlowRtsLowToSend = 0x20;
constexpr uint16_t FlowDsrLowRequired = 0x40;
constexpr uint16_t FlowCtsLowRequired = 0x80;
// FlowOptions bits of ConfigureSoftwareFlow (and SwFlowOptions).
constexpr uint8_t SwFlowSendXoff = 0x01;
constexpr uint8_t SwFlowObeyXoff = 0x02;

// Lower bound for both the stop and the resume level, checked in FlowLevelsValid.
constexpr uint16_t SmallestFlowLevel = 10;

// TxBlocked values.
constexpr uint8_t TxFree = 0;
constexpr uint8_t TxHeldByHardware = 1;
constexpr uint8_t TxHeldBySoftware = 2;

// Flow state values.
constexpr uint8_t FlowOff = 0;
constexpr uint8_t FlowRunning = 1;
constexpr uint8_t FlowRemoteHoldsUs = 2;
constexpr uint8_t FlowWeHoldRemote = 3;
constexpr uint8_t FlowBothHeld = 4;

FarPointer EntryAddresses[UartEntryCount + 1];

// The end pointer is one past the last byte, so a position never rests on it. Head and tail are
// equal both when a ring is empty and when it is full; only the count tells the two apart.
void Advance(uint8_t*& position, uint8_t* start, uint8_t* end) {
    if (++position == end) position = start;
}

// Writes straight to the chip, past the output ring and the flow control check, which is how XON
// and XOFF get out while queued data is held.
void SendByte(PortHandle port, uint8_t c) {
    // The transmit-empty interrupt sets this flag back to 1. Clearing it with that interrupt off
    // would leave it at 0, and UartKickTransmitter would then start nothing.
    if (port->TxInterruptOn == 1) port->TransmitterIdle = 0;
    WaitForLineStatus(port->BaseAddress, LsrThrEmpty, LineStatusPolls);
    UartOut(port->BaseAddress, RegThr, c);
}

// The remote's flow control holds the output: noted in TxBlocked. Runs in the interrupt
// routine or with interrupts disabled, as do the two below.
bool TransmitHeld(PortHandle port) {
    // The XOR marks lines that are not at their go-ahead level, and the mask drops lines not in
    // use. With CTS (10h) in both mask and levels, status 20h gives 30h, masked to 10h: held.
    // Status 30h gives 20h, masked to 0: free.
    if (((port->ModemStatus ^ port->HwTxLevels) & port->HwTxMask) != 0) {
        port->TxBlocked = TxHeldByHardware;
        return true;
    }
    if ((port->SwFlowOptions & SwFlowObeyXoff) != 0 && port->RemoteStopped == 1) {
        port->TxBlocked = TxHeldBySoftware;
        return true;
    }
    port->TxBlocked = TxFree;
    return false;
}

// OutCount must not be zero here, or the count would wrap.
void TakeOutputByte(PortHandle port) {
    --port->OutCount;
    Advance(port->OutTail, port->OutBuffer, port->OutEnd);
}

// Callers check that OutCount is not zero before coming here; the hold is checked inside, so they
// need not look at it.
void TransmitNext(PortHandle port) {
    if (TransmitHeld(port)) return;
    // ServicePort switches the transmit interrupt off when it has nothing to send, so it is
    // switched on again before each byte. TxInterruptOn must be set before SendByte, which marks
    // the transmitter busy only when it is 1.
    UartOut(port->BaseAddress, RegIer, IerAll);
    port->TxInterruptOn = 1;
    SendByte(port, *port->OutTail);
    TakeOutputByte(port);
}

// A 16550A with its FIFO on takes sixteen bytes once THR is empty: after the first, the rest
// of them go straight in, each still subject to the remote's flow control.
void FillTransmitFifo(PortHandle port) {
    // Counting starts at 1 for the byte TransmitNext has sent. If that call was held and sent
    // nothing, the same test ends this loop at once.
    for (int taken = 1; taken < TransmitFifoDepth && port->OutCount != 0 && !TransmitHeld(port); ++taken) {
        UartOut(port->BaseAddress, RegThr, *port->OutTail);
        TakeOutputByte(port);
    }
}

// Received data: the byte waiting, and with the FIFO on every byte behind it.
void ReceiveBytes(PortHandle port, uint8_t iir) {
    uint16_t base = port->BaseAddress;
    for (;;) {
        uint8_t c = UartIn(base, RegRbr);
        port->LastReceived = c;
        // XON and XOFF are swallowed only while the port obeys them; otherwise they are stored as
        // data.
        bool flowCharacter =
            (port->SwFlowOptions & SwFlowObeyXoff) != 0 && (c == port->XoffChar || c == port->XonChar);
        if (flowCharacter) {
            if (c == port->XoffChar) {
                port->RemoteStopped = 1;
            } else {
                port->RemoteStopped = 0;
                // The transmit interrupt may have been switched off during the hold, so output is
                // restarted here rather than left to wait for it.
                if (port->OutCount != 0) TransmitNext(port);
            }
        } else {
            // The level is compared before this byte is stored: with SwStopAt at 100, XOFF goes
            // out when the 101st byte arrives. XoffSent keeps it from being sent again for every
            // byte after that.
            if ((port->SwFlowOptions & SwFlowSendXoff) != 0 && port->InCount >= port->SwStopAt &&
                port->XoffSent == 0) {
                port->XoffSent = 1;
                SendByte(port, port->XoffChar);
            }
            if (port->HwRxLines != 0 && port->InCount >= port->HwStopAt && port->HwRxBlocked == 0) {
                // The XOR flips the lines from ready to stop, and HwRxBlocked guards it, as a
                // second flip would signal ready again.
                port->McrShadow ^= port->HwRxLines;
                port->HwRxBlocked = 1;
                UartOut(base, RegMcr, port->McrShadow);
            }
            if (port->InCount < port->InSize) {
                *port->InHead = c;
                ++port->InCount;
                Advance(port->InHead, port->InBuffer, port->InEnd);
            } else {
                // Lost; whatever is still in the FIFO is read in the next passes.
                ++port->OverflowCount;
                return;
            }
        }
        if ((iir & IirFifoBits) == 0) return;
        uint8_t lsr = UartIn(base, RegLsr);
        // Bits are gathered with OR because reading LSR clears the error bits in the chip;
        // UartTakeChar reports them later.
        port->LineStatus |= lsr;
        if ((lsr & LsrDataReady) == 0) return;
    }
}

// The line levels are replaced by the new reading, while change bits already noted are kept, since
// reading MSR clears them in the chip.
void ReadModemStatus(PortHandle port) {
    port->ModemStatus =
        static_cast<uint8_t>(UartIn(port->BaseAddress, RegMsr) | (port->ModemStatus & MsrStickyChangeBits));
}

// Keeps serving until IIR reports nothing pending, so several conditions can be dealt with in one
// interrupt.
void ServicePort(PortHandle port) {
    uint16_t base = port->BaseAddress;
    uint8_t iir = UartIn(base, RegIir);
    while ((iir & IirNothingPending) == 0) {
        switch (iir & IirIdentityMask) {
            case IirLineStatus: {
                uint8_t lsr = UartIn(base, RegLsr);
                port->LineStatus |= lsr;
                if ((lsr & LsrBreak) != 0) port->BreakReceived = 1;
                break;
            }
            case IirReceivedData:
                ReceiveBytes(port, iir);
                break;
            case IirTransmitEmpty:
                // Set even when the ring is empty, so that the next queued byte finds the
                // transmitter idle and is started by the kick.
                port->TransmitterIdle = 1;
                port->LineStatus |= UartIn(base, RegLsr);
                if (port->OutCount != 0 && port->TxBlocked == TxFree) {
                    const bool fifo = (iir & IirFifoBits) == IirFifoBits;
                    // A FIFO's worth goes on the modem's word: its latest, not the one of the
                    // modem-status interrupt that waits behind this one.
                    if (fifo && port->HwTxMask != 0) ReadModemStatus(port);
                    TransmitNext(port);
                    if (fifo) FillTransmitFifo(port);
                } else {
                    // Nothing to send, or the remote holds the output. TransmitNext switches the
                    // interrupt on again when a queued byte, an XON or a modem status change
                    // restarts the output.
                    UartOut(base, RegIer, IerWithoutTransmit);
                    port->TxInterruptOn = 0;
                }
                break;
            default:  // modem status
                ReadModemStatus(port);
                // The change may have released the output or may now hold it; TransmitNext works
                // that out from the fresh status.
                if (port->OutCount != 0) TransmitNext(port);
                break;
        }
        iir = UartIn(base, RegIir);
    }
}

// The handler is not told which port interrupted, so each entry number has its own instance, tied
// to the slot of the same number.
template <uint8_t Entry>
void InterruptEntry(Registers&) {
    PortHandle port = PortSlots[Entry];
    if (port == nullptr) {
        // No port behind the entry any more: only the controllers need their end of interrupt.
        PortOut(SecondPicCommand, EndOfInterrupt);
        PortOut(PicCommand, EndOfInterrupt);
        return;
    }
    ServicePort(port);
    // An interrupt from the second controller is in service on both, so both need the end of
    // interrupt.
    if ((port->Options & OptionSecondController) != 0) PortOut(SecondPicCommand, EndOfInterrupt);
    PortOut(PicCommand, EndOfInterrupt);
    // Writing IER again makes a chip with a condition still pending raise its line anew,
    // which the edge-triggered controller needs to see.
    if (port->SkipIerRearm != 1) {
        uint8_t ier = UartIn(port->BaseAddress, RegIer);
        UartOut(port->BaseAddress, RegIer, 0x00);
        UartOut(port->BaseAddress, RegIer, ier);
    }
}

// The position in the table must match the template argument, as entry numbers index it directly.
constexpr InterruptRoutine EntryRoutines[UartEntryCount + 1] = {
    nullptr,           InterruptEntry<1>, InterruptEntry<2>, InterruptEntry<3>, InterruptEntry<4>,
    InterruptEntry<5>, InterruptEntry<6>, InterruptEntry<7>, InterruptEntry<8>,
};

// Hardware flow: the bit joins the mask, with the level high unless its inverting bit is set.
void AddFlowLine(uint16_t options, uint16_t useBit, uint16_t lowBit, uint8_t line, uint8_t& mask,
                 uint8_t& levels) {
    // An inverting bit without its use bit has no effect. Options 88h put CTS in the mask but not
    // in the levels, so TransmitHeld stops the output while CTS is high.
    if ((options & useBit) == 0) return;
    mask |= line;
    if ((options & lowBit) == 0) levels |= line;
}

// The resume level is bounded by the stop level, which is itself bounded by the ring size, so
// input stops before it resumes.
bool FlowLevelsValid(PortHandle port, uint16_t stopAt, uint16_t resumeAt) {
    return WordInRange(stopAt, SmallestFlowLevel, port->InSize) &&
           WordInRange(resumeAt, SmallestFlowLevel, stopAt);
}

}  // namespace

// Entry 0 and numbers past the last entry give an empty pointer instead of reading outside the
// table.
FarPointer InterruptEntryAddress(uint8_t entry) {
    return entry >= 1 && entry <= UartEntryCount ? EntryAddresses[entry] : FarPointer{};
}

void BindInterruptEntries() {
    for (uint8_t entry = 1; entry <= UartEntryCount; ++entry) {
        EntryAddresses[entry] = RegisterRoutine(EntryRoutines[entry]);
        InterruptEntryInUse[entry] = false;
    }
}

// A byte is delivered even when an error is reported with it; only an empty ring gives FFh in its
// place.
void UartTakeChar(PortHandle port, uint8_t& c) {
    PortStatus = StatusOk;
    if (port->InCount == 0) {
        c = 0xFF;
        RaisePortError(port, StatusBufferEmpty + StatusReportedOffset);
        // RaisePortError is given the code with the offset added; the plain code is stored
        // afterwards for the caller to read.
        PortStatus = StatusBufferEmpty;
        return;
    }
    uint16_t found = StatusOk;
    bool enabled = DisableInterrupts();
    c = *port->InTail;
    Advance(port->InTail, port->InBuffer, port->InEnd);
    --port->InCount;
    // One call reports one error, overrun before parity before framing. The bits are gathered for
    // the port as a whole, so the error need not belong to the byte just taken.
    if ((port->LineStatus & LsrOverrun) != 0)
        found = StatusOverrunError;
    else if ((port->LineStatus & LsrParity) != 0)
        found = StatusParityError;
    else if ((port->LineStatus & LsrFraming) != 0)
        found = StatusFramingError;
    if (found != StatusOk) {
        port->LineStatus &= static_cast<uint8_t>(~LsrErrorBits);
    } else if (port->OverflowCount > 0) {
        // Lost bytes are reported only when no line error is; otherwise the count stays for a
        // later call.
        found = StatusBufferOverflow;
        port->OverflowCount = 0;
    }
    // The count is already lowered: with HwResumeAt at 20, the take that leaves 19 bytes signals
    // ready again.
    if (port->HwRxLines != 0 && port->HwRxBlocked == 1 && port->InCount < port->HwResumeAt) {
        port->McrShadow ^= port->HwRxLines;
        UartOut(port->BaseAddress, RegMcr, port->McrShadow);
        port->HwRxBlocked = 0;
    }
    if (port->SwFlowOptions != 0 && port->XoffSent == 1 && port->InCount < port->SwResumeAt) {
        port->XoffSent = 0;
        SendByte(port, port->XonChar);
    }
    RestoreInterrupts(enabled);
    if (found != StatusOk) RaisePortError(port, found + StatusReportedOffset);
}

// Position 1 is the next byte UartTakeChar would return; nothing is removed.
void UartLookAheadChar(PortHandle port, uint8_t& c, uint16_t position) {
    PortStatus = StatusOk;
    if (position == 0 || port->InCount < position) {
        c = 0xFF;
        RaisePortError(port, StatusBufferEmpty + StatusReportedOffset);
        PortStatus = StatusBufferEmpty;
        return;
    }
    size_t offset = static_cast<size_t>(port->InTail - port->InBuffer) + (position - 1);
    // One subtraction is enough, as position is at most InCount. In a ring of 100 with the tail at
    // 98, position 5 gives 102, which wraps to 2.
    if (offset >= port->InSize) offset -= port->InSize;
    c = port->InBuffer[offset];
}

void UartQueueChar(PortHandle port, uint8_t c) {
    PortStatus = StatusOk;
    if (port->OutputBuffered != 0) {
        // A full ring refuses the byte and leaves the queued ones as they are.
        if (port->OutCount >= port->OutSize) {
            RaisePortError(port, StatusBufferOverflow + StatusReportedOffset);
            return;
        }
        bool enabled = DisableInterrupts();
        *port->OutHead = c;
        ++port->OutCount;
        Advance(port->OutHead, port->OutBuffer, port->OutEnd);
        // The kick disables and restores interrupts itself; its restore returns to the disabled
        // state set here.
        UartKickTransmitter(port);
        RestoreInterrupts(enabled);
        return;
    }
    // Without an output ring the byte goes out only if THR is empty at this moment; there is no
    // waiting.
    if ((UartIn(port->BaseAddress, RegLsr) & LsrThrEmpty) != 0)
        UartOut(port->BaseAddress, RegThr, c);
    else
        RaisePortError(port, StatusBufferOverflow + StatusReportedOffset);
}

void UartKickTransmitter(PortHandle port) {
    bool enabled = DisableInterrupts();
    // A busy transmitter needs no kick, since its next transmit interrupt fetches from the ring.
    if (port->TransmitterIdle == 1 && port->OutCount != 0) TransmitNext(port);
    RestoreInterrupts(enabled);
}

// Each read of LSR lets the interrupt routine move the ring into the chip first and then
// hands the FIFO to the line, until both are empty, the line or the remote holds them, or no
// interrupt comes (the line masked at the controller).
void UartLetQueuedOutputGo(PortHandle port) {
    if (!InterruptsEnabled()) return;
    uint32_t before = UINT32_MAX;
    // The first pass always gets past the progress test; after that, a pass that did not shrink
    // the ring ends the loop, so it cannot spin forever.
    while (port->OutCount != 0 && port->OutCount < before && port->TxBlocked == TxFree) {
        before = port->OutCount;
        UartIn(port->BaseAddress, RegLsr);  // the FIFO goes; its interrupt comes at the next read
        if ((UartIn(port->BaseAddress, RegLsr) & LsrThrEmpty) == 0) return;
    }
}

bool UartInputAvailable(PortHandle port) {
    return port->InCount > 0;
}

// Applies the same two tests as UartQueueChar, so a yes means the next byte would be accepted.
bool UartOutputRoom(PortHandle port) {
    if (port->OutputBuffered != 0) return port->OutCount < port->OutSize;
    return (UartIn(port->BaseAddress, RegLsr) & LsrThrEmpty) != 0;
}

void UartRaisePortError(PortHandle, uint16_t code) {
    PortStatus = code;
}

// Overwrites the gathered bits with the chip's present state, where the interrupt routine adds to
// them.
uint8_t UartRefreshLineStatus(PortHandle port) {
    port->LineStatus = UartIn(port->BaseAddress, RegLsr);
    return port->LineStatus;
}

// Gives the copy kept by the interrupt routine, change bits included, without reading the chip.
uint8_t UartModemStatusByte(PortHandle port) {
    return port->ModemStatus;
}

void UartConfigureHardwareFlow(PortHandle port, bool enable, uint16_t stopAt, uint16_t resumeAt,
                               uint16_t flowOptions) {
    PortStatus = StatusOk;
    if (!enable) {
        port->HwRxLines = 0;
        port->HwTxMask = 0;
        return;
    }
    if (flowOptions == 0) {
        RaisePortError(port, StatusBadArgument + StatusReportedOffset);
        return;
    }
    // The levels matter only when the port drops its own lines; with transmit holds alone they are
    // not checked.
    if ((flowOptions & (FlowDropDtr | FlowDropRts)) != 0 && !FlowLevelsValid(port, stopAt, resumeAt)) {
        RaisePortError(port, StatusOutOfRange + StatusReportedOffset);
        return;
    }
    uint8_t txMask = 0, txLevels = 0, rxLines = 0, rxLevels = 0;
    AddFlowLine(flowOptions, FlowHoldOnDsr, FlowDsrLowRequired, MsrDataSetReady, txMask, txLevels);
    AddFlowLine(flowOptions, FlowHoldOnCts, FlowCtsLowRequired, MsrClearToSend, txMask, txLevels);
    AddFlowLine(flowOptions, FlowDropDtr, FlowDtrLowToSend, McrDtr, rxLines, rxLevels);
    AddFlowLine(flowOptions, FlowDropRts, FlowRtsLowToSend, McrRts, rxLines, rxLevels);
    // The values were worked out in locals, so the interrupt routine sees the old settings or the
    // new ones, not a mixture.
    bool enabled = DisableInterrupts();
    port->HwTxMask = txMask;
    port->HwTxLevels = txLevels;
    port->HwRxLines = rxLines;
    port->HwRxLevels = rxLevels;
    port->HwStopAt = stopAt;
    port->HwResumeAt = resumeAt;
    RestoreInterrupts(enabled);
}

uint8_t UartHardwareFlowState(PortHandle port) {
    if (port->HwRxLines == 0 && port->HwTxMask == 0) return FlowOff;
    // Only a hardware hold counts here; output stopped by XOFF does not show in this state.
    bool txHeld = port->TxBlocked == TxHeldByHardware;
    if (port->HwRxBlocked && txHeld) return FlowBothHeld;
    if (txHeld) return FlowRemoteHoldsUs;
    if (port->HwRxBlocked) return FlowWeHoldRemote;
    return FlowRunning;
}

void UartConfigureSoftwareFlow(PortHandle port, bool enable, uint16_t stopAt, uint16_t resumeAt,
                               uint16_t flowOptions) {
    PortStatus = StatusOk;
    if (!enable) {
        port->SwFlowOptions = 0;
        return;
    }
    // Obeying XOFF needs no levels; they are checked only when the port is to send it.
    if ((flowOptions & SwFlowSendXoff) != 0 && !FlowLevelsValid(port, stopAt, resumeAt)) {
        RaisePortError(port, StatusOutOfRange + StatusReportedOffset);
        return;
    }
    bool enabled = DisableInterrupts();
    port->SwFlowOptions = static_cast<uint8_t>(flowOptions);
    port->SwStopAt = stopAt;
    port->SwResumeAt = resumeAt;
    // Holds noted under the earlier settings are forgotten in both directions.
    port->RemoteStopped = 0;
    port->XoffSent = 0;
    RestoreInterrupts(enabled);
}

uint8_t UartSoftwareFlowState(PortHandle port) {
    if (port->SwFlowOptions == 0) return FlowOff;
    // Read from RemoteStopped rather than TxBlocked, so an XOFF shows even while a hardware hold
    // is also in force.
    if (port->XoffSent && port->RemoteStopped) return FlowBothHeld;
    if (port->XoffSent) return FlowWeHoldRemote;
    if (port->RemoteStopped) return FlowRemoteHoldsUs;
    return FlowRunning;
}

void UartSoftwareFlowControl(PortHandle port, uint8_t xonChar, uint8_t xoffChar, bool resume) {
    if (resume && port->RemoteStopped) {
        port->RemoteStopped = 0;
        if (port->OutCount > 0) UartKickTransmitter(port);
    }
    // Equal characters leave the pair unchanged: ReceiveBytes tests for XOFF first, so an
    // identical XON could not release the output.
    if (xonChar != xoffChar) {
        port->XonChar = xonChar;
        port->XoffChar = xoffChar;
    }
}

void UartBufferCounts(PortHandle port, uint16_t& inFree, uint16_t& outFree, uint16_t& inUsed,
                      uint16_t& outUsed) {
    // Used counts are read once and the free ones derived from them, so each pair adds up to its
    // ring size.
    inUsed = port->InCount;
    outUsed = port->OutCount;
    inFree = static_cast<uint16_t>(port->InSize - inUsed);
    outFree = static_cast<uint16_t>(port->OutSize - outUsed);
}

void UartPurgeBuffers(PortHandle port, bool input, bool output) {
    if (input) {
        bool enabled = DisableInterrupts();
        // Moving the tail up to the head discards the content without touching the interrupt
        // routine's write position.
        port->InTail = port->InHead;
        port->InCount = 0;
        RestoreInterrupts(enabled);
        // An emptied ring has room again, so a remote stopped earlier is released here rather than
        // at the next UartTakeChar. Each call sets one flow line to its ready level and passes the
        // other as McrShadow has it.
        if (port->HwRxBlocked) {
            port->HwRxBlocked = 0;
            if ((port->HwRxLines & McrDtr) != 0)
                UartDriveModemLines(port, (port->HwRxLevels & McrDtr) != 0, (port->McrShadow & McrRts) != 0);
            if ((port->HwRxLines & McrRts) != 0)
                UartDriveModemLines(port, (port->McrShadow & McrDtr) != 0, (port->HwRxLevels & McrRts) != 0);
        }
        if (port->SwFlowOptions != 0 && port->XoffSent) {
            port->XoffSent = 0;
            UartQueueChar(port, port->XonChar);
        }
    }
    if (output) {
        bool enabled = DisableInterrupts();
        // Only the ring is dropped; bytes already written to the chip still go out.
        port->OutTail = port->OutHead;
        port->OutCount = 0;
        RestoreInterrupts(enabled);
    }
}
