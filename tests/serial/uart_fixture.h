#pragma once
// The UART driver on the machine's own UART model: a chip of the chosen type at a COM port,
// a scripted host line behind it playing the caller and the modem, the driver started.
#include <memory>

#include "platform/devices/com_ports.h"
#include "platform/testing/scripted_line.h"
#include "serial/uart_defaults.h"
#include "serial/uart_driver.h"
#include "serial/uart_probe.h"
#include "serial/uart_registers.h"
#include "serial_fixture.h"

class UartTest : public SerialTest {
  protected:
    void SetUp() override;
    void TearDown() override;

    // A chip at COM `comPort` (1..8) with a scripted line of its own; answers the line.
    ScriptedHostLine& AddChip(int comPort, UartType type = UartType::Ns16550A,
                              PortStart start = PortStart::AsTheBbsLeftIt);
    // Opens COM `comPort` as the BBS left it, with buffers of `size` bytes.
    PortHandle Open(int comPort = 1, uint16_t size = 5000);
    // Lets pending interrupts in, as the main line does at its next delivery point.
    static void Deliver();
    // The byte at a register of COM1's chip, read as the driver would.
    static uint8_t Register(uint16_t reg, uint16_t base = 0x3F8) { return UartIn(base, reg); }

    ScriptedHostLine* line = nullptr;  // COM1's, once added
};
