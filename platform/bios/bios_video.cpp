// The video BIOS (int 10h) on the emulated text screen: modes 3 and 7, the 8x8 font, cursor
// position and shape, character output, scrolling and the adapter identification calls.
#include <algorithm>
#include <cstring>

#include "platform/bios/bios_services.h"
#include "platform/cpu/board.h"
#include "platform/cpu/cpu.h"
#include "platform/cpu/memory.h"
#include "platform/cpu/raw_memory.h"

namespace {

constexpr uint8_t CursorOffBit = 0x20;  // in the start line: no cursor
constexpr uint16_t ColourCursorShape = 0x0607;
constexpr uint16_t MonoCursorShape = 0x0B0C;
constexpr uint8_t BlankAttribute = 0x07;
constexpr int TextColumns = 80;
constexpr size_t TallestScreenBytes = 50 * TextColumns * 2;

// int 10h function numbers (AH).
constexpr uint8_t SetMode = 0x00, SetCursorShape = 0x01, SetCursorPosition = 0x02, GetCursor = 0x03,
                  SelectPage = 0x05, ScrollUp = 0x06, ScrollDown = 0x07, ReadCell = 0x08, WriteCell = 0x09,
                  WriteCharacter = 0x0A, Teletype = 0x0E, GetMode = 0x0F, CharacterGenerator = 0x11,
                  AlternateSelect = 0x12, DisplayCombination = 0x1A;
constexpr uint8_t Load8x8Font = 0x12, GetFontInformation = 0x30;  // AL of function 11h
constexpr uint8_t EgaInformation = 0x10;                          // BL of function 12h

VideoAdapter adapter = VideoAdapter::Vga;

bool HasEgaOrBetter() {
    return adapter == VideoAdapter::Vga || adapter == VideoAdapter::Ega;
}

int NormalCharacterHeight() {
    switch (adapter) {
        case VideoAdapter::Vga:
            return 16;
        case VideoAdapter::Ega:
            return 14;
        case VideoAdapter::Cga:
            return 8;
        case VideoAdapter::Mono:
            return 14;
    }
    return 16;
}

// The console writes through these for every character: the BIOS data area and video RAM
// are read straight from the memory (whose place never changes, so it is asked for once), and
// the screen's size and place are looked up once per call.
uint8_t* const Memory = MemoryBase();

uint8_t* BiosData() {
    return Memory + (BiosDataSegment << 4);
}
uint8_t BdaByte(uint16_t offset) {
    return BiosData()[offset];
}
uint16_t BdaWord(uint16_t offset) {
    return static_cast<uint16_t>(BiosData()[offset] | BiosData()[offset + 1] << 8);
}

// Page 0 of video RAM. A door may poke any screen size into the BIOS data area: offsets wrap
// in the 64 KB segment then, as the adapter's addressing does.
struct TextScreen {
    uint8_t* cells;  // character, attribute, row after row
    int columns, rows;
    bool Contains(int column, int row) const {
        return column >= 0 && row >= 0 && column < columns && row < rows;
    }
    uint8_t* CellAt(int index) const { return cells + ((index * 2) & 0xFFFF); }
    uint8_t* Cell(int column, int row) const { return CellAt(row * columns + column); }
    bool RowsAreRuns() const { return columns * rows * 2 <= 0x10000; }
};

TextScreen CurrentScreen() {
    const uint16_t segment = BdaByte(BdaVideoMode) == 7 ? MonoVideoSegment : ColourVideoSegment;
    return TextScreen{Memory + (segment << 4), BdaWord(BdaScreenColumns), BdaByte(BdaScreenRowsMinusOne) + 1};
}

// count cells of a row from the given column on, all inside the screen.
void FillRun(const TextScreen& screen, int column, int row, int count, uint8_t character, uint8_t attribute) {
    if (screen.RowsAreRuns()) {
        // Four cells a store: a scrolled-in row is 80 of them, once per line feed.
        const uint8_t four[8] = {character, attribute, character, attribute,
                                 character, attribute, character, attribute};
        uint8_t* cell = screen.Cell(column, row);
        for (; count >= 4; count -= 4, cell += sizeof four) std::memcpy(cell, four, sizeof four);
        for (; count > 0; --count, cell += 2) {
            cell[0] = character;
            cell[1] = attribute;
        }
    } else {
        for (int i = 0; i < count; ++i) {
            uint8_t* cell = screen.Cell(column + i, row);
            cell[0] = character;
            cell[1] = attribute;
        }
    }
}

void CopyRun(const TextScreen& screen, int column, int row, int sourceRow, int count) {
    if (screen.RowsAreRuns()) {
        std::memmove(screen.Cell(column, row), screen.Cell(column, sourceRow),
                     static_cast<size_t>(count) * 2);
    } else {
        for (int i = 0; i < count; ++i)
            std::memmove(screen.Cell(column + i, row), screen.Cell(column + i, sourceRow), 2);
    }
}

// Function 0Eh: writes the character keeping the cell's attribute, moves the cursor, acts on
// BEL, BS, CR and LF and scrolls the whole screen at the bottom.
void TeletypeOutput(uint8_t character) {
    int column, row;
    VideoCursor(column, row);
    switch (character) {
        case 7:
            TheBoard().SpeakerBell();
            return;
        case 8:
            if (column > 0) --column;
            break;
        case 13:
            column = 0;
            break;
        case 10:
            ++row;
            break;
        default:
            VideoPutCell(column, row, character, VideoCell(column, row) >> 8);
            if (++column >= VideoColumns()) {
                column = 0;
                ++row;
            }
    }
    if (row >= VideoRows()) {
        row = VideoRows() - 1;
        VideoScroll(1, VideoCell(column, row) >> 8, 0, 0, VideoColumns() - 1, row);
    }
    VideoSetCursor(column, row);
}

// Functions 09h and 0Ah: the character repeated from the cursor on, the cursor stays.
void WriteCells(uint8_t character, int count, int attribute) {
    int column, row;
    VideoCursor(column, row);
    const TextScreen screen = CurrentScreen();
    const int end = std::min(row * screen.columns + column + count, screen.rows * screen.columns);
    for (int index = row * screen.columns + column; index < end; ++index) {
        uint8_t* cell = screen.CellAt(index);
        cell[0] = character;
        if (attribute >= 0) cell[1] = static_cast<uint8_t>(attribute);
    }
}

void VideoService(Registers& regs) {
    switch (regs.AH()) {
        case SetMode:
            VideoSetMode(regs.AL() & 0x7F, !(regs.AL() & 0x80));
            break;
        case SetCursorShape:
            WriteRawWord(BiosDataSegment, BdaCursorShape, regs.CX);
            break;
        case SetCursorPosition:
            WriteRawWord(BiosDataSegment, BdaCursorPositions + (regs.BH() & 7) * 2, regs.DX);
            break;
        case GetCursor:
            regs.DX = ReadRawWord(BiosDataSegment, BdaCursorPositions + (regs.BH() & 7) * 2);
            regs.CX = ReadRawWord(BiosDataSegment, BdaCursorShape);
            break;
        case SelectPage:
            break;  // one page is shown; the door uses only page 0
        case ScrollUp:
        case ScrollDown: {
            int lines = regs.AL();
            VideoScroll(regs.AH() == ScrollUp ? lines : -lines, regs.BH(), regs.CL(), regs.CH(), regs.DL(),
                        regs.DH());
            break;
        }
        case ReadCell: {
            int column, row;
            VideoCursor(column, row);
            regs.AX = VideoCell(column, row);
            break;
        }
        case WriteCell:
            WriteCells(regs.AL(), regs.CX, regs.BL());
            break;
        case WriteCharacter:
            WriteCells(regs.AL(), regs.CX, -1);
            break;
        case Teletype:
            TeletypeOutput(regs.AL());
            break;
        case GetMode:
            regs.SetAL(CurrentVideoMode());
            regs.SetAH(static_cast<uint8_t>(VideoColumns()));
            regs.SetBH(ReadRawByte(BiosDataSegment, BdaActivePage));
            break;
        case CharacterGenerator:
            if (!HasEgaOrBetter()) break;
            if (regs.AL() == Load8x8Font) VideoLoad8x8Font();
            if (regs.AL() == GetFontInformation) {
                regs.CX = ReadRawWord(BiosDataSegment, BdaCharacterHeight);
                regs.SetDL(ReadRawByte(BiosDataSegment, BdaScreenRowsMinusOne));
            }
            break;
        case AlternateSelect:
            // CGA and MDA BIOSes do not know the call and leave the registers as they were.
            if (regs.BL() == EgaInformation && HasEgaOrBetter()) {
                regs.SetBH(CurrentVideoMode() == 7 ? 1 : 0);
                regs.SetBL(3);     // 256 KB
                regs.CX = 0x0009;  // no feature bits, switches for an enhanced colour display
            }
            break;
        case DisplayCombination:
            // Only the VGA BIOS answers; AL = 1Ah says it did.
            if (regs.AL() == 0 && adapter == VideoAdapter::Vga) {
                regs.SetAL(0x1A);
                regs.SetBL(CurrentVideoMode() == 7 ? 0x07 : 0x08);
                regs.SetBH(0);
            }
            break;
        default:
            break;
    }
}

}  // namespace

VideoAdapter CurrentAdapter() {
    return adapter;
}
uint8_t CurrentVideoMode() {
    return BdaByte(BdaVideoMode);
}
uint16_t VideoSegment() {
    return CurrentVideoMode() == 7 ? MonoVideoSegment : ColourVideoSegment;
}
int VideoRows() {
    return BdaByte(BdaScreenRowsMinusOne) + 1;
}
int VideoColumns() {
    return BdaWord(BdaScreenColumns);
}

void VideoPutCell(int column, int row, uint8_t character, uint8_t attribute) {
    const TextScreen screen = CurrentScreen();
    if (screen.Contains(column, row)) FillRun(screen, column, row, 1, character, attribute);
}

void VideoPutCells(int column, int row, int count, uint8_t character, uint8_t attribute) {
    const TextScreen screen = CurrentScreen();
    if (row < 0 || row >= screen.rows || count <= 0) return;
    const int first = std::max(column, 0), last = std::min(column + count - 1, screen.columns - 1);
    if (first <= last) FillRun(screen, first, row, last - first + 1, character, attribute);
}

void VideoPutText(int column, int row, const uint8_t* characters, int count, uint8_t attribute) {
    const TextScreen screen = CurrentScreen();
    if (row < 0 || row >= screen.rows || count <= 0) return;
    const int first = std::max(column, 0), last = std::min(column + count - 1, screen.columns - 1);
    characters += first - column;
    if (screen.RowsAreRuns()) {
        uint8_t* cell = screen.Cell(first, row);
        for (int i = 0; i <= last - first; ++i, cell += 2) {
            cell[0] = characters[i];
            cell[1] = attribute;
        }
        return;
    }
    for (int i = 0; i <= last - first; ++i) {
        uint8_t* cell = screen.Cell(first + i, row);
        cell[0] = characters[i];
        cell[1] = attribute;
    }
}

uint16_t VideoCell(int column, int row) {
    const TextScreen screen = CurrentScreen();
    if (!screen.Contains(column, row)) return 0;
    const uint8_t* cell = screen.Cell(column, row);
    return static_cast<uint16_t>(cell[0] | cell[1] << 8);
}

std::string_view VideoPageBytes() {
    const TextScreen screen = CurrentScreen();
    const size_t bytes = std::min<size_t>(static_cast<size_t>(screen.columns) * screen.rows * 2, 0x10000);
    return std::string_view(reinterpret_cast<const char*>(screen.cells), bytes);
}

void VideoSetCursor(int column, int row) {
    uint8_t* position = BiosData() + BdaCursorPositions;
    position[0] = static_cast<uint8_t>(column);
    position[1] = static_cast<uint8_t>(row);
}

void VideoCursor(int& column, int& row) {
    column = BdaByte(BdaCursorPositions);
    row = BdaByte(BdaCursorPositions + 1);
}

bool VideoCursorHidden() {
    return ReadRawWord(BiosDataSegment, BdaCursorShape) & (CursorOffBit << 8);
}

void VideoScroll(int lines, uint8_t attribute, int left, int top, int right, int bottom) {
    const TextScreen screen = CurrentScreen();
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, screen.columns - 1);
    bottom = std::min(bottom, screen.rows - 1);
    if (left > right || top > bottom) return;
    const int height = bottom - top + 1, width = right - left + 1;
    if (lines == 0 || lines >= height || -lines >= height) lines = height;  // the whole rectangle blanks
    const int shift = lines < 0 ? -lines : lines;
    // Rows as wide as the screen lie end to end in video RAM: the rows kept move as one block.
    if (screen.RowsAreRuns() && width == screen.columns && shift < height) {
        const int to = lines > 0 ? top : top + shift, from = lines > 0 ? top + shift : top;
        std::memmove(screen.Cell(0, to), screen.Cell(0, from),
                     static_cast<size_t>(height - shift) * width * 2);
        const int blank = lines > 0 ? bottom - shift + 1 : top;
        for (int i = 0; i < shift; ++i) FillRun(screen, 0, blank + i, width, ' ', attribute);
        return;
    }
    // Each row's part of the rectangle is one run of video RAM. Scrolling up fills from the
    // top row down, scrolling down from the bottom row up, so no row is read after it was overwritten.
    for (int i = 0; i < height; ++i) {
        const int row = lines > 0 ? top + i : bottom - i;
        const int source = lines > 0 ? row + shift : row - shift;
        if (lines > 0 ? source <= bottom : source >= top) {
            CopyRun(screen, left, row, source, width);
        } else {
            FillRun(screen, left, row, width, ' ', attribute);
        }
    }
}

bool VideoSetMode(uint8_t mode, bool clear) {
    const bool mono = mode == 7;
    const bool colourText = mode == 2 || mode == 3;
    if (!mono && !colourText) return false;
    if (adapter == VideoAdapter::Mono && !mono) return false;
    if (adapter == VideoAdapter::Cga && mono) return false;
    WriteRawByte(BiosDataSegment, BdaVideoMode, mode);
    WriteRawWord(BiosDataSegment, BdaScreenColumns, TextColumns);
    WriteRawWord(BiosDataSegment, BdaPageSize, 0x1000);
    for (int page = 0; page < 8; ++page) WriteRawWord(BiosDataSegment, BdaCursorPositions + page * 2, 0);
    WriteRawWord(BiosDataSegment, BdaCursorShape, mono ? MonoCursorShape : ColourCursorShape);
    WriteRawByte(BiosDataSegment, BdaActivePage, 0);
    WriteRawWord(BiosDataSegment, BdaCrtcPort, mono ? 0x3B4 : 0x3D4);
    WriteRawByte(BiosDataSegment, BdaScreenRowsMinusOne, 24);
    WriteRawWord(BiosDataSegment, BdaCharacterHeight, static_cast<uint16_t>(NormalCharacterHeight()));
    WriteRawByte(BiosDataSegment, BdaEgaMiscellaneous, HasEgaOrBetter() ? 0x60 : 0);
    // Every row the tallest screen (a VGA's 50 with the 8x8 font) shows, so a later font change
    // shows no old rows. Only page 0 is ever shown: the rest of the adapter's 32 KB is never read,
    // and a start does not touch its pages.
    if (clear) {
        uint8_t* cells = MemoryBase() + LinearAddress(VideoSegment(), 0);
        for (size_t offset = 0; offset < TallestScreenBytes; offset += 2) {
            cells[offset] = ' ';
            cells[offset + 1] = BlankAttribute;
        }
    }
    return true;
}

bool VideoLoad8x8Font() {
    if (!HasEgaOrBetter()) return false;
    const int rows = adapter == VideoAdapter::Vga ? 50 : 43;
    WriteRawByte(BiosDataSegment, BdaScreenRowsMinusOne, static_cast<uint8_t>(rows - 1));
    WriteRawWord(BiosDataSegment, BdaCharacterHeight, 8);
    WriteRawWord(BiosDataSegment, BdaPageSize, static_cast<uint16_t>(rows * TextColumns * 2));
    WriteRawWord(BiosDataSegment, BdaCursorShape, ColourCursorShape);
    return true;
}

void InstallVideoBios(VideoAdapter chosen) {
    adapter = chosen;
    SetIntVec(0x10, RegisterRoutine(VideoService));
    // Equipment word bits 4-5: initial video mode 80x25 colour (2) or monochrome (3).
    uint16_t equipment = ReadRawWord(BiosDataSegment, BdaEquipment) & ~0x30;
    equipment |= adapter == VideoAdapter::Mono ? 0x30 : 0x20;
    WriteRawWord(BiosDataSegment, BdaEquipment, equipment);
    VideoSetMode(adapter == VideoAdapter::Mono ? 7 : 3, true);
}
