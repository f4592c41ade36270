#include "door/core/door_startup.h"

#include "door/console/status_bar.h"
#include "door/console/watchdog.h"
#include "door/core/door_info.h"
#include "door/core/door_options.h"
#include "platform/door_reach.h"
#include "platform/dos/dos.h"
#include "platform/runtime/console.h"
#include "serial/fossil_driver.h"
#include "serial/port_status.h"
#include "serial/port_table.h"
#include "serial/tick_timers.h"
#include "serial/uart_driver.h"
#include "support/ansi_emulator.h"
#include "support/local_screen.h"
#include "support/text_format.h"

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

// Nobody at a terminal and no caller's line: the door would wait for keys that cannot come.
constexpr int NobodyCanReachExitCode = 66;

std::string FileState(const std::string& file, const Text& name, bool loaded) {
    if (loaded) return "";
    return " " + file + (FileExists(name) ? " could not be read;" : " not found;");
}

// Only said where a caller may be waiting on a line (a drop file named by -F and not found has
// ended the door already), so the sysop learns why the caller gets nothing; a door started
// locally without files is normal.
void SayDoorFilesMissing() {
    const std::string directory =
        HostPathOf(DoorInfo.BbsDirectory.Empty() ? Text(".") : DoorInfo.BbsDirectory);
    const std::string node = NumberText(DoorOptions.NodeNumber, 0).Str();
    std::string line = "GANTRY 2.67: no door files for node " + node + " in " + directory + ":";
    if (!DoorInfo.DoorFileLoaded && !FileExists(DoorFileName()))
        line += " looked for PCEDOOR.DA" + node + " and EXPRESS.CF" + node +
                ", DOOR32.SYS, DOOR.SYS, DORINFO" + node + ".DEF, DORINFO1.DEF;";
    else
        line += FileState("PCEDOOR.DA" + node, DoorFileName(), DoorInfo.DoorFileLoaded) +
                FileState("EXPRESS.CF" + node, BoardConfigName(), DoorInfo.BoardConfigLoaded);
    WriteHostNotice(line + " the door runs in local mode");
}

[[noreturn]] void EndNobodyCanReach() {
    WriteHostErrorLine(
        "GANTRY 2.67: nothing can reach the door: the call is local and there is no terminal for the "
        "local screen and keyboard (GANTRY_CONSOLE=none, or standard input or output is no terminal). "
        "Start it on a terminal, or give it a caller's line and a door file for a remote call.");
    Halt(NobodyCanReachExitCode);
}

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
        if (ComLineSet()) SayDoorFilesMissing();
        DoorOptions.LocalMode = true;
        DoorOptions.CarrierCheck = false;
    }

    if (DoorOptions.LocalMode) {
        DoorOptions.CarrierCheck = false;
        if (!SysopKeyboardPresent()) EndNobodyCanReach();
    } else {
        PortBringUp();
    }

    if (!DoorInfo.BoardConfigLoaded) {
        for (const DefaultColour& d : DefaultColours)
            SetRecordText(DoorInfo.BoardConfig, d.Field, AnsiForeground(d.Colour) + "m");
    }
}
