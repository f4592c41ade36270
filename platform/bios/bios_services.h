#pragma once
// The platform's BIOS: its interrupt routines are installed by the machine at power-on; the
// console and the presenter use the video helpers below, which work on the BIOS data area
// and video RAM without being delivery points.
#include <cstddef>
#include <cstdint>
#include <string_view>

// A key as the keyboard delivers it.
struct PcKey {
    uint8_t Character = 0;  // 0 for extended keys
    uint8_t ScanCode = 0;
    bool Shift = false;
};

enum class VideoAdapter { Vga, Ega, Cga, Mono };
enum class MachineModel { At, Ps2 };

void InstallVideoBios(VideoAdapter adapter);
void InstallKeyboardBios();
void InstallSystemBios(MachineModel model);

// ---- video ----
VideoAdapter CurrentAdapter();
uint8_t CurrentVideoMode();
uint16_t VideoSegment();  // B000h in mode 7, else B800h
int VideoRows();
int VideoColumns();
// 0-based cells and cursor of page 0.
void VideoPutCell(int column, int row, uint8_t character, uint8_t attribute);
// count copies of a cell along a row from the column on; the part off the screen is left out.
void VideoPutCells(int column, int row, int count, uint8_t character, uint8_t attribute);
// count characters along a row from the column on, all in one attribute; the part off the screen is left out.
void VideoPutText(int column, int row, const uint8_t* characters, int count, uint8_t attribute);
uint16_t VideoCell(int column, int row);  // character in the low byte, attribute in the high
// Page 0's cells as they stand in video RAM (character, attribute, row after row), so a
// presenter can tell cheaply that nothing changed since it last drew.
std::string_view VideoPageBytes();
void VideoSetCursor(int column, int row);
void VideoCursor(int& column, int& row);
// Scrolls the rectangle up (positive lines) or down (negative); 0 clears it. New lines get the attribute.
void VideoScroll(int lines, uint8_t attribute, int left, int top, int right, int bottom);
// Sets a text mode as int 10h function 00h does; false when the adapter has no such mode.
bool VideoSetMode(uint8_t mode, bool clear);
// The 8x8 font of int 10h 1112h: 43 rows on EGA, 50 on VGA; false on CGA and MDA.
bool VideoLoad8x8Font();
// True while the cursor shape has the bit that switches it off.
bool VideoCursorHidden();

// ---- keyboard ----
// Stores a key at the ring's tail as the keyboard interrupt does; false when the ring is full.
bool StoreKeyInRing(PcKey key);
bool KeyRingEmpty();
// Keys in the ring and keys held on the host side for it.
size_t KeyboardInputWaiting();
