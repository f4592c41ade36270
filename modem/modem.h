#pragma once
// The modem behind the caller's port, used to hang the line up by dropping DTR.
#include <cstdint>
#include "serial/port_table.h"

struct ModemRecord {
    PortHandle Port = nullptr;
};

// How long DTR stays low during a hang-up.
constexpr int32_t HangUpDtrTicks = 8;

// On failure the modem stays nil and status 8 is reported through the port.
void CreateModem(ModemRecord*& modem, PortHandle port);
// Frees the record and sets the modem to nil; a nil modem is left alone.
void FreeModem(ModemRecord*& modem);
// DTR low for HangUpDtrTicks, then high again. A nil modem has no line to drive.
void HangUpModem(ModemRecord* modem);
