#pragma once
// Register offsets and bits of the 8250-family UART and the 8259 ports the UART driver
// programs, named as in the chips' data sheets.
#include <cstdint>

#include "platform/cpu/io_bus.h"

// Offsets from the port's base address.
constexpr uint16_t RegRbr = 0;  // read: receive buffer; write: THR
constexpr uint16_t RegThr = 0;
constexpr uint16_t RegDll = 0;  // with LCR bit 7 set
constexpr uint16_t RegIer = 1;
constexpr uint16_t RegDlm = 1;  // with LCR bit 7 set
constexpr uint16_t RegIir = 2;  // read
constexpr uint16_t RegFcr = 2;  // write
constexpr uint16_t RegLcr = 3;
constexpr uint16_t RegMcr = 4;
constexpr uint16_t RegLsr = 5;
constexpr uint16_t RegMsr = 6;
constexpr uint16_t RegScr = 7;

// IER.
constexpr uint8_t IerReceivedData = 0x01;
constexpr uint8_t IerTransmitEmpty = 0x02;
constexpr uint8_t IerLineStatus = 0x04;
constexpr uint8_t IerModemStatus = 0x08;
constexpr uint8_t IerReservedBits = 0xF0;
// Received data, line status and modem status: the set an attached port runs with.
constexpr uint8_t IerWithoutTransmit = IerReceivedData | IerLineStatus | IerModemStatus;
constexpr uint8_t IerAll = IerWithoutTransmit | IerTransmitEmpty;

// IIR.
constexpr uint8_t IirNothingPending = 0x01;
constexpr uint8_t IirIdentityMask = 0x06;
constexpr uint8_t IirLineStatus = 0x06;
constexpr uint8_t IirReceivedData = 0x04;
constexpr uint8_t IirTransmitEmpty = 0x02;
constexpr uint8_t IirModemStatus = 0x00;
constexpr uint8_t IirReservedBits = 0x30;
constexpr uint8_t IirFifoBits = 0xC0;       // both set: FIFO enabled and working (16550A)
constexpr uint8_t IirFifoBrokenBit = 0x80;  // alone: the 16550's FIFO, which does not work
// Bytes the 16550A's transmit FIFO takes once THR is empty.
constexpr int TransmitFifoDepth = 16;

// FCR.
constexpr uint8_t FcrOff = 0x00;
constexpr uint8_t FcrEnable = 0x01;
constexpr uint8_t FcrProbe = 0xC1;  // enable, trigger level 14
constexpr uint8_t FcrTrigger4 = 0x41;
constexpr uint8_t FcrTrigger8 = 0x81;
constexpr uint8_t FcrTrigger14 = 0xC1;

// LCR.
constexpr uint8_t LcrDivisorLatch = 0x80;
constexpr uint8_t LcrBreak = 0x40;
constexpr uint8_t LcrParityBits = 0x38;
constexpr uint8_t LcrParityEnable = 0x08;
constexpr uint8_t LcrTwoStopBits = 0x04;
constexpr uint8_t LcrDataBits = 0x03;

// MCR (DTR, RTS and OUT2 are named in port_record.h).
constexpr uint8_t McrReservedBits = 0xE0;

// LSR.
constexpr uint8_t LsrDataReady = 0x01;
constexpr uint8_t LsrOverrun = 0x02;
constexpr uint8_t LsrParity = 0x04;
constexpr uint8_t LsrFraming = 0x08;
constexpr uint8_t LsrBreak = 0x10;
constexpr uint8_t LsrThrEmpty = 0x20;
constexpr uint8_t LsrErrorBits = LsrOverrun | LsrParity | LsrFraming;

// MSR: the change bits of CTS, DSR and DCD stay set in the port's ModemStatus once seen.
constexpr uint8_t MsrStickyChangeBits = 0x0B;
constexpr uint8_t MsrClearToSend = 0x10;
constexpr uint8_t MsrDataSetReady = 0x20;

constexpr uint8_t ScratchTestValue = 0xF0;

// The two interrupt controllers: command port (end of interrupt) and mask register.
constexpr uint16_t PicCommand = 0x20;
constexpr uint16_t PicMask = 0x21;
constexpr uint16_t SecondPicCommand = 0xA0;
constexpr uint16_t SecondPicMask = 0xA1;
constexpr uint8_t EndOfInterrupt = 0x20;
constexpr uint8_t CascadeMaskBit = 0x04;  // IRQ 2 on the first controller

constexpr int32_t UartClockDivisorBase = 115200;

// A register of the UART at `base`.
inline uint8_t UartIn(uint16_t base, uint16_t reg) {
    return PortIn(static_cast<uint16_t>(base + reg));
}
inline void UartOut(uint16_t base, uint16_t reg, uint8_t value) {
    PortOut(static_cast<uint16_t>(base + reg), value);
}
