#pragma once
#include <gtest/gtest.h>

#include "platform/cpu/cpu.h"
#include "platform/cpu/memory.h"
#include "platform/host/clock.h"
#include "platform/testing/test_machine.h"
#include "platform/runtime/console.h"

// Every test starts on a freshly powered-on headless machine with the settable clock.
class MachineTest : public ::testing::Test {
  protected:
    void SetUp() override { StartTestMachine(); }
    void TearDown() override { StopMachine(); }

    static Registers Call(uint8_t vector, uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
        Registers regs;
        regs.AX = ax;
        regs.BX = bx;
        regs.CX = cx;
        regs.DX = dx;
        Intr(vector, regs);
        return regs;
    }
};
