/*
 * Checks the helpers that work on an open port above its driver: draining, timed waits, modem
 * lines, carrier and transmitter tests, flushes and option masks. The fixture's Line takes the
 * driver's place, recording the calls and supplying the status bytes. Its AbortHook is asked at
 * each poll of a wait, and the hooks use that moment to move the test clock or shrink the queue.
 * Hooks take no arguments, so they share file-level variables with the tests, which set them
 * before draining.
 */
#include <gtest/gtest.h>

#include "platform/cpu/cpu.h"
#include "platform/host/clock.h"
#include "serial/line_control.h"
#include "serial_fixture.h"

namespace {

using LineControl = OpenPortTest;

// The remote holds our sending: nothing leaves the ring while time passes at each poll.
int AbortPolls = 0;
// The clock step is in milliseconds: a tick is about 55 of them, so the ten-tick drain below takes
// well over a hundred polls. Returning false means not aborted.
bool TimePassesWhileHeld() {
    ++AbortPolls;
    AdvanceTestClock(5);
    return false;
}

TEST_F(LineControl, DrainRunsOutOfTimeWithBytesStillQueued) {
    AbortPolls = 0;
    Line.AbortHook = TimePassesWhileHeld;
    port->OutCount = 300;
    int32_t start = TickCount();
    DrainOutput(port, 10);
    EXPECT_EQ(PortStatus, StatusTimeout + StatusReportedOffset);
    int32_t waited = TickCount() - start;
    // A wait of 10 ticks is over when the count has gone past the tenth, so it takes 11; the range
    // leaves one more.
    EXPECT_GE(waited, 11);
    EXPECT_LE(waited, 12);
    // A timeout discards nothing: the 300 bytes stay queued.
    EXPECT_EQ(port->OutCount, 300);
    ASSERT_EQ(CallsTo("RaisePortError").size(), 1u);
    EXPECT_EQ(CallsTo("RaisePortError")[0].A, 12923);
}

bool AbortAtOnce() {
    return true;
}

TEST_F(LineControl, DrainStopsWhenTheAbortCheckAnswers) {
    Line.AbortHook = AbortAtOnce;
    port->OutCount = 10;
    DrainOutput(port, 100);
    EXPECT_EQ(PortStatus, StatusAborted + StatusReportedOffset);
    EXPECT_EQ(CallsTo("RaisePortError").size(), 1u);
}

TEST_F(LineControl, DrainOfAnEmptyRingReturnsAtOnceWithSuccess) {
    Line.AbortHook = TimePassesWhileHeld;
    AbortPolls = 0;
    // A stale error, so that StatusOk shows the drain resets the status even with nothing to wait
    // for.
    PortStatus = 12923;
    DrainOutput(port, 10);
    EXPECT_EQ(PortStatus, StatusOk);
    EXPECT_EQ(AbortPolls, 0);
    EXPECT_TRUE(CallsTo("RaisePortError").empty());
}

PortHandle Draining = nullptr;
// Relies on the drain stopping at zero, since the count is lowered without a check. The 20 bytes
// go in 20 ms, far inside the 100 ticks.
bool SendOneBytePerPoll() {
    AdvanceTestClock(1);
    --Draining->OutCount;
    return false;
}

TEST_F(LineControl, DrainEndsWhenTheRingEmpties) {
    Draining = port;
    Line.AbortHook = SendOneBytePerPoll;
    port->OutCount = 20;
    DrainOutput(port, 100);
    EXPECT_EQ(PortStatus, StatusOk);
    EXPECT_EQ(port->OutCount, 0);
    EXPECT_TRUE(CallsTo("RaisePortError").empty());
}

TEST_F(LineControl, WaitExpiredReportsTimeoutThenAbort) {
    EventTimer timer;
    StartTimerTicks(timer, 2);
    // An arbitrary value to show that a wait still running leaves PortStatus alone.
    PortStatus = 1234;
    EXPECT_FALSE(WaitExpired(port, timer));
    EXPECT_EQ(PortStatus, 1234);

    Line.AbortHook = AbortAtOnce;
    EXPECT_TRUE(WaitExpired(port, timer));
    EXPECT_EQ(PortStatus, StatusAborted);

    AdvanceToTick(timer.ExpireTicks + 1);
    EXPECT_TRUE(WaitExpired(port, timer));
    EXPECT_EQ(PortStatus, StatusTimeout);  // the timer is tested first
}

TEST_F(LineControl, EachModemLineIsDrivenWithTheOtherKept) {
    struct Case {
        uint8_t Mcr;
        bool Dtr;  // true: SetDtr, false: SetRts
        bool On;
        uint16_t ExpectDtr, ExpectRts;
    };
    const Case cases[] = {
        {McrOut2 | McrDtr | McrRts, true, false, 0, 1},
        {McrOut2 | McrDtr, true, false, 0, 0},
        {McrOut2 | McrRts, true, true, 1, 1},
        {McrOut2 | McrDtr, false, true, 1, 1},
        {McrOut2, false, true, 0, 1},
        {McrOut2 | McrDtr | McrRts, false, false, 1, 0},
    };
    for (const Case& c : cases) {
        Line.Calls.clear();
        // The driver call passes both lines, and the one not named is taken from this shadow: with
        // DTR and RTS set, SetDtr off gives 0 and 1.
        port->McrShadow = c.Mcr;
        if (c.Dtr)
            SetDtr(port, c.On);
        else
            SetRts(port, c.On);
        auto calls = CallsTo("DriveModemLines");
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].A, c.ExpectDtr) << int(c.Mcr) << c.Dtr << c.On;
        EXPECT_EQ(calls[0].B, c.ExpectRts) << int(c.Mcr) << c.Dtr << c.On;
    }
}

TEST_F(LineControl, CarrierIsReadWithInterruptsDisabledAndStored) {
    EnableInterrupts();
    Line.Carrier = true;
    Line.OtherModemStatus = 0x30;  // CTS and DSR beside DCD
    EXPECT_TRUE(CarrierPresent(port));
    // 0x30 plus 0x80 for carrier: the whole byte is stored, not just the bit tested.
    EXPECT_EQ(port->ModemStatus, 0xB0);
    EXPECT_FALSE(CallsTo("ModemStatusByte").at(0).InterruptsWereEnabled);
    EXPECT_TRUE(InterruptsEnabled());

    Line.Carrier = false;  // CTS and DSR, no DCD
    EXPECT_FALSE(CarrierPresent(port));
    EXPECT_EQ(port->ModemStatus, 0x30);
}

TEST_F(LineControl, CarrierTestLeavesInterruptsDisabledWhenTheyWere) {
    bool before = DisableInterrupts();
    Line.Carrier = true;
    EXPECT_TRUE(CarrierPresent(port));
    // The state found is put back, rather than interrupts being switched on regardless.
    EXPECT_FALSE(InterruptsEnabled());
    RestoreInterrupts(before);
}

TEST_F(LineControl, TransmitterEmptyReadsBitSixOfAFreshLineStatus) {
    Line.LineStatus = 0x60;
    EXPECT_TRUE(TransmitterEmpty(port));
    EXPECT_EQ(port->LineStatus, 0x60);
    Line.LineStatus = 0x20;  // holding register empty, shift register busy
    EXPECT_FALSE(TransmitterEmpty(port));
    EXPECT_EQ(port->LineStatus, 0x20);
}

TEST_F(LineControl, FlushesAndFlowGoThroughTheTable) {
    FlushInput(port);
    FlushOutput(port);
    EnableHardwareFlow(port, 4000, 500, 0x0A);
    auto purges = CallsTo("PurgeBuffers");
    ASSERT_EQ(purges.size(), 2u);
    EXPECT_EQ(purges[0].A, 1);
    EXPECT_EQ(purges[0].B, 0);
    EXPECT_EQ(purges[1].A, 0);
    EXPECT_EQ(purges[1].B, 1);
    auto flow = CallsTo("ConfigureHardwareFlow");
    ASSERT_EQ(flow.size(), 1u);
    EXPECT_EQ(flow[0].A, 1);
    EXPECT_EQ(flow[0].B, 4000);
    EXPECT_EQ(flow[0].C, 500);
    EXPECT_EQ(flow[0].D, 0x0A);
}

TEST_F(LineControl, OptionMasksNeverTouchTheDriversOwnBit) {
    port->Options = 0x0057;
    SetPortOptions(port, 0x1020);
    // 0x0020 is added and 0x1000 is left out, since that bit is the driver's own. The test for
    // 0x1020 then fails because it wants all the bits of the mask.
    EXPECT_EQ(port->Options, 0x0077);
    EXPECT_TRUE(PortOptionsSet(port, 0x0020));
    EXPECT_FALSE(PortOptionsSet(port, 0x1020));

    port->Options = 0x1077;
    ClearPortOptions(port, 0x1020);
    EXPECT_EQ(port->Options, 0x1057);
    EXPECT_FALSE(PortOptionsSet(port, 0x0020));
    EXPECT_TRUE(PortOptionsSet(port, 0x1007));
    EXPECT_FALSE(PortOptionsSet(port, 0x0027));
}

}  // namespace
