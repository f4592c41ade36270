// Keys a caller really sent are the caller's, whenever they arrive: a line ended with Enter
// and then a hang-up (a close or a reset straight after it) is stored, and so are keys typed
// ahead before the door had opened its port (at connect, or piped into a stdio line). The
// call that ends with no caller left still ends as a carrier loss (exit 99), so the BBS knows.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/caller/caller_line.h"

namespace callertest {
namespace {

constexpr double Patience = 30;

enum class HangUp { Close, Reset };

struct LastWordsCase {
    const char* Name;
    bool Tcp;
    HangUp How;
};

void PrintTo(const LastWordsCase& c, std::ostream* os) {
    *os << c.Name;
}

class LastWordsTest : public testing::TestWithParam<LastWordsCase> {};

TEST_P(LastWordsTest, ALineEndedBeforeTheHangUpIsStored) {
    Bbs bbs;
    bbs.SetWall(NumberedLines(1, 10));
    std::vector<int> ends(2, -1);
    if (GetParam().Tcp) {
        ends = TcpConnectionPair();
    } else {
        int fds[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        ends = {fds[0], fds[1]};
    }
    const auto madeAt = std::filesystem::last_write_time(bbs.Path("PCEDOOR.DA0"));
    CallerEnd caller(ends[1]);
    DoorProcess door(bbs.Dir().Path().string(), bbs.Environment("fd:" + std::to_string(ends[0])), {ends[0]});
    // The BBS keeps no copy: the door's end is the only one, so the caller's close reaches it.
    close(ends[0]);
    ASSERT_TRUE(caller.WaitForText("<y/n>", Patience)) << caller.Screen.Text() << door.Output();
    caller.Send("ymy last words\r");
    if (GetParam().How == HangUp::Reset) {
        const linger now{1, 0};
        setsockopt(caller.Fd(), SOL_SOCKET, SO_LINGER, &now, sizeof now);
    }
    caller.Close();
    EXPECT_EQ(door.WaitForExit(Patience), 99) << door.Output();
    std::vector<std::string> expected = NumberedLines(2, 10);
    expected.push_back("my last words");
    EXPECT_EQ(bbs.Wall(), walltest::WallText(expected));
    EXPECT_NE(door.Output().find("No carrier..., Exiting with error level 99."), std::string::npos)
        << door.Output();
    EXPECT_NE(std::filesystem::last_write_time(bbs.Path("PCEDOOR.DA0")), madeAt);
}

INSTANTIATE_TEST_SUITE_P(Lines, LastWordsTest,
                         testing::Values(LastWordsCase{"TcpClosed", true, HangUp::Close},
                                         LastWordsCase{"TcpReset", true, HangUp::Reset},
                                         LastWordsCase{"SocketPairClosed", false, HangUp::Close}),
                         [](const testing::TestParamInfo<LastWordsCase>& info) {
                             return std::string(info.param.Name);
                         });

// The caller answers and types the line before the door is even started: the bytes wait in
// the connection, and the door takes them once it runs.
TEST(TypeAheadTest, KeysSentAtConnectAreKept) {
    Bbs bbs;
    bbs.SetWall(NumberedLines(1, 10));
    std::vector<int> ends = TcpConnectionPair();
    CallerEnd caller(ends[1]);
    caller.Send("ytyped ahead\r");
    DoorProcess door(bbs.Dir().Path().string(), bbs.Environment("fd:" + std::to_string(ends[0])), {ends[0]});
    EXPECT_EQ(door.WaitForExit(Patience), 0) << door.Output();
    std::vector<std::string> expected = NumberedLines(2, 10);
    expected.push_back("typed ahead");
    EXPECT_EQ(bbs.Wall(), walltest::WallText(expected));
    close(ends[0]);
}

// A script pipes the answer and the line into a stdio line and the pipe ends: stored, and
// the end of the input is the caller's hang-up.
TEST(TypeAheadTest, APipedLineIsStored) {
    Bbs bbs;
    bbs.SetWall(NumberedLines(1, 10));
    const std::string command = "cd " + walltest::Quoted(bbs.Dir().Path().string()) +
                                " && printf 'ypiped line\\r' | env PCEXPRESS=. GANTRY_COM1=stdio " +
                                walltest::Quoted(walltest::BuiltProgram("moonplank")) + " >/dev/null 2>err";
    EXPECT_EQ(walltest::Shell(command), 99) << walltest::ReadWholeFile(bbs.Path("err"));
    std::vector<std::string> expected = NumberedLines(2, 10);
    expected.push_back("piped line");
    EXPECT_EQ(bbs.Wall(), walltest::WallText(expected));
}

}  // namespace
}  // namespace callertest
