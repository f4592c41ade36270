// Runs the emulator cases of ansi_cases.txt. The file is a small script language:
//
//   case: <title>            starts a case on a freshly started headless machine
//   write: <text>            one AnsiWrite call (consecutive writes split a sequence on purpose);
//                            every case runs a second time with each character its own call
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
#include "platform/runtime/console.h"
#include "platform/testing/test_machine.h"
#include "support/ansi_emulator.h"
#include "tests/common/case_file.h"

namespace {

using casefile::Decode;
using casefile::Hex;
using casefile::Step;
using casefile::Trim;
using casefile::Visible;
using AnsiCase = casefile::Case;

std::string CasesPath() {
    return std::string(GANTRY_SOURCE_DIR) + "/tests/support/ansi_cases.txt";
}

std::vector<AnsiCase> LoadCases() {
    return casefile::LoadCases(CasesPath());
}

std::string TrimRight(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

struct Check {
    int Line;
    std::string What, Expected, Actual;
};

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
            const std::string text = Decode(step.Argument);
            if (byteAtATime_) {
                for (char c : text) AnsiWrite(Text(std::string(1, c)));
            } else {
                AnsiWrite(Text(text));
            }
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
    bool byteAtATime_ = false;  // each write's characters one call each
};

TEST_P(AnsiCases, ScreenMatches) {
    const AnsiCase& c = GetParam();
    for (const Step& step : c.Steps) Run(step);
    ASSERT_FALSE(checks_.empty()) << CasesPath() << ":" << c.Line << ": case \"" << c.Title
                                  << "\" checks nothing";
    EXPECT_FALSE(failed_) << CasesPath() << ":" << c.Line << ": " << c.Title << "\n" << Report();
}

// Whole sequences in one write and sequences split at every character draw the same screen.
TEST_P(AnsiCases, ScreenMatchesWrittenAByteAtATime) {
    const AnsiCase& c = GetParam();
    byteAtATime_ = true;
    for (const Step& step : c.Steps) Run(step);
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
