#pragma once
// Every test starts on a freshly powered-on headless machine with the settable clock.
#include <gtest/gtest.h>

#include "platform/cpu/cpu.h"
#include "platform/cpu/io_bus.h"
#include "platform/testing/test_machine.h"

class DeviceTest : public ::testing::Test {
  protected:
    void SetUp() override { StartTestMachine(); }
    void TearDown() override { StopMachine(); }
};
