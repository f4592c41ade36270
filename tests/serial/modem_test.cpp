/*
 * Checks creating, hanging up and freeing a modem that sits on an open port. The calls it makes on
 * the port are recorded with their tick, and the clock is moved from the idle hook, so the length
 * of the DTR drop can be measured. Heap use before and after shows whether the record is returned.
 */
#include <gtest/gtest.h>

#include "modem/modem.h"
#include "platform/host/clock.h"
#include "platform/testing/test_machine.h"
#include "serial_fixture.h"

namespace {

using Modem = OpenPortTest;

void AdvanceTenMilliseconds() {
    AdvanceTestClock(10);
}

TEST_F(Modem, HangUpDropsDtrForEightTicksAndKeepsRts) {
    ModemRecord* modem = nullptr;
    CreateModem(modem, port);
    ASSERT_NE(modem, nullptr);
    EXPECT_EQ(PortStatus, StatusOk);
    port->McrShadow = McrOut2 | McrDtr | McrRts;
    // The hang-up waits by idling; the hook moves the test clock 10 ms at a time, so that the
    // eight ticks can pass.
    SetIdleHook(AdvanceTenMilliseconds);

    HangUpModem(modem);

    auto lines = CallsTo("DriveModemLines");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].A, 0);  // DTR low
    EXPECT_EQ(lines[0].B, 1);
    EXPECT_EQ(lines[1].A, 1);  // DTR high again
    EXPECT_EQ(lines[1].B, 1);
    int32_t low = lines[1].Tick - lines[0].Tick;
    EXPECT_GE(low, HangUpDtrTicks);
    EXPECT_LE(low, HangUpDtrTicks + 2);
    EXPECT_EQ(port->McrShadow & (McrDtr | McrRts), McrDtr | McrRts);
    FreeModem(modem);
}

TEST_F(Modem, CreationWithoutMemoryReportsThroughThePort) {
    HeapLimit = HeapInUse;
    // A value other than null, so that null afterwards shows the failed creation wrote to the
    // variable.
    ModemRecord* modem = reinterpret_cast<ModemRecord*>(&port);
    CreateModem(modem, port);
    EXPECT_EQ(modem, nullptr);
    EXPECT_EQ(PortStatus, StatusOutOfMemory);
    auto errors = CallsTo("RaisePortError");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].A, StatusOutOfMemory);
}

TEST_F(Modem, CreatedModemDrivesItsPortAndFreeingReturnsTheRecord) {
    uint32_t before = HeapInUse;
    ModemRecord* modem = nullptr;
    PortStatus = 12923;
    CreateModem(modem, port);
    ASSERT_NE(modem, nullptr);
    EXPECT_EQ(modem->Port, port);
    EXPECT_EQ(PortStatus, StatusOk);
    EXPECT_GT(HeapInUse, before);
    FreeModem(modem);
    EXPECT_EQ(modem, nullptr);
    EXPECT_EQ(HeapInUse, before);
}

TEST_F(Modem, FreeingAnEmptyModemDoesNothing) {
    uint32_t before = HeapInUse;
    ModemRecord* modem = nullptr;
    FreeModem(modem);
    EXPECT_EQ(modem, nullptr);
    EXPECT_EQ(HeapInUse, before);
}

TEST_F(Modem, HangUpWithoutAModemDrivesNoLine) {
    // A stale error: even without a modem the status is reset.
    PortStatus = 12923;
    HangUpModem(nullptr);
    EXPECT_TRUE(CallsTo("DriveModemLines").empty());
    EXPECT_EQ(PortStatus, StatusOk);
}

}  // namespace
