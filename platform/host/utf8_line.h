#pragma once
// The `,utf8` line option: a caller whose terminal speaks UTF-8 instead of code page 437.
// What the door sends is CP437; each byte from 80h up goes out as the UTF-8 of its glyph. What
// the caller types is UTF-8; each character comes back as its CP437 byte. ASCII, control
// characters and escape sequences included, passes both ways unchanged.
#include <cstdint>
#include <string>
#include <string_view>

// Appends the UTF-8 form of the CP437 bytes to `out`.
void Cp437ToUtf8Line(std::string_view cp437, std::string& out);

// Reads the caller's UTF-8 back to CP437. A character cut between two reads is completed by
// the next; a character the code page lacks, or bytes that are no UTF-8, each give "?".
class Utf8LineDecoder {
  public:
    static constexpr char Unknown = '?';
    // Appends the CP437 bytes of `utf8` to `out`.
    void Decode(std::string_view utf8, std::string& out);
    // Forgets a character cut short (the line was closed or reopened).
    void Reset() { pending_ = 0; }

  private:
    char32_t code_ = 0;
    int pending_ = 0;  // continuation bytes still to come
    int length_ = 0;   // bytes of the character being read, to refuse overlong forms
};
