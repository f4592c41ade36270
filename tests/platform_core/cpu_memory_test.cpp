/*
 * Checks the layers under the BIOS services: the port map, real-mode memory, interrupt vectors and
 * the delivery of IRQs. The interrupt tests put small routines on vectors, and these add a mark to
 * the shared list `calls`, which shows which ran and in what order. A requested IRQ reaches its
 * routine only when interrupts are enabled, the controller's mask lets the line through and the
 * program comes to a delivery point. The tests open these gates one at a time.
 */
#include <vector>

#include "machine_fixture.h"
#include "platform/bios/bios_services.h"
#include "platform/cpu/io_bus.h"
#include "platform/cpu/raw_memory.h"

namespace {

// Shared by the routines below and kept between tests, so a test that reads it must clear it
// first.
std::vector<int> calls;
void FirstRoutine(Registers& regs) {
    calls.push_back(1);
    // Lets a test see that a routine's register changes come back to the caller of Intr.
    regs.BX = 0x1234;
}
void SecondRoutine(Registers&) {
    calls.push_back(2);
}
// An IRQ routine ends its interrupt at the controller, as every PC interrupt routine does.
void LineRoutine(Registers&) {
    calls.push_back(3);
    // Writing 20h to port 20h is the end-of-interrupt command. Without it the controller would
    // regard the line as still in service and hold back the second request made in the IRQ test.
    PortOut(0x20, 0x20);
}
void TimerCounter(Registers&) {
    calls.push_back(8);
}

using CpuMemoryTest = MachineTest;

// A device answering every port with its own mark and the offset asked for.
class MarkedDevice : public PortDevice {
  public:
    explicit MarkedDevice(uint8_t mark) : mark_(mark) {}
    // The offset counts from the start of the mapping, not from port 0, and the sum is cut to a
    // byte: mark 80h with offset 0FFFh gives 7Fh.
    uint8_t ReadPort(uint16_t offset) override { return static_cast<uint8_t>(mark_ + offset); }
    void WritePort(uint16_t, uint8_t) override {}

  private:
    uint8_t mark_;
};

TEST_F(CpuMemoryTest, ALaterMappingWinsAndUnmappingItUncoversTheOneBelow) {
    MarkedDevice low(0x10), high(0x80);
    MapPorts(0x0300, 8, low);
    MapPorts(0x0304, 0x1000, high);  // over the top of low and on past it
    EXPECT_EQ(PortIn(0x0303), 0x13);
    EXPECT_EQ(PortIn(0x0305), 0x81);
    EXPECT_EQ(PortIn(0x1303), static_cast<uint8_t>(0x80 + 0x0FFF));
    UnmapPorts(high);
    // The lower device answers again with its own offset, 10h + 5, so the later mapping covered it
    // without replacing it.
    EXPECT_EQ(PortIn(0x0305), 0x15);
    EXPECT_EQ(PortIn(0x0308), 0xFF) << "past low: nothing answers";
    EXPECT_EQ(PortIn(0x1303), 0xFF);
    MapPorts(0x0304, 2, high);
    // Removes every mapping, including those to the two local devices, before they go out of
    // scope.
    ClearPortMap();
    EXPECT_EQ(PortIn(0x0300), 0xFF);
    EXPECT_EQ(PortIn(0x0304), 0xFF);
    EXPECT_EQ(PortIn(0x0021), 0xFF) << "the controllers are unmapped too";
}

TEST_F(CpuMemoryTest, BiosDataAreaHoldsTheKeyboardRingAndTheTickCount) {
    // Head equal to tail means an empty ring. The buffer runs from 1Eh up to, but not including,
    // 3Eh: 32 bytes, or 16 key words.
    EXPECT_EQ(PeekWord(BiosDataSegment, BdaKeyboardHead), 0x001E);
    EXPECT_EQ(PeekWord(BiosDataSegment, BdaKeyboardTail), 0x001E);
    EXPECT_EQ(PeekWord(BiosDataSegment, BdaKeyboardBufferStart), 0x001E);
    EXPECT_EQ(PeekWord(BiosDataSegment, BdaKeyboardBufferLimit), 0x003E);
    // The test machine starts at 09:00:00.
    EXPECT_EQ(static_cast<int32_t>(PeekLong(BiosDataSegment, BdaTickCount)), 9 * 3600 * 1675 / 92);
    EXPECT_EQ(PeekByte(BiosDataSegment, BdaVideoMode), 3);
    EXPECT_EQ(PeekWord(BiosDataSegment, BdaScreenColumns), 80);
    EXPECT_EQ(PeekByte(BiosDataSegment, BdaScreenRowsMinusOne), 24);
    // Bits 4 and 5 of the equipment word give the initial video mode; 20h stands for 80-column
    // colour.
    EXPECT_EQ(PeekWord(BiosDataSegment, BdaEquipment) & 0x30, 0x20);
}

TEST_F(CpuMemoryTest, WordsAreLittleEndianAndAddressesWrapAtOneMegabyte) {
    PokeWord(0x2000, 0x0010, 0xBEEF);
    EXPECT_EQ(PeekByte(0x2000, 0x0010), 0xEF);
    EXPECT_EQ(PeekByte(0x2001, 0x0001), 0xBE);  // same linear address 20011h
    PokeLong(0x3000, 0, 0x11223344);
    EXPECT_EQ(PeekWord(0x3000, 2), 0x1122);
    // FFFF0h + 10h is 100000h, one past the last address of 20 bits, so it wraps to 0.
    EXPECT_EQ(LinearAddress(0xFFFF, 0x0010), 0u);
    PokeByte(0xFFFF, 0x0010, 0x5A);
    EXPECT_EQ(MemoryBase()[0], 0x5A);
}

TEST_F(CpuMemoryTest, ModelByteFollowsTheMachineSetting) {
    EXPECT_EQ(PeekByte(RomBiosSegment, ModelByteOffset), 0xFC);
    Registers at = Call(0x15, 0xC000);
    EXPECT_TRUE(at.Flags & CarryFlag);

    StartTestMachine(MachineSettings{.Video = "vga", .Model = "ps2", .Console = "none"});
    EXPECT_EQ(PeekByte(RomBiosSegment, ModelByteOffset), 0xFA);
    Registers ps2 = Call(0x15, 0xC000);
    // An ASSERT, because ES:BX points at the configuration table only when the call succeeds with
    // carry clear.
    ASSERT_FALSE(ps2.Flags & CarryFlag);
    EXPECT_EQ(PeekWord(ps2.ES, ps2.BX), 8);
    EXPECT_EQ(PeekByte(ps2.ES, ps2.BX + 2), 0xFA);
    EXPECT_EQ(PeekByte(ps2.ES, ps2.BX + 3) & 0x80, 0);
}

TEST_F(CpuMemoryTest, VectorsAreFarPointersInTheTableAtAddressZero) {
    SetIntVec(0x60, FarPointer{0x1234, 0x5678});
    // An entry takes four bytes, offset first and segment second, so vector 60h lies at address
    // 180h.
    EXPECT_EQ(PeekWord(0, 0x60 * 4), 0x5678);
    EXPECT_EQ(PeekWord(0, 0x60 * 4 + 2), 0x1234);
    PokeWord(0, 0x61 * 4, 0x0100);
    PokeWord(0, 0x61 * 4 + 2, 0x2000);
    EXPECT_EQ(GetIntVec(0x61), (FarPointer{0x2000, 0x0100}));
    // The BIOS vectors point at registered routines.
    for (uint8_t vector : {0x08, 0x09, 0x10, 0x15, 0x16, 0x1A, 0x2F}) {
        EXPECT_NE(RoutineAt(GetIntVec(vector)), nullptr) << "vector " << int(vector);
    }
}

TEST_F(CpuMemoryTest, IntrCallsTheVectorAndChains) {
    calls.clear();
    FarPointer first = RegisterRoutine(FirstRoutine);
    // Registering the same routine again must give the same far pointer, so that a saved vector
    // can be compared with it.
    EXPECT_EQ(RegisterRoutine(FirstRoutine), first);
    EXPECT_NE(RegisterRoutine(SecondRoutine), first);
    EXPECT_EQ(RoutineAt(first), FirstRoutine);

    SetIntVec(0x60, first);
    Registers regs;
    Intr(0x60, regs);
    EXPECT_EQ(regs.BX, 0x1234);
    SetIntVec(0x60, RegisterRoutine(SecondRoutine));
    Intr(0x60, regs);
    EXPECT_EQ(calls, (std::vector<int>{1, 2}));

    // A vector with nothing behind it returns the registers unchanged.
    SetIntVec(0x61, FarPointer{});
    Registers untouched;
    untouched.AX = 0x4242;
    Intr(0x61, untouched);
    EXPECT_EQ(untouched.AX, 0x4242);
}

TEST_F(CpuMemoryTest, DisableReturnsThePreviousStateForRestore) {
    EXPECT_TRUE(InterruptsEnabled());
    bool outer = DisableInterrupts();
    EXPECT_TRUE(outer);
    bool inner = DisableInterrupts();
    EXPECT_FALSE(inner);
    // The inner call returned false, so restoring it keeps interrupts off. Only the outermost
    // saved state turns them on again, which lets such sections nest.
    RestoreInterrupts(inner);
    EXPECT_FALSE(InterruptsEnabled());
    RestoreInterrupts(outer);
    EXPECT_TRUE(InterruptsEnabled());
}

TEST_F(CpuMemoryTest, IrqIsDeliveredOnlyWhileInterruptsAreEnabled) {
    calls.clear();
    SetIntVec(IrqVector(3), RegisterRoutine(LineRoutine));
    // A set bit in the mask at port 21h closes a line, so bit 3 is cleared and the other lines
    // stay as they were.
    PortOut(0x21, PortIn(0x21) & ~0x08);  // IRQ 3 opened at the controller
    EXPECT_EQ(IrqVector(3), 0x0B);
    // The second controller's lines start at vector 70h, so IRQ 12 is 70h + 4; the first
    // controller's start at 08h.
    EXPECT_EQ(IrqVector(12), 0x74);

    bool previous = DisableInterrupts();
    RequestIrq(3);
    PeekByte(0, 0);  // a delivery point
    DeliverPendingInterrupts();
    EXPECT_TRUE(calls.empty());
    // The request is kept while interrupts are off, not lost.
    EXPECT_TRUE(IrqPending(3));
    RestoreInterrupts(previous);  // enabling is a delivery point
    EXPECT_EQ(calls, std::vector<int>{3});
    EXPECT_FALSE(IrqPending(3));

    RequestIrq(3);
    PeekByte(0, 0);
    EXPECT_EQ(calls, (std::vector<int>{3, 3}));
}

TEST_F(CpuMemoryTest, ControllerHoldsAMaskedLineUntilItIsLetThrough) {
    calls.clear();
    SetIntVec(IrqVector(4), RegisterRoutine(SecondRoutine));
    const bool enabled = DisableInterrupts();  // the mask is opened below without a delivery point
    PortOut(0x21, PortIn(0x21) | 0x10);        // IRQ 4 closed at the controller
    RestoreInterrupts(enabled);
    RequestIrq(4);
    DeliverPendingInterrupts();
    EXPECT_TRUE(calls.empty());
    DisableInterrupts();
    PortOut(0x21, PortIn(0x21) & ~0x10);
    RestoreInterrupts(enabled);
    DeliverPendingInterrupts();
    EXPECT_EQ(calls, std::vector<int>{2});
}

TEST_F(CpuMemoryTest, TimerInterruptRunsWhenTheClockMovesToTheNextTick) {
    calls.clear();
    SetIntVec(0x1C, RegisterRoutine(TimerCounter));
    DeliverPendingInterrupts();
    EXPECT_TRUE(calls.empty());
    // From 09:00:00 the count goes from 589891.3 to 589892.4, which crosses one whole tick, so the
    // routine must run exactly once.
    AdvanceTestClock(60);  // more than one tick of about 55 ms
    PeekByte(0, 0);
    EXPECT_EQ(calls, std::vector<int>{8});
    EXPECT_EQ(static_cast<int32_t>(PeekLong(BiosDataSegment, BdaTickCount)), ClockTicksSinceMidnight());
}

}  // namespace
