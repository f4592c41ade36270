/*
 * Fills the port driver's table with entries that log their calls in the shared Line and take
 * their answers from it. A test sets up input, carrier, refusals or a failing open in Line, runs
 * the code that uses the port, then reads the calls, sent text and closes back.
 * InstallScriptedPort writes the table and picks the port kind. ReplaceUartDriverWith covers code
 * that installs the UART driver itself: a device on the I/O bus puts the scripted entries back at
 * the next port access.
 */
#include "tests/common/scripted_port.h"

#include <new>

#include "platform/cpu/cpu.h"
#include "platform/cpu/io_bus.h"
#include "serial/heap_blocks.h"
#include "serial/tick_timers.h"
#include "serial/uart_setup.h"

// Installing the entries does not clear this, so calls and unread input stay until the test resets
// them.
ScriptedLine Line;

// Polls are counted even without a hook; with none, nothing is aborted.
bool ScriptedAbortCheck() {
    ++Line.AbortPolls;
    return Line.AbortHook != nullptr && Line.AbortHook();
}

namespace {

// Tick count and interrupt state are taken at the moment of the call, so tests can check timing
// and whether an entry ran with interrupts off. Arguments an entry lacks are logged as 0.
void Record(const char* entry, uint16_t a = 0, uint16_t b = 0, uint16_t c = 0, uint16_t d = 0) {
    Line.Calls.push_back({entry, TickCount(), a, b, c, d, InterruptsEnabled()});
}

// A record in the heap, in the lowest free slot of first..last; PortStatus says why not.
PortHandle OpenInto(uint8_t comIndex, uint16_t inSize, uint16_t outSize, uint8_t first, uint8_t last,
                    ClosePortRoutine close) {
    // A scripted failure returns before anything is allocated, so there is nothing to release.
    if (Line.OpenStatus != StatusOk) {
        PortStatus = Line.OpenStatus;
        return nullptr;
    }
    PortStatus = StatusOk;
    void* block = nullptr;
    if (!AllocateBlock(block, sizeof(PortRecord))) {
        PortStatus = StatusOutOfMemory;
        return nullptr;
    }
    // Built in place inside the heap block, so it has to go back through ReleaseBlock with the
    // same size, not through delete.
    PortHandle record = new (block) PortRecord;
    // Slot 0 means that the whole range is taken; the block is returned before the failure is
    // reported.
    if (TakeFreeSlot(record, first, last) == 0) {
        ReleaseBlock(block, sizeof(PortRecord));
        PortStatus = StatusNoFreePort;
        return nullptr;
    }
    record->ComIndex = comIndex;
    record->InSize = inSize;
    record->OutSize = outSize;
    record->Options = DefaultPortOptions;
    record->CloseRoutine = close;
    record->AbortCheck = ScriptedAbortCheck;
    return record;
}

// A record the test made itself has no slot and stays the test's.
void CloseAs(const char* kind, PortHandle& port) {
    // Logged ahead of the null check, so closing a null port still shows up as a call, with zeros.
    Record("ClosePort", port != nullptr ? port->SlotNumber : 0, port != nullptr ? port->McrShadow : 0);
    if (port == nullptr) return;
    Line.Closes.push_back(std::string(kind) + ":" + std::to_string(port->SlotNumber));
    // `port` may be the slot itself (the port table's exit step), which EmptySlot clears.
    PortHandle record = port;
    port = nullptr;
    if (record->SlotNumber != 0) {
        EmptySlot(record);
        void* block = record;
        ReleaseBlock(block, sizeof(PortRecord));
    }
}

// The close entry has no parameter for the kind, so each kind has its own routine. It is also kept
// in the record, and a port opened as one kind still closes as that kind after another is
// installed.
void UartClose(PortHandle& port) {
    CloseAs("uart", port);
}
void FossilClose(PortHandle& port) {
    CloseAs("fossil", port);
}

// Read at each open, not fixed in the table entries.
PortKind Kind = PortKind::Uart;

PortHandle OpenOfKind(uint8_t comIndex, uint16_t inSize, uint16_t outSize) {
    if (Kind == PortKind::Fossil)
        return OpenInto(comIndex, inSize, outSize, FirstFossilSlot, LastFossilSlot, FossilClose);
    return OpenInto(comIndex, inSize, outSize, FirstUartSlot, LastUartSlot, UartClose);
}

void OpenConfigured(PortHandle& port, uint8_t comIndex, int32_t baud, uint8_t parity, uint8_t dataBits,
                    uint8_t stopBits, uint16_t inSize, uint16_t outSize, uint16_t options) {
    // Logged before the attempt, so failed opens count too. The baud rate is not among the logged
    // values; it is kept in the record only.
    Record("OpenPortConfigured", comIndex, inSize, outSize, options);
    port = OpenOfKind(comIndex, inSize, outSize);
    if (port == nullptr) return;
    port->Baud = baud;
    port->Parity = parity;
    port->DataBits = dataBits;
    port->StopBits = stopBits;
    port->Options = options;
}

void OpenAsIs(PortHandle& port, uint8_t comIndex, uint16_t inSize, uint16_t outSize) {
    Record("OpenPortAsIs", comIndex, inSize, outSize);
    port = OpenOfKind(comIndex, inSize, outSize);
}

void DriveLines(PortHandle port, bool dtr, bool rts) {
    Record("DriveModemLines", dtr, rts);
    // Only real changes are listed: raising DTR when the shadow already has it adds a call but no
    // change.
    if (dtr != ((port->McrShadow & McrDtr) != 0)) Line.DtrChanges.push_back({dtr, TickCount()});
    // OUT2 is carried over and the other two bits are rebuilt. With OUT2, DTR and RTS set, a call
    // with dtr false and rts true leaves OUT2 and RTS.
    port->McrShadow =
        static_cast<uint8_t>((port->McrShadow & McrOut2) | (dtr ? McrDtr : 0) | (rts ? McrRts : 0));
}

void TakeScripted(PortHandle, uint8_t& c) {
    Record("TakeChar");
    Line.InputPollsSinceTake = 0;
    // Taking from an empty queue yields 0; the status comes from the script either way.
    c = 0;
    if (!Line.Input.empty()) {
        c = Line.Input.front();
        Line.Input.pop_front();
    }
    PortStatus = Line.StatusAfterTake;
}

bool ScriptedInputAvailable(PortHandle) {
    Record("InputAvailable");
    // Counts the polls since the last TakeChar, which sets it back to 0.
    ++Line.InputPollsSinceTake;
    return !Line.Input.empty();
}

bool ScriptedOutputRoom(PortHandle) {
    Record("OutputRoom");
    // Counts down: with 2 set, two calls report no room and the third reports room.
    if (Line.RoomRefusals > 0) {
        --Line.RoomRefusals;
        return false;
    }
    return true;
}

void Purge(PortHandle, bool input, bool output) {
    Record("PurgeBuffers", input, output);
    if (input) {
        ++Line.InputFlushes;
        Line.Input.clear();
    }
    // Sent is left alone, so text queued before the flush can still be checked.
    if (output) ++Line.OutputFlushes;
}

// Both kinds of flow control only keep their settings: the scripted line never holds
// either side back.
constexpr char ConfigureHardwareFlowEntry[] = "ConfigureHardwareFlow";
constexpr char HardwareFlowStateEntry[] = "HardwareFlowState";
constexpr char ConfigureSoftwareFlowEntry[] = "ConfigureSoftwareFlow";
constexpr char SoftwareFlowStateEntry[] = "SoftwareFlowState";

// The table holds plain function pointers with no place for a name, so the name is a template
// argument. That takes a named array, since a string literal is not allowed there.
template <const char* Entry>
void RecordFlowSettings(PortHandle, bool enable, uint16_t stopAt, uint16_t resumeAt, uint16_t options) {
    Record(Entry, enable, stopAt, resumeAt, options);
}

template <const char* Entry>
uint8_t NothingHeldBack(PortHandle) {
    Record(Entry);
    return 0;
}

}  // namespace

void InstallScriptedPort(PortKind kind) {
    Kind = kind;
    PortDriverEntries& t = PortDriverTable;
    t.OpenPortConfigured = OpenConfigured;
    t.OpenPortAsIs = OpenAsIs;
    t.ClosePort = kind == PortKind::Fossil ? FossilClose : UartClose;
    // These lambdas capture nothing, which lets them convert to the table's function pointers;
    // their state lives in Line.
    t.ConfigureLine = [](PortHandle, int32_t, uint8_t parity, uint8_t dataBits, uint8_t stopBits) {
        Record("ConfigureLine", parity, dataBits, stopBits);
    };
    // The reference parameters are not written, so the caller's variables keep their values.
    // QueryModemLines, LookAheadChar and BufferCounts do the same.
    t.QueryLine = [](PortHandle, int32_t&, uint8_t&, uint8_t&, uint8_t&, bool fromDevice) {
        Record("QueryLine", fromDevice);
    };
    t.DriveModemLines = DriveLines;
    t.QueryModemLines = [](PortHandle, bool&, bool&) { Record("QueryModemLines"); };
    t.TakeChar = TakeScripted;
    t.LookAheadChar = [](PortHandle, uint8_t&, uint16_t position) { Record("LookAheadChar", position); };
    t.QueueChar = [](PortHandle, uint8_t c) {
        Record("QueueChar", c);
        Line.Sent += static_cast<char>(c);
    };
    t.KickTransmitter = [](PortHandle) { Record("KickTransmitter"); };
    t.InputAvailable = ScriptedInputAvailable;
    t.OutputRoom = ScriptedOutputRoom;
    t.TransmitBreak = [](PortHandle) { Record("TransmitBreak"); };
    t.AttachPort = [](PortHandle, bool installVector) { Record("AttachPort", installVector); };
    t.DetachPort = [](PortHandle, bool restoreVector) { Record("DetachPort", restoreVector); };
    t.SnapshotPort = [](PortHandle, UartSnapshot&) { Record("SnapshotPort"); };
    t.RestorePortSnapshot = [](PortHandle, const UartSnapshot&) { Record("RestorePortSnapshot"); };
    t.RaisePortError = [](PortHandle, uint16_t code) {
        Record("RaisePortError", code);
        PortStatus = code;
    };
    t.RefreshLineStatus = [](PortHandle) -> uint8_t {
        Record("RefreshLineStatus");
        return Line.LineStatus;
    };
    t.ModemStatusByte = [](PortHandle) -> uint8_t {
        Record("ModemStatusByte");
        // Carrier can only add its bit: if OtherModemStatus already contains it, clearing Carrier
        // does not drop the line.
        return static_cast<uint8_t>(Line.OtherModemStatus | (Line.Carrier ? MsrCarrierDetect : 0));
    };
    t.ConfigureHardwareFlow = RecordFlowSettings<ConfigureHardwareFlowEntry>;
    t.HardwareFlowState = NothingHeldBack<HardwareFlowStateEntry>;
    t.ConfigureSoftwareFlow = RecordFlowSettings<ConfigureSoftwareFlowEntry>;
    t.SoftwareFlowState = NothingHeldBack<SoftwareFlowStateEntry>;
    t.SoftwareFlowControl = [](PortHandle, uint8_t xonChar, uint8_t xoffChar, bool resume) {
        Record("SoftwareFlowControl", xonChar, xoffChar, resume);
    };
    t.BufferCounts = [](PortHandle, uint16_t&, uint16_t&, uint16_t&, uint16_t&) { Record("BufferCounts"); };
    t.PurgeBuffers = Purge;
    t.SetComDefaults = [](uint8_t comIndex, uint16_t base, uint8_t irq, uint8_t vector) {
        Record("SetComDefaults", comIndex, base, irq, vector);
    };
}

namespace {

// Above the interrupt controllers' ports: every address a UART can have.
constexpr uint16_t FirstUartAddress = 0x100;

// Reads give 0xFF, as from an address with no device behind it, and written values are dropped.
// What matters is that an access happens at all.
class UartStandIn : public PortDevice {
  public:
    void (*Install)() = nullptr;
    uint8_t ReadPort(uint16_t) override {
        PutScriptedLineBack();
        return 0xFF;
    }
    void WritePort(uint16_t, uint8_t) override { PutScriptedLineBack(); }

  private:
    void PutScriptedLineBack() {
        // Acts only while the table holds the UART driver's own open routine. Once the scripted
        // entries are back the test fails, so further accesses change nothing.
        if (Install != nullptr && PortDriverTable.OpenPortAsIs == UartOpenPortAsIs) Install();
    }
};
UartStandIn StandIn;

}  // namespace

void ReplaceUartDriverWith(void (*install)()) {
    // Unmapped first, so that repeated calls do not map the device twice; passing null ends the
    // replacement.
    UnmapPorts(StandIn);
    StandIn.Install = install;
    // The range runs to the top of the port space: 0x10000 - 0x100 is 0xFF00 ports, which fits in
    // 16 bits.
    if (install != nullptr)
        MapPorts(FirstUartAddress, static_cast<uint16_t>(0x10000 - FirstUartAddress), StandIn);
}

// Copies in the order of the calls; the name must match exactly.
std::vector<PortCall> CallsTo(const std::string& entry) {
    std::vector<PortCall> found;
    for (const PortCall& call : Line.Calls)
        if (call.Entry == entry) found.push_back(call);
    return found;
}

PortCall LastCallTo(const std::string& entry) {
    for (auto call = Line.Calls.rbegin(); call != Line.Calls.rend(); ++call)
        if (call->Entry == entry) return *call;
    // Without a match the caller gets a default PortCall, not an error.
    return PortCall{};
}
