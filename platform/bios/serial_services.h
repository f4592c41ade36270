#pragma once
// Interrupt 14h: the BIOS's own serial service, or a resident FOSSIL driver in its place.
// Both work the UARTs of the COM ports the machine has, as software on a PC does: through
// their registers, polled, with their host lines behind them.

// The plain BIOS service (functions 00h..03h; no FOSSIL signature).
void InstallBiosSerialService();

// A resident FOSSIL driver (revision 5 functions 00h..06h, 09h..0Ch, 0Fh, 1Bh). A port is
// served from its initialisation (04h) on, with input and output buffers of its own, and
// left to other software again at deinitialisation (05h).
void InstallFossilService();
// Power-on: no port is served by a FOSSIL any more.
void ResetFossilService();
// The sizes the FOSSIL's buffers report through function 1Bh.
constexpr unsigned FossilInputBufferSize = 4096;
constexpr unsigned FossilOutputBufferSize = 4096;
