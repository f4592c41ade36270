#include "door/core/door_info.h"
#include "door/core/door_options.h"
#include "door/core/door_startup.h"
#include "door/io/door_output.h"
#include "modem/modem.h"
#include "platform/door_reach.h"
#include "platform/runtime/runtime.h"
#include "serial/fossil_driver.h"
#include "serial/line_control.h"
#include "serial/port_record.h"
#include "serial/port_status.h"
#include "serial/port_table.h"
#include "serial/uart_defaults.h"
#include "serial/uart_driver.h"
#include "serial/uart_probe.h"
#include "support/text_format.h"

namespace {

constexpr uint16_t PortBufferSize = 5000;
constexpr uint16_t FlowStopLevel = 4000;
constexpr uint16_t FlowResumeLevel = 500;
constexpr uint16_t FlowOptions = 10;
constexpr uint16_t FossilPortOptions = OptionFossilSendWaiting | OptionFossilOneByteIsEmpty;
constexpr uint8_t ComPortCount = 8;
constexpr uint8_t FifoTriggerLevel = 8;

// The vector an IRQ line is delivered on: IRQ 2..7 on the first controller, 8..15 on the second.
uint8_t VectorForIrq(uint8_t irq) {
    return irq < 8 ? 0x08 + irq : 0x70 + (irq - 8);
}

// Only the lines a serial card can use; 0 and 1 belong to the timer and the keyboard.
bool UsableIrq(uint8_t irq) {
    return irq >= 2 && irq <= 15;
}

}  // namespace

void FatalPortError(const Text& message, uint8_t code) {
    WriteLn(Output);
    WriteLn(Output, message + '\a');
    WriteLn(Output, Text("Error code: ") + NumberText(code, 0));
    Halt(code);
}

void PortBringUp() {
    Port = nullptr;
    // The caller's line a drop file names, the descriptor the BBS left open for the door, stands
    // behind the port unless the sysop bound the port in its GANTRY_COMn setting.
    const DropFileState& drop = DoorInfo.DropFile;
    if (drop.Line != CallerLineKind::FromSettings)
        AttachInheritedLine(DoorByte(DoorFileFields::ComPort), drop.Handle,
                            drop.Line == CallerLineKind::InheritedSocket);
    UartDriverInUse = DoorByte(DoorFileFields::CommDriver) != FossilCommDriver;
    if (UartDriverInUse)
        InstallUartDriver();
    else
        InstallFossilDriver();
    if (!DoorOptions.NoCarrierSwitch) DoorOptions.CarrierCheck = true;

    // A port number outside COM1..COM8 names no port the door may take: it fails like
    // an open that found no device, instead of reaching the drivers as a wild index.
    uint8_t comPort = DoorByte(DoorFileFields::ComPort);
    if (comPort < 1 || comPort > ComPortCount)
        FatalPortError("Failed to open port...", StatusBadArgument & 0xFF);
    uint8_t comIndex = comPort - 1;

    uint8_t irq = RecordByte(DoorInfo.BoardConfig, BoardConfigFields::NonStandardIrq);
    uint16_t base = RecordWord(DoorInfo.BoardConfig, BoardConfigFields::NonStandardBase);
    if (irq != 0 && base != 0 && UartDriverInUse && UsableIrq(irq))
        SetComDefaults(comIndex, base, irq, VectorForIrq(irq));

    if (UartDriverInUse) {
        uint16_t portBase = ComDefaults[comIndex].Base;
        ClassifyUart(portBase, false);
        if (!FifoEnabled(portBase)) SetFifo(portBase, true, FifoTriggerLevel);
    }

    OpenPortAsIs(Port, comIndex, PortBufferSize, PortBufferSize);
    if (PortStatus != 0) FatalPortError("Failed to open port...", PortStatus & 0xFF);
    // Keys typed ahead by a caller who has already hung up (a pipe that ended) are still the
    // caller's: the call goes on until they are taken.
    if (CallerGoneWithNoKeysLeft()) FatalPortError("No carrier...", NoCarrierExitCode);

    if (!UartDriverInUse) SetPortOptions(Port, FossilPortOptions);
    SetDtr(Port, true);
    SetRts(Port, true);
    EnableHardwareFlow(Port, FlowStopLevel, FlowResumeLevel, FlowOptions);
    CreateModem(ModemObject, Port);
    // The drain at exit gives up as soon as the caller is gone, instead of its full time.
    SetAbortCheck(Port, CallerHungUp);
    if (PortOptionsSet(Port, OptionDropLinesOnClose)) ClearPortOptions(Port, OptionDropLinesOnClose);
}
