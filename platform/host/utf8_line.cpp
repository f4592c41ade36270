#include "platform/host/utf8_line.h"

#include "platform/host/host_terminal.h"
#include "platform/host/presenter.h"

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
    for (char c : cp437) {
        auto byte = static_cast<uint8_t>(c);
        if (byte < FirstNonAscii)
            out += c;
        else
            out += Cp437ToUtf8(byte);
    }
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
