#pragma once
// A resident FOSSIL driver for tests, on int 14h: records every call and answers as told.
#include <cstdint>
#include <vector>

struct FossilCall {
    uint8_t Function = 0;
    uint8_t Al = 0;
    uint16_t Dx = 0;
};

struct StandInFossil {
    bool Present = true;
    bool AcceptLine = true;
    uint8_t LineStatus = 0x60;   // output room, transmitter empty
    uint8_t ModemStatus = 0x80;  // carrier
    std::vector<uint8_t> Input;  // bytes waiting in its input buffer
    uint8_t ReceiveStatus = 0x00;
    bool TakeWithoutWait = true;
    bool FillInfo = true;
    uint16_t InSize = 4096, InFree = 4096, OutSize = 4096, OutFree = 4096;
    uint8_t BaudByte = 0xA3;  // baud code 5 (2400) in bits 7..5
    std::vector<FossilCall> Calls;
};
extern StandInFossil Fossil;

// Resets Fossil and points int 14h at the stand-in.
void InstallStandInFossil();
// The calls of one function, in call order.
std::vector<FossilCall> FossilCallsOf(uint8_t function);
