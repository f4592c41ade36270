// The door-file tool's parser and dump. Any record dumps to lines that, written into a fresh
// file, dump the same again; any input it accepts writes a record whose dump reads back as
// written; input it refuses leaves the file as it was.
#include <sstream>

#include "app/doorfile.h"
#include "fuzz_support.h"

namespace {

const char* const Kinds[] = {"door", "config", "conference", "stats"};

struct Run {
    int Code;
    std::string Out;
};

Run Tool(const std::vector<std::string>& args, const std::string& input = "") {
    std::istringstream in(input);
    std::ostringstream out, err;
    int code = RunDoorFileTool(args, in, out, err);
    return {code, out.str()};
}

// Dumps `file`, writes the dump into a fresh file and dumps that: both dumps agree.
std::string CheckDumpReadsBack(const char* kind, const std::string& file) {
    Run first = Tool({"dump", kind, file});
    FUZZ_CHECK(first.Code == ToolOk);
    std::remove("again.rec");
    FUZZ_CHECK(Tool({"write", kind, "again.rec"}, first.Out).Code == ToolOk);
    Run second = Tool({"dump", kind, "again.rec"});
    FUZZ_CHECK(second.Code == ToolOk);
    FUZZ_CHECK(second.Out == first.Out);
    return first.Out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StartFuzzMachine();
    if (size < 1) return 0;
    const char* kind = Kinds[data[0] % 4];
    const bool asRecord = (data[0] & 0x10) != 0;
    const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const RecordLayout* layout = FindLayout(kind);
    FUZZ_CHECK(layout != nullptr);

    if (asRecord) {
        // The bytes as a whole record (a conference file as whole records).
        std::string record = rest;
        size_t records = std::max<size_t>(1, record.size() / layout->Size);
        if (std::string_view(kind) != "conference") records = 1;
        record.resize(records * layout->Size, '\0');
        WriteWholeFile("input.rec", record);
        CheckDumpReadsBack(kind, "input.rec");
        return 0;
    }

    // The bytes as Name=Value lines written over an existing record.
    const std::string before(layout->Size, 'Z');
    WriteWholeFile("input.rec", before);
    Run write = Tool({"write", kind, "input.rec"}, rest);
    if (write.Code != ToolOk) {
        FUZZ_CHECK(write.Code == ToolBadInput);
        FUZZ_CHECK(ReadWholeFile("input.rec") == before);
        return 0;
    }
    const std::string written = ReadWholeFile("input.rec");
    FUZZ_CHECK(written.size() % layout->Size == 0);
    CheckDumpReadsBack(kind, "input.rec");
    // Writing the input again changes nothing more.
    FUZZ_CHECK(Tool({"write", kind, "input.rec"}, rest).Code == ToolOk);
    FUZZ_CHECK(ReadWholeFile("input.rec") == written);
    return 0;
}
