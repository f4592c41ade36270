// The EMS driver on int 67h and the XMS driver behind int 2Fh: what the swap engine calls,
// the data kept per page and block, and the error codes when memory runs out.
#include <gtest/gtest.h>

#include "platform/cpu/cpu.h"
#include "platform/cpu/memory.h"
#include "platform/cpu/raw_memory.h"
#include "platform/devices/ems.h"
#include "platform/devices/xms.h"
#include "platform/testing/test_machine.h"

namespace {

// Drives both memory drivers through registers, as a real-mode program would, and checks the codes
// and bytes that come back. A test first picks the pool sizes with Start, since no machine runs
// before that; TearDown stops it. Ems and Xms then issue one call each on a fresh register set, so
// handles and driver state persist between calls only inside the running machine. Data is checked
// by poking and peeking the page frame or conventional memory around those calls.
class MemoryDriverTest : public ::testing::Test {
  protected:
    void Start(uint32_t ems, uint32_t xms) {
        MachineSettings settings;
        settings.EmsKilobytes = ems;
        settings.XmsKilobytes = xms;
        StartTestMachine(settings);
    }
    void TearDown() override { StopMachine(); }

    Registers Ems(uint16_t ax, uint16_t bx = 0, uint16_t dx = 0) {
        Registers regs;
        regs.AX = ax;
        regs.BX = bx;
        regs.DX = dx;
        Intr(0x67, regs);
        return regs;
    }
    // Asks int 2Fh for the driver's entry point in ES:BX on each call, then clears the registers
    // so nothing from that query leaks into the request. Without an entry the inputs come back
    // unchanged: AX is then function << 8, which never equals the success value 1.
    Registers Xms(uint8_t function, uint16_t dx = 0, uint16_t ds = 0, uint16_t si = 0) {
        Registers regs;
        regs.AX = 0x4310;
        Intr(0x2F, regs);
        InterruptRoutine entry = RoutineAt(FarPointer{regs.ES, regs.BX});
        regs = Registers{};
        regs.SetAH(function);
        regs.DX = dx;
        regs.DS = ds;
        regs.SI = si;
        if (entry != nullptr) entry(regs);
        return regs;
    }
};

TEST_F(MemoryDriverTest, EmsPagesKeepTheirBytesAcrossMappings) {
    Start(64, 0);
    FarPointer vector = GetIntVec(0x67);
    // Programs detect EMS by the device name at offset 10 of the segment that the int 67h vector
    // points to; the vector's own offset is ignored.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(MemoryBase() + LinearAddress(vector.Segment, 10)), 8),
              "EMMXXXX0");
    EXPECT_EQ(Ems(0x4000).AH(), EmsOk);
    EXPECT_GE(Ems(0x4600).AL(), 0x30);
    EXPECT_EQ(Ems(0x4100).BX, EmsPageFrameSegment);
    Registers allocated = Ems(0x4300, 2);
    ASSERT_EQ(allocated.AH(), EmsOk);
    uint16_t handle = allocated.DX;
    ASSERT_EQ(Ems(0x4400, 0, handle).AH(), EmsOk);
    // Logical pages 0 and 1 take turns in physical page 0, so the same frame address must show AAh
    // or BBh depending on the mapping.
    PokeByte(EmsPageFrameSegment, 5, 0xAA);
    ASSERT_EQ(Ems(0x4400, 1, handle).AH(), EmsOk);
    EXPECT_EQ(PeekByte(EmsPageFrameSegment, 5), 0);
    PokeByte(EmsPageFrameSegment, 5, 0xBB);
    ASSERT_EQ(Ems(0x4400, 0, handle).AH(), EmsOk);
    EXPECT_EQ(PeekByte(EmsPageFrameSegment, 5), 0xAA);
    ASSERT_EQ(Ems(0x4400, 1, handle).AH(), EmsOk);
    EXPECT_EQ(PeekByte(EmsPageFrameSegment, 5), 0xBB);
    EXPECT_EQ(Ems(0x4400, 0xFFFF, handle).AH(), EmsOk) << "unmapping";
    EXPECT_EQ(Ems(0x4500, 0, handle).AH(), EmsOk);
    // 64 KB makes four pages of 16 KB, so a count of 4 means both allocated pages came back.
    EXPECT_EQ(Ems(0x4200).BX, 4) << "the pages are free again";
}

TEST_F(MemoryDriverTest, EmsRefusesWhatItDoesNotHave) {
    Start(64, 0);
    EXPECT_EQ(Ems(0x4300, 5).AH(), EmsMoreThanInstalled);
    uint16_t handle = Ems(0x4300, 3).DX;
    // Two pages fit the installed four, but only one is left after the handle took three.
    EXPECT_EQ(Ems(0x4300, 2).AH(), EmsMoreThanFree);
    EXPECT_EQ(Ems(0x4300, 0).AH(), EmsZeroPages);
    // Three pages are numbered 0 to 2, so 3 is the first bad one.
    EXPECT_EQ(Ems(0x4400, 3, handle).AH(), EmsLogicalPageOutOfRange);
    EXPECT_EQ(Ems(0x4404, 0, handle).AH(), EmsPhysicalPageOutOfRange);
    EXPECT_EQ(Ems(0x4400, 0, 77).AH(), EmsInvalidHandle);
    EXPECT_EQ(Ems(0x4500, 0, 77).AH(), EmsInvalidHandle);
}

TEST_F(MemoryDriverTest, NoDriversWithoutSizes) {
    Start(0, 0);
    Registers regs;
    regs.AX = 0x4300;
    Intr(0x2F, regs);
    EXPECT_NE(regs.AL(), 0x80);
    EXPECT_NE(
        std::string(reinterpret_cast<const char*>(MemoryBase() + LinearAddress(GetIntVec(0x67).Segment, 10)),
                    8),
        "EMMXXXX0");
}

TEST_F(MemoryDriverTest, XmsMovesBetweenConventionalMemoryAndABlock) {
    Start(0, 64);
    Registers regs;
    regs.AX = 0x4300;
    Intr(0x2F, regs);
    EXPECT_EQ(regs.AL(), 0x80);
    Registers allocated = Xms(0x09, 16);
    ASSERT_EQ(allocated.AX, 1);
    uint16_t handle = allocated.DX;
    const uint16_t data = 0x5000, move = 0x4000;
    // Values 1 to 32 leave no zero byte, so the data can't be mistaken for the cleared buffer
    // later.
    for (uint16_t i = 0; i < 32; ++i) PokeByte(data, i, static_cast<uint8_t>(i + 1));
    // Out: 32 bytes from 5000:0000 to the block at offset 100.
    PokeLong(move, 0, 32);
    PokeWord(move, 4, 0);
    // With handle 0 the offset field holds a segment:offset pointer, segment in the high word:
    // 5000h << 16 is 5000:0000.
    PokeLong(move, 6, static_cast<uint32_t>(data) << 16);
    PokeWord(move, 10, handle);
    PokeLong(move, 12, 100);
    ASSERT_EQ(Xms(0x0B, 0, move, 0).AX, 1);
    for (uint16_t i = 0; i < 32; ++i) PokeByte(data, i, 0);
    // Back: from the block to 5000:0000.
    PokeWord(move, 4, handle);
    PokeLong(move, 6, 100);
    PokeWord(move, 10, 0);
    PokeLong(move, 12, static_cast<uint32_t>(data) << 16);
    ASSERT_EQ(Xms(0x0B, 0, move, 0).AX, 1);
    for (uint16_t i = 0; i < 32; ++i) EXPECT_EQ(PeekByte(data, i), i + 1);
    // Past the block's end, an odd length, a handle that is not one.
    PokeLong(move, 6, 16 * 1024 - 16);
    // The source starts at 16368, so 32 bytes would end at 16400, past the block's 16384.
    EXPECT_EQ(Xms(0x0B, 0, move, 0).BL(), XmsInvalidSourceOffset);
    PokeLong(move, 0, 31);
    // The bad offset is still in place, so this also fixes that the length is checked first.
    EXPECT_EQ(Xms(0x0B, 0, move, 0).BL(), XmsInvalidLength);
    PokeLong(move, 0, 32);
    PokeWord(move, 4, 99);
    EXPECT_EQ(Xms(0x0B, 0, move, 0).BL(), XmsInvalidSourceHandle);
    // The 16 KB block is still held, leaving 48 KB of the 64.
    EXPECT_EQ(Xms(0x09, 64).BL(), XmsAllMemoryAllocated);
    EXPECT_EQ(Xms(0x0A, 99).BL(), XmsInvalidHandle);
    EXPECT_EQ(Xms(0x0A, handle).AX, 1);
    EXPECT_EQ(Xms(0x09, 64).AX, 1) << "freed memory can be had again";
}

}  // namespace
