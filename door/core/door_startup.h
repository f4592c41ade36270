#pragma once
// Door start-up, port bring-up and the exit handler.
#include <cstdint>
#include "platform/text.h"

struct PortRecord;
struct ModemRecord;

// The frame's handle of the open port; nil in local mode.
extern PortRecord* Port;
extern ModemRecord* ModemObject;
extern bool UartDriverInUse;

// Starts every module of the frame, in the fixed order, before the door's own code.
void StartModules();
void DoorStartup();
void PortBringUp();
[[noreturn]] void FatalPortError(const Text& message, uint8_t code);
void DoorExitHandler();
void ReportRuntimeError(uint8_t number);
