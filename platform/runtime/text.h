#pragma once
// A length-prefixed text of at most 255 CP437 bytes. Every operation that would make it
// longer cuts the result at 255 characters and reports nothing.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

class Text {
  public:
    static constexpr int MaxLength = 255;

    Text() = default;
    // Constant expressions, so a program's constant texts are laid down by the loader, not built at start.
    constexpr Text(const char* s) : Text(std::string_view(s)) {}
    constexpr Text(std::string_view s) { Assign(s); }
    constexpr explicit Text(char c) { Append(c); }

    int Length() const { return length_; }
    bool Empty() const { return length_ == 0; }
    // 1-based access, as the door's algorithms count positions.
    uint8_t At(int position) const { return bytes_[position - 1]; }
    void Set(int position, uint8_t c) { bytes_[position - 1] = c; }
    // 0-based access for ordinary loops.
    uint8_t operator[](int index) const { return bytes_[index]; }
    const char* Data() const { return reinterpret_cast<const char*>(bytes_.data()); }
    std::string_view View() const { return std::string_view(Data(), length_); }
    std::string Str() const { return std::string(View()); }

    void Clear() { length_ = 0; }
    constexpr void Assign(std::string_view s) {
        length_ = 0;
        Append(s);
    }
    constexpr Text& Append(char c) {
        if (length_ < MaxLength) bytes_[length_++] = static_cast<uint8_t>(c);
        return *this;
    }
    constexpr Text& Append(std::string_view s) {
        for (char c : s) {
            if (length_ == MaxLength) break;
            bytes_[length_++] = static_cast<uint8_t>(c);
        }
        return *this;
    }
    Text& Append(const Text& t) { return Append(t.View()); }
    Text& operator+=(const Text& t) { return Append(t); }
    Text& operator+=(std::string_view s) { return Append(s); }
    Text& operator+=(const char* s) { return Append(std::string_view(s)); }
    Text& operator+=(char c) { return Append(c); }
    friend Text operator+(Text a, const Text& b) { return a += b; }
    friend Text operator+(Text a, std::string_view b) { return a += b; }
    friend Text operator+(Text a, const char* b) { return a += b; }
    friend Text operator+(Text a, char b) { return a += b; }

    // Cuts to at most n characters.
    void Truncate(int n) {
        if (n < length_) length_ = n < 0 ? 0 : n;
    }
    // Removes count characters starting at 1-based position.
    void Delete(int position, int count) {
        if (position < 1 || position > length_ || count <= 0) return;
        int from = position - 1;
        int n = count > length_ - from ? length_ - from : count;
        for (int i = from; i + n < length_; ++i) bytes_[i] = bytes_[i + n];
        length_ -= n;
    }
    // Inserts s before 1-based position, cutting the result at 255. A position past the end
    // appends, one before the start inserts at the front.
    void Insert(int position, const Text& s) {
        position = position < 1 ? 1 : position > length_ ? length_ + 1 : position;
        Text result(View().substr(0, position - 1));
        result.Append(s);
        result.Append(View().substr(position - 1));
        *this = result;
    }
    // Copy of count characters from 1-based position (Pascal Copy).
    Text Copy(int position, int count) const {
        if (position < 1) position = 1;
        if (position > length_ || count <= 0) return Text();
        return Text(View().substr(position - 1, count));
    }
    // 1-based position of the first occurrence of s, 0 when absent (Pascal Pos).
    int Pos(std::string_view s) const {
        auto at = View().find(s);
        return at == std::string_view::npos ? 0 : static_cast<int>(at) + 1;
    }
    int Pos(char c) const { return Pos(std::string_view(&c, 1)); }

    friend bool operator==(const Text& a, const Text& b) { return a.View() == b.View(); }
    friend bool operator==(const Text& a, std::string_view b) { return a.View() == b; }
    friend bool operator==(const Text& a, const char* b) { return a.View() == std::string_view(b); }

  private:
    std::array<uint8_t, MaxLength> bytes_{};
    int length_ = 0;
};
