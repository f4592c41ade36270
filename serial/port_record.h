#pragma once
// One open serial port. Only the serial layer reads or writes these fields; everyone else
// holds a PortHandle and calls the operations of port_table.h.
#include <cstdint>
#include "platform/cpu/cpu.h"
#include "serial/port_table.h"

// UART registers and interrupt vector, saved at open and around a DOS shell.
struct UartSnapshot {
    uint8_t InterruptEnable = 0;
    uint8_t ModemControl = 0;
    uint8_t LineControl = 0;
    uint8_t DivisorLow = 0;
    uint8_t DivisorHigh = 0;
    uint8_t FifoState = 0;  // the IIR as read, kept only for a 16550A
    FarPointer SavedVector;
};

// Options bits.
constexpr uint16_t OptionRestoreOnClose = 0x0010;
constexpr uint16_t OptionDropLinesOnClose = 0x0020;
constexpr uint16_t OptionRaiseLinesOnOpen = 0x0040;
constexpr uint16_t OptionSecondController = 0x1000;  // the driver's own, see AttachPort
constexpr uint16_t OptionFossilSendWaiting = 0x2000;
constexpr uint16_t OptionFossilExactRoom = 0x4000;
constexpr uint16_t OptionFossilOneByteIsEmpty = 0x8000;
constexpr uint16_t DefaultPortOptions = 0x0077;

// McrShadow bits.
constexpr uint8_t McrDtr = 0x01;
constexpr uint8_t McrRts = 0x02;
constexpr uint8_t McrOut2 = 0x08;
// ModemStatus and LineStatus bits read by line control.
constexpr uint8_t MsrCarrierDetect = 0x80;
constexpr uint8_t LsrTransmitterEmpty = 0x40;

struct PortRecord {
    uint16_t BaseAddress = 0;
    uint16_t Options = 0;
    uint16_t InSize = 0;
    uint16_t InCount = 0;
    uint16_t OutSize = 0;
    uint16_t OutCount = 0;
    uint16_t OverflowCount = 0;
    uint16_t SwStopAt = 0;
    uint16_t SwResumeAt = 0;
    uint16_t HwStopAt = 0;
    uint16_t HwResumeAt = 0;
    int32_t Baud = 0;
    uint8_t* InBuffer = nullptr;
    uint8_t* InHead = nullptr;
    uint8_t* InTail = nullptr;
    uint8_t* InEnd = nullptr;
    uint8_t* OutBuffer = nullptr;
    uint8_t* OutHead = nullptr;
    uint8_t* OutTail = nullptr;
    uint8_t* OutEnd = nullptr;
    uint8_t ComIndex = 0;
    uint8_t Vector = 0;
    uint8_t Irq = 0;
    uint8_t IerShadow = 0;
    uint8_t SlotNumber = 0;
    uint8_t IsrNumber = 0;
    uint8_t ModemStatus = 0;
    uint8_t McrShadow = 0;
    uint8_t LineStatus = 0;
    uint8_t LcrShadow = 0;
    uint8_t SwFlowOptions = 0;
    uint8_t RemoteStopped = 0;
    uint8_t XoffSent = 0;
    uint8_t XonChar = 0;
    uint8_t XoffChar = 0;
    uint8_t BreakReceived = 0;
    uint8_t TransmitterIdle = 0;
    uint8_t OutputBuffered = 0;
    uint8_t TxInterruptOn = 0;
    uint8_t CanLookAhead = 0;
    uint8_t SkipIerRearm = 0;
    uint8_t Parity = 0;
    uint8_t DataBits = 0;
    uint8_t StopBits = 0;
    uint8_t LastReceived = 0;
    uint8_t TxBlocked = 0;
    uint8_t HwTxLevels = 0;
    uint8_t HwTxMask = 0;
    uint8_t HwRxLevels = 0;
    uint8_t HwRxLines = 0;
    uint8_t HwRxBlocked = 0;
    ClosePortRoutine CloseRoutine = nullptr;
    AbortCheckRoutine AbortCheck = nullptr;
    UartSnapshot SavedUart;
};

// The AbortCheck every port gets at open.
bool NeverAbort();

// A record in the layer's heap, every field zero; nil when the heap is short.
PortHandle NewPortRecord();
// What a driver's freshly opened port differs in.
struct PortRecordStart {
    uint8_t ComIndex = 0;
    uint16_t Options = 0;
    bool CanLookAhead = false;
    bool OutputBuffered = false;
    ClosePortRoutine CloseRoutine = nullptr;
};
// The state every driver opens a port in: no flow held either way, XON/XOFF the defaults,
// the transmitter idle, the rings empty (when InBuffer and OutBuffer are set), no abort check.
void StartPortRecord(PortHandle record, const PortRecordStart& start);
// Returns a record of NewPortRecord (its rings are the driver's to release first) and sets it nil.
void ReleasePortRecord(PortHandle& record);
