/*
 * Turns case files into lists of cases with their steps, and converts texts between escaped and
 * raw form. LoadCases splits lines but leaves arguments undecoded, so whoever runs a step calls
 * Decode where its argument is a text. Visible and Hex go the other way, for messages.
 */
#include "tests/common/case_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

namespace casefile {

void PrintTo(const Case& c, std::ostream* os) {
    *os << "line " << c.Line << " \"" << c.Title << "\"";
}

std::string Trim(const std::string& s) {
    size_t a = s.find_first_not_of(' ');
    size_t b = s.find_last_not_of(' ');
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

std::string Decode(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '{') {
            size_t star = s.find('*', i);
            size_t close = s.find('}', i);
            // The star must stand exactly two places after the brace: "{-*3}" gives "---", while
            // "{abc}" stays literal. The repeated character is taken as it is, without escapes.
            if (star == i + 2 && close != std::string::npos) {
                out.append(std::stoul(s.substr(star + 1, close - star - 1)), s[i + 1]);
                i = close;
                continue;
            }
        }
        // A backslash that ends the text has nothing to escape and is kept.
        if (c != '\\' || i + 1 == s.size()) {
            out += c;
            continue;
        }
        char e = s[++i];
        switch (e) {
            case 'e':
                out += '\x1b';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 'f':
                out += '\f';
                break;
            case 'a':
                out += '\a';
                break;
            case 'b':
                out += '\b';
                break;
            case 't':
                out += '\t';
                break;
            case 'x':
                // Two characters are read as the number, so "\x41B" gives "AB".
                out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
                i += 2;
                break;
            // Other characters stand for themselves, which is how a doubled backslash becomes one.
            default:
                out += e;
                break;
        }
    }
    return out;
}

std::string Visible(const std::string& s) {
    std::string out;
    // Unsigned, so that bytes from 128 up compare as large values and print as two digits.
    for (unsigned char c : s) {
        if (c == 27) {
            out += "\\e";
        } else if (c < 32 || c >= 127 || c == '\\') {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string Hex(int value) {
    char text[8];
    std::snprintf(text, sizeof text, "%02X", value);
    return text;
}

std::vector<Case> LoadCases(const std::string& path) {
    std::vector<Case> cases;
    std::ifstream in(path);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        // Trimming first lets a # line be indented.
        if (Trim(line).empty() || Trim(line)[0] == '#') continue;
        // The first colon splits; later ones belong to the argument.
        size_t colon = line.find(':');
        if (colon == std::string::npos) {
            // The failure is recorded and reading goes on, so one load reports every malformed
            // line.
            ADD_FAILURE() << path << ":" << number << ": no ':' in \"" << line << "\"";
            continue;
        }
        Step step{number, Trim(line.substr(0, colon)), line.substr(colon + 1)};
        // Just one space goes: two after the colon leave an argument starting with a space.
        if (!step.Argument.empty() && step.Argument[0] == ' ') step.Argument.erase(0, 1);
        if (step.Keyword == "case") {
            cases.push_back(Case{step.Argument, number, {}});
        } else if (cases.empty()) {
            ADD_FAILURE() << path << ":" << number << ": step before the first case";
        } else {
            cases.back().Steps.push_back(step);
        }
    }
    return cases;
}

}  // namespace casefile
