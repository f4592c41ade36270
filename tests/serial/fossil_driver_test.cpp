// The FOSSIL driver against a stand-in resident driver on int 14h.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/cpu/cpu.h"
#include "platform/cpu/memory.h"
#include "serial/fossil_driver.h"
#include "serial_fixture.h"
#include "tests/common/stand_in_fossil.h"

namespace {

// Puts a test FOSSIL on int 14h before installing the driver, so the opens made later meet it.
// Fossil records the calls that reach it and holds the answers it gives; a test sets those answers
// and then reads the calls.
class FossilDriverTest : public SerialTest {
  protected:
    void SetUp() override {
        SerialTest::SetUp();
        InstallStandInFossil();
        InstallFossilDriver();
    }
    // Opens a port and then empties the call record, so that counts and indexes in a test cover
    // just what the test itself sends, without the calls made by the open.
    void Open(uint8_t comIndex = 0) {
        OpenPortAsIs(port, comIndex, 5000, 5000);
        ASSERT_EQ(PortStatus, StatusOk);
        ASSERT_NE(port, nullptr);
        Fossil.Calls.clear();
    }
    PortHandle port = nullptr;
};

TEST_F(FossilDriverTest, OpenTakesTheFirstFossilSlot) {
    OpenPortAsIs(port, 1, 5000, 5000);
    ASSERT_EQ(PortStatus, StatusOk);
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(PortSlots[FirstFossilSlot], port);
    EXPECT_EQ(port->SlotNumber, FirstFossilSlot);
    EXPECT_EQ(port->Options, 0xA077);
    // The sizes of 5000 asked for are not kept: the buffers belong to the resident driver, and the
    // record shows 65535 for both.
    EXPECT_EQ(port->InSize, 65535);
    EXPECT_EQ(port->OutSize, 65535);
    EXPECT_EQ(port->OutputBuffered, 0);
    EXPECT_EQ(port->CanLookAhead, 0);
    EXPECT_EQ(port->XonChar, 0x11);
    EXPECT_EQ(port->XoffChar, 0x13);
    EXPECT_EQ(port->Baud, 2400);
    EXPECT_EQ(port->DataBits, 8);
    ASSERT_FALSE(FossilCallsOf(FossilInitialise).empty());
    EXPECT_EQ(FossilCallsOf(FossilInitialise)[0].Dx, 1);
}

TEST_F(FossilDriverTest, NoResidentDriverIs2950AndLeavesTheHandle) {
    Fossil.Present = false;
    OpenPortAsIs(port, 0, 5000, 5000);
    EXPECT_EQ(PortStatus, StatusNoFossil);
    EXPECT_EQ(port, nullptr);
    EXPECT_EQ(PortSlots[FirstFossilSlot], nullptr);
}

TEST_F(FossilDriverTest, OpenWithoutMemoryIs8AndTakesNoSlot) {
    HeapLimit = HeapInUse;
    OpenPortAsIs(port, 0, 5000, 5000);
    EXPECT_EQ(PortStatus, StatusOutOfMemory);
    EXPECT_EQ(port, nullptr);
    EXPECT_EQ(PortSlots[FirstFossilSlot], nullptr);
}

TEST_F(FossilDriverTest, EveryFossilSlotTakenIs2900AndReleasesTheRecord) {
    // Both slot limits are inclusive, hence the + 1. The ports all use COM index 0, which works
    // because a slot is taken per open and not per COM port.
    std::vector<PortHandle> ports(LastFossilSlot - FirstFossilSlot + 1, nullptr);
    for (PortHandle& p : ports) {
        OpenPortAsIs(p, 0, 10, 10);
        ASSERT_EQ(PortStatus, StatusOk);
    }
    // Taken with the slots full, so an equal count after the refused open shows that its record
    // was given back.
    uint32_t inUse = HeapInUse;
    PortHandle extra = nullptr;
    OpenPortAsIs(extra, 0, 10, 10);
    EXPECT_EQ(PortStatus, StatusNoFreePort);
    EXPECT_EQ(extra, nullptr);
    EXPECT_EQ(HeapInUse, inUse);
}

TEST_F(FossilDriverTest, CloseEmptiesTheSlotAndClearsTheHandle) {
    Open();
    ClosePort(port);
    EXPECT_EQ(PortStatus, StatusOk);
    EXPECT_EQ(port, nullptr);
    EXPECT_EQ(PortSlots[FirstFossilSlot], nullptr);
    PortHandle none = nullptr;
    ClosePort(none);
    EXPECT_EQ(PortStatus, StatusOk);
}

TEST_F(FossilDriverTest, TheExitStepClosesAPortLeftOpenAndFreesItsRecord) {
    uint32_t before = HeapInUse;
    Open();
    ASSERT_GT(HeapInUse, before);
    // Run by hand here, as at the end of a program. The port is still open, so the step has to
    // both empty the slot and bring the heap back to its count before the open.
    ExitProc();
    EXPECT_EQ(PortSlots[FirstFossilSlot], nullptr);
    EXPECT_EQ(HeapInUse, before);
}

struct LineCase {
    int32_t Baud;
    uint8_t Parity, DataBits, StopBits;
    // The AL byte of the set-line call: rate code in bits 7-5, parity in 4-3, stop bits in 2 and
    // data bits less 5 in 1-0. For 2400 7E2 that is 101 11 1 10, or 0xBE.
    uint8_t LineByte;
    // Shown as 19200_8N1 in the test list.
    friend void PrintTo(const LineCase& c, std::ostream* os) {
        *os << c.Baud << "_" << int(c.DataBits) << "NOEMS"[c.Parity % 5] << int(c.StopBits);
    }
};

class FossilLineByteTest : public FossilDriverTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(FossilLineByteTest, ConfigureLineSendsTheByte) {
    Open(2);
    const LineCase& c = GetParam();
    ConfigureLine(port, c.Baud, c.Parity, c.DataBits, c.StopBits);
    EXPECT_EQ(PortStatus, StatusOk);
    auto calls = FossilCallsOf(FossilSetLine);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].Al, c.LineByte);
    EXPECT_EQ(calls[0].Dx, 2);
    EXPECT_EQ(port->Baud, c.Baud);
    EXPECT_EQ(port->Parity, c.Parity);
    EXPECT_EQ(port->DataBits, c.DataBits);
    EXPECT_EQ(port->StopBits, c.StopBits);
}

// 19200 and 38400 use rate codes 0 and 1, so 19200 8N1 is 0x03 and 38400 8N2 is 001 00 1 11, or
// 0x27; 9600 has code 7 and gives 0xE3.
INSTANTIATE_TEST_SUITE_P(Lines, FossilLineByteTest,
                         ::testing::Values(LineCase{19200, 0, 8, 1, 0x03}, LineCase{2400, 2, 7, 2, 0xBE},
                                           LineCase{300, 1, 5, 1, 0x48}, LineCase{38400, 0, 8, 2, 0x27},
                                           LineCase{9600, 0, 8, 1, 0xE3}));

TEST_F(FossilDriverTest, ConfigureLineRefusals) {
    Open();
    ConfigureLine(port, 57600, 0, 8, 1);
    EXPECT_EQ(PortStatus, StatusBadBaud);
    ConfigureLine(port, 9600, 3, 8, 1);  // Mark
    EXPECT_EQ(PortStatus, StatusBadParity);
    ConfigureLine(port, 9600, 4, 8, 1);  // Space
    EXPECT_EQ(PortStatus, StatusBadParity);
    // The three refusals so far come from the driver itself, with nothing sent to the resident
    // FOSSIL. The fourth, below, is the resident FOSSIL's own.
    EXPECT_TRUE(FossilCallsOf(FossilSetLine).empty());
    Fossil.AcceptLine = false;
    ConfigureLine(port, 9600, 0, 8, 1);
    EXPECT_EQ(PortStatus, StatusLineRefused);
    EXPECT_EQ(port->Baud, 2400);  // the line stays as it was
}

TEST_F(FossilDriverTest, ConfigureLineWithBaudZeroKeepsTheRecordsRate) {
    Open();
    ConfigureLine(port, 0, 0, 8, 1);
    EXPECT_EQ(PortStatus, StatusOk);
    ASSERT_EQ(FossilCallsOf(FossilSetLine).size(), 1u);
    EXPECT_EQ(FossilCallsOf(FossilSetLine)[0].Al, (5 << 5) | 3);
    EXPECT_EQ(port->Baud, 2400);
}

TEST_F(FossilDriverTest, QueryLineOfUntouchedBlockReads9600) {
    Open();
    Fossil.FillInfo = false;
    int32_t baud = 0;
    // The start values differ from the results expected, so a variable that is not written fails
    // its check.
    uint8_t parity = 9, dataBits = 0, stopBits = 0;
    QueryLine(port, baud, parity, dataBits, stopBits, true);
    EXPECT_EQ(baud, 9600);
    EXPECT_EQ(parity, 0);
    EXPECT_EQ(dataBits, 8);
    EXPECT_EQ(stopBits, 1);
    EXPECT_EQ(port->Baud, 2400);  // the record is not changed
}

TEST_F(FossilDriverTest, OpenConfiguredSetsLineOrGivesSlotBack) {
    OpenPortConfigured(port, 0, 19200, 0, 8, 1, 100, 100, 0x2077);
    ASSERT_EQ(PortStatus, StatusOk);
    EXPECT_EQ(port->Options, 0x2077);
    EXPECT_EQ(port->Baud, 19200);
    ClosePort(port);

    OpenPortConfigured(port, 0, 57600, 0, 8, 1, 100, 100, 0x2077);
    EXPECT_EQ(PortStatus, StatusBadBaud);
    EXPECT_EQ(port, nullptr);
    EXPECT_EQ(PortSlots[FirstFossilSlot], nullptr);
}

TEST_F(FossilDriverTest, TakeCharReportsEmptyAndReceiveErrors) {
    Open();
    Fossil.Input = {'y', 'z'};
    uint8_t c = 0;
    EXPECT_TRUE(InputAvailable(port));
    TakeChar(port, c);
    EXPECT_EQ(PortStatus, StatusOk);
    EXPECT_EQ(c, 'y');
    // An error in the receive status costs the byte: z is lost and c becomes 0xFF. The next call
    // finds the queue empty, which gives another status and leaves c alone, so the q put there
    // survives.
    Fossil.ReceiveStatus = 0x07;
    TakeChar(port, c);
    EXPECT_EQ(PortStatus, 12923);
    EXPECT_EQ(c, 0xFF);
    c = 'q';
    TakeChar(port, c);
    EXPECT_EQ(PortStatus, 12922);
    EXPECT_EQ(c, 'q');
}

TEST_F(FossilDriverTest, LookAheadSeesOnlyTheNextByte) {
    Open();
    uint8_t c = 0;
    // Positions count from 1. A FOSSIL can peek just one byte ahead, so 2 gives 18904 and 0xFF,
    // while 1 on an empty queue gives the same status as taking from an empty queue.
    LookAheadChar(port, c, 2);
    EXPECT_EQ(PortStatus, 18904);
    EXPECT_EQ(c, 0xFF);
    LookAheadChar(port, c, 1);
    EXPECT_EQ(PortStatus, 12922);
    Fossil.Input = {'k'};
    LookAheadChar(port, c, 1);
    EXPECT_EQ(PortStatus, StatusOk);
    EXPECT_EQ(c, 'k');
    EXPECT_EQ(Fossil.Input.size(), 1u);
}

TEST_F(FossilDriverTest, QueueCharUsesTheFunctionTheOptionsName) {
    Open();
    ClearPortOptions(port, OptionFossilSendWaiting);
    // Makes the test FOSSIL turn the byte down, which the no-wait send reports as 12921; the
    // waiting send below still succeeds.
    Fossil.TakeWithoutWait = false;
    QueueChar(port, 'a');
    EXPECT_EQ(PortStatus, 12921);
    ASSERT_EQ(FossilCallsOf(FossilSendNoWait).size(), 1u);
    EXPECT_EQ(FossilCallsOf(FossilSendNoWait)[0].Al, 'a');

    SetPortOptions(port, OptionFossilSendWaiting);
    QueueChar(port, 'b');
    EXPECT_EQ(PortStatus, StatusOk);
    ASSERT_EQ(FossilCallsOf(FossilSendWaiting).size(), 1u);
    EXPECT_EQ(port->ModemStatus, 0x80);
    EXPECT_EQ(port->LineStatus, 0x60);
}

TEST_F(FossilDriverTest, ModemLinesAndStatus) {
    Open();
    DriveModemLines(port, true, false);
    ASSERT_EQ(FossilCallsOf(FossilDtr).size(), 1u);
    EXPECT_EQ(FossilCallsOf(FossilDtr)[0].Al, 1);
    EXPECT_EQ(port->McrShadow, McrDtr);
    DriveModemLines(port, false, true);
    EXPECT_EQ(FossilCallsOf(FossilDtr)[1].Al, 0);
    EXPECT_EQ(port->McrShadow, McrRts);

    bool dtr = false, rts = false;
    QueryModemLines(port, dtr, rts);
    EXPECT_EQ(PortStatus, 18911);
    // Both read as high although the last call set DTR low, so the answer is not taken from
    // McrShadow; 18911 tells the caller that a FOSSIL has no function for this.
    EXPECT_TRUE(dtr);
    EXPECT_TRUE(rts);

    EXPECT_TRUE(CarrierPresent(port));
    Fossil.ModemStatus = 0x30;
    EXPECT_FALSE(CarrierPresent(port));
    EXPECT_EQ(ModemStatusByte(port), 0x30);
    Fossil.LineStatus = 0x00;
    EXPECT_FALSE(OutputRoom(port));
}

struct FlowCase {
    const char* Name;
    uint8_t SoftwareOptions;  // software flow switched on first (0: none)
    bool Hardware;
    uint16_t HardwareOptions;
    // 0x01 obeys XOFF from the other side, 0x02 is RTS/CTS and 0x08 sends XOFF to the other side.
    // With software options 0x03 and hardware flow on, the three add up to 0x0B.
    uint8_t FlowBits;  // AL of the last 0Fh call
    uint16_t Status;
};

class FossilFlowTest : public FossilDriverTest, public ::testing::WithParamInterface<FlowCase> {};

TEST_P(FossilFlowTest, FlowBits) {
    Open();
    const FlowCase& c = GetParam();
    if (c.SoftwareOptions != 0) ConfigureSoftwareFlow(port, true, 4000, 500, c.SoftwareOptions);
    ConfigureHardwareFlow(port, c.Hardware, 4000, 500, c.HardwareOptions);
    EXPECT_EQ(PortStatus, c.Status);
    auto calls = FossilCallsOf(FossilFlowControl);
    ASSERT_FALSE(calls.empty());
    // In the refused case the last call is the software one, 0x09, which shows that the refusal
    // did not switch RTS/CTS on.
    EXPECT_EQ(calls.back().Al, c.FlowBits);
}

INSTANTIATE_TEST_SUITE_P(
    Flow, FossilFlowTest,
    ::testing::Values(FlowCase{"RtsCtsWithBothSoftwareWays", 0x03, true, 0x0A, 0x0B, StatusOk},
                      FlowCase{"RtsCtsAlone", 0, true, 0x0A, 0x02, StatusOk},
                      FlowCase{"OffKeepsObeyingXoff", 0x02, false, 0x0A, 0x01, StatusOk},
                      FlowCase{"OffKeepsSendingXoff", 0x01, false, 0x0A, 0x08, StatusOk},
                      FlowCase{"RtsWithoutCtsIsRefused", 0x03, true, 0x02, 0x09, StatusBadArgument}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(FossilDriverTest, SoftwareFlowKeepsRtsCtsWhenItIsOn) {
    Open();
    ConfigureHardwareFlow(port, true, 4000, 500, 0x0A);
    EXPECT_EQ(HardwareFlowState(port), 1);
    ConfigureSoftwareFlow(port, true, 4000, 500, 0x01);
    // 0x02 for RTS/CTS plus 0x08 for sending XOFF; switching software flow off must leave the
    // 0x02.
    EXPECT_EQ(FossilCallsOf(FossilFlowControl).back().Al, 0x0A);
    EXPECT_EQ(SoftwareFlowState(port), 1);
    ConfigureSoftwareFlow(port, false, 0, 0, 0);
    EXPECT_EQ(FossilCallsOf(FossilFlowControl).back().Al, 0x02);
    EXPECT_EQ(SoftwareFlowState(port), 0);
}

struct CountsCase {
    const char* Name;
    uint16_t Options;  // ORed into the port's options
    uint16_t OutFreeReported;
    uint16_t OutFree, OutUsed;
};

class FossilCountsTest : public FossilDriverTest, public ::testing::WithParamInterface<CountsCase> {};

TEST_P(FossilCountsTest, InfoBlock) {
    Open();
    const CountsCase& c = GetParam();
    // An open sets 0x8000 in the options, so both bits are cleared first and the case's own
    // options decide alone.
    ClearPortOptions(port, OptionFossilExactRoom | OptionFossilOneByteIsEmpty);
    SetPortOptions(port, c.Options);
    Fossil.InSize = 1024;
    Fossil.InFree = 1000;
    Fossil.OutSize = 4096;
    Fossil.OutFree = c.OutFreeReported;
    uint16_t inFree = 0, outFree = 0, inUsed = 0, outUsed = 0;
    BufferCounts(port, inFree, outFree, inUsed, outUsed);
    EXPECT_EQ(inFree, 1000);
    EXPECT_EQ(inUsed, 24);
    EXPECT_EQ(outFree, c.OutFree);
    EXPECT_EQ(outUsed, c.OutUsed);
}

// The output buffer is 4096. Without the exact-room option the free count is all or nothing: 4000
// free reads as 65535 and 3000 as 0, while the used count stays exact (96 and 1096). With 0x8000
// added, a single byte in use counts as none: 4095 free becomes 4096 free, 0 used.
INSTANTIATE_TEST_SUITE_P(Counts, FossilCountsTest,
                         ::testing::Values(CountsCase{"MostlyFreeIsAll", 0, 4000, 65535, 96},
                                           CountsCase{"PartlyFullIsNone", 0, 3000, 0, 1096},
                                           CountsCase{"ExactRoom", 0x4000, 3000, 3000, 1096},
                                           CountsCase{"OneByteInUseIsEmpty", 0xC000, 4095, 4096, 0},
                                           CountsCase{"OneByteInUseWithoutTheOption", 0x4000, 4095, 4095, 1}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(FossilDriverTest, PurgeInputBeforeOutput) {
    Open();
    PurgeBuffers(port, true, true);
    ASSERT_EQ(Fossil.Calls.size(), 2u);
    EXPECT_EQ(Fossil.Calls[0].Function, FossilPurgeInput);
    EXPECT_EQ(Fossil.Calls[1].Function, FossilPurgeOutput);
}

TEST_F(FossilDriverTest, EntriesWithoutAFossilFunction) {
    Open();
    TransmitBreak(port);
    EXPECT_EQ(PortStatus, 18911);
    // Cleared so that the 18911 checked next comes from the next call and not from the one before.
    PortStatus = 0;
    SoftwareFlowControl(port, 0x11, 0x13, true);
    EXPECT_EQ(PortStatus, 18911);
    PortStatus = 0;
    SetComDefaults(0, 0x3F8, 4, 0x0C);
    EXPECT_EQ(PortStatus, 18911);
    UartSnapshot snapshot;
    AttachPort(port, true);
    DetachPort(port, true);
    SnapshotPort(port, snapshot);
    RestorePortSnapshot(port, snapshot);
    EXPECT_TRUE(Fossil.Calls.empty());
}

TEST_F(FossilDriverTest, KickTransmitterKeepsWhatItHeld) {
    // A fresh table holds an entry that reports StatusNoDriver. The FOSSIL driver does not replace
    // the one for KickTransmitter, so a call still ends there.
    StartPortTable();
    InstallFossilDriver();
    PortRecord record;
    KickTransmitter(&record);
    EXPECT_EQ(PortStatus, StatusNoDriver);
}

}  // namespace
