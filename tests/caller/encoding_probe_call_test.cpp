// The built door on an `,auto` line, for callers whose terminals speak UTF-8, a one-byte
// code page, or answer nothing: each sees the door's output in its own encoding and what
// each types reaches the wall in the wall's code page.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <ostream>
#include <string>

#include "tests/caller/caller_line.h"

namespace {

using namespace callertest;
using walltest::WallText;

constexpr double Patience = 30;

const std::string Probe = "\r\xC3\xA9\x1B[6n";
const std::string PositionRequest = "\x1B[6n";

enum class Terminal { Utf8, OneByte, Silent };

struct CallerKind {
    const char* Name;
    Terminal Kind;
    std::string Erase;    // what the door sends right after the probe
    std::string Typed;    // "Café ─│" as this terminal sends it
    std::string Arrives;  // the wall's "─── box │" as it reaches this terminal
    friend void PrintTo(const CallerKind& kind, std::ostream* out) { *out << kind.Name; }
};

// A terminal that does not know the position request: it shows nothing for it and answers
// nothing. The request may come cut between two reads.
std::function<std::string(const std::string&)> IgnoringPositionRequests() {
    auto pending = std::make_shared<std::string>();
    return [pending](const std::string& bytes) {
        std::string text = *pending + bytes;
        pending->clear();
        for (size_t at; (at = text.find(PositionRequest)) != std::string::npos;)
            text.erase(at, PositionRequest.size());
        for (size_t keep = std::min(text.size(), PositionRequest.size() - 1); keep > 0; --keep) {
            if (text.compare(text.size() - keep, keep, PositionRequest, 0, keep) == 0) {
                *pending = text.substr(text.size() - keep);
                text.resize(text.size() - keep);
                break;
            }
        }
        return text;
    };
}

class ProbeCallTest : public testing::TestWithParam<CallerKind> {
  protected:
    void SetUp() override {
        int fds[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        doorEnd_ = fds[0];
        caller_ = std::make_unique<CallerEnd>(fds[1]);
        caller_->Screen.SetUtf8(GetParam().Kind == Terminal::Utf8);
        if (GetParam().Kind == Terminal::Silent) caller_->Filter = IgnoringPositionRequests();
        std::vector<std::string> wall = NumberedLines(1, 9);
        wall.push_back("\xC4\xC4\xC4 box \xB3");
        bbs_.SetWall(wall);
    }
    void TearDown() override { close(doorEnd_); }
    std::unique_ptr<DoorProcess> StartDoor(const std::string& line) {
        return std::make_unique<DoorProcess>(bbs_.Dir().Path().string(), bbs_.Environment(line),
                                             std::vector<int>{doorEnd_});
    }
    std::string Line() const { return "fd:" + std::to_string(doorEnd_) + ",auto"; }
    // The wall after the call: the old lines moved up, the caller's line last.
    std::string WallWithTheCallersLine() const {
        std::vector<std::string> lines = NumberedLines(2, 9);
        lines.push_back("\xC4\xC4\xC4 box \xB3");
        lines.push_back("Caf\x82 \xC4\xB3");
        return WallText(lines);
    }

    Bbs bbs_;
    int doorEnd_ = -1;
    std::unique_ptr<CallerEnd> caller_;
};

TEST_P(ProbeCallTest, GlyphsOutCodePageIntoTheWall) {
    auto door = StartDoor(Line());
    ASSERT_TRUE(caller_->WaitForText("<y/n>", Patience)) << caller_->Screen.Text() << door->Output();
    // The probe came first, its marks were erased before anything of the door's own.
    ASSERT_EQ(caller_->Received.substr(0, Probe.size() + GetParam().Erase.size()), Probe + GetParam().Erase);
    EXPECT_NE(caller_->Received.find(GetParam().Arrives), std::string::npos) << caller_->Screen.Text();
    caller_->Send("y" + GetParam().Typed + "\r");
    EXPECT_EQ(door->WaitForExit(Patience), 0) << door->Output();
    EXPECT_EQ(bbs_.Wall(), WallWithTheCallersLine());
}

// The caller types before the probe has reached it, and straight after its terminal answered,
// long before the door asks: not a key is lost or taken for the answer.
TEST_P(ProbeCallTest, TypeAheadAroundTheProbeKept) {
    caller_->Send("y\x1B[A");  // an arrow key, which begins as a position report does
    auto door = StartDoor(Line());
    ASSERT_TRUE(caller_->WaitFor([&] { return caller_->Received.size() >= Probe.size(); }, Patience))
        << door->Output();
    caller_->Send(GetParam().Typed + "\r");
    EXPECT_EQ(door->WaitForExit(Patience), 0) << door->Output() << caller_->Screen.Text();
    EXPECT_EQ(bbs_.Wall(), WallWithTheCallersLine());
}

INSTANTIATE_TEST_SUITE_P(Terminals, ProbeCallTest,
                         testing::Values(CallerKind{"Utf8", Terminal::Utf8, "\r \r", "Caf\u00E9 \u2500\u2502",
                                                    "\u2500\u2500\u2500 box \u2502"},
                                         CallerKind{"OneByte", Terminal::OneByte, "\r  \r",
                                                    "Caf\x82 \xC4\xB3", "\xC4\xC4\xC4 box \xB3"},
                                         CallerKind{"Silent", Terminal::Silent, "\r      \r",
                                                    "Caf\x82 \xC4\xB3", "\xC4\xC4\xC4 box \xB3"}),
                         [](const testing::TestParamInfo<CallerKind>& info) {
                             return std::string(info.param.Name);
                         });

}  // namespace

// Without `,auto` on the line the caller gets exactly what it got before the option existed,
// also where GANTRY_ENCODING makes `,auto` the default and the line names its code page.
TEST(ProbeCall, ALineWithoutAutoSendsNoProbe) {
    struct Case {
        const char* Title;
        const char* Option;
        const char* Default;
    };
    const Case cases[] = {
        {"no option, no default", "", nullptr},
        {",cp437 over an auto default", ",cp437", "GANTRY_ENCODING=auto"},
        {"no option, cp437 default", "", "GANTRY_ENCODING=CP437"},
    };
    std::string first;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Title);
        Bbs bbs;
        bbs.SetWall(NumberedLines(1, 10));
        int fds[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        CallerEnd caller(fds[1]);
        std::vector<std::string> environment = bbs.Environment("fd:" + std::to_string(fds[0]) + c.Option);
        if (c.Default != nullptr) environment.push_back(c.Default);
        DoorProcess door(bbs.Dir().Path().string(), environment, {fds[0]});
        close(fds[0]);
        ASSERT_TRUE(caller.WaitForText("<y/n>", Patience)) << caller.Screen.Text() << door.Output();
        caller.Send("n");
        EXPECT_EQ(door.WaitForExit(Patience), 0) << door.Output();
        caller.WaitForClose(Patience);
        EXPECT_EQ(caller.Received.find(PositionRequest), std::string::npos);
        if (first.empty())
            first = caller.Received;
        else
            EXPECT_EQ(caller.Received, first);
    }
}
