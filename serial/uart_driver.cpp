/*
 * Connects the UART routines to PortDriverTable and prepares the state they share. StartUartDriver
 * fills the table, registers a check that counts received bytes still unread, binds the interrupt
 * entries and resets the COM defaults. InstallUartDriver does only the first of these, so it
 * touches neither the COM table nor the interrupt entries.
 */
#include "serial/uart_driver.h"

#include "platform/door_reach.h"
#include "serial/port_record.h"
#include "serial/port_table.h"
#include "serial/uart_defaults.h"
#include "serial/uart_interrupt.h"
#include "serial/uart_setup.h"

void InstallUartDriver() {
    // Each assignment replaces whatever routine the entry held, so running this again gives the
    // same table.
    PortDriverEntries& t = PortDriverTable;
    t.OpenPortConfigured = UartOpenPortConfigured;
    t.OpenPortAsIs = UartOpenPortAsIs;
    t.ClosePort = UartClosePort;
    t.ConfigureLine = UartConfigureLine;
    t.QueryLine = UartQueryLine;
    t.DriveModemLines = UartDriveModemLines;
    t.QueryModemLines = UartQueryModemLines;
    t.TakeChar = UartTakeChar;
    t.LookAheadChar = UartLookAheadChar;
    t.QueueChar = UartQueueChar;
    t.KickTransmitter = UartKickTransmitter;
    t.InputAvailable = UartInputAvailable;
    t.OutputRoom = UartOutputRoom;
    t.TransmitBreak = UartTransmitBreak;
    t.AttachPort = UartAttachPort;
    t.DetachPort = UartDetachPort;
    t.SnapshotPort = UartSnapshotPort;
    t.RestorePortSnapshot = UartRestorePortSnapshot;
    t.RaisePortError = UartRaisePortError;
    t.RefreshLineStatus = UartRefreshLineStatus;
    t.ModemStatusByte = UartModemStatusByte;
    t.ConfigureHardwareFlow = UartConfigureHardwareFlow;
    t.HardwareFlowState = UartHardwareFlowState;
    t.ConfigureSoftwareFlow = UartConfigureSoftwareFlow;
    t.SoftwareFlowState = UartSoftwareFlowState;
    t.SoftwareFlowControl = UartSoftwareFlowControl;
    t.BufferCounts = UartBufferCounts;
    t.PurgeBuffers = UartPurgeBuffers;
    t.SetComDefaults = UartSetComDefaults;
}

namespace {

// Bytes the interrupt routine has put in the input rings and the door has not taken: the
// machine's time-slice release does not sleep while the door still has them to read.
size_t ReceivedAndNotTaken() {
    size_t waiting = 0;
    // A slot without a port holds null and adds nothing; both end slots are included in the sum.
    for (uint8_t slot = FirstUartSlot; slot <= LastUartSlot; ++slot)
        if (PortSlots[slot] != nullptr) waiting += PortSlots[slot]->InCount;
    return waiting;
}

}  // namespace

void StartUartDriver() {
    InstallUartDriver();
    AddInputWaitingCheck(ReceivedAndNotTaken);
    BindInterruptEntries();
    ResetComDefaults();
}
