// The UART's interrupt service on the machine's UART model: both rings, line errors, flow
// control in both directions and its levels, draining and flushing, carrier and hang-up.
#include <gtest/gtest.h>

#include <string>

#include "modem/modem.h"
#include "platform/cpu/cpu.h"
#include "platform/host/clock.h"
#include "platform/testing/test_machine.h"
#include "uart_fixture.h"

namespace {

constexpr uint8_t Xon = 0x11;
constexpr uint8_t Xoff = 0x13;

// COM1 with a chip, a scripted line behind it and an open port with rings of 5000 bytes. Tests
// inject bytes or change modem signals on the line and then call Deliver to let the interrupt
// service run. The counted loops around Deliver are there so that a service that stalls fails a
// check instead of hanging the test.
class UartServiceTest : public UartTest {
  protected:
    void SetUp() override {
        UartTest::SetUp();
        AddChip(1);
        port = Open();
        ASSERT_NE(port, nullptr);
    }
    // Takes until the ring is empty and ignores the status of each take, so tests that look for
    // line errors call TakeChar themselves.
    std::string TakeAll() {
        std::string taken;
        while (InputAvailable(port)) {
            uint8_t c = 0;
            TakeChar(port, c);
            taken += static_cast<char>(c);
        }
        return taken;
    }
    void Send(const std::string& text) {
        // Waits for room by delivering interrupts, since it is the service that empties the ring.
        // While flow control holds the output, the text must fit in the free room, or this loop
        // would not end.
        for (char c : text) {
            while (!OutputRoom(port)) Deliver();
            QueueChar(port, static_cast<uint8_t>(c));
        }
        Deliver();
    }
    // The port again with rings of `size` bytes; the close dropped DTR and RTS, so they are raised.
    void Reopen(uint16_t size) {
        ClosePort(port);
        port = Open(1, size);
        SetDtr(port, true);
        SetRts(port, true);
    }
    PortHandle port = nullptr;
};

TEST_F(UartServiceTest, ReceivedBytesComeOutInOrder) {
    line->Inject("hello, caller");
    Deliver();
    EXPECT_EQ(port->InCount, 13);
    uint8_t c = 0;
    // Look-ahead counts from 1, so 13 is the last byte waiting. It takes nothing: the whole text
    // still comes out afterwards.
    LookAheadChar(port, c, 13);
    EXPECT_EQ(c, 'r');
    EXPECT_EQ(TakeAll(), "hello, caller");
    TakeChar(port, c);
    // 0xFF can also be a received byte, so only the status tells an empty ring from data.
    EXPECT_EQ(c, 0xFF);
    EXPECT_EQ(PortStatus, StatusBufferEmpty);
}

TEST_F(UartServiceTest, FloodedFifoIsDrainedWhole) {
    // These are the four trigger levels a 16550A offers for its receive FIFO.
    for (uint8_t level : {1, 4, 8, 14}) {
        SCOPED_TRACE(int(level));
        SetFifo(port->BaseAddress, true, level);
        std::string flood;
        for (int i = 0; i < 1000; ++i) flood += static_cast<char>('a' + i % 26);
        line->Inject(flood);
        for (int i = 0; i < 2000 && port->InCount < 1000; ++i) Deliver();
        EXPECT_EQ(TakeAll(), flood);
        // Fewer bytes than the trigger level come with the character time-out.
        line->Inject("xy");
        for (int i = 0; i < 50 && port->InCount < 2; ++i) Deliver();
        EXPECT_EQ(TakeAll(), "xy");
    }
}

TEST_F(UartServiceTest, LineErrorsAreReportedOnePerTakeInTheirOrder) {
    line->InjectParityError('p');
    Deliver();
    uint8_t c = 0;
    // The service notes the error on arrival, and the next take reports it while still handing
    // over the byte.
    TakeChar(port, c);
    EXPECT_EQ(c, 'p');
    EXPECT_EQ(PortStatus, StatusParityError + StatusReportedOffset);
    line->Inject(ReceivedByte{.Value = 'q', .ParityError = true, .FramingError = true});
    line->Inject("r");
    Deliver();
    TakeChar(port, c);
    EXPECT_EQ(PortStatus, 12902) << "parity first";
    TakeChar(port, c);
    EXPECT_EQ(c, 'r');
    EXPECT_EQ(PortStatus, StatusOk) << "the framing error went with the parity error";
    line->InjectOverrun('o');
    Deliver();
    TakeChar(port, c);
    EXPECT_EQ(PortStatus, StatusOverrunError + StatusReportedOffset);
    line->InjectBreak();
    Deliver();
    EXPECT_EQ(port->BreakReceived, 1);
}

TEST_F(UartServiceTest, BytesBeyondAFullRingAreCountedAndReportedOnce) {
    Reopen(10);
    line->Inject("0123456789ABCDE");
    for (int i = 0; i < 20; ++i) Deliver();
    // Of the 15 bytes, the first ten stay and the five that find the ring full are dropped, so
    // older data is not overwritten.
    EXPECT_EQ(port->InCount, 10);
    EXPECT_EQ(port->OverflowCount, 5);
    uint8_t c = 0;
    TakeChar(port, c);
    EXPECT_EQ(c, '0');
    EXPECT_EQ(PortStatus, StatusBufferOverflow + StatusReportedOffset);
    TakeChar(port, c);
    EXPECT_EQ(PortStatus, StatusOk);
}

TEST_F(UartServiceTest, QueuedBytesReachTheCallerInOrder) {
    std::string text;
    // Four times the size of the ring, so the positions in it wrap several times.
    for (int i = 0; i < 20000; ++i) text += static_cast<char>(' ' + i % 90);
    Send(text);
    for (int i = 0; i < 100 && port->OutCount != 0; ++i) Deliver();
    EXPECT_EQ(line->Sent(), text);
    EXPECT_EQ(port->OutCount, 0);
}

// The 16550A's FIFO filled sixteen bytes a time from a small ring that wraps many times over,
// while the caller's modem drops CTS and the host takes a few bytes at a time now and then.
TEST_F(UartServiceTest, AFilledFifoKeepsEveryByteInOrderThroughTheWrapAndCtsStops) {
    Reopen(256);
    SetFifo(port->BaseAddress, true, 8);
    EnableHardwareFlow(port, 200, 50, 0x0A);
    std::string text;
    // 37 and 95 have no common factor, so the pattern repeats only after 95 bytes and a lost,
    // doubled or swapped byte shows in the final comparison.
    for (int i = 0; i < 6000; ++i) text += static_cast<char>(' ' + (i * 37) % 95);
    size_t queued = 0;
    // Keeps its place in the text between calls through the captured count, and stops at a full
    // ring instead of waiting for room.
    auto queueWhileRoom = [&] {
        while (queued < text.size() && OutputRoom(port))
            QueueChar(port, static_cast<uint8_t>(text[queued++]));
    };
    // Every third round the host takes only 23 bytes, which is no multiple of the FIFO's sixteen,
    // and every fourth round CTS drops. The two cycles meet every twelve rounds, so the stops fall
    // at changing positions in the ring.
    for (int round = 1; queued < text.size(); ++round) {
        line->SetRoom(round % 3 == 0 ? 23 : ScriptedHostLine::Unlimited);
        queueWhileRoom();
        for (int i = 0; i < 3; ++i) Deliver();
        if (round % 4 != 0) continue;
        line->SetRoom(ScriptedHostLine::Unlimited);
        // The chip sends what its FIFO holds as CTS drops; the driver gives it nothing more.
        line->SetCts(false);
        // Read after CTS has dropped, so it includes what the FIFO still sent. The twenty rounds
        // below keep filling the ring and must not add a byte to it.
        const size_t atTheDrop = line->Sent().size();
        for (int i = 0; i < 20; ++i) {
            queueWhileRoom();
            Deliver();
        }
        EXPECT_EQ(line->Sent().size(), atTheDrop) << "round " << round;
        EXPECT_EQ(HardwareFlowState(port), 2);
        line->SetCts(true);
    }
    // The last round may have left the host with room for only 23 bytes, which would keep the rest
    // from going out.
    line->SetRoom(ScriptedHostLine::Unlimited);
    for (int i = 0; i < 1000 && line->Sent().size() < text.size(); ++i) Deliver();
    EXPECT_EQ(line->Sent(), text);
}

// Output the door queued while the interrupts were held goes whole with one pump of the line
// (as before and after an idle wait), not a FIFO at a time.
TEST_F(UartServiceTest, OnePumpSendsTheWholeRingThroughTheFifo) {
    SetFifo(port->BaseAddress, true, 8);
    std::string text;
    for (int i = 0; i < 3000; ++i) text += static_cast<char>('a' + i % 26);
    // Keeps the service from sending while the ring fills. The 3000 bytes fit in the 5000 of the
    // ring, so no wait for room is needed, and the single pump then has about 188 FIFO loads to
    // move.
    const bool enabled = DisableInterrupts();
    for (char c : text) QueueChar(port, static_cast<uint8_t>(c));
    RestoreInterrupts(enabled);
    PumpComLines(PumpKind::Now);
    EXPECT_EQ(line->Sent(), text);
    EXPECT_EQ(port->OutCount, 0);
}

// DTR dropped (the door's hang-up) right after the door queued its last words: the line has
// every one of them by the time it sees DTR go.
TEST_F(UartServiceTest, DroppingDtrLetsTheQueuedOutputGoFirst) {
    SetFifo(port->BaseAddress, true, 8);
    const std::string text = "Your time limit has expired. " + std::string(400, '.') + " Bye!";
    const bool enabled = DisableInterrupts();
    for (char c : text) QueueChar(port, static_cast<uint8_t>(c));
    RestoreInterrupts(enabled);
    // The test delivers nothing between queueing and this call, so SetDtr itself must see to the
    // output still waiting before it lets the signal go.
    SetDtr(port, false);
    EXPECT_EQ(line->Hangups(), 1);
    EXPECT_EQ(line->Sent(), text);
}

TEST_F(UartServiceTest, RtsDropsAtStopRisesBelowResume) {
    EnableHardwareFlow(port, 4000, 500, 0x0A);
    // The states met in these tests are 0 for off, 1 for on with both directions running, 2 for
    // output held by the caller and 3 for input held by this side.
    EXPECT_EQ(HardwareFlowState(port), 1);
    // Exactly the stop level. The service tests the level when a byte arrives, so RTS falls only
    // with the next byte, the first to find 4000 waiting.
    line->Inject(std::string(4000, 'a'));
    for (int i = 0; i < 5000 && port->InCount < 4000; ++i) Deliver();
    EXPECT_EQ(port->InCount, 4000);
    EXPECT_TRUE(line->Rts()) << "not yet: no byte arrived with 4000 waiting";
    line->Inject(std::string(1000, 'b'));
    for (int i = 0; i < 100; ++i) Deliver();
    EXPECT_FALSE(line->Rts());
    EXPECT_EQ(HardwareFlowState(port), 3);
    // The margin of 20 above the stop level allows for bytes already on their way when RTS falls;
    // more than 900 of the 1000 must still be with the host.
    EXPECT_LT(port->InCount, 4020) << "the host line holds the rest back";
    EXPECT_GT(line->PendingInput(), 900u);
    uint8_t c = 0;
    while (port->InCount > 500) TakeChar(port, c);
    EXPECT_FALSE(line->Rts()) << "500 still waiting";
    // The resume level has to be undercut: with 500 waiting RTS stays down, and the take that
    // leaves 499 raises it.
    TakeChar(port, c);
    EXPECT_TRUE(line->Rts());
    // Nothing was lost on the way.
    for (int i = 0; i < 5000 && line->PendingInput() > 0; ++i) {
        Deliver();
        while (port->InCount > 100) TakeChar(port, c);
    }
    EXPECT_EQ(port->OverflowCount, 0);
    EXPECT_EQ(line->PendingInput(), 0u);
}

TEST_F(UartServiceTest, ADroppedCtsHoldsOutputUntilItRises) {
    EnableHardwareFlow(port, 4000, 500, 0x0A);
    line->SetCts(false);
    // Lets the service see the dropped CTS before anything is queued, so that not even the first
    // byte slips out.
    Deliver();
    Send("held");
    EXPECT_EQ(line->Sent(), "");
    EXPECT_EQ(HardwareFlowState(port), 2);
    EXPECT_EQ(port->OutCount, 4);
    line->SetCts(true);
    for (int i = 0; i < 20 && port->OutCount != 0; ++i) Deliver();
    EXPECT_EQ(line->Sent(), "held");
    EXPECT_EQ(HardwareFlowState(port), 1);
}

TEST_F(UartServiceTest, FullHostHoldsTheRingLosingNothing) {
    EnableHardwareFlow(port, 4000, 500, 0x0A);
    line->SetRoom(100);
    std::string text(3000, 'z');
    text[2999] = '!';
    // No check for room is needed, since 3000 bytes fit in the ring even if none leave.
    for (char c : text) QueueChar(port, static_cast<uint8_t>(c));
    for (int i = 0; i < 50; ++i) Deliver();
    // The host has room for 100, and the other 20 allow for bytes already handed to the chip. The
    // rest must wait in the ring, not be written to a chip that cannot pass them on.
    EXPECT_LE(line->Sent().size(), 120u);
    EXPECT_GT(port->OutCount, 2800);
    line->SetRoom(ScriptedHostLine::Unlimited);
    for (int i = 0; i < 5000 && port->OutCount != 0; ++i) Deliver();
    EXPECT_EQ(line->Sent(), text);
}

TEST_F(UartServiceTest, XoffFromTheCallerHoldsOutputAndXonResumesIt) {
    // With 0x02 the port obeys XON and XOFF from the caller. The levels concern input that this
    // side would stop, so they may be 0 here.
    ConfigureSoftwareFlow(port, true, 0, 0, 0x02);
    line->Inject(std::string(1, static_cast<char>(Xoff)));
    Deliver();
    Send("later");
    EXPECT_EQ(line->Sent(), "");
    EXPECT_EQ(SoftwareFlowState(port), 2);
    line->Inject(std::string(1, static_cast<char>(Xon)) + "k");
    for (int i = 0; i < 20 && port->OutCount != 0; ++i) Deliver();
    EXPECT_EQ(line->Sent(), "later");
    EXPECT_EQ(TakeAll(), "k") << "XON and XOFF are not stored";
}

TEST_F(UartServiceTest, OneXoffAtStopOneXonBelowResume) {
    ConfigureSoftwareFlow(port, true, 4000, 500, 0x01);
    line->Inject(std::string(4003, 'a'));
    for (int i = 0; i < 5000 && port->InCount < 4003; ++i) Deliver();
    // Three bytes arrived beyond the stop level, but XOFF goes out once and not again for each
    // further byte.
    EXPECT_EQ(line->TakeSent(), std::string(1, static_cast<char>(Xoff)));
    EXPECT_EQ(SoftwareFlowState(port), 3);
    uint8_t c = 0;
    while (port->InCount >= 500) TakeChar(port, c);
    // The loop ends with 499 waiting, the first count below the resume level, and XON must have
    // gone out by then. Emptying the rest of the ring sends no second one.
    EXPECT_EQ(line->TakeSent(), std::string(1, static_cast<char>(Xon)));
    TakeAll();
    EXPECT_EQ(line->TakeSent(), "");
    EXPECT_EQ(SoftwareFlowState(port), 1);
}

TEST_F(UartServiceTest, FlowLevelsOutsideTheirRangesAreRefused) {
    // 5001 is more than the ring holds, 4001 is more than its own stop level, and the last two
    // pairs contain levels that are too small. The smallest resume level used with success in
    // these tests is 10.
    const std::pair<uint16_t, uint16_t> levels[] = {{5001, 500}, {4000, 4001}, {9, 5}, {4000, 9}};
    for (const auto& [stop, resume] : levels) {
        SCOPED_TRACE(testing::Message() << stop << "/" << resume);
        ConfigureHardwareFlow(port, true, stop, resume, 0x0A);
        EXPECT_EQ(PortStatus, StatusOutOfRange + StatusReportedOffset);
        // A refused call must leave flow control off, not half set up with the bad levels.
        EXPECT_EQ(HardwareFlowState(port), 0);
        ConfigureSoftwareFlow(port, true, stop, resume, 0x01);
        EXPECT_EQ(PortStatus, 18901);
        EXPECT_EQ(SoftwareFlowState(port), 0);
    }
    // The levels are good this time but the last argument selects nothing, which is a different
    // error from a level out of range.
    ConfigureHardwareFlow(port, true, 4000, 500, 0);
    EXPECT_EQ(PortStatus, StatusBadArgument + StatusReportedOffset);
}

TEST_F(UartServiceTest, LookAheadReachesTheNewestByteAcrossTheWrap) {
    Reopen(10);
    line->Inject("0123456");
    Deliver();
    uint8_t c = 0;
    for (int i = 0; i < 5; ++i) TakeChar(port, c);
    // The first seven bytes filled positions 0 to 6 of the ring of ten, and five were taken. These
    // five go to 7, 8, 9, 0 and 1, so the seventh byte waiting, 'B', lies before the oldest one,
    // '5', in memory.
    line->Inject("789AB");
    Deliver();
    ASSERT_EQ(port->InCount, 7);
    LookAheadChar(port, c, 7);
    EXPECT_EQ(c, 'B');
    LookAheadChar(port, c, 1);
    EXPECT_EQ(c, '5');
    // One beyond the seven waiting: it must answer as an empty ring does and not show a byte
    // already taken.
    LookAheadChar(port, c, 8);
    EXPECT_EQ(c, 0xFF);
    EXPECT_EQ(PortStatus, StatusBufferEmpty);
}

// A tick passes at every time-slice release of the wait.
void OneTickPerIdle() {
    // A tick lasts a little under 55 ms, so each release moves the count on by at least one.
    AdvanceTestClock(55);
}

TEST_F(UartServiceTest, DrainGivesUpWhileTheCallerHolds) {
    EnableHardwareFlow(port, 4000, 500, 0x0A);
    line->SetCts(false);
    Deliver();
    Send("stuck");
    int32_t start = TickCount();
    // The drain polls the tick count; the clock moves on a little at each poll.
    SetAbortCheck(port, [] {
        // A fifth of a tick a poll, so the drain sees each tick count and stops within one tick of
        // its limit. Returning false lets it go on, so it ends by the time limit and not by an
        // abort.
        AdvanceTestClock(11);
        return false;
    });
    DrainOutput(port, 10);
    EXPECT_EQ(PortStatus, StatusTimeout + StatusReportedOffset);
    EXPECT_GE(TickCount() - start, 10);
    EXPECT_LE(TickCount() - start, 11);
    EXPECT_EQ(port->OutCount, 5);
    FlushOutput(port);
    EXPECT_EQ(port->OutCount, 0);
    // CTS is still down, but the flush has discarded the five held bytes, so there is nothing to
    // wait for and the drain succeeds at once.
    DrainOutput(port, 10);
    EXPECT_EQ(PortStatus, StatusOk);
}

TEST_F(UartServiceTest, FlushingInputLetsTheCallerSend) {
    EnableHardwareFlow(port, 20, 10, 0x0A);
    ConfigureSoftwareFlow(port, true, 20, 10, 0x01);
    line->Inject(std::string(30, 'f'));
    for (int i = 0; i < 50; ++i) Deliver();
    ASSERT_FALSE(line->Rts());
    // Discards the XOFF that went out when the input reached 20, so the comparison at the end sees
    // only what the flush caused.
    line->TakeSent();
    uint16_t held = port->InCount;
    FlushInput(port);
    EXPECT_TRUE(line->Rts());
    EXPECT_LT(port->InCount, held) << "only what the line held back since";
    Deliver();
    EXPECT_EQ(line->TakeSent(), std::string(1, static_cast<char>(Xon)));
}

TEST_F(UartServiceTest, CarrierFollowsDcd) {
    EXPECT_TRUE(CarrierPresent(port));
    line->SetDcd(false);
    Deliver();
    EXPECT_FALSE(CarrierPresent(port));
    // 0x08 is the bit for a change of DCD. Reading the chip's modem status register clears it
    // there, so the port record has to keep it for whoever looks later.
    EXPECT_NE(port->ModemStatus & 0x08, 0) << "the change stays noted";
    line->SetDcd(true);
    Deliver();
    EXPECT_TRUE(CarrierPresent(port));
}

TEST_F(UartServiceTest, AHangUpDropsDtrForEightTicks) {
    ModemRecord* modem = nullptr;
    CreateModem(modem, port);
    ASSERT_NE(modem, nullptr);
    // The wait inside the hang-up ends only if time passes, and on the settable clock this hook
    // makes it pass.
    SetIdleHook(OneTickPerIdle);
    int32_t start = TickCount();
    HangUpModem(modem);
    // DTR is up again by the time HangUpModem returns, so the line's count is the proof that it
    // was down in between.
    EXPECT_EQ(line->Hangups(), 1);
    EXPECT_TRUE(line->Dtr());
    EXPECT_TRUE(line->Rts());
    EXPECT_GE(TickCount() - start, HangUpDtrTicks);
    FreeModem(modem);
}

TEST_F(UartServiceTest, TransmitterEmptiesBreakKeepsFormat) {
    Send("x");
    EXPECT_TRUE(TransmitterEmpty(port));
    // The line control register holds the data format and the break bit together, so the same
    // value afterwards means that the format is kept and the break has ended.
    uint8_t lcr = Register(RegLcr);
    TransmitBreak(port);
    EXPECT_EQ(Register(RegLcr), lcr);
    EXPECT_FALSE(line->InBreak());
    // The break shows in the sent text as a zero byte. It is appended as a character because a
    // zero inside the literal would end the string early.
    EXPECT_EQ(line->Sent(), std::string("x") + '\0');
}

}  // namespace
