// The BIOS's serial service on int 14h, as an AT BIOS has it: initialise, send, receive and
// status by polling the port's UART, with a time-out where the chip is not ready. It knows
// no FOSSIL functions, so a FOSSIL check (04h) comes back unanswered.
#include "platform/bios/serial_services.h"
#include "platform/bios/uart_registers.h"
#include "platform/cpu/board.h"
#include "platform/cpu/cpu.h"

namespace {

using namespace UartBits;
using namespace UartRegister;

constexpr uint8_t SerialVector = 0x14;
constexpr uint8_t StatusTimeout = 0x80;
// Initialise: baud code in bits 7..5.
constexpr uint16_t DivisorOfCode[8] = {1047, 768, 384, 192, 96, 48, 24, 12};  // 110 .. 9600 baud

uint16_t Status(SerialChip& uart) {
    return static_cast<uint16_t>(uart.ReadPort(Lsr) << 8 | uart.ReadPort(Msr));
}

void BiosSerialService(Registers& regs) {
    if (regs.AH() > 0x03) return;  // not a function of this BIOS: the port is not touched
    SerialChip* uart = regs.DX < ComPortCount ? TheBoard().ComPort(regs.DX + 1) : nullptr;
    if (uart == nullptr) {
        regs.SetAH(StatusTimeout);
        return;
    }
    uart->ArmReceiver();
    switch (regs.AH()) {
        case 0x00: {
            uint16_t divisor = DivisorOfCode[regs.AL() >> 5];
            uint8_t lcr = regs.AL() & 0x1F;  // word length, stop bits, parity as the UART numbers them
            uart->WritePort(Lcr, LcrDlab);
            uart->WritePort(Dll, divisor & 0xFF);
            uart->WritePort(Dlm, divisor >> 8);
            uart->WritePort(Lcr, lcr);
            uart->WritePort(Ier, 0);
            regs.AX = Status(*uart);
            break;
        }
        case 0x01:
            uart->Service();
            if (uart->ReadPort(Lsr) & LsrThrEmpty) {
                uart->WritePort(Thr, regs.AL());
                regs.SetAH(uart->ReadPort(Lsr) & ~StatusTimeout);
            } else {
                regs.SetAH(uart->ReadPort(Lsr) | StatusTimeout);
            }
            break;
        case 0x02:
            uart->Service();
            if (uart->ReadPort(Lsr) & LsrDataReady) {
                regs.SetAH(uart->ReadPort(Lsr) & LsrErrors);
                regs.SetAL(uart->ReadPort(Rbr));
            } else {
                regs.SetAH(StatusTimeout);
            }
            break;
        default:
            regs.AX = Status(*uart);
            break;
    }
}

}  // namespace

void InstallBiosSerialService() {
    SetIntVec(SerialVector, RegisterRoutine(BiosSerialService));
}
