// A caller who stops reading: after the wall the caller's terminal takes nothing more, while
// the caller keeps typing keys the door answers (Home and End in a full line). The door's
// output backs up into the line and the door waits for room; that wait still ends the call
// on the time limit, and a line that takes nothing for the whole inactivity time-out is a lost
// carrier. The caller's time on the clock is faked (libfaketime), not waited for.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>

#include "tests/caller/caller_line.h"

namespace callertest {
namespace {

constexpr const char* FakeTimeLibrary = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";
constexpr double Patience = 30;

class CallerStopsReadingTest : public testing::Test {
  protected:
    void SetUp() override {
        if (!std::filesystem::exists(FakeTimeLibrary)) GTEST_SKIP() << "faketime is not installed";
        int fds[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        // Small buffers, as a caller who shrinks its receive window: the line backs up soon.
        const int small = 4096;
        setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        setsockopt(fds[1], SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        doorEnd_ = fds[0];
        caller_ = std::make_unique<CallerEnd>(fds[1]);
        bbs_.SetWall(NumberedLines(1, 10));
    }
    void TearDown() override {
        if (typing_.joinable()) {
            shutdown(doorEnd_, SHUT_RDWR);
            typing_.join();
        }
        if (doorEnd_ >= 0) close(doorEnd_);
    }

    void SetMinutes(int minutes) {
        ASSERT_EQ(walltest::Shell("printf 'TimeLeft=" + std::to_string(minutes) +
                                  "\\nLocalFlag=0\\nComPort=1\\nAnsiFlag=1\\n' | " +
                                  walltest::Quoted(walltest::BuiltProgram("doorfile")) + " write door " +
                                  walltest::Quoted(bbs_.Path("PCEDOOR.DA0"))),
                  0);
    }

    std::unique_ptr<DoorProcess> StartDoor(const std::string& fakeTime) {
        std::vector<std::string> environment = bbs_.Environment("fd:" + std::to_string(doorEnd_));
        environment.push_back(std::string("LD_PRELOAD=") + FakeTimeLibrary);
        environment.push_back("FAKETIME=" + fakeTime);
        environment.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
        return std::make_unique<DoorProcess>(bbs_.Dir().Path().string(), environment,
                                             std::vector<int>{doorEnd_});
    }

    // The caller reads the wall, answers y with a full line and from then on only types:
    // Home and End by the thousand, each moving the cursor across the line.
    void TypeWithoutReading(DoorProcess& door) {
        ASSERT_TRUE(caller_->WaitForText("<y/n>", Patience)) << caller_->Screen.Text() << door.Output();
        std::string keys = "y" + std::string(68, 'x');
        for (int i = 0; i < 20000; ++i) keys += "\x1b[H\x1b[K";
        typing_ = std::thread([this, keys] { caller_->Send(keys); });
    }

    // The door has stopped taking the caller's input: it is held writing.
    bool DoorStopsTakingInput() {
        return caller_->WaitFor(
            [&] {
                pollfd room{caller_->Fd(), POLLOUT, 0};
                return poll(&room, 1, 500) == 0;
            },
            Patience);
    }

    std::string DoorFileField(const std::string& name) {
        std::smatch found;
        const std::string dump = bbs_.DumpDoorFile();
        return std::regex_search(dump, found, std::regex(name + "=(-?[0-9]+)\n")) ? found[1].str() : "";
    }

    Bbs bbs_;
    int doorEnd_ = -1;
    std::unique_ptr<CallerEnd> caller_;
    std::thread typing_;
};

// The minutes run out while the door waits for room: the call ends on time, hung up, with
// no time left written back (never less than none).
TEST_F(CallerStopsReadingTest, TheTimeLimitEndsTheHeldCall) {
    SetMinutes(1);
    // The minute turns eight seconds after the start.
    auto door = StartDoor("@2024-01-01 10:00:52");
    TypeWithoutReading(*door);
    ASSERT_TRUE(DoorStopsTakingInput()) << door->Output();
    ASSERT_TRUE(door->Running()) << "ended before the line was held: " << door->Output();
    EXPECT_EQ(door->WaitForExit(Patience), 0) << door->Output();
    EXPECT_EQ(DoorFileField("TimeLeft"), "0");
    // The door dropped DTR: the connection is shut down for the caller.
    EXPECT_TRUE(caller_->WaitForClose(Patience));
}

// Three minutes in which the line takes no byte, with the caller typing all the while: a lost
// carrier, exit 99, the door files written back. The clock runs sixty times as fast.
TEST_F(CallerStopsReadingTest, ALineThatTakesNothingForTheTimeOutIsALostCarrier) {
    SetMinutes(30);
    const auto madeAt = std::filesystem::last_write_time(bbs_.Path("PCEDOOR.DA0"));
    auto door = StartDoor("+0 x60");
    TypeWithoutReading(*door);
    ASSERT_TRUE(DoorStopsTakingInput()) << door->Output();
    EXPECT_EQ(door->WaitForExit(Patience), 99) << door->Output();
    EXPECT_NE(door->Output().find("No carrier..., Exiting with error level 99."), std::string::npos)
        << door->Output();
    EXPECT_NE(std::filesystem::last_write_time(bbs_.Path("PCEDOOR.DA0")), madeAt);
    const std::string left = DoorFileField("TimeLeft");
    ASSERT_FALSE(left.empty()) << bbs_.DumpDoorFile();
    EXPECT_GE(std::stoi(left), 0);
    EXPECT_LE(std::stoi(left), 30);
}

}  // namespace
}  // namespace callertest
