// The door record from any bytes: the door reads what the BBS wrote (a short file as far as
// it goes, the rest zero), takes its settings from it, and at the end, with no time used,
// hands the BBS back exactly the bytes it wrote (a negative TimeLeft as none).
#include <cstring>
#include <string>

#include "door/core/door_info.h"
#include "door/core/door_options.h"
#include "door/core/door_startup.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StartFuzzMachine();
    const std::string_view bytes(reinterpret_cast<const char*>(data),
                                 std::min<size_t>(size, DoorFileSize + 64));
    WriteWholeFile("PCEDOOR.DA0", bytes);
    WriteWholeFile("EXPRESS.CF0", std::string(BoardConfigSize, '\0'));

    // Local mode, as a sysop tries the door: no port is opened whatever the record says.
    static bool loaded;
    static DoorInfoRecord seen;
    static bool ansi;
    int code = RunDoorCode(
        [] {
            DoorStartup();
            loaded = DoorInfo.DoorFileLoaded;
            seen = DoorInfo;
            ansi = DoorOptions.AnsiColour;
        },
        "-L");
    FUZZ_CHECK(code == 0);
    FUZZ_CHECK(loaded == !bytes.empty());
    if (!loaded) return 0;
    const size_t held = std::min<size_t>(bytes.size(), DoorFileSize);
    FUZZ_CHECK(seen.DoorFileLength == held);
    FUZZ_CHECK(std::memcmp(seen.DoorFile, bytes.data(), held) == 0);
    for (size_t i = held; i < DoorFileSize; ++i) FUZZ_CHECK(seen.DoorFile[i] == 0);
    FUZZ_CHECK(seen.TimeLeftAtStart == RecordInteger(seen.DoorFile, DoorFileFields::TimeLeft));
    FUZZ_CHECK(ansi == (seen.DoorFile[DoorFileFields::AnsiFlag] != 0));
    // No minutes below none go back: a negative TimeLeft comes back as 0, every other byte as it was.
    std::string expected(bytes);
    if (seen.TimeLeftAtStart < 0) expected.replace(DoorFileFields::TimeLeft, 2, 2, '\0');
    FUZZ_CHECK(ReadWholeFile("PCEDOOR.DA0") == expected);
    return 0;
}
