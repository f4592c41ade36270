#pragma once
// The UART driver as a whole: its routines written into the PortDriverTable, and its start-up.
void InstallUartDriver();
// Start-up of the driver: installed, interrupt entries bound, their in-use marks cleared,
// the COM port table at its power-on values.
void StartUartDriver();
