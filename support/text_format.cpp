/*
 * Converts numbers, fixed-width fields, letter case and the DOS clock to and from short texts, and
 * searches the disk for a file. The routines build on each other: dates and times go through
 * TwoDigits and NumberText, and both cutting to a width and cutting file names go through
 * LeftText. Bad input gives a plain value such as 0, -1 or an empty text.
 */
#include "support/text_format.h"

#include <charconv>
#include "platform/dos/dos.h"

namespace {

constexpr const char* DayNames[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                     "Thursday", "Friday", "Saturday"};
constexpr const char* MonthNames[12] = {"January",   "February", "March",    "April",
                                        "May",       "June",     "July",     "August",
                                        "September", "October",  "November", "December"};
// DOS keeps a name field of 79 characters and a terminating zero.
constexpr int MaxDosNameLength = 79;

// Gives -1 for a character that is no hexadecimal digit; ParseNumber relies on that to refuse the
// text.
int HexDigitValue(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

Text NumberText(int32_t value, uint8_t width) {
    // to_chars, not the C library's printf: a start would map that large code only for this.
    char digits[16];
    // The longest value, -2147483648, takes 11 characters, so the buffer also has room for the
    // terminating zero, which to_chars does not write.
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    *end = '\0';
    Text result;
    for (auto i = end - digits; i < width; ++i) result += ' ';
    return result += digits;
}

Text HexWordText(uint16_t value) {
    static constexpr char Digits[] = "0123456789ABCDEF";
    Text text;
    // Takes the highest four bits first: 1A2Fh gives 1, A, 2, F.
    for (int shift = 12; shift >= 0; shift -= 4) text += Digits[(value >> shift) & 0xF];
    return text;
}

int16_t ParseNumber(const Text& text) {
    int i = 0;
    const int length = text.Length();
    while (i < length && text[i] == ' ') ++i;
    bool negative = false;
    // Takes one sign at most; a second one is met as a digit below and makes the result 0.
    if (i < length && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int base = 10;
    if (i < length && text[i] == '$') {
        base = 16;
        ++i;
    }
    // Reached by an empty text, spaces alone, or a sign or "$" with nothing after it.
    if (i == length) return 0;
    // One past the largest magnitude: -32768 is allowed, +32768 is not.
    const int32_t limit = negative ? 32768 : 32767;
    int32_t value = 0;
    for (; i < length; ++i) {
        int digit = HexDigitValue(text[i]);
        if (digit < 0 || digit >= base) return 0;
        value = value * base + digit;
        // Testing after each digit keeps the sum small: at most 32768 * 16 + 15, far inside 32
        // bits, however long the text is.
        if (value > limit) return 0;
    }
    return static_cast<int16_t>(negative ? -value : value);
}

Text TwoDigits(uint16_t n) {
    Text digits = NumberText(n, 0);
    return digits.Length() == 1 ? "0" + digits : digits;
}

Text PadRight(const Text& text, uint8_t width, char fill) {
    Text result = LeftText(text, width);
    while (result.Length() < width) result += fill;
    return result;
}

Text CentreText(const Text& text, uint8_t width, char fill) {
    // Ten characters in a width of 5 start at (10 - 5) / 2 + 1 = 3, so 3 to 7 stay, with two cut
    // on the left and three on the right.
    if (text.Length() > width) return text.Copy((text.Length() - width) / 2 + 1, width);
    Text result;
    // Rounds down: four characters in a width of 9 get two fills before and three after.
    const int before = (width - text.Length()) / 2;
    for (int i = 0; i < before; ++i) result += fill;
    result += text;
    while (result.Length() < width) result += fill;
    return result;
}

uint8_t UpperChar(uint8_t c) {
    return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 'a' + 'A') : c;
}

Text UpperText(const Text& text) {
    Text result = text;
    // At and Set count characters from 1, unlike the [] used in ParseNumber.
    for (int i = 1; i <= result.Length(); ++i) result.Set(i, UpperChar(result.At(i)));
    return result;
}

Text LeftText(const Text& text, uint8_t n) {
    return text.Copy(1, n);
}

Text TimeText() {
    uint8_t hour, minute, second, hundredths;
    DosGetTime(hour, minute, second, hundredths);
    return NumberText(hour, 0) + ":" + TwoDigits(minute) + ":" + TwoDigits(second);
}

Text DateText(char style) {
    uint16_t year;
    uint8_t month, day, dayOfWeek;
    DosGetDate(year, month, day, dayOfWeek);
    // The remainder keeps the index inside the table whatever day number comes back.
    const Text dayName = DayNames[dayOfWeek % 7];
    const Text monthName = month >= 1 && month <= 12 ? MonthNames[month - 1] : "";
    switch (style) {
        case 'L':
        case 'l':
            return dayName + " " + monthName + " " + NumberText(day, 0) + ", " + NumberText(year, 0);
        case 'M':
        case 'm':
            return LeftText(dayName, 3) + " " + NumberText(year, 0) + "-" + TwoDigits(month) + "-" +
                   TwoDigits(day);
        default:
            return Text();
    }
}

bool FileExists(const Text& name) {
    SearchRec found;
    // Hidden, system and read-only files count; directories and volume labels do not.
    constexpr uint8_t fileAttributes = AttrReadOnly | AttrHidden | AttrSystem | AttrArchive;
    // A name with wildcards can match a directory first, so the search goes on until a file turns
    // up or the matches run out.
    for (uint16_t result = DosFindFirst(LeftText(name, MaxDosNameLength), fileAttributes, found);
         result == DosOk; result = DosFindNext(found)) {
        if ((found.Attr & (AttrDirectory | AttrVolume)) == 0) return true;
    }
    return false;
}
