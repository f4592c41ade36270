// The I/O port space: one look-up table from port to the device that answers there.
#include "platform/cpu/io_bus.h"

#include <algorithm>
#include <array>
#include <vector>

#include "platform/cpu/cpu.h"

namespace {

constexpr uint8_t FloatingBus = 0xFF;

constexpr uint8_t NoRange = 0;

struct PortRange {
    uint32_t First = 0;
    uint32_t End = 0;  // one past the last port
    PortDevice* Device = nullptr;
};
// ranges[0] is the empty entry; every port names the range that answers there, so an access
// costs one look-up however many devices are mapped.
std::vector<PortRange> ranges(1);
std::array<uint8_t, 0x10000> rangeOfPort{};

const PortRange* RangeOf(uint16_t port) {
    const uint8_t index = rangeOfPort[port];
    return index == NoRange ? nullptr : &ranges[index];
}

// Only the ports of mapped ranges are written, so a power-on that maps a few devices touches
// one page of the table, not all sixteen.
void SetPortsOfRanges(size_t from) {
    for (size_t index = from; index < ranges.size(); ++index) {
        for (uint32_t port = ranges[index].First; port < ranges[index].End; ++port) {
            rangeOfPort[port] = static_cast<uint8_t>(index);
        }
    }
}

void ClearPortsOfRanges() {
    for (const PortRange& range : ranges) {
        for (uint32_t port = range.First; port < range.End; ++port) rangeOfPort[port] = NoRange;
    }
}

}  // namespace

// A read sees the interrupts that came before it; a write's effects (an EOI, a mask opened,
// a byte for the transmitter) are answered at once.
uint8_t PortIn(uint16_t port) {
    PassPortDeliveryPoint();
    const PortRange* range = RangeOf(port);
    return range == nullptr ? FloatingBus
                            : range->Device->ReadPort(static_cast<uint16_t>(port - range->First));
}

void PortOut(uint16_t port, uint8_t value) {
    const PortRange* range = RangeOf(port);
    if (range != nullptr) range->Device->WritePort(static_cast<uint16_t>(port - range->First), value);
    PassPortDeliveryPoint();
}

void MapPorts(uint16_t first, uint16_t count, PortDevice& device) {
    ranges.push_back(PortRange{first, std::min<uint32_t>(uint32_t{first} + count, 0x10000), &device});
    SetPortsOfRanges(ranges.size() - 1);
}

void UnmapPorts(const PortDevice& device) {
    ClearPortsOfRanges();
    std::erase_if(ranges, [&](const PortRange& range) { return range.Device == &device; });
    SetPortsOfRanges(1);
}

void ClearPortMap() {
    ClearPortsOfRanges();
    ranges.resize(1);
}
