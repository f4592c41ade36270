/*
 * Runs the serial driver against modelled UART chips, each with its own scripted host line, on top
 * of the common serial fixture.
 */
#include "uart_fixture.h"

#include "platform/cpu/cpu.h"

void UartTest::SetUp() {
    SerialTest::SetUp();
    StartUartDriver();
}

void UartTest::TearDown() {
    // Closes ports still open, so it runs while their chips are there.
    SerialTest::TearDown();
    RemoveComPorts();
}

ScriptedHostLine& UartTest::AddChip(int comPort, UartType type, PortStart start) {
    auto owned = std::make_unique<ScriptedHostLine>();
    // Taken before the move, which leaves owned null.
    ScriptedHostLine& added = *owned;
    InstallComPort(comPort, type, std::move(owned), start);
    if (comPort == 1) line = &added;
    return added;
}

PortHandle UartTest::Open(int comPort, uint16_t size) {
    PortHandle port = nullptr;
    OpenPortAsIs(port, static_cast<uint8_t>(comPort - 1), size, size);
    EXPECT_EQ(PortStatus, StatusOk);
    return port;
}

void UartTest::Deliver() {
    DeliverPendingInterrupts();
}
