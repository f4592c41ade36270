#include "platform/devices/keyboard.h"

#include "platform/bios/bios_services.h"
#include "platform/devices/pic.h"
#include "platform/ring_buffer.h"

#include <optional>

namespace {

// Keys typed or pasted faster than the door reads them wait here; a PC would beep at a
// full buffer, this side holds more than a sysop pastes at once.
RingBuffer<PcKey, 4096> hostKeys;

// The keyboard controller's output, wired at power-on.
std::optional<InterruptLine> keyboardIrq;

// Scan codes of the US keyboard's printable characters, unshifted and shifted alike.
uint8_t ScanCodeOf(uint8_t c) {
    static const char* const rows[] = {
        "1234567890-=",  // 02h..0Dh
        "qwertyuiop[]",  // 10h..1Bh
        "asdfghjkl;'`",  // 1Eh..29h
        "\\zxcvbnm,./",  // 2Bh..35h
    };
    static const char* const shiftedRows[] = {"!@#$%^&*()_+", "QWERTYUIOP{}", "ASDFGHJKL:\"~", "|ZXCVBNM<>?"};
    static const uint8_t firstScan[] = {0x02, 0x10, 0x1E, 0x2B};
    switch (c) {
        case 8:
            return 0x0E;
        case 9:
            return 0x0F;
        case 10:
        case 13:
            return 0x1C;
        case 27:
            return 0x01;
        case ' ':
            return 0x39;
        default:
            break;
    }
    if (c >= 1 && c <= 26) return ScanCodeOf(static_cast<uint8_t>('a' + c - 1));  // Ctrl with a letter
    for (int r = 0; r < 4; ++r) {
        for (int i = 0; rows[r][i] != 0; ++i) {
            if (rows[r][i] == c || shiftedRows[r][i] == c) return static_cast<uint8_t>(firstScan[r] + i);
        }
    }
    return 0;  // what the keypad's Alt-number entry gives
}

}  // namespace

void InstallKeyboard(InterruptLine irq) {
    keyboardIrq = irq;
}

void PushKey(PcKey key) {
    hostKeys.Push(key);
    if (keyboardIrq) keyboardIrq->Pulse();
}

PcKey KeyForCharacter(unsigned char c) {
    return PcKey{c, ScanCodeOf(c), false};
}

void PushKeys(const char* characters) {
    for (const char* p = characters; *p != 0; ++p) PushKey(KeyForCharacter(static_cast<unsigned char>(*p)));
}

int PendingHostKeys() {
    return static_cast<int>(hostKeys.Size());
}

int HostKeyRoom() {
    return static_cast<int>(hostKeys.MaxSize() - hostKeys.Size());
}

void ClearHostKeys() {
    hostKeys.Clear();
}

bool HandOverHostKey() {
    if (hostKeys.Empty() || !KeyRingEmpty()) return false;
    StoreKeyInRing(hostKeys.Pop());
    return true;
}
