#pragma once
// Picks a terminal's cursor position report (ESC [ row ; column R, the answer to ESC [ 6 n)
// out of what a caller sends. Every other byte is the caller's and comes out in its order,
// also the bytes of a sequence that began like a report and turned out to be a key (ESC [ A).
#include "platform/machine_side.h"

#include <cstdint>
#include <string>

class CursorReportReader {
  public:
    // Takes one byte and appends to `keys` the bytes now known to be no part of a report
    // (none while a report may still be coming, several when one broke off). True when this
    // byte ended a report; Row() and Column() then give it.
    bool Take(uint8_t byte, std::string& keys);
    // Gives up the start of a report held so far: its bytes are appended to `keys`.
    void Release(std::string& keys);
    // True while bytes are held as the start of a possible report.
    bool Holding() const { return !held_.empty(); }
    int Row() const { return row_; }
    int Column() const { return column_; }

  private:
    // A terminal of more than 999 rows or columns is none a door serves.
    static constexpr int MostDigits = 3;
    enum class Stage { Idle, Escape, Bracket, Row, Column };

    std::string held_;  // the bytes of a report in progress
    Stage stage_ = Stage::Idle;
    int digits_ = 0;  // digits of the number being read
    int number_ = 0;
    int row_ = 0;
    int column_ = 0;
};
