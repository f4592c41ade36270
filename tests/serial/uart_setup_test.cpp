// The UART driver's device setup on the machine's UART model: classification, FIFO,
// opening as the BBS left the chip, line and modem lines, attach and detach, snapshots.
#include <gtest/gtest.h>

#include "platform/cpu/cpu.h"
#include "platform/cpu/io_bus.h"
#include "serial/uart_interrupt.h"
#include "uart_fixture.h"

namespace {

constexpr uint16_t Com1 = 0x3F8;
// Hardware vector of IRQ 4: the first controller's lines start at vector 8, so 8 + 4 = 0x0C.
constexpr uint8_t Com1Vector = 0x0C;
constexpr uint8_t Com1MaskBit = 1 << 4;

struct KindCase {
    UartType Type;
    UartKind Kind;
};

// Closing at the end of each pass frees the slot before the next chip type takes the same COM
// number. Of the four kinds, the 8250B alone is expected to set SkipIerRearm.
TEST_F(UartTest, EachChipIsClassifiedAsItsKind) {
    const KindCase cases[] = {{UartType::Ns8250B, Uart8250B},
                              {UartType::Ns16450, Uart16450},
                              {UartType::Ns16550, Uart16550},
                              {UartType::Ns16550A, Uart16550A}};
    for (const KindCase& c : cases) {
        SCOPED_TRACE(UartKindName(c.Kind));
        AddChip(1, c.Type);
        EXPECT_TRUE(UartPresent(Com1));
        EXPECT_EQ(ClassifyUart(Com1, true), c.Kind);
        EXPECT_FALSE(FifoEnabled(Com1)) << "a FIFO that was off is left off";
        PortHandle port = Open();
        ASSERT_NE(port, nullptr);
        EXPECT_EQ(port->SkipIerRearm, c.Kind == Uart8250B ? 1 : 0);
        ClosePort(port);
    }
}

TEST_F(UartTest, AScratchRegisterIsLeftAsItWas) {
    AddChip(1, UartType::Ns16450);
    PortOut(Com1 + RegScr, 0x5A);
    ClassifyUart(Com1, true);
    EXPECT_EQ(Register(RegScr), 0x5A);
}

TEST_F(UartTest, AFifoThatWasOnStaysOnThroughClassification) {
    AddChip(1, UartType::Ns16550A);
    SetFifo(Com1, true, 8);
    EXPECT_TRUE(FifoEnabled(Com1));
    EXPECT_EQ(ClassifyUart(Com1, false), Uart16550A);
    EXPECT_TRUE(FifoEnabled(Com1));
    SetFifo(Com1, false, 0);
    EXPECT_FALSE(FifoEnabled(Com1));
}

TEST_F(UartTest, OpeningAsIsReadsTheBbsSettingsAndAttachesTheInterrupt) {
    AddChip(1);
    FarPointer before = GetIntVec(Com1Vector);
    PortHandle port = Open();
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(port->SlotNumber, 1);
    EXPECT_EQ(port->IsrNumber, 1);
    EXPECT_EQ(PortSlots[1], port);
    EXPECT_EQ(port->BaseAddress, Com1);
    EXPECT_EQ(port->Irq, 4);
    EXPECT_EQ(port->Baud, 115200);
    EXPECT_EQ(port->Parity, 0);
    EXPECT_EQ(port->DataBits, 8);
    EXPECT_EQ(port->StopBits, 1);
    // This shadow stays 0 after an as-is open, although the 8N1 line has 0x03 in the register
    // itself.
    EXPECT_EQ(port->LcrShadow, 0);
    EXPECT_EQ(port->Options, DefaultPortOptions);
    // On a PC, OUT2 gates the UART's interrupt line onto the bus. Without it the vector and the
    // mask could be right and still no interrupt would arrive.
    EXPECT_EQ(port->McrShadow, McrDtr | McrRts | McrOut2);
    EXPECT_EQ(Register(RegMcr), McrDtr | McrRts | McrOut2);
    EXPECT_EQ(Register(RegIer), IerWithoutTransmit);
    EXPECT_EQ(port->IerShadow, IerWithoutTransmit);
    EXPECT_EQ(GetIntVec(Com1Vector), InterruptEntryAddress(1));
    EXPECT_EQ(PortIn(PicMask) & Com1MaskBit, 0) << "IRQ 4 unmasked";
    EXPECT_EQ(port->SavedUart.SavedVector, before);
    EXPECT_TRUE(line->Dtr());
    EXPECT_TRUE(line->Rts());

    ClosePort(port);
    EXPECT_EQ(port, nullptr);
    EXPECT_EQ(PortSlots[1], nullptr);
    EXPECT_EQ(GetIntVec(Com1Vector), before);
    EXPECT_NE(PortIn(PicMask) & Com1MaskBit, 0) << "IRQ 4 masked again";
    EXPECT_EQ(Register(RegMcr) & McrOut2, 0);
    EXPECT_FALSE(line->Dtr()) << "the default options drop DTR and RTS at close";
    EXPECT_EQ(HeapInUse, 0u);
}

TEST_F(UartTest, ClosingWithTheDropOptionHangsUpAndWithoutItKeepsTheLine) {
    for (bool drop : {true, false}) {
        SCOPED_TRACE(drop);
        AddChip(1);
        PortHandle port = Open();
        // Both bits are cleared first, so neither pass depends on the defaults. With restoring on,
        // the register could end up with the saved value and hide what the drop option did.
        ClearPortOptions(port, OptionRestoreOnClose | OptionDropLinesOnClose);
        if (drop) SetPortOptions(port, OptionDropLinesOnClose);
        ClosePort(port);
        EXPECT_EQ(line->Dtr(), !drop);
        EXPECT_EQ(Register(RegMcr), drop ? 0 : (McrDtr | McrRts));
    }
}

TEST_F(UartTest, OpeningConfiguredSetsTheLineAndRaisesOrLowersDtrAndRts) {
    for (uint16_t options : {uint16_t{0x0077}, uint16_t{0x0037}}) {
        SCOPED_TRACE(options);
        AddChip(1, UartType::Ns16550A, PortStart::PowerOn);
        PortHandle port = nullptr;
        OpenPortConfigured(port, 0, 9600, 2, 7, 2, 5000, 5000, options);
        ASSERT_NE(port, nullptr);
        bool raised = (options & OptionRaiseLinesOnOpen) != 0;
        EXPECT_EQ(line->Dtr(), raised);
        EXPECT_EQ(line->Rts(), raised);
        EXPECT_EQ(port->Options, options);
        int32_t baud = 0;
        uint8_t parity = 0, dataBits = 0, stopBits = 0;
        QueryLine(port, baud, parity, dataBits, stopBits, true);
        EXPECT_EQ(baud, 9600);
        EXPECT_EQ(parity, 2);
        EXPECT_EQ(dataBits, 7);
        EXPECT_EQ(stopBits, 2);
        // Even parity is 0x18, 7 data bits 0x02 and two stop bits 0x04, together 0x1E. The divisor
        // latch bit must be clear again, or offsets 0 and 1 would still address the divisor.
        EXPECT_EQ(Register(RegLcr), 0x18 | 0x02 | 0x04);
        ClosePort(port);
    }
}

TEST_F(UartTest, ABadBaudLeavesTheLineAndAnOpenWithItLeavesNothing) {
    AddChip(1);
    PortHandle port = Open();
    // The call is refused as a whole: the 7 data bits are valid but must not be applied either, so
    // the register keeps 0x03 for 8N1.
    ConfigureLine(port, 300000, 0, 7, 1);
    EXPECT_EQ(PortStatus, StatusBadBaud + StatusReportedOffset);
    EXPECT_EQ(Register(RegLcr), 0x03);
    ClosePort(port);

    OpenPortConfigured(port, 0, 5, 0, 8, 1, 5000, 5000, DefaultPortOptions);
    EXPECT_EQ(PortStatus, 18903);
    EXPECT_EQ(port, nullptr);
    EXPECT_EQ(PortSlots[1], nullptr);
    EXPECT_EQ(HeapInUse, 0u);
    EXPECT_EQ(Register(RegIer), 0) << "detached again";
}

TEST_F(UartTest, ConfiguringWithoutABaudChangesOnlyTheLineFormat) {
    AddChip(1);
    PortHandle port = Open();
    ConfigureLine(port, 2400, 0, 8, 1);
    // A baud of 0 means keep the divisor, so 2400 from the call before survives while parity, data
    // bits and stop bits change.
    ConfigureLine(port, 0, 1, 5, 2);
    int32_t baud = 0;
    uint8_t parity = 0, dataBits = 0, stopBits = 0;
    QueryLine(port, baud, parity, dataBits, stopBits, true);
    EXPECT_EQ(baud, 2400);
    EXPECT_EQ(parity, 1);
    EXPECT_EQ(dataBits, 5);
    EXPECT_EQ(stopBits, 2);
}

TEST_F(UartTest, ADivisorOfZeroReadsAs115200) {
    AddChip(1);
    PortHandle port = Open();
    // The divisor shares offsets 0 and 1 with the data and interrupt enable registers. The latch
    // bit has to be set before the two writes and cleared after them.
    PortOut(Com1 + RegLcr, LcrDivisorLatch | 0x03);
    PortOut(Com1 + RegDll, 0);
    PortOut(Com1 + RegDlm, 0);
    PortOut(Com1 + RegLcr, 0x03);
    int32_t baud = 0;
    uint8_t parity = 0, dataBits = 0, stopBits = 0;
    QueryLine(port, baud, parity, dataBits, stopBits, true);
    // 115200 / 0 has no result, so the query has to treat this divisor as a case of its own.
    EXPECT_EQ(baud, 115200);
}

TEST_F(UartTest, ModemLinesAreDrivenAndReadBackOneAtATime) {
    AddChip(1);
    PortHandle port = Open();
    SetDtr(port, false);
    EXPECT_FALSE(line->Dtr());
    EXPECT_TRUE(line->Rts());
    SetRts(port, false);
    SetDtr(port, true);
    EXPECT_TRUE(line->Dtr());
    EXPECT_FALSE(line->Rts());
    // Each starts as the opposite of what is expected, so an output the query fails to write is
    // caught.
    bool dtr = false, rts = true;
    QueryModemLines(port, dtr, rts);
    EXPECT_TRUE(dtr);
    EXPECT_FALSE(rts);
    EXPECT_EQ(port->McrShadow, McrDtr | McrOut2);
}

TEST_F(UartTest, NineOpensFindNoNinthSlot) {
    std::vector<PortHandle> ports;
    for (int com = 1; com <= 8; ++com) {
        AddChip(com);
        ports.push_back(Open(com));
        ASSERT_NE(ports.back(), nullptr) << com;
        EXPECT_EQ(ports.back()->SlotNumber, com);
    }
    PortHandle ninth = nullptr;
    OpenPortAsIs(ninth, 0, 5000, 5000);
    EXPECT_EQ(PortStatus, StatusNoFreePort);
    EXPECT_EQ(ninth, nullptr);
    for (int slot = 1; slot <= 8; ++slot) EXPECT_EQ(PortSlots[slot], ports[slot - 1]);
    // ports[2] is COM3 in slot 3. With the other seven taken, slot 3 is the one free place.
    ClosePort(ports[2]);
    PortHandle again = Open(3);
    EXPECT_EQ(again->SlotNumber, 3) << "the lowest free slot is taken again";
}

TEST_F(UartTest, AnIrqOnTheSecondControllerOpensTheCascade) {
    AddChip(4);
    SetComDefaults(3, 0, 10, 0);
    PortOut(PicMask, PortIn(PicMask) | CascadeMaskBit);
    PortHandle port = Open(4);
    ASSERT_NE(port, nullptr);
    EXPECT_NE(port->Options & OptionSecondController, 0);
    EXPECT_EQ(PortIn(SecondPicMask) & (1 << 2), 0);
    EXPECT_EQ(PortIn(PicMask) & CascadeMaskBit, 0);
    EXPECT_EQ(GetIntVec(0x72), InterruptEntryAddress(1));
    SetPortOptions(port, 0);
    ClearPortOptions(port, OptionSecondController);
    EXPECT_NE(port->Options & OptionSecondController, 0) << "the driver's own bit";
    DetachPort(port, true);
    EXPECT_NE(PortIn(SecondPicMask) & (1 << 2), 0);
    EXPECT_EQ(PortIn(PicMask) & CascadeMaskBit, 0) << "the cascade line stays open";
}

TEST_F(UartTest, ASnapshotAroundAShellBringsThePortBack) {
    AddChip(1);
    FarPointer before = GetIntVec(Com1Vector);
    PortHandle port = Open();
    ConfigureLine(port, 19200, 0, 8, 1);
    UartSnapshot snapshot;
    // The order matters: the snapshot is taken while attached, detaching then gives the vector
    // back, and afterwards the registers are restored before the interrupt is attached again.
    SnapshotPort(port, snapshot);
    DetachPort(port, true);
    EXPECT_EQ(GetIntVec(Com1Vector), before);
    EXPECT_EQ(Register(RegIer), 0);
    // The shell's program reprograms the chip.
    PortOut(Com1 + RegLcr, LcrDivisorLatch);
    // 19200 is divisor 115200 / 19200 = 6. Writing 1 to the low byte makes it 115200, and 0x1A
    // below makes the format 7 data bits with even parity, so both have to be restored.
    PortOut(Com1 + RegDll, 1);
    PortOut(Com1 + RegLcr, 0x1A);
    RestorePortSnapshot(port, snapshot);
    AttachPort(port, true);
    EXPECT_EQ(GetIntVec(Com1Vector), InterruptEntryAddress(1));
    int32_t baud = 0;
    uint8_t parity = 0, dataBits = 0, stopBits = 0;
    QueryLine(port, baud, parity, dataBits, stopBits, true);
    EXPECT_EQ(baud, 19200);
    EXPECT_EQ(dataBits, 8);
    EXPECT_EQ(parity, 0);
    // Four bytes reach InCount only if the vector, the controller mask, OUT2 and the enable
    // register are all working again.
    line->Inject("back");
    Deliver();
    EXPECT_EQ(port->InCount, 4) << "interrupts flow again";
}

}  // namespace
