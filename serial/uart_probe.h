#pragma once
// Recognising the UART at a base address and the chip state the driver saves and restores:
// the presence test, the classification by scratch register and FIFO, FIFO control, and
// the register snapshot taken at open and around a DOS shell.
#include <cstdint>

struct UartSnapshot;

enum UartKind : uint8_t {
    NoUart = 0,
    Uart8250B = 1,
    Uart16450 = 2,  // "8250A/16450"
    Uart16550 = 3,
    Uart16550A = 4,
};
// The kind's name: "No UART", "8250B", "8250A/16450", "16550", "16550A".
const char* UartKindName(UartKind kind);

// Reserved bits read as zero and IER can be written: a UART answers at `base`.
bool UartPresent(uint16_t base);
UartKind ClassifyUart(uint16_t base, bool probe);
bool FifoEnabled(uint16_t base);
// Enables the FIFO with the receive trigger level nearest below `level` (1, 4, 8, 14), or turns it off.
void SetFifo(uint16_t base, bool enable, uint8_t level);
void SaveUartState(uint16_t base, UartSnapshot& snapshot);
void RestoreUartState(uint16_t base, const UartSnapshot& snapshot);
