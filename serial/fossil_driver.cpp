#include "serial/fossil_driver.h"

#include "platform/cpu/cpu.h"
#include "platform/cpu/memory.h"
#include "serial/port_record.h"
#include "serial/port_status.h"
#include "serial/port_table.h"

namespace {

constexpr uint8_t FossilVector = 0x14;
constexpr uint16_t FossilPortOpenOptions = DefaultPortOptions | 0xA000;
constexpr uint16_t FossilBufferSize = 65535;

// Status bits of functions 01h, 02h and 03h (AH).
constexpr uint8_t LineDataReady = 0x01;
constexpr uint8_t LineOutputRoom = 0x20;
constexpr uint8_t LineOutputEmpty = 0x40;
// Status calls a close makes at most while the driver's output goes: enough for a full
// buffer of the resident driver, and no hold on the close by a caller who stopped reading.
constexpr int OutputEmptyPolls = 30000;
constexpr uint8_t ReceiveErrorBits = 0x07;

// Parity numbers of the port record.
constexpr uint8_t ParityNone = 0, ParityOdd = 1, ParityEven = 2;

// Software flow options of the port record.
constexpr uint8_t SwSendXoff = 0x01;
constexpr uint8_t SwObeyXoff = 0x02;
// Hardware flow options the resident driver can honour: RTS with CTS only.
constexpr uint16_t HwFlowRts = 0x02;
constexpr uint16_t HwFlowCts = 0x08;

// The information block of function 1Bh lies in emulated memory, where the resident
// driver writes it: in the low area below DOS's tables that nothing else of the machine uses.
constexpr uint16_t InfoBlockSegment = 0x0050;
constexpr uint16_t InfoBlockOffset = 0x0000;

// The eight rates a FOSSIL line byte can name, by baud code.
constexpr int32_t BaudByCode[8] = {19200, 38400, 300, 600, 1200, 2400, 4800, 9600};

Registers CallFossil(PortHandle port, uint8_t function, uint8_t al = 0) {
    Registers regs;
    regs.SetAH(function);
    regs.SetAL(al);
    regs.DX = port->ComIndex;
    Intr(FossilVector, regs);
    return regs;
}

// Function 1Bh into the block, which is filled with FFh first (an untouched block then reads as FFh).
void ReadDriverInfo(PortHandle port) {
    for (uint16_t i = 0; i < FossilInfoLength; ++i) PokeByte(InfoBlockSegment, InfoBlockOffset + i, 0xFF);
    Registers regs;
    regs.SetAH(FossilDriverInfo);
    regs.CX = FossilInfoLength;
    regs.DX = port->ComIndex;
    regs.ES = InfoBlockSegment;
    regs.DI = InfoBlockOffset;
    Intr(FossilVector, regs);
}

uint16_t InfoWord(uint16_t offset) {
    return PeekWord(InfoBlockSegment, InfoBlockOffset + offset);
}

void RefreshStatus(PortHandle port) {
    Registers regs = CallFossil(port, FossilStatus);
    port->ModemStatus = regs.AL();
    port->LineStatus = regs.AH();
}

// Flow bits of function 0Fh for the port's software flow options.
uint8_t SoftwareFlowBits(uint8_t swFlowOptions) {
    uint8_t bits = 0;
    if (swFlowOptions & SwObeyXoff) bits |= FossilObeyRemoteXoff;
    if (swFlowOptions & SwSendXoff) bits |= FossilSendXoff;
    return bits;
}

void FossilQueryLine(PortHandle port, int32_t& baud, uint8_t& parity, uint8_t& dataBits, uint8_t& stopBits,
                     bool fromDevice) {
    if (!fromDevice) {
        baud = port->Baud;
        parity = port->Parity;
        dataBits = port->DataBits;
        stopBits = port->StopBits;
        return;
    }
    ReadDriverInfo(port);
    baud = BaudByCode[PeekByte(InfoBlockSegment, InfoBlockOffset + FossilInfoBaud) >> 5];
    parity = ParityNone;
    dataBits = 8;
    stopBits = 1;
}

void FossilOpenPortAsIs(PortHandle& port, uint8_t comIndex, uint16_t, uint16_t) {
    PortStatus = StatusOk;
    Registers regs;
    regs.SetAH(FossilInitialise);
    regs.BX = 0;
    regs.DX = comIndex;
    Intr(FossilVector, regs);
    if (regs.AX != FossilSignature) {
        PortStatus = StatusNoFossil;
        return;
    }
    PortHandle record = NewPortRecord();
    if (record == nullptr) {
        PortStatus = StatusOutOfMemory;
        port = nullptr;
        return;
    }
    if (TakeFreeSlot(record, FirstFossilSlot, LastFossilSlot) == 0) {
        ReleasePortRecord(record);
        PortStatus = StatusNoFreePort;
        return;
    }
    // The resident driver buffers in its own memory: the sizes stand for its rings.
    record->InSize = FossilBufferSize;
    record->OutSize = FossilBufferSize;
    StartPortRecord(record, {.ComIndex = comIndex,
                             .Options = FossilPortOpenOptions,
                             .CanLookAhead = false,
                             .OutputBuffered = false,
                             .CloseRoutine = PortDriverTable.ClosePort});
    port = record;
    FossilQueryLine(record, record->Baud, record->Parity, record->DataBits, record->StopBits, true);
}

// The resident driver sends its buffer as the machine runs: the status is asked until the
// output has gone, so what the door wrote reaches the line before the port is let go.
void LetQueuedOutputGo(PortHandle port) {
    for (int poll = 0; poll < OutputEmptyPolls; ++poll) {
        if (CallFossil(port, FossilStatus).AH() & LineOutputEmpty) return;
    }
}

void FossilClosePort(PortHandle& port) {
    PortStatus = StatusOk;
    if (port == nullptr) return;
    LetQueuedOutputGo(port);
    // Function 05h (deinitialise) is not called: on many resident drivers it drops DTR,
    // and the BBS takes the caller back on the same line.
    // The handle may be the slot entry itself (the port layer's exit step passes it), so
    // the record is taken out of it before the slot is emptied.
    PortHandle record = port;
    port = nullptr;
    EmptySlot(record);
    ReleasePortRecord(record);
}

void FossilConfigureLine(PortHandle port, int32_t baud, uint8_t parity, uint8_t dataBits, uint8_t stopBits) {
    PortStatus = StatusOk;
    int32_t rate = baud != 0 ? baud : port->Baud;
    uint8_t baudCode = 0;
    bool known = false;
    for (uint8_t code = 0; code < 8; ++code) {
        if (rate / 10 == BaudByCode[code] / 10) {
            baudCode = code;
            known = true;
        }
    }
    if (!known && baud != 0) {
        RaisePortError(port, StatusBadBaud);
        return;
    }
    uint8_t parityCode = 0;
    switch (parity) {
        case ParityNone:
            parityCode = 0;
            break;
        case ParityOdd:
            parityCode = 1;
            break;
        case ParityEven:
            parityCode = 3;
            break;
        default:
            RaisePortError(port, StatusBadParity);
            return;
    }
    uint8_t lineByte =
        static_cast<uint8_t>((baudCode << 5) + (parityCode << 3) + ((stopBits - 1) << 2) + (dataBits - 5));
    Registers regs;
    regs.SetAH(FossilSetLine);
    regs.SetAL(lineByte);
    regs.DX = port->ComIndex & 7;
    uint16_t sent = regs.AX;
    Intr(FossilVector, regs);
    // No driver behind the call leaves AX as it was sent.
    if (regs.AX == sent) {
        RaisePortError(port, StatusLineRefused);
        return;
    }
    if (baud != 0) port->Baud = baud;
    port->Parity = parity;
    port->DataBits = dataBits;
    port->StopBits = stopBits;
}

void FossilOpenPortConfigured(PortHandle& port, uint8_t comIndex, int32_t baud, uint8_t parity,
                              uint8_t dataBits, uint8_t stopBits, uint16_t inSize, uint16_t outSize,
                              uint16_t options) {
    FossilOpenPortAsIs(port, comIndex, inSize, outSize);
    if (PortStatus != StatusOk) return;
    FossilConfigureLine(port, baud, parity, dataBits, stopBits);
    if (PortStatus != StatusOk) {
        EmptySlot(port);
        ReleasePortRecord(port);
        return;
    }
    port->Options = options | (port->Options & OptionSecondController);
}

void FossilDriveModemLines(PortHandle port, bool dtr, bool rts) {
    CallFossil(port, FossilDtr, dtr ? 1 : 0);
    port->McrShadow = static_cast<uint8_t>((dtr ? McrDtr : 0) | (rts ? McrRts : 0));
}

void FossilQueryModemLines(PortHandle port, bool& dtr, bool& rts) {
    RaisePortError(port, StatusReportedOffset + StatusNotSupported);
    dtr = true;
    rts = true;
}

bool FossilInputAvailable(PortHandle port) {
    RefreshStatus(port);
    return (port->LineStatus & LineDataReady) != 0;
}

bool FossilOutputRoom(PortHandle port) {
    RefreshStatus(port);
    return (port->LineStatus & LineOutputRoom) != 0;
}

void FossilTakeChar(PortHandle port, uint8_t& c) {
    PortStatus = StatusOk;
    if (!FossilInputAvailable(port)) {
        RaisePortError(port, StatusReportedOffset + StatusBufferEmpty);
        return;
    }
    Registers regs = CallFossil(port, FossilReceiveWaiting);
    if ((regs.AH() & ReceiveErrorBits) == ReceiveErrorBits) {
        c = 0xFF;
        RaisePortError(port, StatusReportedOffset + StatusTimeout);
        return;
    }
    c = regs.AL();
    port->LineStatus = regs.AH();
}

void FossilLookAheadChar(PortHandle port, uint8_t& c, uint16_t position) {
    PortStatus = StatusOk;
    if (position != 1) {
        c = 0xFF;
        RaisePortError(port, StatusReportedOffset + StatusBadArgument);
        return;
    }
    Registers regs = CallFossil(port, FossilPeek);
    if (regs.AH() == 0xFF) {
        RaisePortError(port, StatusReportedOffset + StatusBufferEmpty);
        return;
    }
    port->LineStatus = regs.AH();
    c = regs.AL();
}

void FossilQueueChar(PortHandle port, uint8_t c) {
    PortStatus = StatusOk;
    bool waiting = (port->Options & OptionFossilSendWaiting) != 0;
    Registers regs = CallFossil(port, waiting ? FossilSendWaiting : FossilSendNoWait, c);
    if (!waiting && regs.AX == 0) {
        RaisePortError(port, StatusReportedOffset + StatusBufferOverflow);
        return;
    }
    port->ModemStatus = regs.AL();
    port->LineStatus = regs.AH();
}

void FossilNotSupported(PortHandle port) {
    RaisePortError(port, StatusReportedOffset + StatusNotSupported);
}

void FossilAttachPort(PortHandle, bool) {}
void FossilDetachPort(PortHandle, bool) {}
void FossilSnapshotPort(PortHandle, UartSnapshot&) {}
void FossilRestorePortSnapshot(PortHandle, const UartSnapshot&) {}

void FossilRaisePortError(PortHandle, uint16_t code) {
    PortStatus = code;
}

uint8_t FossilRefreshLineStatus(PortHandle port) {
    RefreshStatus(port);
    return port->LineStatus;
}

uint8_t FossilModemStatusByte(PortHandle port) {
    RefreshStatus(port);
    return port->ModemStatus;
}

void FossilConfigureHardwareFlow(PortHandle port, bool enable, uint16_t, uint16_t, uint16_t flowOptions) {
    PortStatus = StatusOk;
    if (enable) {
        if ((flowOptions & HwFlowRts) == 0 || (flowOptions & HwFlowCts) == 0) {
            RaisePortError(port, StatusBadArgument);
            return;
        }
        CallFossil(port, FossilFlowControl, FossilRtsCts | SoftwareFlowBits(port->SwFlowOptions));
        port->HwRxLines = 1;
    } else {
        CallFossil(port, FossilFlowControl, SoftwareFlowBits(port->SwFlowOptions));
        port->HwRxLines = 0;
    }
}

uint8_t FossilHardwareFlowState(PortHandle port) {
    return port->HwRxLines == 1 ? 1 : 0;
}

void FossilConfigureSoftwareFlow(PortHandle port, bool enable, uint16_t, uint16_t, uint16_t flowOptions) {
    PortStatus = StatusOk;
    uint8_t hardware = port->HwRxLines == 1 ? FossilRtsCts : 0;
    if (enable) {
        CallFossil(port, FossilFlowControl, SoftwareFlowBits(static_cast<uint8_t>(flowOptions)) | hardware);
        port->SwFlowOptions = static_cast<uint8_t>(flowOptions);
    } else {
        CallFossil(port, FossilFlowControl, hardware);
        port->SwFlowOptions = 0;
    }
}

uint8_t FossilSoftwareFlowState(PortHandle port) {
    return port->SwFlowOptions != 0 ? 1 : 0;
}

void FossilSoftwareFlowControl(PortHandle port, uint8_t, uint8_t, bool) {
    FossilNotSupported(port);
}

void FossilTransmitBreak(PortHandle port) {
    FossilNotSupported(port);
}

void FossilBufferCounts(PortHandle port, uint16_t& inFree, uint16_t& outFree, uint16_t& inUsed,
                        uint16_t& outUsed) {
    ReadDriverInfo(port);
    uint16_t inSize = InfoWord(FossilInfoInSize);
    uint16_t outSize = InfoWord(FossilInfoOutSize);
    uint16_t inAvailable = InfoWord(FossilInfoInFree);
    uint16_t outAvailable = InfoWord(FossilInfoOutFree);
    bool oneByteIsEmpty = (port->Options & OptionFossilOneByteIsEmpty) != 0;

    inFree = inAvailable;
    inUsed = static_cast<uint16_t>(inSize - inAvailable);
    outUsed = static_cast<uint16_t>(outSize - outAvailable);
    if (oneByteIsEmpty && outUsed == 1) outUsed = 0;
    if (port->Options & OptionFossilExactRoom) {
        outFree = outAvailable;
        if (oneByteIsEmpty && outAvailable == static_cast<uint16_t>(outSize - 1)) outFree = outSize;
    } else {
        // A percentage of the whole buffer, in longint arithmetic: 4000 free of 4096 must not wrap.
        bool mostlyFree = outSize != 0 && (static_cast<uint32_t>(outAvailable) * 100) / outSize > 90;
        outFree = mostlyFree ? 65535 : 0;
    }
}

void FossilPurgeBuffers(PortHandle port, bool input, bool output) {
    if (input) CallFossil(port, FossilPurgeInput);
    if (output) CallFossil(port, FossilPurgeOutput);
}

void FossilSetComDefaults(uint8_t, uint16_t, uint8_t, uint8_t) {
    PortStatus = StatusReportedOffset + StatusNotSupported;
}

}  // namespace

void InstallFossilDriver() {
    PortDriverEntries& t = PortDriverTable;
    t.OpenPortConfigured = FossilOpenPortConfigured;
    t.OpenPortAsIs = FossilOpenPortAsIs;
    t.ClosePort = FossilClosePort;
    t.ConfigureLine = FossilConfigureLine;
    t.QueryLine = FossilQueryLine;
    t.DriveModemLines = FossilDriveModemLines;
    t.QueryModemLines = FossilQueryModemLines;
    t.TakeChar = FossilTakeChar;
    t.LookAheadChar = FossilLookAheadChar;
    t.QueueChar = FossilQueueChar;
    t.InputAvailable = FossilInputAvailable;
    t.OutputRoom = FossilOutputRoom;
    t.TransmitBreak = FossilTransmitBreak;
    t.AttachPort = FossilAttachPort;
    t.DetachPort = FossilDetachPort;
    t.SnapshotPort = FossilSnapshotPort;
    t.RestorePortSnapshot = FossilRestorePortSnapshot;
    t.RaisePortError = FossilRaisePortError;
    t.RefreshLineStatus = FossilRefreshLineStatus;
    t.ModemStatusByte = FossilModemStatusByte;
    t.ConfigureHardwareFlow = FossilConfigureHardwareFlow;
    t.HardwareFlowState = FossilHardwareFlowState;
    t.ConfigureSoftwareFlow = FossilConfigureSoftwareFlow;
    t.SoftwareFlowState = FossilSoftwareFlowState;
    t.SoftwareFlowControl = FossilSoftwareFlowControl;
    t.BufferCounts = FossilBufferCounts;
    t.PurgeBuffers = FossilPurgeBuffers;
    t.SetComDefaults = FossilSetComDefaults;
}
