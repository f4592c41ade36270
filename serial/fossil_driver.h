#pragma once
// The FOSSIL driver: every port operation as a call of a resident FOSSIL driver on
// interrupt 14h (AH the function, DX the port number, results in AX). The resident
// driver buffers and runs the interrupts itself, so its ports have no rings of ours.
#include <cstdint>

// Writes the FOSSIL routines into every PortDriverTable entry but KickTransmitter.
void InstallFossilDriver();

// FOSSIL functions the driver calls.
constexpr uint8_t FossilSetLine = 0x00;
constexpr uint8_t FossilSendWaiting = 0x01;
constexpr uint8_t FossilReceiveWaiting = 0x02;
constexpr uint8_t FossilStatus = 0x03;
constexpr uint8_t FossilInitialise = 0x04;
constexpr uint8_t FossilDeinitialise = 0x05;
constexpr uint8_t FossilDtr = 0x06;
constexpr uint8_t FossilPurgeOutput = 0x09;
constexpr uint8_t FossilPurgeInput = 0x0A;
constexpr uint8_t FossilSendNoWait = 0x0B;
constexpr uint8_t FossilPeek = 0x0C;
constexpr uint8_t FossilFlowControl = 0x0F;
constexpr uint8_t FossilDriverInfo = 0x1B;

// AX of a successful initialise.
constexpr uint16_t FossilSignature = 0x1954;
// Flow bits of function 0Fh.
constexpr uint8_t FossilObeyRemoteXoff = 0x01;
constexpr uint8_t FossilRtsCts = 0x02;
constexpr uint8_t FossilSendXoff = 0x08;
// Byte offsets in the driver information block, and its length.
constexpr uint16_t FossilInfoInSize = 8;
constexpr uint16_t FossilInfoInFree = 10;
constexpr uint16_t FossilInfoOutSize = 12;
constexpr uint16_t FossilInfoOutFree = 14;
constexpr uint16_t FossilInfoBaud = 18;
constexpr uint16_t FossilInfoLength = 21;
