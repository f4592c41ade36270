#pragma once
// Where each COM port's UART answers: the writable table of base addresses, IRQ lines and
// interrupt vectors the UART driver opens ports by, and how COM3 and COM4 are filled in.
#include <cstdint>

struct ComDefault {
    uint16_t Base = 0;
    uint8_t Irq = 0;
    uint8_t Vector = 0;
};
constexpr uint8_t ComDefaultCount = 8;
extern ComDefault ComDefaults[ComDefaultCount];

// How an open of COM3 or COM4 fills its ComDefaults entry.
constexpr uint8_t Com34AlwaysPs2 = 0;
constexpr uint8_t Com34AlwaysIsa = 1;
constexpr uint8_t Com34ByMachine = 2;
constexpr uint8_t Com34AsSet = 3;  // left as SetComDefaults put it
extern uint8_t Com34Mode;

// The table and Com34Mode at their power-on values.
void ResetComDefaults();
// COM3 or COM4 (index 2 or 3) filled in by Com34Mode before an open; other indexes are left.
void FillCom34Default(uint8_t comIndex);
// A PS/2-class machine by its model byte and its int 15h C0h configuration table.
bool IsPs2Class();
// The driver's SetComDefaults entry: a zero argument leaves that value as it was.
void UartSetComDefaults(uint8_t comIndex, uint16_t base, uint8_t irq, uint8_t vector);
