#pragma once
// The port operations, called through the PortDriverTable that the UART or the FOSSIL
// driver fills. The record itself is the serial layer's own (port_record.h); callers only
// hold a pointer. Line control on top of the table is in line_control.h.
#include <cstdint>
#include "serial/line_control.h"

struct PortRecord;
struct UartSnapshot;
using PortHandle = PortRecord*;

using ClosePortRoutine = void (*)(PortHandle& port);

// The 29 driver entries, in their fixed order.
struct PortDriverEntries {
    void (*OpenPortConfigured)(PortHandle& port, uint8_t comIndex, int32_t baud, uint8_t parity,
                               uint8_t dataBits, uint8_t stopBits, uint16_t inSize, uint16_t outSize,
                               uint16_t options);
    void (*OpenPortAsIs)(PortHandle& port, uint8_t comIndex, uint16_t inSize, uint16_t outSize);
    ClosePortRoutine ClosePort;
    void (*ConfigureLine)(PortHandle port, int32_t baud, uint8_t parity, uint8_t dataBits, uint8_t stopBits);
    void (*QueryLine)(PortHandle port, int32_t& baud, uint8_t& parity, uint8_t& dataBits, uint8_t& stopBits,
                      bool fromDevice);
    void (*DriveModemLines)(PortHandle port, bool dtr, bool rts);
    void (*QueryModemLines)(PortHandle port, bool& dtr, bool& rts);
    void (*TakeChar)(PortHandle port, uint8_t& c);
    void (*LookAheadChar)(PortHandle port, uint8_t& c, uint16_t position);
    void (*QueueChar)(PortHandle port, uint8_t c);
    void (*KickTransmitter)(PortHandle port);
    bool (*InputAvailable)(PortHandle port);
    bool (*OutputRoom)(PortHandle port);
    void (*TransmitBreak)(PortHandle port);
    void (*AttachPort)(PortHandle port, bool installVector);
    void (*DetachPort)(PortHandle port, bool restoreVector);
    void (*SnapshotPort)(PortHandle port, UartSnapshot& snapshot);
    void (*RestorePortSnapshot)(PortHandle port, const UartSnapshot& snapshot);
    void (*RaisePortError)(PortHandle port, uint16_t code);
    uint8_t (*RefreshLineStatus)(PortHandle port);
    uint8_t (*ModemStatusByte)(PortHandle port);
    void (*ConfigureHardwareFlow)(PortHandle port, bool enable, uint16_t stopAt, uint16_t resumeAt,
                                  uint16_t flowOptions);
    uint8_t (*HardwareFlowState)(PortHandle port);
    void (*ConfigureSoftwareFlow)(PortHandle port, bool enable, uint16_t stopAt, uint16_t resumeAt,
                                  uint16_t flowOptions);
    uint8_t (*SoftwareFlowState)(PortHandle port);
    void (*SoftwareFlowControl)(PortHandle port, uint8_t xonChar, uint8_t xoffChar, bool resume);
    void (*BufferCounts)(PortHandle port, uint16_t& inFree, uint16_t& outFree, uint16_t& inUsed,
                         uint16_t& outUsed);
    void (*PurgeBuffers)(PortHandle port, bool input, bool output);
    void (*SetComDefaults)(uint8_t comIndex, uint16_t base, uint8_t irq, uint8_t vector);
};
extern PortDriverEntries PortDriverTable;

// Open ports by slot number 1..36 (entry 0 unused): UART ports in 1..8, FOSSIL ports in 9..36.
constexpr uint8_t PortSlotCount = 36;
constexpr uint8_t FirstUartSlot = 1;
constexpr uint8_t LastUartSlot = 8;
constexpr uint8_t FirstFossilSlot = 9;
constexpr uint8_t LastFossilSlot = 36;
extern PortHandle PortSlots[PortSlotCount + 1];

// Puts the port into the lowest empty slot in first..last and answers its number (also
// stored in the record's SlotNumber), or 0 when every slot there is taken.
uint8_t TakeFreeSlot(PortHandle port, uint8_t first, uint8_t last);
// Empties the port's slot.
void EmptySlot(PortHandle port);

// Port layer start-up: every table entry a stub answering 8905 (RaisePortError none), all
// slots empty, exit step registered on the exit chain.
void StartPortTable();

// The table's entries as plain calls.
void OpenPortConfigured(PortHandle& port, uint8_t comIndex, int32_t baud, uint8_t parity, uint8_t dataBits,
                        uint8_t stopBits, uint16_t inSize, uint16_t outSize, uint16_t options);
void OpenPortAsIs(PortHandle& port, uint8_t comIndex, uint16_t inSize, uint16_t outSize);
void ClosePort(PortHandle& port);
void ConfigureLine(PortHandle port, int32_t baud, uint8_t parity, uint8_t dataBits, uint8_t stopBits);
void QueryLine(PortHandle port, int32_t& baud, uint8_t& parity, uint8_t& dataBits, uint8_t& stopBits,
               bool fromDevice);
void DriveModemLines(PortHandle port, bool dtr, bool rts);
void QueryModemLines(PortHandle port, bool& dtr, bool& rts);
void TakeChar(PortHandle port, uint8_t& c);
void LookAheadChar(PortHandle port, uint8_t& c, uint16_t position);
void KickTransmitter(PortHandle port);
bool InputAvailable(PortHandle port);
void TransmitBreak(PortHandle port);
void AttachPort(PortHandle port, bool installVector);
void DetachPort(PortHandle port, bool restoreVector);
void SnapshotPort(PortHandle port, UartSnapshot& snapshot);
void RestorePortSnapshot(PortHandle port, const UartSnapshot& snapshot);
// Sets PortStatus to `code` through the driver; before any driver is installed it stores the code itself.
void RaisePortError(PortHandle port, uint16_t code);
uint8_t RefreshLineStatus(PortHandle port);
void ConfigureHardwareFlow(PortHandle port, bool enable, uint16_t stopAt, uint16_t resumeAt,
                           uint16_t flowOptions);
// Asked for each character the door sends (room, the carrier, the send): inline, each is
// the driver's entry alone.
inline bool OutputRoom(PortHandle port) {
    return PortDriverTable.OutputRoom(port);
}
inline uint8_t ModemStatusByte(PortHandle port) {
    return PortDriverTable.ModemStatusByte(port);
}
inline void QueueChar(PortHandle port, uint8_t c) {
    PortDriverTable.QueueChar(port, c);
}
uint8_t HardwareFlowState(PortHandle port);
void ConfigureSoftwareFlow(PortHandle port, bool enable, uint16_t stopAt, uint16_t resumeAt,
                           uint16_t flowOptions);
uint8_t SoftwareFlowState(PortHandle port);
void SoftwareFlowControl(PortHandle port, uint8_t xonChar, uint8_t xoffChar, bool resume);
void BufferCounts(PortHandle port, uint16_t& inFree, uint16_t& outFree, uint16_t& inUsed, uint16_t& outUsed);
void PurgeBuffers(PortHandle port, bool input, bool output);
void SetComDefaults(uint8_t comIndex, uint16_t base, uint8_t irq, uint8_t vector);
