// The video BIOS (int 10h) on the emulated text screen: modes 3 and 7, the 8x8 font, cursor
// position and shape, character output, scrolling and the adapter identification calls.
#include <algorithm>

#include "platform/bios_services.h"
#include "platform/cpu.h"
#include "platform/memory.h"
#include "platform/speaker.h"

namespace {

constexpr uint8_t CursorOffBit = 0x20;  // in the start line: no cursor
constexpr uint16_t ColourCursorShape = 0x0607;
constexpr uint16_t MonoCursorShape = 0x0B0C;
constexpr uint8_t BlankAttribute = 0x07;
constexpr int TextColumns = 80;

// int 10h function numbers (AH).
constexpr uint8_t SetMode = 0x00, SetCursorShape = 0x01, SetCursorPosition = 0x02, GetCursor = 0x03,
                  SelectPage = 0x05, ScrollUp = 0x06, ScrollDown = 0x07, ReadCell = 0x08, WriteCell = 0x09,
                  WriteCharacter = 0x0A, Teletype = 0x0E, GetMode = 0x0F, CharacterGenerator = 0x11,
                  AlternateSelect = 0x12, DisplayCombination = 0x1A;
constexpr uint8_t Load8x8Font = 0x12, GetFontInformation = 0x30;  // AL of function 11h
constexpr uint8_t EgaInformation = 0x10;                          // BL of function 12h

// Set by InstallVideoBios; it decides which modes, fonts and identification calls are accepted.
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

// Two bytes a cell, so row 1 column 0 is at 160 with 80 columns. The range is not checked here:
// column 80 would land on the next row, which is why VideoPutCell and VideoCell check first.
uint16_t CellOffset(int column, int row) {
    return static_cast<uint16_t>((row * VideoColumns() + column) * 2);
}

// Function 0Eh: writes the character keeping the cell's attribute, moves the cursor, acts on
// BEL, BS, CR and LF and scrolls the whole screen at the bottom.
void TeletypeOutput(uint8_t character) {
    int column, row;
    VideoCursor(column, row);
    switch (character) {
        case 7:
            SpeakerBell();
            return;
        case 8:
            // Backspace stops at the left edge and erases nothing.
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
        // Reached by a line feed or by wrapping off the last row: of 25 rows, row 25 becomes 24
        // again. The new blank line takes the attribute found at the cursor's column in the last
        // row, read before the scroll moves it.
        row = VideoRows() - 1;
        VideoScroll(1, VideoCell(column, row) >> 8, 0, 0, VideoColumns() - 1, row);
    }
    VideoSetCursor(column, row);
}

// Functions 09h and 0Ah: the character repeated from the cursor on, the cursor stays.
void WriteCells(uint8_t character, int count, int attribute) {
    int column, row;
    VideoCursor(column, row);
    int cell = row * VideoColumns() + column;
    // Cells are counted in one run across row ends, and the count is cut at the end of the screen:
    // 20 characters from row 24, column 70 of 80x25 run from cell 1990 to 2000, so 10 are written.
    const int end = std::min(cell + count, VideoRows() * VideoColumns());
    for (; cell < end; ++cell) {
        int c = cell % VideoColumns(), r = cell / VideoColumns();
        // A negative attribute means each cell keeps its own.
        VideoPutCell(c, r, character, attribute < 0 ? VideoCell(c, r) >> 8 : attribute);
    }
}

// Registers carry both the request and the answer, so a function that is unknown or refused leaves
// them as they came.
void VideoService(Registers& regs) {
    switch (regs.AH()) {
        case SetMode:
            // Bit 7 of AL asks for the screen to be kept. A mode the adapter refuses changes
            // nothing, and the guest is not told.
            VideoSetMode(regs.AL() & 0x7F, !(regs.AL() & 0x80));
            break;
        case SetCursorShape:
            WriteRawWord(BiosDataSegment, BdaCursorShape, regs.CX);
            break;
        case SetCursorPosition:
            // DH holds the row and DL the column, the same layout as the stored word, so DX is
            // copied whole. The mask keeps the page within the eight stored positions.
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
            // The sign carries the direction. AL = 0 gives 0 either way, which VideoScroll takes
            // as blanking the window.
            VideoScroll(regs.AH() == ScrollUp ? lines : -lines, regs.BH(), regs.CL(), regs.CH(), regs.DL(),
                        regs.DH());
            break;
        }
        case ReadCell: {
            int column, row;
            VideoCursor(column, row);
            // The cell word already has the character low and the attribute high, as AL and AH
            // expect. The cell is the one at page 0's cursor.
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
                // After the 8x8 font on a VGA this answers CX = 8 and DL = 49.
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
    return ReadRawByte(BiosDataSegment, BdaVideoMode);
}
uint16_t VideoSegment() {
    // The segment follows the mode, not the adapter, so a VGA in mode 7 is written at the mono
    // segment.
    return CurrentVideoMode() == 7 ? MonoVideoSegment : ColourVideoSegment;
}
int VideoRows() {
    return ReadRawByte(BiosDataSegment, BdaScreenRowsMinusOne) + 1;
}
int VideoColumns() {
    return ReadRawWord(BiosDataSegment, BdaScreenColumns);
}

void VideoPutCell(int column, int row, uint8_t character, uint8_t attribute) {
    // Cells off the screen are dropped, so callers may pass a cursor the guest placed outside it.
    if (column < 0 || row < 0 || column >= VideoColumns() || row >= VideoRows()) return;
    WriteRawWord(VideoSegment(), CellOffset(column, row),
                 static_cast<uint16_t>(character | (attribute << 8)));
}

uint16_t VideoCell(int column, int row) {
    // Off the screen the answer is 0, which gives attribute 0 as well as character 0.
    if (column < 0 || row < 0 || column >= VideoColumns() || row >= VideoRows()) return 0;
    return ReadRawWord(VideoSegment(), CellOffset(column, row));
}

void VideoSetCursor(int column, int row) {
    // Row high, column low, for page 0: row 12, column 40 is stored as 0x0C28.
    WriteRawWord(BiosDataSegment, BdaCursorPositions, static_cast<uint16_t>((row << 8) | (column & 0xFF)));
}

void VideoCursor(int& column, int& row) {
    uint16_t position = ReadRawWord(BiosDataSegment, BdaCursorPositions);
    column = position & 0xFF;
    row = position >> 8;
}

bool VideoCursorHidden() {
    return ReadRawWord(BiosDataSegment, BdaCursorShape) & (CursorOffBit << 8);
}

// Positive lines move the rectangle up, negative ones down, and the freed rows are blanked with
// the attribute. The right and bottom edges are cut to the screen; a rectangle left empty does
// nothing.
void VideoScroll(int lines, uint8_t attribute, int left, int top, int right, int bottom) {
    right = std::min(right, VideoColumns() - 1);
    bottom = std::min(bottom, VideoRows() - 1);
    if (left > right || top > bottom) return;
    const int height = bottom - top + 1;
    // With the shift equal to the height no source row lies inside, so the copy loop below blanks
    // every row; the direction no longer matters.
    if (lines == 0 || lines >= height || -lines >= height) lines = height;  // the whole rectangle blanks
    const int shift = lines < 0 ? -lines : lines;
    for (int i = 0; i < height; ++i) {
        // Scrolling up fills from the top row down; scrolling down from the bottom row up.
        int row = lines > 0 ? top + i : bottom - i;
        // The order of rows ensures a source is read before it is overwritten. Scrolling rows 0 to
        // 24 up by 1, row 0 takes row 1 first, and row 24 looks for row 25, which is past the
        // bottom, and blanks.
        int source = lines > 0 ? row + shift : row - shift;
        bool inside = lines > 0 ? source <= bottom : source >= top;
        for (int column = left; column <= right; ++column) {
            uint16_t cell =
                inside ? VideoCell(column, source) : static_cast<uint16_t>(' ' | (attribute << 8));
            VideoPutCell(column, row, cell & 0xFF, cell >> 8);
        }
    }
}

// Accepts modes 2, 3 and 7 as far as the adapter has them. The refusals come before the first
// write, so false means the old mode stands untouched.
bool VideoSetMode(uint8_t mode, bool clear) {
    const bool mono = mode == 7;
    const bool colourText = mode == 2 || mode == 3;
    if (!mono && !colourText) return false;
    if (adapter == VideoAdapter::Mono && !mono) return false;
    if (adapter == VideoAdapter::Cga && mono) return false;
    // Written before the clearing below, because VideoSegment reads it: otherwise the blanks would
    // go to the old mode's memory.
    WriteRawByte(BiosDataSegment, BdaVideoMode, mode);
    WriteRawWord(BiosDataSegment, BdaScreenColumns, TextColumns);
    WriteRawWord(BiosDataSegment, BdaPageSize, 0x1000);
    for (int page = 0; page < 8; ++page) WriteRawWord(BiosDataSegment, BdaCursorPositions + page * 2, 0);
    WriteRawWord(BiosDataSegment, BdaCursorShape, mono ? MonoCursorShape : ColourCursorShape);
    WriteRawByte(BiosDataSegment, BdaActivePage, 0);
    WriteRawWord(BiosDataSegment, BdaCrtcPort, mono ? 0x3B4 : 0x3D4);
    // Back to 25 rows, which also undoes an earlier 8x8 font.
    WriteRawByte(BiosDataSegment, BdaScreenRowsMinusOne, 24);
    WriteRawWord(BiosDataSegment, BdaCharacterHeight, static_cast<uint16_t>(NormalCharacterHeight()));
    WriteRawByte(BiosDataSegment, BdaEgaMiscellaneous, HasEgaOrBetter() ? 0x60 : 0);
    // The whole 32 KB of the adapter's memory, so a later 8x8 font shows no old rows.
    if (clear) {
        for (uint16_t offset = 0; offset < 0x8000; offset += 2) {
            WriteRawWord(VideoSegment(), offset, static_cast<uint16_t>(' ' | (BlankAttribute << 8)));
        }
    }
    return true;
}

// Fits more rows by changing the BIOS data alone; the cells and the cursor position stay. Setting
// a mode afterwards brings the normal height back.
bool VideoLoad8x8Font() {
    if (!HasEgaOrBetter()) return false;
    // The picture's lines divided by 8: 25 rows of 16 are 400, giving 50; 25 of 14 are 350, giving
    // 43 whole rows.
    const int rows = adapter == VideoAdapter::Vga ? 50 : 43;
    WriteRawByte(BiosDataSegment, BdaScreenRowsMinusOne, static_cast<uint8_t>(rows - 1));
    WriteRawWord(BiosDataSegment, BdaCharacterHeight, 8);
    // 8000 bytes for 50 rows, 6880 for 43.
    WriteRawWord(BiosDataSegment, BdaPageSize, static_cast<uint16_t>(rows * TextColumns * 2));
    WriteRawWord(BiosDataSegment, BdaCursorShape, ColourCursorShape);
    return true;
}

void InstallVideoBios(VideoAdapter chosen) {
    // Has to come before VideoSetMode, which judges the mode and takes the character height by it;
    // an earlier CGA would still refuse mode 7.
    adapter = chosen;
    SetIntVec(0x10, RegisterRoutine(VideoService));
    // Equipment word bits 4-5: initial video mode 80x25 colour (2) or monochrome (3).
    uint16_t equipment = ReadRawWord(BiosDataSegment, BdaEquipment) & ~0x30;
    // The two bits were cleared above, so an earlier adapter's choice cannot mix with this one.
    equipment |= adapter == VideoAdapter::Mono ? 0x30 : 0x20;
    WriteRawWord(BiosDataSegment, BdaEquipment, equipment);
    VideoSetMode(adapter == VideoAdapter::Mono ? 7 : 3, true);
}
