#pragma once
// The port operations the door uses, called through the PortDriverTable. The record
// itself is the serial layer's own (port_record.h); callers only hold a pointer.
#include <cstdint>

struct PortRecord;
using PortHandle = PortRecord*;

// Port layer start-up: every table entry a stub answering 8905, all slots empty, exit step registered.
void StartPortTable();

void ClosePort(PortHandle& port);
void TakeChar(PortHandle port, uint8_t& c);
void QueueChar(PortHandle port, uint8_t c);
bool InputAvailable(PortHandle port);
bool OutputRoom(PortHandle port);
void RaisePortError(PortHandle port, uint16_t code);
// Line control of the port layer, on top of the table.
bool CarrierPresent(PortHandle port);
bool TransmitterEmpty(PortHandle port);
void DrainOutput(PortHandle port, uint16_t ticks);
void FlushInput(PortHandle port);
void FlushOutput(PortHandle port);
void SetDtr(PortHandle port, bool on);
void SetRts(PortHandle port, bool on);
void EnableHardwareFlow(PortHandle port, uint16_t stopAt, uint16_t resumeAt, uint16_t flowOptions);
void SetPortOptions(PortHandle port, uint16_t mask);
void ClearPortOptions(PortHandle port, uint16_t mask);
bool PortOptionsSet(PortHandle port, uint16_t mask);
