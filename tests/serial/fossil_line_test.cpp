// The door's FOSSIL driver over the machine's resident FOSSIL, with a caller on a scripted line.
#include <gtest/gtest.h>

#include <string>

#include "platform/bios/serial_services.h"
#include "platform/testing/test_machine.h"
#include "serial/fossil_driver.h"
#include "serial/line_control.h"
#include "serial_fixture.h"

namespace {

class FossilLineTest : public SerialTest {
  protected:
    void SetUp() override {
        SerialTest::SetUp();
        // The machine brings its own FOSSIL here, so it is started before the driver is installed
        // and the port opened. The line is number 1, which is index 0 for the open.
        StartTestMachine(MachineSettings{.Video = "vga", .Model = "at", .Console = "none", .Fossil = true});
        line = &AttachScriptedLine(1);
        InstallFossilDriver();
        OpenPortAsIs(port, 0, 5000, 5000);
        ASSERT_EQ(PortStatus, StatusOk);
        ASSERT_NE(port, nullptr);
    }
    ScriptedHostLine* line = nullptr;
    PortHandle port = nullptr;
};

TEST_F(FossilLineTest, BothSidesGetWhatTheOtherSends) {
    SetPortOptions(port, OptionFossilSendWaiting);
    for (char c : std::string("Hello")) QueueChar(port, static_cast<uint8_t>(c));
    // The resident driver holds the bytes until the machine runs, so the drain has to come before
    // looking at the line.
    DrainOutput(port, 10);
    EXPECT_EQ(line->TakeSent(), "Hello");

    line->Inject("y");
    // Injected bytes reach the port through its interrupt, so this has to come before the input is
    // looked at.
    DeliverPendingInterrupts();
    ASSERT_TRUE(InputAvailable(port));
    uint8_t c = 0;
    TakeChar(port, c);
    EXPECT_EQ(PortStatus, StatusOk);
    EXPECT_EQ(c, 'y');
    EXPECT_FALSE(InputAvailable(port));
}

// The resident driver sends as the machine runs; a door that closes its port right after its
// last words still has them all on the line.
TEST_F(FossilLineTest, ClosingThePortLetsWhatTheDoorQueuedGo) {
    std::string text;
    for (int i = 0; i < 3000; ++i) text += static_cast<char>('A' + i % 26);
    // When the output is full, delivering interrupts lets bytes leave and ends the wait. No drain
    // follows the loop, so what is still queued has to go out inside ClosePort.
    for (char c : text) {
        while (!OutputRoom(port)) DeliverPendingInterrupts();
        QueueChar(port, static_cast<uint8_t>(c));
    }
    ClosePort(port);
    EXPECT_EQ(line->Sent(), text);
}

TEST_F(FossilLineTest, CarrierDtrAndFlowReachTheLine) {
    EXPECT_TRUE(CarrierPresent(port));
    line->SetDcd(false);
    EXPECT_FALSE(CarrierPresent(port));
    // The line counts DTR going low as a hangup.
    SetDtr(port, false);
    EXPECT_EQ(line->Hangups(), 1);
    EnableHardwareFlow(port, 4000, 500, 10);
    EXPECT_EQ(PortStatus, StatusOk);
    EXPECT_EQ(HardwareFlowState(port), 1);
}

TEST_F(FossilLineTest, LineAsLeftAndTheBufferCounts) {
    int32_t baud = 0;
    uint8_t parity = 0, dataBits = 0, stopBits = 0;
    QueryLine(port, baud, parity, dataBits, stopBits, true);
    EXPECT_EQ(baud, 38400) << "the fastest rate a FOSSIL names for a port at 115200";
    ConfigureLine(port, 2400, 2, 7, 1);
    EXPECT_EQ(PortStatus, StatusOk);
    QueryLine(port, baud, parity, dataBits, stopBits, true);
    EXPECT_EQ(baud, 2400);

    line->Inject("abc");
    DeliverPendingInterrupts();
    uint16_t inFree = 0, outFree = 0, inUsed = 0, outUsed = 0;
    BufferCounts(port, inFree, outFree, inUsed, outUsed);
    EXPECT_EQ(inUsed, 3);
    EXPECT_EQ(inFree, FossilInputBufferSize - 3);
    EXPECT_EQ(outUsed, 0);
    // An empty output buffer reads as 65535 free, not as its real size, because the exact-room
    // option is not set.
    EXPECT_EQ(outFree, 65535);
}

TEST_F(FossilLineTest, WithoutAResidentFossilTheOpenIs2950) {
    ClosePort(port);
    // The default machine has no resident FOSSIL. The port table is started anew as well, so that
    // nothing of the first setup stays in it.
    StartTestMachine();
    AttachScriptedLine(1);
    StartPortTable();
    InstallFossilDriver();
    PortHandle other = nullptr;
    OpenPortAsIs(other, 0, 5000, 5000);
    EXPECT_EQ(PortStatus, StatusNoFossil);
    EXPECT_EQ(other, nullptr);
}

}  // namespace
