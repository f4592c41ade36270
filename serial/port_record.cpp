/*
 * Creates, initialises and frees port records in the layer's counted heap. NewPortRecord comes
 * first, then the driver sets any ring pointers and sizes, then StartPortRecord sets the opening
 * state. ReleasePortRecord ends the record's life, after its slot has been emptied.
 */
#include "serial/port_record.h"

#include <new>

#include "serial/heap_blocks.h"
#include "serial/port_status.h"

namespace {
constexpr uint8_t DefaultXon = 0x11;
constexpr uint8_t DefaultXoff = 0x13;
}  // namespace

PortHandle NewPortRecord() {
    void* block = nullptr;
    if (!AllocateBlock(block, sizeof(PortRecord))) return nullptr;
    return new (block) PortRecord;
}

// InBuffer, InSize, OutBuffer and OutSize must be set beforehand, as the ring pointers are derived
// from them. Fields not assigned here, such as Baud and BaseAddress, keep their values.
void StartPortRecord(PortHandle record, const PortRecordStart& start) {
    record->ComIndex = start.ComIndex;
    record->Options = start.Options;
    record->CanLookAhead = start.CanLookAhead ? 1 : 0;
    record->OutputBuffered = start.OutputBuffered ? 1 : 0;
    record->CloseRoutine = start.CloseRoutine;
    record->AbortCheck = NeverAbort;
    record->McrShadow = 0;
    record->LineStatus = 0;
    record->SwFlowOptions = 0;
    record->XonChar = DefaultXon;
    record->XoffChar = DefaultXoff;
    record->RemoteStopped = 0;
    record->XoffSent = 0;
    record->HwRxLines = 0;
    record->HwTxMask = 0;
    record->HwRxBlocked = 0;
    record->TxBlocked = 0;
    record->BreakReceived = 0;
    record->TransmitterIdle = 1;
    record->TxInterruptOn = 0;
    record->OverflowCount = 0;
    record->InCount = 0;
    record->OutCount = 0;
    // A driver that buffers in its own memory (a resident FOSSIL) has no rings here.
    if (record->InBuffer != nullptr) {
        // Head equal to tail goes with a count of 0; InEnd is one past the last byte.
        record->InHead = record->InTail = record->InBuffer;
        record->InEnd = record->InBuffer + record->InSize;
    }
    if (record->OutBuffer != nullptr) {
        record->OutHead = record->OutTail = record->OutBuffer;
        record->OutEnd = record->OutBuffer + record->OutSize;
    }
}

// The record must not be nil: its destructor runs before ReleaseBlock tests the pointer.
void ReleasePortRecord(PortHandle& record) {
    record->~PortRecord();
    void* block = record;
    ReleaseBlock(block, sizeof(PortRecord));
    record = nullptr;
}
