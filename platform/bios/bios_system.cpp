// The rest of the system BIOS: the timer interrupt that keeps the tick count at 0040:006C,
// the time-of-day service, the machine model and configuration table, and the multitasker
// time-slice release calls the door makes while it waits.
#include "platform/bios/bios_services.h"
#include "platform/cpu/board.h"
#include "platform/cpu/cpu.h"
#include "platform/cpu/io_bus.h"
#include "platform/cpu/memory.h"
#include "platform/cpu/raw_memory.h"

namespace {

constexpr uint8_t AtModel = 0xFC;
constexpr uint8_t Ps2Model = 0xFA;
// Where PS/2 BIOSes keep the configuration table that int 15h C0h points at.
constexpr uint16_t ConfigurationTableOffset = 0xE6F5;
constexpr uint8_t UnsupportedFunction = 0x86;

MachineModel model = MachineModel::At;
uint8_t Bcd(int value) {
    return static_cast<uint8_t>((value / 10) << 4 | (value % 10));
}

// int 08h, ending with the EOI to the master controller as the BIOS does. The count follows the clock rather
// than adding one per interrupt, so a long stretch with interrupts off, or a test clock that jumps, leaves it
// right.
void TimerInterrupt(Registers&) {
    uint32_t previous = ReadRawLong(BiosDataSegment, BdaTickCount);
    uint32_t now = static_cast<uint32_t>(TheBoard().TicksSinceMidnight());
    if (now < previous) WriteRawByte(BiosDataSegment, BdaMidnightFlag, 1);
    WriteRawLong(BiosDataSegment, BdaTickCount, now);
    Registers user;
    Intr(0x1C, user);
    PortOut(MasterPicCommandPort, NonSpecificEoi);
}

void UserTimerTick(Registers&) {}

void TimeOfDayService(Registers& regs) {
    switch (regs.AH()) {
        case 0x00:
            WakeAtTick(ReadRawLong(BiosDataSegment, BdaTickCount) + 1);
            regs.CX = static_cast<uint16_t>(ReadRawLong(BiosDataSegment, BdaTickCount) >> 16);
            regs.DX = static_cast<uint16_t>(ReadRawLong(BiosDataSegment, BdaTickCount) & 0xFFFF);
            regs.SetAL(ReadRawByte(BiosDataSegment, BdaMidnightFlag));
            WriteRawByte(BiosDataSegment, BdaMidnightFlag, 0);
            break;
        case 0x02: {
            ClockReading now = TheBoard().ReadClock();
            WakeAtNextSecond();
            regs.SetCH(Bcd(now.Hour));
            regs.SetCL(Bcd(now.Minute));
            regs.SetDH(Bcd(now.Second));
            regs.SetDL(0);
            regs.Flags &= ~CarryFlag;
            break;
        }
        case 0x04: {
            ClockReading now = TheBoard().ReadClock();
            regs.SetCH(Bcd(now.Year / 100));
            regs.SetCL(Bcd(now.Year % 100));
            regs.SetDH(Bcd(now.Month));
            regs.SetDL(Bcd(now.Day));
            regs.Flags &= ~CarryFlag;
            break;
        }
        default:
            break;
    }
}

void SystemService(Registers& regs) {
    if (regs.AX == 0x1000) {
        TheBoard().IdleWait();
        return;
    }
    if (regs.AH() == 0xC0 && model == MachineModel::Ps2) {
        regs.ES = RomBiosSegment;
        regs.BX = ConfigurationTableOffset;
        regs.SetAH(0);
        regs.Flags &= ~CarryFlag;
        return;
    }
    // The AT BIOS, like any BIOS, refuses what it does not know.
    regs.SetAH(UnsupportedFunction);
    regs.Flags |= CarryFlag;
}

void MultiplexService(Registers& regs) {
    if (regs.AX == 0x1680) {
        TheBoard().IdleWait();
        regs.SetAL(0);  // released
    }
}

void EquipmentService(Registers& regs) {
    regs.AX = ReadRawWord(BiosDataSegment, BdaEquipment);
}

void MemorySizeService(Registers& regs) {
    regs.AX = 640;
}

void WriteConfigurationTable() {
    const uint8_t table[] = {
        8,        0,  // bytes that follow
        Ps2Model,     // model
        0x00,         // submodel
        0x01,         // BIOS revision
        0x70,         // second 8259, real-time clock, keyboard intercept
        0,        0, 0, 0,
    };
    for (unsigned i = 0; i < sizeof table; ++i) {
        WriteRawByte(RomBiosSegment, static_cast<uint16_t>(ConfigurationTableOffset + i), table[i]);
    }
}

}  // namespace

void InstallSystemBios(MachineModel chosen) {
    model = chosen;
    WriteRawByte(RomBiosSegment, ModelByteOffset, model == MachineModel::Ps2 ? Ps2Model : AtModel);
    if (model == MachineModel::Ps2) WriteConfigurationTable();
    WriteRawLong(BiosDataSegment, BdaTickCount, static_cast<uint32_t>(TheBoard().TicksSinceMidnight()));
    WriteRawByte(BiosDataSegment, BdaMidnightFlag, 0);
    SetIntVec(0x08, RegisterRoutine(TimerInterrupt));
    SetIntVec(0x1C, RegisterRoutine(UserTimerTick));
    SetIntVec(0x1A, RegisterRoutine(TimeOfDayService));
    SetIntVec(0x15, RegisterRoutine(SystemService));
    SetIntVec(0x2F, RegisterRoutine(MultiplexService));
    SetIntVec(0x11, RegisterRoutine(EquipmentService));
    SetIntVec(0x12, RegisterRoutine(MemorySizeService));
}
