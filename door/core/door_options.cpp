/*
 * Turns the command line into the global options record, which the rest of the door reads.
 * ReadConfiguration runs two passes over the same parameters with ReadDoorFiles between them: the
 * first gathers what that read depends on, and the second overrides what it set. Both passes go
 * through ForEachSwitch, so a malformed parameter ends the program in the first pass, before a
 * door file is opened.
 */
#include "door/core/door_options.h"

#include "door/core/door_info.h"
#include "door/io/door_output.h"
#include "platform/runtime/console.h"
#include "platform/runtime/runtime.h"
#include "support/text_format.h"

DoorOptionsRecord DoorOptions;

namespace {

constexpr uint8_t AbortBadArgument = 1;
constexpr uint8_t AbortBadNode = 2;
constexpr char HorizontalLine = '\xC4';

// A code without a text yields an empty one, and AbortStartup then leaves that line out.
Text AbortCodeText(uint8_t code) {
    switch (code) {
        case AbortBadArgument:
            return "Unknown or incorrect argument on command line.";
        case AbortBadNode:
            return "Invalid or missing value in -N:x. \"x\" should be 0..9";
        default:
            return Text();
    }
}

// The letter of a switch parameter, after the malformed-parameter test both passes make.
uint8_t SwitchLetter(const Text& parameter) {
    // Positions count from 1, so "/n5" has its prefix at 1 and its letter at 2; a lone "-" is too
    // short and aborts.
    if (parameter.Length() < 2 || (parameter.At(1) != '-' && parameter.At(1) != '/'))
        AbortStartup(AbortBadArgument, Text());
    return UpperChar(parameter.At(2));
}

// -N takes its node from the third character alone; a bare -N (no third character)
// selects node 0, the same as a non-digit would.
void ReadNodeSwitch(const Text& parameter) {
    // "-N5" has length 3 and selects node 5, while "-N12" has length 4 and aborts with code 2.
    if (parameter.Length() > 3) AbortStartup(AbortBadNode, Text());
    int node = parameter.Length() == 3 ? ParseNumber(parameter.Copy(3, 1)) : 0;
    DoorOptions.NodeNumber = static_cast<uint8_t>(node);
}

template <typename Action>
void ForEachSwitch(Action act) {
    if (ParamCount() < DoorOptions.FirstSwitchParam) return;
    // Parameters before FirstSwitchParam are neither checked nor acted on.
    for (int i = DoorOptions.FirstSwitchParam; i <= ParamCount(); ++i) {
        Text parameter = ParamStr(i);
        act(SwitchLetter(parameter), parameter);
    }
}

}  // namespace

void FirstSwitchPass() {
    ForEachSwitch([](uint8_t letter, const Text& parameter) {
        switch (letter) {
            case 'D':
                DirectVideo = false;
                break;
            case 'N':
                ReadNodeSwitch(parameter);
                break;
            case 'F':
                // The path follows the letter at once; a bare -F names nothing.
                if (parameter.Length() < 3) AbortStartup(AbortBadArgument, Text());
                // The count is only an upper bound, so this takes the rest of the parameter; just
                // the letter was upper-cased, the path keeps its case.
                DoorOptions.DropFilePath = parameter.Copy(3, Text::MaxLength);
                break;
            case 'Q':
                DoorOptions.QuietLocal = true;
                break;
            case '?':
                ShowSwitchHelp();
                break;
            // Letters of the second pass land here, and so do unknown ones: neither pass rejects
            // them.
            default:
                break;
        }
    });
}

void SecondSwitchPass() {
    ForEachSwitch([](uint8_t letter, const Text&) {
        switch (letter) {
            case 'A':
                DoorOptions.AnsiColour = false;
                break;
            case 'C':
                DoorOptions.CarrierCheck = false;
                DoorOptions.NoCarrierSwitch = true;
                break;
            case 'L':
                DoorOptions.LocalMode = true;
                break;
            case 'I':
                DoorOptions.InternalAnsi = true;
                LocalOutputMode = 0;
                CloseExternalConsole();
                break;
            case 'T':
                // Has to follow ReadDoorFiles, which switches the limit on whenever it loaded a
                // door file or drop file.
                DoorOptions.TimeLimitActive = false;
                break;
            default:
                break;
        }
    });
}

void ReadConfiguration() {
    // The node number must be known first, because it is part of both PC-Express file names.
    FirstSwitchPass();
    ReadDoorFiles();
    SecondSwitchPass();
}

void AbortStartup(uint8_t code, const Text& message) {
    WriteLn(Output);
    WriteLn(Output, "GANTRY 2.67: Abnormal termination.");
    Write(Output, Text("ERROR #") + NumberText(code, 0) + " ");
    if (!message.Empty()) WriteLn(Output, message);
    Text codeText = AbortCodeText(code);
    if (!codeText.Empty()) WriteLn(Output, codeText);
    WriteLn(Output);
    WriteLn(Output, "Use /? or -? for help with command line switches...");
    WriteLn(Output);
    // The error code doubles as the program's exit code.
    Halt(code);
}

void ShowSwitchHelp() {
    static const char* const helpTexts[] = {
        " -A  Force no ANSI color switch",
        " -C  Force no carrier checking switch",
        " -D  Force no direct screen writes switch",
        " -L  Force local mode switch",
        " -I  Force internal ansi emulation switch",
        " -N  Node number switch",
        " -F  Drop file (DOOR32.SYS, DOOR.SYS, DORINFO) or its directory switch",
        " -T  Time limit override switch",
        " -Q  Local quiet mode switch",
        " -?  This help screen switch",
    };
    // As many whole lines a write as a text holds: the same bytes in a few writes, not one a line.
    Text lines;
    auto line = [&lines](const Text& text) {
        // The 2 is for the line end added below; a full buffer is written out before the line that
        // would not fit.
        if (lines.Length() + text.Length() + 2 > Text::MaxLength) {
            Write(Output, lines);
            lines.Clear();
        }
        lines += text;
        lines += "\r\n";
    };
    line("");
    line(" Valid command line switches for all doors written with GANTRY Version 2.67");
    line("");
    line("");
    for (const char* help : helpTexts) line(help);
    line("");
    // 79 characters, so the line never wraps on an 80-column screen.
    line(Text(" ") + PadRight(Text(), 25, HorizontalLine) + " Switches start with - or / " +
         PadRight(Text(), 25, HorizontalLine));
    // Sends what has gathered since the last full buffer.
    Write(Output, lines);
    Halt(0);
}
