#include "door/core/door_startup.h"

#include "door/console/status_bar.h"
#include "door/console/watchdog.h"
#include "door/core/door_info.h"
#include "door/core/door_options.h"
#include "platform/runtime/console.h"
#include "serial/fossil_driver.h"
#include "serial/port_status.h"
#include "serial/port_table.h"
#include "serial/tick_timers.h"
#include "serial/uart_driver.h"
#include "support/ansi_emulator.h"
#include "support/local_screen.h"

PortRecord* Port = nullptr;
ModemRecord* ModemObject = nullptr;
bool UartDriverInUse = false;

ExitProcedure PreviousExitProc = nullptr;
uint8_t SavedTextAttr = 0x07;
int SavedScreenMode = ModeColour80;

namespace {

// Colours of the six colour texts used when the board's configuration was not read, in
// the order the fields lie in the record.
struct DefaultColour {
    TextField Field;
    uint8_t Colour;
};
constexpr DefaultColour DefaultColours[] = {
    {BoardConfigFields::BbsColour1, 7},       {BoardConfigFields::BbsColour2, 9},
    {BoardConfigFields::BbsColour3, 15},      {BoardConfigFields::BbsColour4, 1},
    {BoardConfigFields::SysopChatColour, 14}, {BoardConfigFields::CallerChatColour, 11},
};

}  // namespace

// The run-time and the local console are up before this runs (RunProgram). The modules
// not built yet (the DOS shell) join the list at their place: the shell after the tick timers.
void StartModules() {
    StartPortStatus();
    StartPortTable();
    InstallFossilDriver();
    StartUartDriver();
    CalibrateDelay();
    AnsiReset();
    StartWatchdog();
}

void DoorStartup() {
    PreviousExitProc = ExitProc;
    ExitProc = DoorExitHandler;
    // When the sysop's terminal hangs up, the door goes on for a caller on its port.
    SetCallerOnLineTest([] { return !DoorOptions.LocalMode && Port != nullptr; });

    SavedTextAttr = TextAttr;
    SavedScreenMode = LastMode;
    if ((LastMode & 0xFF) == ModeMono80) DoorOptions.MonochromeScreen = true;

    ReadConfiguration();

    if (DoorOptions.MonochromeScreen) {
        BarTextColour = 0;
        BarHighlightColour = 0;
        BarBackground = 15;
    }

    if (!DropFileLoaded() && (!DoorInfo.DoorFileLoaded || !DoorInfo.BoardConfigLoaded)) {
        DoorOptions.LocalMode = true;
        DoorOptions.CarrierCheck = false;
    }

    if (DoorOptions.LocalMode)
        DoorOptions.CarrierCheck = false;
    else
        PortBringUp();

    if (!DoorInfo.BoardConfigLoaded) {
        for (const DefaultColour& d : DefaultColours)
            SetRecordText(DoorInfo.BoardConfig, d.Field, AnsiForeground(d.Colour) + "m");
    }
}
