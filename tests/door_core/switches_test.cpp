// The two switch passes, the abort block and the help screen.
#include <string>
#include <vector>

#include "door/core/door_options.h"
#include "door/io/door_output.h"
#include "platform/runtime/console.h"
#include "tests/door_core/door_core_fixture.h"

namespace {

// Feeds command lines to the switch passes and checks the options, the exit code and the screen
// they lead to. Nearly every run goes through ReadConfiguration alone, without the rest of the
// door's startup; one calls only FirstSwitchPass. Options live in the global DoorOptions and
// outlast a run, so tests that compare options over several runs reset the record in between.
// Later tests add door files to show which values come from the file and which from a switch.
class SwitchTest : public DoorCoreTest {};

// One command line with its expected outcome. The fields after ExitCode are compared only when the
// code is 0, so in the rows that abort they state no expectation.
struct SwitchCase {
    std::vector<std::string> Args;
    int ExitCode;
    uint8_t Node;
    bool AnsiColour, LocalMode, CarrierCheck, TimeLimitActive, QuietLocal, InternalAnsi;
};

// Without door files: LocalMode stays at its initial on, AnsiColour off, and the time
// limit is off because there is no allowance to count.
const SwitchCase Cases[] = {
    {{}, 0, 0, false, true, true, false, false, false},
    {{"-Q"}, 0, 0, false, true, true, false, true, false},
    {{"/q"}, 0, 0, false, true, true, false, true, false},
    {{"-C"}, 0, 0, false, true, false, false, false, false},
    {{"-I"}, 0, 0, false, true, true, false, false, true},
    {{"-N3"}, 0, 3, false, true, true, false, false, false},
    {{"/n9"}, 0, 9, false, true, true, false, false, false},
    {{"-NX"}, 0, 0, false, true, true, false, false, false},
    {{"-N"}, 0, 0, false, true, true, false, false, false},
    {{"-Z"}, 0, 0, false, true, true, false, false, false},
    {{"-Zebra", "-q"}, 0, 0, false, true, true, false, true, false},
    {{"-N12"}, 2, 0, false, true, true, false, false, false},
    {{"-N:7"}, 2, 0, false, true, true, false, false, false},
    {{"X"}, 1, 0, false, true, true, false, false, false},
    {{"-"}, 1, 0, false, true, true, false, false, false},
    {{"-Q", "L"}, 1, 0, false, true, true, true, true, false},
};

TEST_F(SwitchTest, CommandLinesGiveTheirOptionsOrTheirExitCode) {
    for (const SwitchCase& c : Cases) {
        std::string line;
        for (const std::string& a : c.Args) line += a + " ";
        SCOPED_TRACE("command line: " + line);
        // RunDoor works on the same globals from one row to the next; without the reset, the quiet
        // mode set by "-Q" would still be on in the "-C" row.
        DoorOptions = DoorOptionsRecord{};
        int code = RunDoor(c.Args, [] { ReadConfiguration(); });
        EXPECT_EQ(code, c.ExitCode);
        // An aborted command line ends the run partway through the passes, so its options are not
        // worth comparing. In the last row "-Q" has already been read when "L", which lacks a dash
        // or slash, ends the run with code 1.
        if (c.ExitCode != 0) continue;
        EXPECT_EQ(DoorOptions.NodeNumber, c.Node);
        EXPECT_EQ(DoorOptions.AnsiColour, c.AnsiColour);
        EXPECT_EQ(DoorOptions.LocalMode, c.LocalMode);
        EXPECT_EQ(DoorOptions.CarrierCheck, c.CarrierCheck);
        EXPECT_EQ(DoorOptions.TimeLimitActive, c.TimeLimitActive);
        EXPECT_EQ(DoorOptions.QuietLocal, c.QuietLocal);
        EXPECT_EQ(DoorOptions.InternalAnsi, c.InternalAnsi);
    }
}

TEST_F(SwitchTest, ANonSwitchParameterShowsTheAbortBlockWithCodeOne) {
    EXPECT_EQ(RunDoor({"X"}, [] { ReadConfiguration(); }), 1);
    std::string screen = ScreenText();
    // The text is searched as one piece, so the lines must follow each other without anything in
    // between, including the empty line before the hint.
    EXPECT_NE(screen.find("GANTRY 2.67: Abnormal termination.\n"
                          "ERROR #1 Unknown or incorrect argument on command line.\n"
                          "\n"
                          "Use /? or -? for help with command line switches...\n"),
              std::string::npos)
        << screen;
    // The block starts with an empty line of its own.
    EXPECT_EQ(Row(1), "") << screen;
    EXPECT_EQ(Row(2), "GANTRY 2.67: Abnormal termination.") << screen;
}

TEST_F(SwitchTest, AnOverLongNodeSwitchShowsErrorTwo) {
    // The length of the value decides: "12" has two characters and aborts with code 2, while the
    // single character in "-NX" is accepted and leaves the node at 0.
    EXPECT_EQ(RunDoor({"-N12"}, [] { ReadConfiguration(); }), 2);
    EXPECT_NE(ScreenText().find("ERROR #2 Invalid or missing value in -N:x. \"x\" should be 0..9\n"),
              std::string::npos)
        << ScreenText();
}

TEST_F(SwitchTest, DirectVideoIsClearedByDInTheFirstPass) {
    // Starts from on, so that the off seen afterwards can only come from the switch. Calling the
    // first pass alone shows that the switch does not wait for the door file or the second pass.
    DirectVideo = true;
    EXPECT_EQ(RunDoor({"-d"}, [] { FirstSwitchPass(); }), 0);
    EXPECT_FALSE(DirectVideo);
}

TEST_F(SwitchTest, InternalAnsiSelectsEmulatorClosesConsole) {
    LocalOutputMode = 1;
    // Opens a real file as the external console, so that the switch has something to close. The
    // mode check before the run guards this: if the file had not opened, the closed state at the
    // end would prove nothing.
    Assign(ExternalConsole, Text((Dir / "EXTCON.TXT").string()));
    Rewrite(ExternalConsole);
    ASSERT_NE(ExternalConsole.Mode, FileModeClosed);
    EXPECT_EQ(RunDoor({"-I"}, [] { ReadConfiguration(); }), 0);
    EXPECT_EQ(LocalOutputMode, 0);
    EXPECT_EQ(ExternalConsole.Mode, FileModeClosed);
}

TEST_F(SwitchTest, HelpScreenListsTheSwitchesAndEndsWithCodeZero) {
    EXPECT_EQ(RunDoor({"-?"}, [] { ReadConfiguration(); }), 0);
    std::string screen = ScreenText();
    EXPECT_NE(screen.find(" Valid command line switches for all doors written with GANTRY Version 2.67\n"
                          "\n\n"
                          " -A  Force no ANSI color switch\n"
                          " -C  Force no carrier checking switch\n"
                          " -D  Force no direct screen writes switch\n"
                          " -L  Force local mode switch\n"
                          " -I  Force internal ansi emulation switch\n"
                          " -N  Node number switch\n"
                          " -F  Drop file (DOOR32.SYS, DOOR.SYS, DORINFO) or its directory switch\n"
                          " -T  Time limit override switch\n"
                          " -Q  Local quiet mode switch\n"
                          " -?  This help screen switch\n"
                          "\n \xC4"),
              std::string::npos)
        << screen;
    // The closing rule stays on one screen row: nothing of it spills onto the next.
    size_t rule = screen.find("\n \xC4");
    // The match begins with the line break before the rule, so the search starts one further on
    // and finds the break that ends the rule's own row.
    size_t ruleEnd = screen.find('\n', rule + 1);
    ASSERT_NE(ruleEnd, std::string::npos);
    EXPECT_NE(screen.substr(rule, ruleEnd - rule).find(" Switches start with - or / "), std::string::npos);
    // A rule too long for the screen would wrap, and the next row would then begin with the same
    // line character.
    EXPECT_NE(screen[ruleEnd + 1], '\xC4') << screen;
    EXPECT_EQ(Row(1), "") << screen;
    EXPECT_EQ(Row(2), " Valid command line switches for all doors written with GANTRY Version 2.67")
        << screen;
}

TEST_F(SwitchTest, HelpComesBeforeAnyDoorFileIsRead) {
    // Good door files are put in place first, so the two flags can only be false because help
    // ended the run before reading them, not because there was nothing to read.
    WriteDoorFiles(MakeDoorFile(), MakeBoardConfig());
    EXPECT_EQ(RunDoor({"-?"}, [] { ReadConfiguration(); }), 0);
    EXPECT_FALSE(DoorInfo.DoorFileLoaded);
    EXPECT_FALSE(DoorInfo.BoardConfigLoaded);
}

TEST_F(SwitchTest, TheFirstMalformedParameterWinsOverALaterHelpSwitch) {
    // Parameters are taken from left to right and the first one that ends the run decides: "X"
    // gives code 1 without any help text, and in the reverse order help gives 0 before "X" is
    // reached.
    EXPECT_EQ(RunDoor({"X", "-?"}, [] { ReadConfiguration(); }), 1);
    EXPECT_EQ(ScreenText().find("Valid command line switches"), std::string::npos);
    EXPECT_EQ(RunDoor({"-?", "X"}, [] { ReadConfiguration(); }), 0);
    EXPECT_NE(ScreenText().find("Valid command line switches"), std::string::npos);
}

TEST_F(SwitchTest, SecondPassSwitchesOverrideTheDoorFile) {
    std::vector<uint8_t> door = MakeDoorFile();
    // Makes the caller remote, so the file turns local mode off. That differs from its initial on
    // and gives "-L" something to override.
    SetRecordByte(door.data(), DoorFileFields::LocalFlag, 0);
    WriteDoorFiles(door, MakeBoardConfig());

    // The run without switches fixes what the file alone gives: colour on, local mode off, time
    // limit on. The switches below must turn each of these round.
    EXPECT_EQ(RunDoor({}, [] { ReadConfiguration(); }), 0);
    EXPECT_TRUE(DoorOptions.AnsiColour);
    EXPECT_FALSE(DoorOptions.LocalMode);
    EXPECT_TRUE(DoorOptions.TimeLimitActive);

    // Dash or slash, either case and extra letters all mean the same switch, since the first
    // letter after the sign selects it.
    for (const char* local : {"-L", "/l", "-Local"}) {
        SCOPED_TRACE(local);
        DoorOptions = DoorOptionsRecord{};
        EXPECT_EQ(RunDoor({"-A", "-C", local, "-T"}, [] { ReadConfiguration(); }), 0);
        EXPECT_TRUE(DoorInfo.DoorFileLoaded);
        EXPECT_FALSE(DoorOptions.AnsiColour);
        EXPECT_TRUE(DoorOptions.LocalMode);
        EXPECT_FALSE(DoorOptions.CarrierCheck);
        // The switch leaves its own mark besides turning the check off, so a request from the
        // command line can be told from a check that is off for another reason.
        EXPECT_TRUE(DoorOptions.NoCarrierSwitch);
        EXPECT_FALSE(DoorOptions.TimeLimitActive);
    }
}

TEST_F(SwitchTest, NodeSwitchPicksTheNodesFiles) {
    WriteDoorFiles(MakeDoorFile(), MakeBoardConfig(), '7');
    EXPECT_EQ(RunDoor({"-N7"}, [] { ReadConfiguration(); }), 0);
    EXPECT_TRUE(DoorInfo.DoorFileLoaded);
    EXPECT_TRUE(DoorInfo.BoardConfigLoaded);

    // Without the reset, node 7 from the first run would still be set, and "-NX", which sets no
    // number, would find that node's files again.
    DoorOptions = DoorOptionsRecord{};
    EXPECT_EQ(RunDoor({"-NX"}, [] { ReadConfiguration(); }), 0);
    EXPECT_FALSE(DoorInfo.DoorFileLoaded) << "-NX is node 0, whose files are missing";
}

}  // namespace
