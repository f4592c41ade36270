#pragma once
// The registers of the 8250 family (8250B, 16450, 16550, 16550A) as the data sheets number
// them: what the BIOS serial services drive and the machine's UART answers.
#include <cstddef>
#include <cstdint>

// Register offsets from the base address.
namespace UartRegister {
constexpr uint16_t Rbr = 0, Thr = 0, Dll = 0;  // DLL while LCR's DLAB is set
constexpr uint16_t Ier = 1, Dlm = 1;
constexpr uint16_t Iir = 2, Fcr = 2;
constexpr uint16_t Lcr = 3, Mcr = 4, Lsr = 5, Msr = 6, Scr = 7;
constexpr uint16_t Count = 8;
}  // namespace UartRegister

namespace UartBits {
// IER
constexpr uint8_t IerReceivedData = 0x01, IerThrEmpty = 0x02, IerLineStatus = 0x04, IerModemStatus = 0x08;
constexpr uint8_t IerWritable = 0x0F;
// IIR: bit 0 clear while an interrupt is pending; bits 3..1 name it; bits 7..6 the FIFO.
constexpr uint8_t IirNonePending = 0x01;
constexpr uint8_t IirModemStatus = 0x00, IirThrEmpty = 0x02, IirReceivedData = 0x04, IirLineStatus = 0x06;
constexpr uint8_t IirCharacterTimeout = 0x0C;
constexpr uint8_t IirFifoEnabled = 0xC0;   // 16550A
constexpr uint8_t IirFifoUnusable = 0x80;  // 16550: its FIFO is announced but not to be trusted
// Characters each of the 16550A's FIFOs holds.
constexpr size_t FifoDepth = 16;
// FCR
constexpr uint8_t FcrEnable = 0x01, FcrClearReceive = 0x02, FcrClearTransmit = 0x04;
constexpr uint8_t FcrTriggerMask = 0xC0;
// LCR
constexpr uint8_t LcrBreak = 0x40, LcrDlab = 0x80;
// MCR
constexpr uint8_t McrDtr = 0x01, McrRts = 0x02, McrOut1 = 0x04, McrOut2 = 0x08, McrLoop = 0x10;
constexpr uint8_t McrWritable = 0x1F;
// LSR
constexpr uint8_t LsrDataReady = 0x01, LsrOverrun = 0x02, LsrParity = 0x04, LsrFraming = 0x08;
constexpr uint8_t LsrBreak = 0x10, LsrThrEmpty = 0x20, LsrTransmitterEmpty = 0x40, LsrFifoError = 0x80;
constexpr uint8_t LsrErrors = LsrOverrun | LsrParity | LsrFraming | LsrBreak;
// MSR
constexpr uint8_t MsrDeltaCts = 0x01, MsrDeltaDsr = 0x02, MsrTrailingRi = 0x04, MsrDeltaDcd = 0x08;
constexpr uint8_t MsrDeltas = 0x0F;
constexpr uint8_t MsrCts = 0x10, MsrDsr = 0x20, MsrRi = 0x40, MsrDcd = 0x80;
}  // namespace UartBits
