#pragma once
// The emulated 1 MB of real-mode memory. Every access is a delivery point for pending
// interrupts (see cpu.h), so a loop that polls memory sees the clock tick.
#include <cstdint>

constexpr uint16_t BiosDataSegment = 0x0040;
constexpr uint16_t ColourVideoSegment = 0xB800;
constexpr uint16_t MonoVideoSegment = 0xB000;
constexpr uint16_t RomBiosSegment = 0xF000;

// Offsets in the BIOS data area (segment 0040h).
constexpr uint16_t BdaKeyboardFlags = 0x0017;   // bit 0 right Shift, bit 1 left Shift, 2 Ctrl, 3 Alt
constexpr uint16_t BdaKeyboardHead = 0x001A;    // word: offset of the next key to read
constexpr uint16_t BdaKeyboardTail = 0x001C;    // word: offset where the next key is stored
constexpr uint16_t BdaKeyboardBuffer = 0x001E;  // 16 words up to 003Dh
constexpr uint16_t BdaKeyboardBufferEnd = 0x003E;
constexpr uint16_t BdaVideoMode = 0x0049;
constexpr uint16_t BdaScreenColumns = 0x004A;    // word
constexpr uint16_t BdaCursorPositions = 0x0050;  // 8 words, low byte column, high byte row
constexpr uint16_t BdaCursorShape = 0x0060;      // word: end line, start line
constexpr uint16_t BdaTickCount = 0x006C;        // longint
constexpr uint16_t BdaMidnightFlag = 0x0070;
constexpr uint16_t BdaKeyboardBufferStart = 0x0080;  // word: ring start offset (AT BIOS)
constexpr uint16_t BdaKeyboardBufferLimit = 0x0082;  // word: ring end offset (AT BIOS)
constexpr uint16_t BdaScreenRowsMinusOne = 0x0084;
constexpr uint16_t BdaCharacterHeight = 0x0085;  // word: scan lines per character
constexpr uint16_t BdaEquipment = 0x0010;        // word: bits 4-5 initial video (2 colour, 3 mono)
constexpr uint16_t BdaPageSize = 0x004C;         // word: bytes per video page
constexpr uint16_t BdaActivePage = 0x0062;
constexpr uint16_t BdaCrtcPort = 0x0063;          // word: 3D4h colour, 3B4h mono
constexpr uint16_t BdaEgaMiscellaneous = 0x0087;  // EGA/VGA: 0 on CGA and MDA

// The machine model byte at F000:FFFE.
constexpr uint16_t ModelByteOffset = 0xFFFE;

constexpr uint32_t MemorySize = 0x100000;

uint32_t LinearAddress(uint16_t segment, uint16_t offset);

uint8_t PeekByte(uint16_t segment, uint16_t offset);
uint16_t PeekWord(uint16_t segment, uint16_t offset);
uint32_t PeekLong(uint16_t segment, uint16_t offset);
void PokeByte(uint16_t segment, uint16_t offset, uint8_t value);
void PokeWord(uint16_t segment, uint16_t offset, uint16_t value);
void PokeLong(uint16_t segment, uint16_t offset, uint32_t value);

// Power-on: every byte 0.
void ClearMemory();
