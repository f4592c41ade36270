#pragma once
// Case files in the tests' small text language: "case: <title>" starts a case, every other
// "keyword: argument" line is one of its steps (one space after the colon separates; the rest
// belongs to the argument); blank lines and lines starting with # are ignored. Each test
// program gives its keywords their meaning.
#include <ostream>
#include <string>
#include <vector>

namespace casefile {

struct Step {
    int Line = 0;
    std::string Keyword;
    std::string Argument;
};

struct Case {
    std::string Title;
    int Line = 0;
    std::vector<Step> Steps;
};

// Names the case in gtest's messages instead of dumping its bytes.
void PrintTo(const Case& c, std::ostream* os);

// The cases of the file; a malformed line is a test failure naming it.
std::vector<Case> LoadCases(const std::string& path);

// Texts take \e (ESC), \n, \r, \f, \a, \b, \t, \\, \xHH, and {c*N} for N copies of c.
std::string Decode(const std::string& s);
// Control characters, bytes from 127 up and backslashes as escapes, for side-by-side reports.
std::string Visible(const std::string& s);
std::string Trim(const std::string& s);
// Two upper-case hexadecimal digits.
std::string Hex(int value);

}  // namespace casefile
