#pragma once
// The output pipeline: every text goes through the carrier test, pipe codes, macros and
// "@X" codes, then to the local screen and, unless local, to the caller.
#include <cstdint>
#include "platform/runtime/runtime.h"
#include "platform/runtime/text.h"

extern bool PipeCodesEnabled;
extern bool MacrosEnabled;
extern bool ColourCodesEnabled;
extern uint8_t LocalOutputMode;
extern TextFile ExternalConsole;
// The caller hung up with keys sent before still to take: the door takes them, and the call
// ends as a carrier loss once they are done.
extern bool CarrierLostWithKeysLeft;

void DoorWrite(const Text& text);
void DoorWriteLine(const Text& text);
// Writes `count` characters as DoorWrite writes each of them alone (a single character holds no
// pipe code, macro or "@X" code), stopping before any after the first once the caller has
// hung up; gives how many were written.
int DoorWriteEach(const uint8_t* bytes, int count);
void DoorNewLine();
void DoorGotoXY(uint8_t column, uint8_t row);
void DoorSetColour(uint8_t colour);
void DoorClearScreen();
void DoorSaveCursor();
void DoorRestoreCursor();
void PurgeInput();
void PurgeOutput();
void PurgeAll();
void SendChar(uint8_t c);
void WriteLocal(Text& text);
// Closes ExternalConsole when it is open.
void CloseExternalConsole();
// Exit code of a call whose caller's carrier was lost.
constexpr uint8_t NoCarrierExitCode = 99;
// The carrier-loss message on standard output and exit code 99.
[[noreturn]] void ExitNoCarrier();
// The sysop's notice that the caller's carrier is gone, on the program's standard output.
void ReportCarrierLost();
// The caller is gone and carrier checking is on: what every wait on the caller gives up on.
bool CallerHungUp();
// For the key wait: the caller is gone and no key sent before the hang-up is left to take.
bool CallerGoneWithNoKeysLeft();
