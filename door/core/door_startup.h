#pragma once
// Door start-up, port bring-up and the exit handler.
#include <cstdint>
#include "platform/runtime/runtime.h"
#include "platform/runtime/text.h"

struct PortRecord;
struct ModemRecord;

// The frame's handle of the open port; nil in local mode.
extern PortRecord* Port;
extern ModemRecord* ModemObject;
extern bool UartDriverInUse;

// Taken by DoorStartup, put back by DoorExitHandler.
extern ExitProcedure PreviousExitProc;
extern uint8_t SavedTextAttr;
extern int SavedScreenMode;

// CommDriver value of a door file that asks for the FOSSIL driver.
constexpr uint8_t FossilCommDriver = 3;

// Starts every module of the frame, in the fixed order, before the door's own code.
void StartModules();
void DoorStartup();
void PortBringUp();
[[noreturn]] void FatalPortError(const Text& message, uint8_t code);
void DoorExitHandler();
void ReportRuntimeError(uint8_t number);
// The class and message texts of the run-time error report.
Text RuntimeErrorClass(uint8_t number);
Text RuntimeErrorMessage(uint8_t number);
