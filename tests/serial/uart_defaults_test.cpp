// The COM port table, the machine class, and opens that fail before any chip answers.
#include <gtest/gtest.h>

#include "platform/testing/test_machine.h"
#include "serial/uart_defaults.h"
#include "serial/uart_driver.h"
#include "serial/uart_interrupt.h"
#include "serial/uart_probe.h"
#include "serial_fixture.h"

namespace {

// No chip is added to the machine, so an open with good arguments and enough heap ends in
// StatusNoUart, and what it did to the defaults, the heap and the slots can be read afterwards.
class UartDefaultsTest : public SerialTest {
  protected:
    void SetUp() override {
        SerialTest::SetUp();
        StartUartDriver();
    }
    // Starts a fresh machine of the given model and repeats the start-up in the fixture's order,
    // with the driver last so that its entries are the ones left in the port table.
    void StartMachineOfModel(const std::string& model) {
        StartTestMachine(MachineSettings{.Video = "vga", .Model = model, .Console = "none"});
        StartPortStatus();
        StartPortTable();
        StartUartDriver();
    }
};

TEST_F(UartDefaultsTest, TheTableStartsWithTheStandardAddresses) {
    const ComDefault expected[] = {{0x3F8, 4, 0x0C},  {0x2F8, 3, 0x0B},  {0x3E8, 4, 0x0C},
                                   {0x2E8, 3, 0x0B},  {0x4220, 3, 0x0B}, {0x4228, 3, 0x0B},
                                   {0x5220, 3, 0x0B}, {0x5228, 3, 0x0B}};
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(ComDefaults[i].Base, expected[i].Base);
        EXPECT_EQ(ComDefaults[i].Irq, expected[i].Irq);
        EXPECT_EQ(ComDefaults[i].Vector, expected[i].Vector);
    }
    EXPECT_EQ(Com34Mode, Com34ByMachine);
}

// One call of SetComDefaults and the entry it must leave. A zero in Base, Irq or Vector means that
// the value is not given.
struct DefaultsCase {
    uint8_t ComIndex;
    uint16_t Base;
    uint8_t Irq, Vector;
    ComDefault Expected;
    uint8_t Com34ModeAfter;
};

// IRQ 0 to 7 sit at vectors 0x08 to 0x0F and IRQ 8 to 15 at 0x70 to 0x77, so IRQ 10 gives 0x70 + 2
// = 0x72 and vector 0x0F gives IRQ 7. When neither is given, the pair already in the entry stays.
// Only the calls for COM3 and COM4 switch Com34Mode to Com34AsSet.
TEST_F(UartDefaultsTest, SetComDefaultsFillsTheOtherOfIrqAndVector) {
    const DefaultsCase cases[] = {
        {3, 0, 10, 0, {0x2E8, 10, 0x72}, Com34AsSet},           // IRQ on the second controller
        {1, 0, 0, 0x0F, {0x2F8, 7, 0x0F}, Com34ByMachine},      // vector gives the IRQ
        {1, 0x2E8, 5, 0x0D, {0x2E8, 5, 0x0D}, Com34ByMachine},  // all three
        {0, 0, 0, 0x72, {0x3F8, 10, 0x72}, Com34ByMachine},     // a second-controller vector
        {2, 0x3E8, 0, 0, {0x3E8, 4, 0x0C}, Com34AsSet},         // COM3's entry is kept from now on
        {5, 0, 4, 0, {0x4228, 4, 0x0C}, Com34ByMachine},
    };
    for (const DefaultsCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "COM" << c.ComIndex + 1);
        // Needed for each case, because the entries and Com34Mode would otherwise keep what the
        // case before it has set.
        ResetComDefaults();
        // An arbitrary code, planted to show that a successful call writes StatusOk itself.
        PortStatus = 1234;
        SetComDefaults(c.ComIndex, c.Base, c.Irq, c.Vector);
        EXPECT_EQ(PortStatus, StatusOk);
        EXPECT_EQ(ComDefaults[c.ComIndex].Base, c.Expected.Base);
        EXPECT_EQ(ComDefaults[c.ComIndex].Irq, c.Expected.Irq);
        EXPECT_EQ(ComDefaults[c.ComIndex].Vector, c.Expected.Vector);
        EXPECT_EQ(Com34Mode, c.Com34ModeAfter);
    }
}

TEST_F(UartDefaultsTest, OnlyAPs2MachineIsPs2Class) {
    EXPECT_FALSE(IsPs2Class());
    StartMachineOfModel("ps2");
    EXPECT_TRUE(IsPs2Class());
}

// The entry is filled before the chip is looked for, so a failed open still leaves it.
TEST_F(UartDefaultsTest, OpeningComThreeFillsItsEntryByTheMachine) {
    struct Case {
        std::string Model;
        uint8_t Mode;
        ComDefault Com3, Com4;
    };
    // The model counts only under Com34ByMachine. The other two modes override it, so an "at" can
    // get the PS/2 addresses and a "ps2" the ISA ones.
    const Case cases[] = {
        {"ps2", Com34ByMachine, {0x3220, 3, 0x0B}, {0x3228, 3, 0x0B}},
        {"at", Com34ByMachine, {0x3E8, 4, 0x0C}, {0x2E8, 3, 0x0B}},
        {"at", Com34AlwaysPs2, {0x3220, 3, 0x0B}, {0x3228, 3, 0x0B}},
        {"ps2", Com34AlwaysIsa, {0x3E8, 4, 0x0C}, {0x2E8, 3, 0x0B}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Model + " mode " + std::to_string(c.Mode));
        StartMachineOfModel(c.Model);
        // Both entries get values that no case expects, so the right ones afterwards must have
        // been written by the opens.
        ComDefaults[2] = ComDefaults[3] = ComDefault{0x1230, 9, 0x71};
        Com34Mode = c.Mode;
        PortHandle port = nullptr;
        OpenPortAsIs(port, 2, 5000, 5000);
        OpenPortAsIs(port, 3, 5000, 5000);
        EXPECT_EQ(PortStatus, StatusNoUart);
        EXPECT_EQ(ComDefaults[2].Base, c.Com3.Base);
        EXPECT_EQ(ComDefaults[2].Irq, c.Com3.Irq);
        EXPECT_EQ(ComDefaults[2].Vector, c.Com3.Vector);
        EXPECT_EQ(ComDefaults[3].Base, c.Com4.Base);
        EXPECT_EQ(ComDefaults[3].Vector, c.Com4.Vector);
    }
    // Set by SetComDefaults: opens leave the entry alone.
    SetComDefaults(2, 0x1238, 5, 0);
    PortHandle port = nullptr;
    OpenPortAsIs(port, 2, 5000, 5000);
    // Setting COM3 by hand has switched Com34Mode to Com34AsSet, so this open keeps the entry
    // although the last case had left the mode at Com34AlwaysIsa.
    EXPECT_EQ(ComDefaults[2].Base, 0x1238);
    EXPECT_EQ(ComDefaults[2].Irq, 5);
}

TEST_F(UartDefaultsTest, NothingAtTheAddressIsNoUart) {
    EXPECT_EQ(ClassifyUart(0x3F8, true), NoUart);
    EXPECT_FALSE(UartPresent(0x3F8));
    // Starts non-null to show that a failed open writes null to the handle.
    PortHandle port = reinterpret_cast<PortHandle>(1);
    OpenPortAsIs(port, 0, 5000, 5000);
    EXPECT_EQ(PortStatus, StatusNoUart);
    EXPECT_EQ(port, nullptr);
    // A failed open may leave nothing behind. A slot or interrupt entry still marked as used would
    // be missing for later opens, and no handle would exist to free it through.
    EXPECT_EQ(HeapInUse, 0u);
    for (uint8_t slot = FirstUartSlot; slot <= LastUartSlot; ++slot) EXPECT_EQ(PortSlots[slot], nullptr);
    for (uint8_t entry = 1; entry <= UartEntryCount; ++entry) EXPECT_FALSE(InterruptEntryInUse[entry]);
}

TEST_F(UartDefaultsTest, BufferSizesOutside10To65521Refused) {
    // 9 and 65522 are the nearest sizes outside the range, tried for one buffer or the other.
    // There is no chip here either, so StatusOutOfRange instead of StatusNoUart shows that the
    // sizes are checked before the chip is looked for.
    const std::pair<uint16_t, uint16_t> sizes[] = {
        {9, 5000}, {5000, 9}, {65522, 5000}, {5000, 65535}, {0, 0}};
    for (const auto& [in, out] : sizes) {
        SCOPED_TRACE(testing::Message() << in << "/" << out);
        PortHandle port = reinterpret_cast<PortHandle>(1);
        OpenPortAsIs(port, 0, in, out);
        EXPECT_EQ(PortStatus, StatusOutOfRange);
        EXPECT_EQ(port, nullptr);
        EXPECT_EQ(HeapInUse, 0u);
    }
}

TEST_F(UartDefaultsTest, HeapTooSmallIsOutOfMemoryNothingKept) {
    // After the record and the input buffer only 100 bytes are left, 4900 short of the output
    // buffer. The open therefore fails with two blocks already held, and both have to be given
    // back.
    HeapLimit = sizeof(PortRecord) + 5000 + 100;  // the record and the input buffer, not the output buffer
    PortHandle port = reinterpret_cast<PortHandle>(1);
    OpenPortAsIs(port, 0, 5000, 5000);
    EXPECT_EQ(PortStatus, StatusOutOfMemory);
    EXPECT_EQ(port, nullptr);
    EXPECT_EQ(HeapInUse, 0u);
}

TEST_F(UartDefaultsTest, TheDriverFillsEveryEntryOfTheTable) {
    StartPortTable();
    InstallUartDriver();
    PortHandle port = nullptr;
    OpenPortAsIs(port, 0, 5000, 5000);
    EXPECT_EQ(PortStatus, StatusNoUart) << "the open went to the driver";
    PortStatus = StatusOk;
    RaisePortError(nullptr, 12345);
    EXPECT_EQ(PortStatus, 12345);
    PortStatus = StatusOk;
    // With the table entry empty this would give StatusNoDriver and leave the defaults as they
    // were, so the new base shows that the driver's routine ran.
    SetComDefaults(4, 0x4230, 0, 0);
    EXPECT_EQ(PortStatus, StatusOk);
    EXPECT_EQ(ComDefaults[4].Base, 0x4230);
}

}  // namespace
