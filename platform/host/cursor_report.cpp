/*
 * Matches bytes one at a time against ESC [ row ; column R. Take holds them back while they fit,
 * drops them once R completes the report, and otherwise hands them on through Release in the order
 * they came.
 */
#include "platform/host/cursor_report.h"

namespace {

constexpr uint8_t Esc = 0x1B;

bool IsDigit(uint8_t byte) {
    return byte >= '0' && byte <= '9';
}

}  // namespace

void CursorReportReader::Release(std::string& keys) {
    keys += held_;
    held_.clear();
    stage_ = Stage::Idle;
}

bool CursorReportReader::Take(uint8_t byte, std::string& keys) {
    bool fits = false;
    switch (stage_) {
        case Stage::Idle:
            fits = byte == Esc;
            if (fits) stage_ = Stage::Escape;
            break;
        case Stage::Escape:
            fits = byte == '[';
            if (fits) {
                stage_ = Stage::Bracket;
                digits_ = number_ = 0;
            }
            break;
        case Stage::Bracket:
        case Stage::Row:
        case Stage::Column:
            // A fourth digit fits nothing and breaks the match off, so number_ stays at 999 or
            // less.
            if (IsDigit(byte) && digits_ < MostDigits) {
                fits = true;
                number_ = number_ * 10 + (byte - '0');
                ++digits_;
                if (stage_ == Stage::Bracket) stage_ = Stage::Row;
            } else if (byte == ';' && stage_ == Stage::Row) {
                fits = true;
                // Stage Row is entered only on a digit, so the row has one here; the column needs
                // its own digits_ check.
                row_ = number_;
                stage_ = Stage::Column;
                digits_ = number_ = 0;
            } else if (byte == 'R' && stage_ == Stage::Column && digits_ > 0) {
                column_ = number_;
                held_.clear();
                stage_ = Stage::Idle;
                return true;
            }
            break;
    }
    if (fits) {
        held_ += static_cast<char>(byte);
        return false;
    }
    if (stage_ == Stage::Idle) {
        keys += static_cast<char>(byte);
        return false;
    }
    // What was held is no report; this byte may begin one itself.
    Release(keys);
    // Recurses only once, as Release has set Idle: after ESC ESC the first is in keys, the second
    // held.
    return Take(byte, keys);
}
