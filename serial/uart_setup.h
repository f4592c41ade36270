#pragma once
// The UART driver's device entries: opening (as the BBS left the chip, or configured),
// closing, line and modem-line settings, break, attaching the interrupt routine to the IRQ
// and detaching it, and the snapshot pair used around a DOS shell.
#include <cstdint>

#include "serial/port_table.h"

void UartOpenPortAsIs(PortHandle& port, uint8_t comIndex, uint16_t inSize, uint16_t outSize);
void UartOpenPortConfigured(PortHandle& port, uint8_t comIndex, int32_t baud, uint8_t parity,
                            uint8_t dataBits, uint8_t stopBits, uint16_t inSize, uint16_t outSize,
                            uint16_t options);
void UartClosePort(PortHandle& port);
void UartConfigureLine(PortHandle port, int32_t baud, uint8_t parity, uint8_t dataBits, uint8_t stopBits);
void UartQueryLine(PortHandle port, int32_t& baud, uint8_t& parity, uint8_t& dataBits, uint8_t& stopBits,
                   bool fromDevice);
void UartDriveModemLines(PortHandle port, bool dtr, bool rts);
void UartQueryModemLines(PortHandle port, bool& dtr, bool& rts);
void UartTransmitBreak(PortHandle port);
void UartAttachPort(PortHandle port, bool installVector);
void UartDetachPort(PortHandle port, bool restoreVector);
void UartSnapshotPort(PortHandle port, UartSnapshot& snapshot);
void UartRestorePortSnapshot(PortHandle port, const UartSnapshot& snapshot);

// Polls the line status register until one of `bits` is set, at most `polls` reads; answers
// whether it came. A line that never drains must not hold the door for ever.
bool WaitForLineStatus(uint16_t base, uint8_t bits, int polls);
constexpr int LineStatusPolls = 30000;
