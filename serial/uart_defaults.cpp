/*
 * Keeps the table of COM port settings that can be changed at run time and decides what COM3 and
 * COM4 hold. The table starts as a copy of constants, and UartSetComDefaults overwrites single
 * entries. FillCom34Default settles the two entries that differ between machines, asking the BIOS
 * through IsPs2Class when Com34Mode leaves the choice to the machine. Setting COM3 or COM4
 * explicitly changes Com34Mode, so a later fill leaves that setting alone.
 */
#include "serial/uart_defaults.h"

#include "platform/cpu/cpu.h"
#include "platform/cpu/memory.h"
#include "serial/port_status.h"

namespace {

constexpr ComDefault PowerOnDefaults[ComDefaultCount] = {
    {0x3F8, 4, 0x0C},  {0x2F8, 3, 0x0B},  {0x3E8, 4, 0x0C},  {0x2E8, 3, 0x0B},
    {0x4220, 3, 0x0B}, {0x4228, 3, 0x0B}, {0x5220, 3, 0x0B}, {0x5228, 3, 0x0B},
};
// COM3 and COM4 on a PS/2 and on an ISA machine.
constexpr ComDefault Ps2Com34[2] = {{0x3220, 3, 0x0B}, {0x3228, 3, 0x0B}};
constexpr ComDefault IsaCom34[2] = {{0x3E8, 4, 0x0C}, {0x2E8, 3, 0x0B}};

constexpr uint16_t ModelByteSegment = 0xF000;
constexpr uint8_t LastPs2Model = 0xFC;
constexpr uint16_t ConfigurationCall = 0xC000;
constexpr uint8_t SubmodelNotPs2Bit = 0x80;
constexpr uint8_t Ps2MaxSubmodelOfModelFC = 3;

// IRQ 0..7 are delivered on vectors 08h..0Fh, 8..15 on 70h..77h.
constexpr uint8_t FirstControllerVectorBase = 0x08;
constexpr uint8_t SecondControllerVectorBase = 0x68;  // 70h for IRQ 8
constexpr uint8_t LastFirstControllerVector = 0x0F;

}  // namespace

ComDefault ComDefaults[ComDefaultCount] = {
    PowerOnDefaults[0], PowerOnDefaults[1], PowerOnDefaults[2], PowerOnDefaults[3],
    PowerOnDefaults[4], PowerOnDefaults[5], PowerOnDefaults[6], PowerOnDefaults[7],
};
uint8_t Com34Mode = Com34ByMachine;

void ResetComDefaults() {
    for (uint8_t i = 0; i < ComDefaultCount; ++i) ComDefaults[i] = PowerOnDefaults[i];
    Com34Mode = Com34ByMachine;
}

void FillCom34Default(uint8_t comIndex) {
    if (comIndex != 2 && comIndex != 3) return;
    bool ps2 = false;
    switch (Com34Mode) {
        case Com34AlwaysPs2:
            ps2 = true;
            break;
        case Com34AlwaysIsa:
            ps2 = false;
            break;
        case Com34ByMachine:
            ps2 = IsPs2Class();
            break;
        // Com34AsSet lands here, so values put in by UartSetComDefaults survive the fill.
        default:
            return;
    }
    ComDefaults[comIndex] = ps2 ? Ps2Com34[comIndex - 2] : IsaCom34[comIndex - 2];
}

bool IsPs2Class() {
    if (PeekByte(ModelByteSegment, ModelByteOffset) > LastPs2Model) return false;
    Registers regs;
    regs.AX = ConfigurationCall;
    // ES:BX is zeroed first so that a call which hands back no table shows as a null pointer
    // below.
    regs.ES = 0;
    regs.BX = 0;
    Intr(0x15, regs);
    if ((regs.Flags & CarryFlag) != 0 || (regs.ES == 0 && regs.BX == 0)) return false;
    uint8_t model = PeekByte(regs.ES, static_cast<uint16_t>(regs.BX + 2));
    uint8_t submodel = PeekByte(regs.ES, static_cast<uint16_t>(regs.BX + 3));
    if ((submodel & SubmodelNotPs2Bit) != 0) return false;
    // A model below FCh, such as F8h, needs no further check; with model FCh, submodel 04h counts
    // as PS/2 and 03h does not.
    if (model < LastPs2Model) return true;
    return model == LastPs2Model && submodel > Ps2MaxSubmodelOfModelFC;
}

void UartSetComDefaults(uint8_t comIndex, uint16_t base, uint8_t irq, uint8_t vector) {
    PortStatus = StatusOk;
    // An index past COM8 names no entry of the table.
    if (comIndex >= ComDefaultCount) return;
    ComDefault& entry = ComDefaults[comIndex];
    if (base != 0) entry.Base = base;
    if (irq != 0) {
        entry.Irq = irq;
        // The vector is derived only when none was given: IRQ 4 gives 0Ch and IRQ 10 gives 72h.
        if (vector == 0)
            entry.Vector = static_cast<uint8_t>(irq < 8 ? irq + FirstControllerVectorBase
                                                        : irq + SecondControllerVectorBase);
    }
    if (vector != 0) {
        entry.Vector = vector;
        // The other way round, vector 73h without an IRQ gives 73h - 68h = 11.
        if (irq == 0)
            entry.Irq = static_cast<uint8_t>(vector <= LastFirstControllerVector
                                                 ? vector - FirstControllerVectorBase
                                                 : vector - SecondControllerVectorBase);
    }
    if (comIndex == 2 || comIndex == 3) Com34Mode = Com34AsSet;
}
