#pragma once
// The moving half of the UART driver: the eight interrupt entries that fill the input ring
// and empty the output ring, flow control in both directions, and the byte-level entries.
#include <cstdint>

#include "platform/cpu/cpu.h"
#include "serial/port_table.h"

constexpr uint8_t UartEntryCount = 8;
// Interrupt entry k (1..8) serves the port in PortSlots entry k; its mark is set while a port uses it.
extern bool InterruptEntryInUse[UartEntryCount + 1];
// The far address of interrupt entry k, as an interrupt vector points at it.
FarPointer InterruptEntryAddress(uint8_t entry);
// Gives the eight entries their addresses and clears their marks.
void BindInterruptEntries();

void UartTakeChar(PortHandle port, uint8_t& c);
void UartLookAheadChar(PortHandle port, uint8_t& c, uint16_t position);
void UartQueueChar(PortHandle port, uint8_t c);
void UartKickTransmitter(PortHandle port);
// What the door queued goes to the line before the port changes under it (DTR dropped, the
// port detached): the line then sees the bytes as it would have at any line speed.
void UartLetQueuedOutputGo(PortHandle port);
bool UartInputAvailable(PortHandle port);
bool UartOutputRoom(PortHandle port);
void UartRaisePortError(PortHandle port, uint16_t code);
uint8_t UartRefreshLineStatus(PortHandle port);
uint8_t UartModemStatusByte(PortHandle port);
void UartConfigureHardwareFlow(PortHandle port, bool enable, uint16_t stopAt, uint16_t resumeAt,
                               uint16_t flowOptions);
uint8_t UartHardwareFlowState(PortHandle port);
void UartConfigureSoftwareFlow(PortHandle port, bool enable, uint16_t stopAt, uint16_t resumeAt,
                               uint16_t flowOptions);
uint8_t UartSoftwareFlowState(PortHandle port);
void UartSoftwareFlowControl(PortHandle port, uint8_t xonChar, uint8_t xoffChar, bool resume);
void UartBufferCounts(PortHandle port, uint16_t& inFree, uint16_t& outFree, uint16_t& inUsed,
                      uint16_t& outUsed);
void UartPurgeBuffers(PortHandle port, bool input, bool output);
