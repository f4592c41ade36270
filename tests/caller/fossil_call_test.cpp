// A whole call through the door's FOSSIL driver: the door file names the FOSSIL driver, the
// machine has one resident on the same real lines, and the caller's terminal shows the wall.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/caller/caller_line.h"

namespace {

using namespace callertest;
using walltest::WallText;

constexpr double StartSeconds = 15;
constexpr double EndSeconds = 15;
// For each step after start-up: generous, as a sanitizer build on a busy machine is slow.
constexpr double StepSeconds = 30;

class FossilCallTest : public testing::Test {
  protected:
    void SetUp() override {
        std::vector<int> pair = TcpConnectionPair();
        doorEnd_ = pair[0];
        caller_ = std::make_unique<CallerEnd>(pair[1]);
        bbs_.SetWall(NumberedLines(1, 10));
        const std::string tool = walltest::Quoted(walltest::BuiltProgram("doorfile"));
        walltest::Shell("printf 'CommDriver=3\\n' | " + tool + " write door " +
                        walltest::Quoted(bbs_.Path("PCEDOOR.DA0")));
    }
    void TearDown() override { close(doorEnd_); }
    std::unique_ptr<DoorProcess> StartDoor(bool fossilResident) {
        std::vector<std::string> environment = bbs_.Environment("fd:" + std::to_string(doorEnd_));
        if (fossilResident) environment.push_back("GANTRY_FOSSIL=1");
        return std::make_unique<DoorProcess>(bbs_.Dir().Path().string(), environment,
                                             std::vector<int>{doorEnd_});
    }

    Bbs bbs_;
    int doorEnd_ = -1;
    std::unique_ptr<CallerEnd> caller_;
};

TEST_F(FossilCallTest, TheCallerAddsALineThroughTheResidentFossil) {
    auto door = StartDoor(true);
    ASSERT_TRUE(caller_->WaitForText("<y/n>", StartSeconds)) << caller_->Screen.Text() << door->Output();
    ExpectTheWall(caller_->Screen, NumberedLines(1, 10));
    // The answer and the whole line in one write, as a fast typist's or a paste arrives.
    caller_->Send("yover the FOSSIL\r");
    EXPECT_EQ(door->WaitForExit(EndSeconds), 0) << door->Output();

    std::vector<std::string> expected = NumberedLines(2, 10);
    expected.push_back("over the FOSSIL");
    EXPECT_EQ(bbs_.Wall(), WallText(expected));
    EXPECT_TRUE(caller_->WaitForText("<y/n>> over the FOSSIL", StepSeconds)) << caller_->Screen.Text();

    // Handed back with the connection open: the BBS and the caller still reach each other.
    const std::string back = "Back at the BBS\r\n";
    ASSERT_EQ(write(doorEnd_, back.data(), back.size()), static_cast<ssize_t>(back.size()));
    EXPECT_TRUE(caller_->WaitFor([&] { return caller_->Received.find(back) != std::string::npos; }, 5));
    caller_->Send("G");
    pollfd p{doorEnd_, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 5000), 1);
    char c = 0;
    EXPECT_EQ(read(doorEnd_, &c, 1), 1);
    EXPECT_EQ(c, 'G');
}

TEST_F(FossilCallTest, ACallerWhoHangsUpEndsTheDoorWith99AndTheWallKept) {
    auto door = StartDoor(true);
    ASSERT_TRUE(caller_->WaitForText("<y/n>", StartSeconds)) << caller_->Screen.Text() << door->Output();
    caller_->Send("y");
    ASSERT_TRUE(caller_->WaitForText("<y/n>>", StepSeconds)) << caller_->Screen.Text();
    caller_->Close();
    EXPECT_EQ(door->WaitForExit(EndSeconds), 99) << door->Output();
    EXPECT_EQ(bbs_.Wall(), WallText(NumberedLines(1, 10)));
}

TEST_F(FossilCallTest, WithoutAResidentFossilThePortDoesNotOpen) {
    auto door = StartDoor(false);
    EXPECT_EQ(door->WaitForExit(EndSeconds), 134) << door->Output();
    EXPECT_NE(door->Output().find("Failed to open port..."), std::string::npos) << door->Output();
    EXPECT_EQ(bbs_.Wall(), WallText(NumberedLines(1, 10)));
    caller_->Pump(100);
    EXPECT_EQ(caller_->Received, "") << "nothing reaches the caller";
}

}  // namespace
