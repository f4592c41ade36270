// The caller's keys as real lines deliver them: each terminal's editing-key sequences split
// across writes at every position, with pauses between the pieces as TCP, a pty or a slow link
// make them; and the box glyphs a CP437 or a UTF-8 caller types, which are text.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/caller/caller_line.h"

namespace {

using namespace callertest;
using walltest::WallText;

constexpr double Patience = 30;

// A door on one end of a socket pair, the caller on the other; it answers what the wall holds
// once the door has ended.
class KeyCall {
  public:
    explicit KeyCall(const std::string& lineOptions = "") {
        int fds[2];
        socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds);
        doorEnd_ = fds[0];
        caller = std::make_unique<CallerEnd>(fds[1]);
        bbs.SetWall(NumberedLines(1, 10));
        door = std::make_unique<DoorProcess>(bbs.Dir().Path().string(),
                                             bbs.Environment("fd:" + std::to_string(doorEnd_) + lineOptions),
                                             std::vector<int>{doorEnd_});
    }
    ~KeyCall() { close(doorEnd_); }
    bool AtThePrompt() { return caller->WaitForText("<y/n>", Patience); }
    // The wall's lines after the door took one, or the wall as it is when the door did not end.
    std::string Ended() {
        door->WaitForExit(Patience);
        return bbs.Wall();
    }

    Bbs bbs;
    std::unique_ptr<CallerEnd> caller;
    std::unique_ptr<DoorProcess> door;

  private:
    int doorEnd_ = -1;
};

std::string WallWith(const std::string& added) {
    std::vector<std::string> lines = NumberedLines(2, 10);
    lines.push_back(added);
    return WallText(lines);
}

// One piece of what the caller types: plain text, or a key's sequence to be split.
struct Piece {
    std::string Bytes;
    bool Sequence = false;
};

struct TerminalForm {
    const char* Terminal;
    std::string Home, End, Del, Left, Right;
};

const TerminalForm Forms[] = {
    {"ANSI-BBS", "\x1b[H", "\x1b[K", "\x1b[3~", "\x1b[D", "\x1b[C"},
    {"xterm", "\x1b[H", "\x1b[F", "\x1b[3~", "\x1b[D", "\x1b[C"},
    {"VT220, PuTTY, tmux, screen", "\x1b[1~", "\x1b[4~", "\x1b[3~", "\x1b[D", "\x1b[C"},
    {"rxvt", "\x1b[7~", "\x1b[8~", "\x1b[3~", "\x1b[D", "\x1b[C"},
    {"application mode", "\x1bOH", "\x1bOF", "\x1b[3~", "\x1bOD", "\x1bOC"},
};

// "Hi", Home, "h", End, "!", Home, Del makes "i!"; then "abc", Left, Left, "X", Right, "Y"
// makes "i!aXcY".
std::vector<Piece> EditingScript(const TerminalForm& form) {
    return {{"yHi"},
            {form.Home, true},
            {"h"},
            {form.End, true},
            {"!"},
            {form.Home, true},
            {form.Del, true},
            {"\x1b[F"},  // xterm's End, whole, back to the end
            {"abc"},
            {form.Left, true},
            {form.Left, true},
            {"X"},
            {form.Right, true},
            {"Y\r"}};
}
const std::string ScriptResult = "i!aXcY";

class SplitKeysTest : public testing::TestWithParam<int> {};

// Every sequence of a line split at the same position (each at most its length - 1), the
// pieces `gap` milliseconds apart; 0 is two writes with no pause.
TEST_P(SplitKeysTest, EditingKeysSplitAtEveryPosition) {
    const auto gap = std::chrono::milliseconds(GetParam());
    for (const TerminalForm& form : Forms) {
        for (size_t split = 1; split <= 3; ++split) {
            SCOPED_TRACE(std::string(form.Terminal) + ", split after byte " + std::to_string(split));
            KeyCall call;
            ASSERT_TRUE(call.AtThePrompt()) << call.caller->Screen.Text() << call.door->Output();
            for (const Piece& piece : EditingScript(form)) {
                if (!piece.Sequence) {
                    call.caller->Send(piece.Bytes);
                    continue;
                }
                const size_t at = std::min(split, piece.Bytes.size() - 1);
                call.caller->Send(piece.Bytes.substr(0, at));
                std::this_thread::sleep_for(gap);
                call.caller->Send(piece.Bytes.substr(at));
            }
            EXPECT_EQ(call.Ended(), WallWith(ScriptResult)) << call.door->Output();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Gaps, SplitKeysTest, testing::Values(0, 2, 20, 60),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::to_string(info.param) + "ms";
                         });

// An unknown sequence (a function key the door has no use for, a terminal's report) is
// dropped whole; a lone Esc still cancels the line, leaving the wall as it was.
TEST(CallerKeysTest, UnknownSequencesAreDroppedAndALoneEscCancels) {
    {
        KeyCall call;
        ASSERT_TRUE(call.AtThePrompt()) << call.caller->Screen.Text();
        call.caller->Send("yab\x1b[99~\x1b[?1;2c\x1b[15~\x1bOxcd\r");
        EXPECT_EQ(call.Ended(), WallWith("abcd")) << call.door->Output();
    }
    {
        KeyCall call;
        ASSERT_TRUE(call.AtThePrompt()) << call.caller->Screen.Text();
        call.caller->Send("yThrown away\x1b");
        EXPECT_EQ(call.Ended(), WallText(NumberedLines(1, 10))) << call.door->Output();
    }
}

// The CP437 box glyphs share their codes with the PC's cursor and editing keys; a caller who
// types them (as CP437 bytes, or as UTF-8 through a ,utf8 line) gets them in the line.
TEST(CallerKeysTest, BoxGlyphsTypedByTheCallerAreStored) {
    const std::string cp437 =
        "ab\xC7\xC8\xCB\xCD\xCD\xCD\xCF\xD0\xD3"
        "cd";
    const std::string utf8 = "ab\u255F\u255A\u2566\u2550\u2550\u2550\u2567\u2568\u2559cd";
    struct Case {
        const char* Options;
        std::string Typed;
    };
    const Case cases[] = {{"", cp437}, {",utf8", utf8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Options);
        KeyCall call(c.Options);
        ASSERT_TRUE(call.AtThePrompt()) << call.caller->Screen.Text() << call.door->Output();
        call.caller->Send("y" + c.Typed + "\r");
        EXPECT_EQ(call.Ended(), WallWith(cp437)) << call.door->Output();
    }
}

}  // namespace
