#include "app/wall.h"

#include "door/console/status_bar.h"
#include "door/core/door_options.h"
#include "door/core/door_startup.h"
#include "door/io/door_output.h"
#include "door/io/key_input.h"
#include "door/io/line_input.h"
#include "platform/door_reach.h"
#include "platform/dos/dos.h"
#include "platform/runtime/runtime.h"
#include "support/text_format.h"

#include <filesystem>

namespace {
constexpr int BarTitleWidth = 84;
constexpr int RuleLength = 76;
constexpr uint8_t PromptRow = 14;

constexpr Text RuleText() {
    Text rule("@X07");
    for (int i = 0; i < RuleLength; ++i) rule.Append('=');
    return rule;
}

// Said at start-up, so the sysop learns it before a caller types a line the save cannot store.
// The save writes a new file beside the wall (where a link at MOONPLAN.DAT leads) and renames
// it over the wall, which takes the right to write that directory.
void CheckWallDirectory() {
    const std::filesystem::path wall = HostPathOf(WallFile);
    std::error_code error;
    // Only a link at the wall itself leads the save elsewhere: a directory on the way that is a
    // link has its target's rights, so the wall's directory as named answers without resolving.
    if (!std::filesystem::is_symlink(wall, error) && HostMayWriteDirectory(wall.parent_path().string()))
        return;
    std::filesystem::path place = std::filesystem::canonical(wall, error);
    if (error) place = std::filesystem::absolute(wall, error);
    const std::string directory = place.parent_path().string();
    if (HostMayWriteDirectory(directory)) return;
    WriteHostNotice("MOONPLANK: the wall's directory " + directory + " is not writable by user " +
                    HostUserName() + ": a caller's line cannot be stored");
}

}  // namespace

// Laid down by the loader, not built at every start.
constinit const Text DefaultWallLine("mOONpLANK v1.o1 fOR pC-eXPRESS v1.2o+ - bY tHE gANTRY tEAM");
constinit const Text WallTitleLine("@X06mOONpLANK v1.o1 - a wALL fOR yOUR cALLERS, bY tHE gANTRY tEAM");
constinit const Text WallRuleLine(RuleText());
constinit const Text WallBarTitle(" mOONpLANK v1.o1 fOR pC-eXPRESS - bY tHE gANTRY tEAM    ");

void ShowWall() {
    DoorClearScreen();
    DoorSetColour(8);
    DoorWriteLine(WallTitleLine);
    DoorWriteLine(WallRuleLine);
    DoorSetColour(2);
    for (const Text& line : WallLines) DoorWriteLine(line + "    ");
    DoorSetColour(1);
    DoorWriteLine(WallRuleLine);
}

void AddWallLine() {
    DoorSetColour(1);
    DoorWrite(Text());  // still makes the output pipeline's carrier test
    Text newLine;
    DoorSetColour(5);
    DoorWrite("@X01>");
    DoorWrite("@X02 ");
    LineInput(newLine, NewLineLength, false, false, ' ');
    // Esc is the caller taking the line back: nothing is stored and the oldest line stays.
    // Enter on an empty line still stores it.
    if (!LineInputAborted) SaveWall(newLine);
    DoorSetColour(1);
}

void WallMain() {
    DoorStartup();
    AboutTitle = Text(" ") + CentreText(WallBarTitle, BarTitleWidth, ' ');
    ShowBarPage(9);
    DoorClearScreen();
    // The wall is always in colour, whatever the door file and -A said.
    DoorOptions.AnsiColour = true;
    CheckWallDirectory();
    LoadWall();
    ShowWall();
    DoorGotoXY(1, PromptRow);
    DoorWrite("@X01<y/n>");
    if (UpperChar(GetKey()) == 'Y') AddWallLine();
    Halt(0);
}
