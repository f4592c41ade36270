#include "platform/cpu/io_bus.h"

#include <vector>

#include "platform/cpu/cpu.h"

namespace {

constexpr uint8_t FloatingBus = 0xFF;

struct PortRange {
    uint32_t First = 0;
    uint32_t End = 0;  // one past the last port
    PortDevice* Device = nullptr;
};
// Newest mapping first; a machine has a handful of devices, so a short search is enough.
std::vector<PortRange> ranges;

const PortRange* RangeOf(uint16_t port) {
    for (const PortRange& range : ranges) {
        if (port >= range.First && port < range.End) return &range;
    }
    return nullptr;
}

}  // namespace

// A read sees the interrupts that came before it; a write's effects (an EOI, a mask opened,
// a byte for the transmitter) are answered at once.
uint8_t PortIn(uint16_t port) {
    PassOutputDeliveryPoint();
    const PortRange* range = RangeOf(port);
    return range == nullptr ? FloatingBus
                            : range->Device->ReadPort(static_cast<uint16_t>(port - range->First));
}

void PortOut(uint16_t port, uint8_t value) {
    const PortRange* range = RangeOf(port);
    if (range != nullptr) range->Device->WritePort(static_cast<uint16_t>(port - range->First), value);
    PassOutputDeliveryPoint();
}

void MapPorts(uint16_t first, uint16_t count, PortDevice& device) {
    ranges.insert(ranges.begin(), PortRange{first, uint32_t{first} + count, &device});
}

void UnmapPorts(const PortDevice& device) {
    std::erase_if(ranges, [&](const PortRange& range) { return range.Device == &device; });
}

void ClearPortMap() {
    ranges.clear();
}
