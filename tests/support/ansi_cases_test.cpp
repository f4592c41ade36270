// Runs the emulator cases of ansi_cases.txt. The file is a small script language:
//
//   case: <title>            starts a case on a freshly started headless machine
//   write: <text>            one AnsiWrite call (consecutive writes split a sequence on purpose)
//   reset:                   AnsiReset
//   fill: <c>                every screen cell becomes c in attribute 07h
//   rows: N                  25 or 50: sets the colour text mode with that many rows
//   window: x1 y1 x2 y2      sets the console window
//   goto: x y                moves the cursor (window coordinates)
//   colour: HH               sets the text attribute
//   row N: <text>            screen row N, trailing spaces ignored
//   attrs N C1-C2: HH        every cell of row N from column C1 to C2 has attribute HH
//   cursor: x y              WhereX and WhereY
//   textattr: HH             the text attribute
//   beeps: N                 the number of beeps sounded
//
// Texts take \e (ESC), \n, \r, \f, \a, \b, \t, \\, \xHH, and {c*N} for N copies of c.
// Lines starting with # and blank lines are ignored. A failing case prints every check of
// the case with the expected and the actual value side by side.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include "platform/cpu/memory.h"
#include "platform/devices/speaker.h"
#include "platform/machine.h"
#include "platform/runtime/console.h"
#include "support/ansi_emulator.h"

namespace {

struct Step {
    int Line = 0;
    std::string Keyword;   // "row 3", "attrs 3 1-5", "write", ...
    std::string Argument;  // what follows ": "
};

struct AnsiCase {
    std::string Title;
    int Line = 0;
    std::vector<Step> Steps;
};

// Names the case in gtest's messages instead of dumping its bytes.
void PrintTo(const AnsiCase& c, std::ostream* os) {
    *os << "line " << c.Line << " \"" << c.Title << "\"";
}

std::string CasesPath() {
    return std::string(GANTRY_SOURCE_DIR) + "/tests/support/ansi_cases.txt";
}

// Decodes the escapes of the case language.
std::string Decode(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '{') {
            size_t star = s.find('*', i);
            size_t close = s.find('}', i);
            if (star == i + 2 && close != std::string::npos) {
                out.append(std::stoul(s.substr(star + 1, close - star - 1)), s[i + 1]);
                i = close;
                continue;
            }
        }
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
                out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
                i += 2;
                break;
            default:
                out += e;
                break;
        }
    }
    return out;
}

// Shows control characters as escapes, for the side-by-side report.
std::string Visible(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        if (c == 27) {
            out += "\\e";
        } else if (c < 32 || c >= 127) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string Trim(const std::string& s) {
    size_t a = s.find_first_not_of(' ');
    size_t b = s.find_last_not_of(' ');
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

std::string TrimRight(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

std::vector<AnsiCase> LoadCases() {
    std::vector<AnsiCase> cases;
    std::ifstream in(CasesPath());
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (Trim(line).empty() || Trim(line)[0] == '#') continue;
        size_t colon = line.find(':');
        if (colon == std::string::npos) {
            ADD_FAILURE() << CasesPath() << ":" << number << ": no ':' in \"" << line << "\"";
            continue;
        }
        Step step{number, Trim(line.substr(0, colon)), line.substr(colon + 1)};
        // One space after the colon separates; anything further belongs to the text.
        if (!step.Argument.empty() && step.Argument[0] == ' ') step.Argument.erase(0, 1);
        if (step.Keyword == "case") {
            cases.push_back(AnsiCase{step.Argument, number, {}});
        } else if (cases.empty()) {
            ADD_FAILURE() << CasesPath() << ":" << number << ": step before the first case";
        } else {
            cases.back().Steps.push_back(step);
        }
    }
    return cases;
}

struct Check {
    int Line;
    std::string What, Expected, Actual;
};

std::string Hex(int value) {
    char text[8];
    std::snprintf(text, sizeof text, "%02X", value);
    return text;
}

class AnsiCases : public ::testing::TestWithParam<AnsiCase> {
  protected:
    void SetUp() override {
        StartTestMachine();
        TextAttr = 0x07;
        ClrScr();
        AnsiState = AnsiEmulatorState{};
        ClearSpeakerLog();
    }
    void TearDown() override { StopMachine(); }

    void Run(const Step& step) {
        std::istringstream args(step.Argument);
        std::istringstream words(step.Keyword);
        std::string keyword;
        words >> keyword;
        if (keyword == "write") {
            AnsiWrite(Text(Decode(step.Argument)));
        } else if (keyword == "reset") {
            AnsiReset();
        } else if (keyword == "rows") {
            TextMode(std::stoi(step.Argument) > 25 ? ModeColour80 | ModeFont8x8 : ModeColour80);
        } else if (keyword == "fill") {
            const uint8_t c = static_cast<uint8_t>(Decode(step.Argument).at(0));
            for (int cell = 0; cell < ScreenRows() * ScreenColumns(); ++cell) {
                PokeByte(ColourVideoSegment, cell * 2, c);
                PokeByte(ColourVideoSegment, cell * 2 + 1, 0x07);
            }
        } else if (keyword == "window") {
            int x1, y1, x2, y2;
            args >> x1 >> y1 >> x2 >> y2;
            Window(x1, y1, x2, y2);
        } else if (keyword == "goto") {
            int x, y;
            args >> x >> y;
            GotoXY(x, y);
        } else if (keyword == "colour") {
            TextAttr = static_cast<uint8_t>(std::stoi(step.Argument, nullptr, 16));
        } else if (keyword == "row") {
            int row;
            words >> row;
            Expect(step, Visible(Decode(step.Argument)), Visible(TrimRight(ReadScreenRow(row).Str())));
        } else if (keyword == "attrs") {
            int row, first, last;
            char dash;
            words >> row >> first >> dash >> last;
            std::string actual;
            for (int column = first; column <= last; ++column) {
                std::string cell = Hex(ReadScreenCell(column, row).Attribute);
                if (actual.find(cell) == std::string::npos) actual += (actual.empty() ? "" : ",") + cell;
            }
            Expect(step, Trim(step.Argument), actual);
        } else if (keyword == "cursor") {
            Expect(step, Trim(step.Argument), std::to_string(WhereX()) + " " + std::to_string(WhereY()));
        } else if (keyword == "textattr") {
            Expect(step, Trim(step.Argument), Hex(TextAttr));
        } else if (keyword == "beeps") {
            auto log = SpeakerLog();
            int beeps = static_cast<int>(
                std::count_if(log.begin(), log.end(), [](const SpeakerEvent& e) { return e.Hertz == 400; }));
            Expect(step, Trim(step.Argument), std::to_string(beeps));
        } else {
            ADD_FAILURE() << CasesPath() << ":" << step.Line << ": unknown step \"" << step.Keyword << "\"";
        }
    }

    void Expect(const Step& step, const std::string& expected, const std::string& actual) {
        checks_.push_back({step.Line, step.Keyword, expected, actual});
        failed_ = failed_ || expected != actual;
    }

    std::string Report() const {
        size_t width = std::string("expected").size();
        for (const Check& c : checks_) width = std::max(width, c.Expected.size() + 2);
        std::ostringstream out;
        out << "   line  check         " << std::string("expected").append(width - 8, ' ') << " | actual\n";
        for (const Check& c : checks_) {
            std::string what = c.What;
            what.resize(std::max<size_t>(what.size(), 12), ' ');
            std::string expected = "|" + c.Expected + "|";
            expected.resize(width, ' ');
            out << (c.Expected == c.Actual ? "   " : "** ") << std::to_string(c.Line) << "\t" << what << "  "
                << expected << " | |" << c.Actual << "|\n";
        }
        return out.str();
    }

    std::vector<Check> checks_;
    bool failed_ = false;
};

TEST_P(AnsiCases, ScreenMatches) {
    const AnsiCase& c = GetParam();
    for (const Step& step : c.Steps) Run(step);
    ASSERT_FALSE(checks_.empty()) << CasesPath() << ":" << c.Line << ": case \"" << c.Title
                                  << "\" checks nothing";
    EXPECT_FALSE(failed_) << CasesPath() << ":" << c.Line << ": " << c.Title << "\n" << Report();
}

// The case's number and the start of its title, short enough for a line of the test output.
std::string CaseName(const ::testing::TestParamInfo<AnsiCase>& info) {
    constexpr size_t TitleShown = 30;
    std::string name = std::to_string(info.index) + "_";
    for (char c : info.param.Title.substr(0, TitleShown))
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(File, AnsiCases, ::testing::ValuesIn(LoadCases()), CaseName);

TEST(AnsiCasesFile, HasCases) {
    EXPECT_FALSE(LoadCases().empty()) << CasesPath();
}

}  // namespace
