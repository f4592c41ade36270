#include "platform/host/utf8_line.h"

#include "platform/host/video_cp437.h"

namespace {

constexpr uint8_t FirstNonAscii = 0x80;

bool IsContinuation(uint8_t byte) {
    return (byte & 0xC0) == 0x80;
}

// The smallest code point each length may carry; anything below is an overlong form.
char32_t SmallestFor(int length) {
    return length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
}

void AppendGlyph(char32_t code, std::string& out) {
    int cp437 = Cp437FromUnicode(code);
    out += cp437 < 0 ? Utf8LineDecoder::Unknown : static_cast<char>(cp437);
}

}  // namespace

void Cp437ToUtf8Line(std::string_view cp437, std::string& out) {
    // ASCII goes over as it is, a run at a time.
    size_t run = 0;
    for (size_t i = 0; i < cp437.size(); ++i) {
        const auto byte = static_cast<uint8_t>(cp437[i]);
        if (byte < FirstNonAscii) continue;
        out.append(cp437.substr(run, i - run));
        AppendCp437Utf8(byte, out);
        run = i + 1;
    }
    out.append(cp437.substr(run));
}

void Utf8LineDecoder::Decode(std::string_view utf8, std::string& out) {
    for (char c : utf8) {
        auto byte = static_cast<uint8_t>(c);
        if (pending_ > 0) {
            if (IsContinuation(byte)) {
                code_ = (code_ << 6) | (byte & 0x3F);
                if (--pending_ == 0) {
                    bool valid = code_ >= SmallestFor(length_) && code_ <= 0x10FFFF &&
                                 !(code_ >= 0xD800 && code_ <= 0xDFFF);
                    if (valid)
                        AppendGlyph(code_, out);
                    else
                        out += Unknown;
                }
                continue;
            }
            // The character broke off: it is lost, and this byte starts afresh.
            pending_ = 0;
            out += Unknown;
        }
        if (byte < FirstNonAscii) {
            out += c;
        } else if ((byte & 0xE0) == 0xC0) {
            code_ = byte & 0x1F;
            length_ = 2;
            pending_ = 1;
        } else if ((byte & 0xF0) == 0xE0) {
            code_ = byte & 0x0F;
            length_ = 3;
            pending_ = 2;
        } else if ((byte & 0xF8) == 0xF0) {
            code_ = byte & 0x07;
            length_ = 4;
            pending_ = 3;
        } else {
            out += Unknown;  // a stray continuation byte or one no UTF-8 uses
        }
    }
}

Utf8HostLine::Utf8HostLine(std::unique_ptr<HostLine> inner) : inner_(std::move(inner)) {
    inner_->SetChangeHandler([this] { Changed(); });
}

Utf8HostLine::~Utf8HostLine() {
    inner_->SetChangeHandler(nullptr);
}

void Utf8HostLine::Decode(const ReceivedByte& raw) {
    // A byte the receiver saw a fault with is no part of any character: it goes on as it is.
    if (raw.ParityError || raw.FramingError || raw.Overrun || raw.Break) {
        decoder_.Reset();
        received_.push_back(raw);
        return;
    }
    std::string cp437;
    decoder_.Decode(std::string_view(reinterpret_cast<const char*>(&raw.Value), 1), cp437);
    for (char c : cp437) received_.push_back(ReceivedByte{.Value = static_cast<uint8_t>(c)});
}

void Utf8HostLine::Received(const std::deque<ReceivedByte>& bytes) {
    for (const ReceivedByte& raw : bytes) Decode(raw);
}

bool Utf8HostLine::Receive(ReceivedByte& byte) {
    ReceivedByte raw;
    while (received_.empty() && inner_->Receive(raw)) Decode(raw);
    if (received_.empty()) return false;
    byte = received_.front();
    received_.pop_front();
    return true;
}

bool Utf8HostLine::SendWaiting() {
    size_t sent = 0;
    while (sent < waiting_.size() && inner_->Transmit(static_cast<uint8_t>(waiting_[sent]))) ++sent;
    waiting_.erase(0, sent);
    return waiting_.empty();
}

bool Utf8HostLine::Transmit(uint8_t byte) {
    if (!SendWaiting()) return false;
    Cp437ToUtf8Line(std::string_view(reinterpret_cast<const char*>(&byte), 1), waiting_);
    SendWaiting();
    return true;
}

ModemInputs Utf8HostLine::Inputs() const {
    ModemInputs inputs = inner_->Inputs();
    inputs.Cts = inputs.Cts && waiting_.empty();
    return inputs;
}

void Utf8HostLine::Pump(PumpKind kind) {
    bool held = !waiting_.empty();
    SendWaiting();
    inner_->Pump(kind);
    // The glyph went out after the UART saw CTS dropped: it must look again.
    if (held && SendWaiting()) Changed();
}

// A glyph held here waits for the host line as the line's own output does.
int Utf8HostLine::OutputWaitFd() const {
    return inner_->OutputWaitFd();
}
