/*
 * Answers int 14h from one shared record: a test sets the fields of Fossil, the code under test
 * raises the interrupt, and the handler logs the call before it fills AX from those fields.
 * InstallStandInFossil has to come before any field is set, since it puts a fresh record in place.
 * FossilCallsOf picks one function's calls out of the log afterwards.
 */
#include "tests/common/stand_in_fossil.h"

#include "platform/cpu/cpu.h"
#include "platform/cpu/memory.h"
#include "serial/fossil_driver.h"

StandInFossil Fossil;

namespace {

void AnswerFossilCall(Registers& regs) {
    // Logged ahead of the switch, so refused calls and functions without a case are recorded too.
    Fossil.Calls.push_back({regs.AH(), regs.AL(), regs.DX});
    switch (regs.AH()) {
        case FossilInitialise:
            if (Fossil.Present) regs.AX = FossilSignature;
            break;
        case FossilSetLine:
            if (Fossil.AcceptLine)
                regs.AX = static_cast<uint16_t>(Fossil.LineStatus << 8 | Fossil.ModemStatus);
            break;
        case FossilStatus:
            // Bit 0 of the line status tells that input waits: with the default fields and a byte
            // queued, 60h becomes 61h and AX is 6180h.
            regs.AX = static_cast<uint16_t>((Fossil.LineStatus | (Fossil.Input.empty() ? 0 : 0x01)) << 8 |
                                            Fossil.ModemStatus);
            break;
        case FossilReceiveWaiting:
            // Needs at least one byte in Input, since nothing here waits for one.
            regs.AX = static_cast<uint16_t>(Fossil.ReceiveStatus << 8 | Fossil.Input.front());
            Fossil.Input.erase(Fossil.Input.begin());
            break;
        case FossilPeek:
            // Unlike a receive, a peek leaves the byte queued.
            regs.AX = Fossil.Input.empty() ? 0xFFFF
                                           : static_cast<uint16_t>(Fossil.LineStatus << 8 | Fossil.Input[0]);
            break;
        case FossilSendNoWait:
            regs.AX = Fossil.TakeWithoutWait ? 1 : 0;
            break;
        case FossilSendWaiting:
            regs.AX = static_cast<uint16_t>(Fossil.LineStatus << 8 | Fossil.ModemStatus);
            break;
        case FossilDriverInfo:
            if (!Fossil.FillInfo) break;
            PokeWord(regs.ES, regs.DI + FossilInfoInSize, Fossil.InSize);
            PokeWord(regs.ES, regs.DI + FossilInfoInFree, Fossil.InFree);
            PokeWord(regs.ES, regs.DI + FossilInfoOutSize, Fossil.OutSize);
            PokeWord(regs.ES, regs.DI + FossilInfoOutFree, Fossil.OutFree);
            PokeByte(regs.ES, regs.DI + FossilInfoBaud, Fossil.BaudByte);
            regs.AX = FossilInfoLength;
            break;
        default:
            break;
    }
}

}  // namespace

void InstallStandInFossil() {
    Fossil = StandInFossil{};
    SetIntVec(0x14, RegisterRoutine(AnswerFossilCall));
}

std::vector<FossilCall> FossilCallsOf(uint8_t function) {
    std::vector<FossilCall> found;
    for (const FossilCall& call : Fossil.Calls)
        if (call.Function == function) found.push_back(call);
    return found;
}
