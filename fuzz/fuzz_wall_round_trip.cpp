// The wall from any bytes: it loads as ten lines of at most 75 characters, and after a save
// the wall reads back as saved: its lines 2 to 10 and the new line, in a file of ten CR LF lines.
#include "app/wall.h"
#include "fuzz_support.h"
#include "platform/runtime/runtime.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StartFuzzMachine();
    if (size == 0) return 0;
    // The first byte gives the new line's length; the line's bytes follow, the wall after them.
    size_t length = std::min<size_t>(data[0] % (NewLineLength + 1), size - 1);
    std::string typed(reinterpret_cast<const char*>(data + 1), length);
    std::string newLine;
    // The line editor never takes a line end or Ctrl-Z into a line.
    for (char c : typed)
        if (c != '\r' && c != '\n' && c != 26) newLine += c;
    WriteWholeFile("MOONPLAN.DAT",
                   std::string_view(reinterpret_cast<const char*>(data + 1 + length), size - 1 - length));

    FUZZ_CHECK(RunDoorCode(LoadWall) == 0);
    Text loaded[WallLineCount];
    for (int i = 0; i < WallLineCount; ++i) {
        loaded[i] = WallLines[i];
        FUZZ_CHECK(loaded[i].Length() <= WallLineLength);
    }
    static Text line;
    line = Text(newLine);
    FUZZ_CHECK(RunDoorCode([] { SaveWall(line); }) == 0);

    std::string expected;
    for (int i = 1; i < WallLineCount; ++i) expected += loaded[i].Str() + "\r\n";
    expected += newLine + "\r\n";
    FUZZ_CHECK(ReadWholeFile("MOONPLAN.DAT") == expected);
    FUZZ_CHECK(RunDoorCode(LoadWall) == 0);
    for (int i = 0; i < WallLineCount - 1; ++i) FUZZ_CHECK(WallLines[i] == loaded[i + 1]);
    FUZZ_CHECK(WallLines[WallLineCount - 1] == line);
    return 0;
}
