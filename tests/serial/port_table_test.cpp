/*
 * Exercises the table of driver entries that port calls go through and the slot array that records
 * open ports. Without a driver, the 28 entries listed here only store StatusNoDriver; with a
 * scripted kind installed, an open takes the first free slot in that kind's range and a close
 * empties it. The exit step, linked into the ExitProc chain at start-up, closes the ports still in
 * their slots. The chain tests rely on the fixture having put PreviousExitStep at the head before
 * the table was started.
 */
#include <gtest/gtest.h>

#include <functional>

#include "platform/runtime/runtime.h"
#include "serial_fixture.h"

namespace {

using PortTable = SerialTest;

TEST_F(PortTable, EveryEntryAnswersNoDriverBeforeADriverIsInstalled) {
    PortRecord record;
    PortHandle port = &record;
    PortHandle empty = nullptr;
    // The outputs start at recognisable values, 0x41 and true, so the checks at the end can tell
    // an untouched argument from one that a stub has cleared.
    uint8_t byte = 0x41;
    bool dtr = true, rts = true;
    int32_t baud = 0;
    uint8_t parity = 0, dataBits = 0, stopBits = 0;
    uint16_t a = 0, b = 0, c = 0, d = 0;
    UartSnapshot snapshot;
    // Each call with the answer it must give (entries without a result answer true here).
    const std::vector<std::pair<const char*, std::function<bool()>>> calls = {
        {"OpenPortConfigured",
         [&] { return OpenPortConfigured(empty, 0, 2400, 0, 8, 1, 100, 100, 0x77), true; }},
        {"OpenPortAsIs", [&] { return OpenPortAsIs(empty, 0, 100, 100), true; }},
        {"ClosePort", [&] { return ClosePort(port), true; }},
        {"ConfigureLine", [&] { return ConfigureLine(port, 2400, 0, 8, 1), true; }},
        {"QueryLine", [&] { return QueryLine(port, baud, parity, dataBits, stopBits, true), true; }},
        {"DriveModemLines", [&] { return DriveModemLines(port, true, true), true; }},
        {"QueryModemLines", [&] { return QueryModemLines(port, dtr, rts), true; }},
        {"TakeChar", [&] { return TakeChar(port, byte), true; }},
        {"LookAheadChar", [&] { return LookAheadChar(port, byte, 1), true; }},
        {"QueueChar", [&] { return QueueChar(port, 'x'), true; }},
        {"KickTransmitter", [&] { return KickTransmitter(port), true; }},
        {"InputAvailable", [&] { return !InputAvailable(port); }},
        {"OutputRoom", [&] { return !OutputRoom(port); }},
        {"TransmitBreak", [&] { return TransmitBreak(port), true; }},
        {"AttachPort", [&] { return AttachPort(port, true), true; }},
        {"DetachPort", [&] { return DetachPort(port, true), true; }},
        {"SnapshotPort", [&] { return SnapshotPort(port, snapshot), true; }},
        {"RestorePortSnapshot", [&] { return RestorePortSnapshot(port, snapshot), true; }},
        {"RefreshLineStatus", [&] { return RefreshLineStatus(port) == 0; }},
        {"ModemStatusByte", [&] { return ModemStatusByte(port) == 0; }},
        {"ConfigureHardwareFlow", [&] { return ConfigureHardwareFlow(port, true, 4000, 500, 0x0A), true; }},
        {"HardwareFlowState", [&] { return HardwareFlowState(port) == 0; }},
        {"ConfigureSoftwareFlow", [&] { return ConfigureSoftwareFlow(port, true, 4000, 500, 3), true; }},
        {"SoftwareFlowState", [&] { return SoftwareFlowState(port) == 0; }},
        {"SoftwareFlowControl", [&] { return SoftwareFlowControl(port, 0x11, 0x13, true), true; }},
        {"BufferCounts", [&] { return BufferCounts(port, a, b, c, d), true; }},
        {"PurgeBuffers", [&] { return PurgeBuffers(port, true, true), true; }},
        {"SetComDefaults", [&] { return SetComDefaults(0, 0x3F8, 4, 0x0C), true; }},
    };
    // Guards the list above against a lost line. The count is a literal, so it has to be raised by
    // hand when an entry is added.
    ASSERT_EQ(calls.size(), 28u);  // all entries but RaisePortError
    for (const auto& [name, call] : calls) {
        // Reset before each call, or the StatusNoDriver left by the previous entry would satisfy
        // the check for this one.
        PortStatus = StatusOk;
        EXPECT_TRUE(call()) << name;
        EXPECT_EQ(PortStatus, StatusNoDriver) << name;
    }
    // Stubs touch nothing else.
    EXPECT_EQ(port, &record);
    EXPECT_EQ(empty, nullptr);
    EXPECT_EQ(byte, 0x41);
    EXPECT_TRUE(dtr && rts);
}

TEST_F(PortTable, RaisePortErrorWithoutADriverStillStoresTheCode) {
    // This entry is null without a driver, and the call must cope with that by storing the code in
    // PortStatus itself.
    EXPECT_EQ(PortDriverTable.RaisePortError, nullptr);
    RaisePortError(nullptr, 12923);
    EXPECT_EQ(PortStatus, 12923);
}

TEST_F(PortTable, RaisePortErrorGoesToTheInstalledDriver) {
    InstallScriptedPort(PortKind::Uart);
    RaisePortError(nullptr, 18901);
    EXPECT_EQ(PortStatus, 18901);
    // The status alone proves little, since the code is stored without a driver too; the call log
    // shows that the driver was reached.
    ASSERT_EQ(CallsTo("RaisePortError").size(), 1u);
    EXPECT_EQ(CallsTo("RaisePortError")[0].A, 18901);
}

// Slots a previous run of the table left filled are all empty again after start-up.
TEST_F(PortTable, StartUpEmptiesEverySlot) {
    // One more than PortSlotCount, because ports are numbered from 1 and index 0 exists as well;
    // start-up has to clear that one too.
    static PortRecord left[PortSlotCount + 1];
    for (uint8_t slot = 0; slot <= PortSlotCount; ++slot) PortSlots[slot] = &left[slot];
    StartPortTable();
    for (uint8_t slot = 0; slot <= PortSlotCount; ++slot) EXPECT_EQ(PortSlots[slot], nullptr) << int(slot);
}

TEST_F(PortTable, NinthUartPortFindsNoSlot) {
    InstallScriptedPort(PortKind::Uart);
    PortHandle ports[9] = {};
    for (int i = 0; i < 8; ++i) {
        OpenPortAsIs(ports[i], static_cast<uint8_t>(i), 100, 100);
        ASSERT_EQ(PortStatus, StatusOk);
        EXPECT_EQ(ports[i]->SlotNumber, i + 1);
    }
    // The ninth open must fail although slot 9 is free, because that slot belongs to the FOSSIL
    // range. The eight ports already open keep their slots.
    OpenPortAsIs(ports[8], 0, 100, 100);
    EXPECT_EQ(PortStatus, StatusNoFreePort);
    EXPECT_EQ(ports[8], nullptr);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(PortSlots[i + 1], ports[i]);
    EXPECT_EQ(PortSlots[FirstFossilSlot], nullptr);
}

TEST_F(PortTable, FossilPortTakesTheFirstFossilSlot) {
    InstallScriptedPort(PortKind::Uart);
    PortHandle uart[3] = {};
    // Three UART ports hold slots 1 to 3. A search for the next free slot of either kind would
    // give 4, so the 9 below shows that the FOSSIL range is searched on its own.
    for (PortHandle& port : uart) OpenPortAsIs(port, 0, 100, 100);
    InstallScriptedPort(PortKind::Fossil);
    PortHandle fossil = nullptr;
    OpenPortAsIs(fossil, 0, 100, 100);
    ASSERT_NE(fossil, nullptr);
    EXPECT_EQ(fossil->SlotNumber, 9);
    EXPECT_EQ(PortSlots[9], fossil);
}

TEST_F(PortTable, ClosingEmptiesTheSlotForTheNextOpen) {
    InstallScriptedPort(PortKind::Uart);
    PortHandle first = nullptr, second = nullptr, third = nullptr;
    OpenPortAsIs(first, 0, 100, 100);
    OpenPortAsIs(second, 1, 100, 100);
    ClosePort(first);
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(PortSlots[1], nullptr);
    // Slot 1 is free again while slot 2 is still in use, so this open shows that the search starts
    // at the bottom: it gets 1, not 3.
    OpenPortAsIs(third, 2, 100, 100);
    EXPECT_EQ(third->SlotNumber, 1);
    EXPECT_EQ(PortSlots[2], second);
}

TEST_F(PortTable, ExitStepClosesPortsInSlotOrder) {
    // The FOSSIL port is opened first but sits in slot 9, and UART slot 1 is closed beforehand.
    // Closing in order of opening would put the FOSSIL port first; slot order gives 2, 3, 9.
    InstallScriptedPort(PortKind::Fossil);
    PortHandle fossil = nullptr;
    OpenPortAsIs(fossil, 0, 100, 100);
    InstallScriptedPort(PortKind::Uart);
    PortHandle uart[3] = {};
    for (PortHandle& port : uart) OpenPortAsIs(port, 0, 100, 100);
    ClosePort(uart[0]);
    // Drops the record of the explicit close of slot 1, leaving only the closes made by the exit
    // step to compare.
    Line.Closes.clear();
    // The FOSSIL kind is active at exit; the UART ports still close through their own routine.
    InstallScriptedPort(PortKind::Fossil);

    ExitProc();

    EXPECT_EQ(Line.Closes, (std::vector<std::string>{"uart:2", "uart:3", "fossil:9"}));
    for (uint8_t slot = 1; slot <= PortSlotCount; ++slot) EXPECT_EQ(PortSlots[slot], nullptr) << int(slot);
    EXPECT_EQ(ExitProc, PreviousExitStep);
    EXPECT_EQ(PreviousExitStepRuns, 0);  // handed back, not called: Halt runs the chain on
}

TEST_F(PortTable, SecondStartUpDoesNotChainTheExitStepToItself) {
    // The fixture has already run start-up once, so the head of the chain is the layer's own step.
    // If this second run saved that head as the previous one, the step would put itself back and
    // the chain would not end.
    StartPortTable();
    ExitProc();
    EXPECT_EQ(ExitProc, PreviousExitStep);
}

TEST_F(PortTable, StartUpRegistersAgainAfterTheChainWasCleared) {
    // Start-up has to notice that its step is no longer linked and may not rely on having
    // registered it before. The head it saves this time is null, which is why ExitProc is null
    // again after the step has run.
    ExitProc = nullptr;
    StartPortTable();
    ASSERT_NE(ExitProc, nullptr);
    InstallScriptedPort(PortKind::Uart);
    PortHandle port = nullptr;
    OpenPortAsIs(port, 0, 100, 100);
    ExitProc();
    EXPECT_EQ(Line.Closes, std::vector<std::string>{"uart:1"});
    EXPECT_EQ(ExitProc, nullptr);
}

}  // namespace
