// The `,auto` line's probe against whatever a caller sends around its terminal's answer, in
// pieces of any size: the door reads exactly the caller's bytes with one cursor position
// report taken out, and the caller gets the probe, its erasing and then all the door sent.
#include <algorithm>
#include <memory>
#include <string>

#include "fuzz_support.h"
#include "platform/host/encoding_probe_line.h"
#include "platform/testing/scripted_line.h"

namespace {

// ESC [ row ; column R with one to three digits each.
bool IsReport(const std::string& bytes) {
    size_t at = 2;
    auto digits = [&] {
        size_t first = at;
        while (at < bytes.size() && at - first < 3 && bytes[at] >= '0' && bytes[at] <= '9') ++at;
        return at > first;
    };
    if (bytes.rfind("\x1B[", 0) != 0 || !digits() || at >= bytes.size() || bytes[at++] != ';' || !digits())
        return false;
    return at + 1 == bytes.size() && bytes[at] == 'R';
}

std::string Keys(EncodingProbeLine& line) {
    line.Pump(PumpKind::Now);
    std::string keys;
    ReceivedByte byte;
    while (line.Receive(byte)) keys += static_cast<char>(byte.Value);
    return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = false;
    if (!started) {
        StartFuzzMachine();
        started = true;
    }
    if (size < 1) return 0;
    // The caller's own bytes hold no R, so the only cursor report among them is the answer:
    // one in column 2 before it would rightly decide UTF-8 and change what the door reads.
    std::string noise(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::replace(noise.begin(), noise.end(), 'R', 'r');
    const size_t answerAt = data[0] * noise.size() / 256;
    // A one-byte terminal's answer: the door's keys are the caller's bytes as they are.
    const std::string sent = noise.substr(0, answerAt) + "\x1B[24;3R" + noise.substr(answerAt);

    auto scripted = std::make_unique<ScriptedHostLine>();
    ScriptedHostLine& host = *scripted;
    EncodingProbeLine line(std::move(scripted));
    line.SetOutputs(true, true);
    std::string doorSent;
    std::string keys;
    for (size_t at = 0, n = 0; at < sent.size(); ++n) {
        const size_t piece = std::min<size_t>(sent.size() - at, static_cast<uint8_t>(sent[at]) % 13 + 1);
        host.Inject(std::string_view(sent).substr(at, piece));
        at += piece;
        const char out = static_cast<char>('a' + n % 26);
        FUZZ_CHECK(line.Transmit(static_cast<uint8_t>(out)));
        doorSent += out;
        keys += Keys(line);
    }
    keys += Keys(line);

    // One report, and only one, is gone from what the caller sent.
    FUZZ_CHECK(keys.size() < sent.size());
    const size_t removed = sent.size() - keys.size();
    bool found = false;
    for (size_t at = 0; !found && at <= keys.size() && (at == 0 || keys[at - 1] == sent[at - 1]); ++at)
        found = IsReport(sent.substr(at, removed)) &&
                sent.compare(at + removed, std::string::npos, keys, at) == 0;
    FUZZ_CHECK(found);

    const std::string probe = EncodingProbeLine::Probe;
    const std::string& wire = host.Sent();
    FUZZ_CHECK(wire.rfind(probe + "\r", 0) == 0);
    const size_t erased = wire.find('\r', probe.size() + 1);
    FUZZ_CHECK(erased != std::string::npos && wire.compare(erased + 1, std::string::npos, doorSent) == 0);
    FUZZ_CHECK(wire.find_first_not_of(' ', probe.size() + 1) == erased);
    return 0;
}
