// TELNET on a caller's line. Whatever a caller sends, the door gets only bytes the caller
// sent, in their order; and the door's own bytes, sent through one codec and received by
// another in any pieces, arrive as they were sent, with a terminal's CR NUL and CR LF as CR.
#include <string>

#include "fuzz_support.h"
#include "platform/host/telnet_codec.h"

namespace {

struct Collector : TelnetCodec::Endpoint {
    std::string ToHost, ToDevice;
    void TelnetToHost(const char* bytes, size_t size) override { ToHost.append(bytes, size); }
    void TelnetToDevice(const char* bytes, size_t size) override { ToDevice.append(bytes, size); }
};

// What the door sees of data sent as it stands: a NUL or LF right after a CR is dropped.
std::string AsReceived(const std::string& data) {
    std::string seen;
    bool afterCr = false;
    for (char c : data) {
        if (!(afterCr && (c == '\0' || c == '\n'))) seen += c;
        afterCr = c == '\r';
    }
    return seen;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const size_t split = data[0] * size / 256;
    const std::string noise(reinterpret_cast<const char*>(data + 1), split > 0 ? split - 1 : 0);
    const std::string sent(reinterpret_cast<const char*>(data) + std::max<size_t>(split, 1),
                           size - std::max<size_t>(split, 1));

    // Anything at all from the caller, in pieces of the sizes its own bytes give.
    {
        Collector line;
        TelnetCodec codec(line);
        codec.Offer();
        for (size_t at = 0; at < noise.size();) {
            size_t piece = std::min<size_t>(noise.size() - at, static_cast<uint8_t>(noise[at]) % 17 + 1);
            codec.Receive(noise.data() + at, piece);
            at += piece;
        }
        FUZZ_CHECK(IsSubsequence(line.ToDevice, noise));
    }

    // Data through one codec and back through another.
    Collector sender, receiver;
    TelnetCodec out(sender), in(receiver);
    out.Send(sent.data(), sent.size());
    const std::string& wire = sender.ToHost;
    for (size_t at = 0, n = 0; at < wire.size(); ++n) {
        size_t piece =
            std::min<size_t>(wire.size() - at, (static_cast<uint8_t>(sent[n % sent.size()]) % 7) + 1);
        in.Receive(wire.data() + at, piece);
        at += piece;
    }
    FUZZ_CHECK(receiver.ToDevice == AsReceived(sent));
    return 0;
}
