// TELNET through libtelnet: options we agree to, CR NUL and CR LF taken as CR.
#include "platform/host/telnet_codec.h"

#include <libtelnet.h>

namespace {

// What we agree to: we echo, we and the caller may drop go-ahead, and both may send binary.
const telnet_telopt_t Options[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {-1, 0, 0},
};

}  // namespace

TelnetCodec::TelnetCodec(Endpoint& endpoint)
    : endpoint_(endpoint), telnet_(telnet_init(Options, &TelnetCodec::Event, 0, this)) {}

TelnetCodec::~TelnetCodec() {
    if (telnet_ != nullptr) telnet_free(telnet_);
}

void TelnetCodec::Offer() {
    telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_ECHO);
    telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_SGA);
    telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_SGA);
    telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_BINARY);
    telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_BINARY);
}

void TelnetCodec::Receive(const char* bytes, size_t size) {
    std::string kept;
    kept.reserve(size);
    DropSubnegotiations(bytes, size, kept);
    if (!kept.empty()) telnet_recv(telnet_, kept.data(), kept.size());
}

// libtelnet starts inflating the rest of the stream as soon as it sees IAC SB COMPRESS2 IAC
// SE, negotiated or not: a caller could make the door decompress whatever it sends (a zlib
// bomb). The door takes no subnegotiation (it offers and accepts echo, go-ahead and binary
// only), so libtelnet is given none: each is dropped whole, split across reads or not, and
// libtelnet sees data, commands and negotiations alone, which it parses as this does.
void TelnetCodec::DropSubnegotiations(const char* bytes, size_t size, std::string& kept) {
    const auto afterCommand = [](unsigned char c) {
        const bool negotiation = c == TELNET_WILL || c == TELNET_WONT || c == TELNET_DO || c == TELNET_DONT;
        return negotiation ? Stream::Option : Stream::Data;
    };
    for (size_t i = 0; i < size; ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        switch (stream_) {
            case Stream::Data:
                if (c == TELNET_IAC) {
                    stream_ = Stream::Iac;  // held until the command is known
                    continue;
                }
                break;
            case Stream::Iac:
                if (c == TELNET_SB) {
                    stream_ = Stream::Sub;
                    continue;
                }
                kept += static_cast<char>(TELNET_IAC);
                stream_ = afterCommand(c);
                break;
            case Stream::Option:
                stream_ = Stream::Data;
                break;
            case Stream::Sub:
                if (c == TELNET_IAC) stream_ = Stream::SubIac;
                continue;
            case Stream::SubIac:
                // IAC IAC is a byte of the subnegotiation, IAC SB starts the next one, IAC SE
                // ends it; any other command ends it too, and is a command as outside one.
                if (c == TELNET_IAC || c == TELNET_SB) {
                    stream_ = Stream::Sub;
                    continue;
                }
                if (c == TELNET_SE) {
                    stream_ = Stream::Data;
                    continue;
                }
                kept += static_cast<char>(TELNET_IAC);
                stream_ = afterCommand(c);
                break;
        }
        kept += static_cast<char>(c);
    }
}

void TelnetCodec::Send(const char* bytes, size_t size) {
    telnet_send(telnet_, bytes, size);
}

void TelnetCodec::SendBreak() {
    telnet_iac(telnet_, TELNET_BREAK);
}

void TelnetCodec::Event(telnet_t*, telnet_event_t* event, void* self) {
    auto& codec = *static_cast<TelnetCodec*>(self);
    switch (event->type) {
        case TELNET_EV_DATA:
            codec.Data(event->data.buffer, event->data.size);
            break;
        case TELNET_EV_SEND:
            codec.endpoint_.TelnetToHost(event->data.buffer, event->data.size);
            break;
        default:
            break;  // negotiations are answered by libtelnet from the table above
    }
}

// A terminal's Enter arrives as CR NUL or CR LF (RFC 854); the door sees CR alone.
void TelnetCodec::Data(const char* bytes, size_t size) {
    size_t start = 0;
    for (size_t i = 0; i < size; ++i) {
        const char c = bytes[i];
        if (afterCr_ && (c == '\0' || c == '\n')) {
            if (i > start) endpoint_.TelnetToDevice(bytes + start, i - start);
            start = i + 1;
        }
        afterCr_ = c == '\r';
    }
    if (size > start) endpoint_.TelnetToDevice(bytes + start, size - start);
}
