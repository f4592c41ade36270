#pragma once
// The caller's line as a port driver for tests: installed into every entry of the
// PortDriverTable, it keeps every byte queued (what the caller would receive) and every call
// made, feeds scripted caller bytes to TakeChar and InputAvailable, answers carrier and line
// status as told, and opens real port records into the UART (1..8) or FOSSIL (9..36) slots.
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "serial/port_record.h"
#include "serial/port_status.h"
#include "serial/port_table.h"

// One call into the driver, in the order made.
struct PortCall {
    std::string Entry;
    int32_t Tick = 0;  // BIOS tick count at the call
    // The call's number arguments, first to last; ClosePort keeps the port's slot and the
    // modem control lines it had when it was closed.
    uint16_t A = 0, B = 0, C = 0, D = 0;
    bool InterruptsWereEnabled = false;
};

// DTR going on or off, with the tick count when it did.
struct LineChange {
    bool On = false;
    int32_t Tick = 0;
};

struct ScriptedLine {
    // What the caller's side does and answers.
    std::deque<uint8_t> Input;  // bytes the caller has typed, oldest first
    bool Carrier = true;
    uint8_t OtherModemStatus = 0;  // CTS, DSR and RI bits answered beside carrier detect
    uint8_t LineStatus = LsrTransmitterEmpty;
    uint16_t StatusAfterTake = StatusOk;  // PortStatus each TakeChar leaves
    uint16_t OpenStatus = StatusOk;       // when not 0, every open fails with it
    int RoomRefusals = 0;                 // OutputRoom answers false this many times first
    bool (*AbortHook)() = nullptr;        // answers the AbortCheck of the ports opened here

    // What the driver was asked.
    std::string Sent;  // every byte queued, in order
    std::vector<PortCall> Calls;
    std::vector<std::string> Closes;  // ports closed, as "uart:<slot>" or "fossil:<slot>"
    std::vector<LineChange> DtrChanges;
    int InputPollsSinceTake = 0;  // InputAvailable calls since the last TakeChar
    int InputFlushes = 0;
    int OutputFlushes = 0;
    int AbortPolls = 0;  // AbortCheck calls on the ports opened here
};
extern ScriptedLine Line;

enum class PortKind { Uart, Fossil };

// The AbortCheck of the ports opened here: counts the poll and asks Line.AbortHook.
bool ScriptedAbortCheck();

// Fills every entry of the table with the scripted line. Opens take the lowest free slot
// of the kind's range and close through the kind's own routine; Line is left as it is.
void InstallScriptedPort(PortKind kind = PortKind::Uart);

// While `install` is set, it stands in for the UART driver: whenever the door has installed
// the UART driver (port bring-up does), the driver's first register access (every I/O port
// from 100h up answers as if nothing were there) runs `install`, so the door goes on with the
// scripted line. nullptr stops it. Call it on a running machine (its port map is cleared at power-on).
void ReplaceUartDriverWith(void (*install)());

// The calls to one entry, in call order.
std::vector<PortCall> CallsTo(const std::string& entry);
// The latest call to one entry; a call with an empty Entry when there was none.
PortCall LastCallTo(const std::string& entry);
