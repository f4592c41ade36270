#pragma once
// The processor's I/O port space: byte reads and writes at port addresses, answered by the
// device that mapped the address. Nothing answers elsewhere: reads give FFh (the floating
// bus), writes vanish. Every access is a delivery point.
#include <cstdint>

uint8_t PortIn(uint16_t port);
void PortOut(uint16_t port, uint8_t value);

// A device's side of the bus; offsets count from the first port of its range.
class PortDevice {
  public:
    PortDevice() = default;
    PortDevice(const PortDevice&) = delete;
    PortDevice& operator=(const PortDevice&) = delete;
    virtual ~PortDevice() = default;
    virtual uint8_t ReadPort(uint16_t offset) = 0;
    virtual void WritePort(uint16_t offset, uint8_t value) = 0;
};

// Maps ports first .. first + count - 1 to the device; a later mapping over the same ports wins.
void MapPorts(uint16_t first, uint16_t count, PortDevice& device);
// Removes every range of the device.
void UnmapPorts(const PortDevice& device);
// Power-on: nothing mapped.
void ClearPortMap();
