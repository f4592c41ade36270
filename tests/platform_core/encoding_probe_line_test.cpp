// The `,auto` line: the probe of the caller's terminal, the answer taken out of the input,
// the keys around it kept, and the line as UTF-8 or CP437 for the rest of the call.
#include "platform/host/encoding_probe_line.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "platform/host/clock.h"
#include "platform/host/cursor_report.h"
#include "platform/host/descriptor_line.h"
#include "platform/testing/scripted_line.h"

namespace {

using Finding = EncodingProbeLine::Finding;

const std::string ProbeBytes = "\r\xC3\xA9\x1B[6n";
const std::string Utf8Answer = "\x1B[12;2R";
const std::string OneByteAnswer = "\x1B[12;3R";
const std::string ErasedOne = "\r \r";
const std::string ErasedTwo = "\r  \r";
const std::string ErasedAll = "\r      \r";

// The UART's side of the line: the door's bytes go in, the caller's come out.
class ProbeTest : public testing::Test {
  protected:
    void SetUp() override { Start(); }
    void TearDown() override {
        line_.reset();
        UseHostClock();
    }
    // A new call on a new line; the clock from the same moment.
    void Start() {
        line_.reset();
        SetTestClock(2026, 3, 1, 12, 0, 0);
        auto scripted = std::make_unique<ScriptedHostLine>();
        host_ = scripted.get();
        line_ = std::make_unique<EncodingProbeLine>(std::move(scripted));
        line_->SetOutputs(true, true);
    }
    void Door(const std::string& bytes) {
        for (char c : bytes) ASSERT_TRUE(line_->Transmit(static_cast<uint8_t>(c)));
        line_->Pump(PumpKind::Now);
    }
    std::string Keys() {
        line_->Pump(PumpKind::Now);
        std::string keys;
        ReceivedByte byte;
        while (line_->Receive(byte)) keys += static_cast<char>(byte.Value);
        return keys;
    }

    ScriptedHostLine* host_ = nullptr;
    std::unique_ptr<EncodingProbeLine> line_;
};

TEST_F(ProbeTest, TheProbeGoesFirstAndTheDoorsOutputWaits) {
    EXPECT_EQ(host_->TakeSent(), ProbeBytes);
    Door("\x1B[2JWelcome");
    AdvanceTestClock(EncodingProbeLine::AnswerWaitMs - 1);
    line_->Pump(PumpKind::Now);
    EXPECT_EQ(host_->TakeSent(), "");
    EXPECT_EQ(line_->Found(), Finding::Waiting);
    EXPECT_TRUE(line_->Inputs().Cts);
    host_->Inject(OneByteAnswer);
    EXPECT_EQ(Keys(), "");
    EXPECT_EQ(host_->TakeSent(), ErasedTwo + "\x1B[2JWelcome");
}

struct AnswerCase {
    const char* Title;
    std::string Answer;
    Finding Found;
    std::string Erased;
    std::string Typed;   // by the caller after the answer
    std::string Stored;  // what the door reads of it
    std::string Sent;    // the door's "─é" as it reaches the caller
};

TEST_F(ProbeTest, TheAnswerMakesTheLineUtf8OrOneByteForTheWholeCall) {
    const AnswerCase cases[] = {
        {"one column further: UTF-8", Utf8Answer, Finding::Utf8, ErasedOne, "Caf\xC3\xA9 \xE2\x94\x80",
         "Caf\x82 \xC4", "\xE2\x94\x80\xC3\xA9"},
        {"two columns: one byte", OneByteAnswer, Finding::OneByte, ErasedTwo, "Caf\x82 \xC4", "Caf\x82 \xC4",
         "\xC4\x82"},
    };
    for (const AnswerCase& c : cases) {
        SCOPED_TRACE(c.Title);
        Start();
        host_->TakeSent();
        Door("\xC4");
        host_->Inject(c.Answer);
        EXPECT_EQ(Keys(), "");
        EXPECT_EQ(line_->Found(), c.Found);
        Door("\x82");
        EXPECT_EQ(host_->TakeSent(), c.Erased + c.Sent);
        // Later bytes that look like an answer decide nothing more: they are the caller's keys.
        host_->Inject(c.Typed + OneByteAnswer + Utf8Answer);
        EXPECT_EQ(Keys(), c.Stored + OneByteAnswer + Utf8Answer);
        EXPECT_EQ(line_->Found(), c.Found);
        Door("\xC4\x82");
        EXPECT_EQ(host_->TakeSent(), c.Sent);
    }
}

// The caller types before and after the answer, arrow keys and accented letters included,
// and the line's reads cut the stream anywhere.
TEST_F(ProbeTest, KeysAroundTheAnswerAreKeptWhereverTheReadsSplitIt) {
    struct Case {
        const char* Title;
        std::string Answer, Before, After, Keys;
        Finding Found;
    };
    const Case cases[] = {
        {"UTF-8", Utf8Answer, "y\xC3\xA9\x1B[A", "\xE2\x94\x82x\x1B[B", "y\x82\x1B[A\xB3x\x1B[B",
         Finding::Utf8},
        {"one byte", OneByteAnswer, "y\x82\x1B[A", "\xB3x\x1B[B", "y\x82\x1B[A\xB3x\x1B[B", Finding::OneByte},
    };
    for (const Case& c : cases) {
        const std::string stream = c.Before + c.Answer + c.After;
        for (size_t split = 0; split <= stream.size(); ++split) {
            SCOPED_TRACE(std::string(c.Title) + " split at " + std::to_string(split));
            Start();
            Door("Hi");
            host_->Inject(stream.substr(0, split));
            std::string keys = Keys();
            host_->Inject(stream.substr(split));
            keys += Keys();
            EXPECT_EQ(keys, c.Keys);
            EXPECT_EQ(line_->Found(), c.Found);
        }
    }
}

TEST_F(ProbeTest, NoAnswerWithinHalfASecondIsCp437AndALateAnswerIsNoKey) {
    host_->TakeSent();
    Door("\xC4");
    host_->Inject("ab");
    EXPECT_EQ(Keys(), "");
    AdvanceTestClock(EncodingProbeLine::AnswerWaitMs);
    EXPECT_EQ(Keys(), "ab");
    EXPECT_EQ(line_->Found(), Finding::NoAnswer);
    EXPECT_EQ(host_->TakeSent(), ErasedAll + "\xC4");
    // A lone Esc is the caller's key at once, not the start of an answer held back.
    host_->Inject("\x1B");
    EXPECT_EQ(Keys(), "\x1B");
    host_->Inject("c" + Utf8Answer + "d\xC3\xA9");
    EXPECT_EQ(Keys(), "cd\xC3\xA9");
    // Only one answer was asked for: a second is the caller's.
    host_->Inject(Utf8Answer);
    EXPECT_EQ(Keys(), Utf8Answer);
    Door("\xB3");
    EXPECT_EQ(host_->TakeSent(), "\xB3");
}

TEST_F(ProbeTest, TheCallersKeysWaitUntilTheDoorHasSpoken) {
    // The door's driver empties the chip as it opens the port; nothing typed is lost there.
    host_->Inject("y" + Utf8Answer + "n");
    EXPECT_EQ(Keys(), "");
    EXPECT_EQ(line_->Found(), Finding::Utf8);
    Door("?");
    EXPECT_EQ(Keys(), "yn");
}

TEST_F(ProbeTest, DroppedRtsHoldsTheKeptKeys) {
    Door("?");
    host_->Inject("ab" + OneByteAnswer);
    line_->Pump(PumpKind::Now);
    EXPECT_EQ(line_->Found(), Finding::OneByte);
    line_->SetOutputs(true, false);
    host_->Inject("c");
    EXPECT_EQ(Keys(), "");
    line_->SetOutputs(true, true);
    EXPECT_EQ(Keys(), "abc");
}

TEST_F(ProbeTest, BytesWithLineErrorsStayInTheirPlace) {
    Door("?");
    host_->Inject("a\x1B");
    host_->InjectBreak();
    host_->InjectParityError('p');
    host_->Inject(Utf8Answer + "b");
    line_->Pump(PumpKind::Now);
    std::string keys;
    ReceivedByte byte;
    while (line_->Receive(byte))
        keys += byte.Break         ? std::string("<break>")
                : byte.ParityError ? "<parity>"
                                   : std::string(1, byte.Value);
    EXPECT_EQ(keys, "a\x1B<break><parity>b");
    EXPECT_EQ(line_->Found(), Finding::Utf8);
}

// A caller who floods the line before answering is taken as one who does not answer, and
// the answer buried in the flood is still no key.
TEST_F(ProbeTest, AFloodBeforeTheAnswerIsKeptAndDecidesCp437) {
    host_->TakeSent();
    Door("?");
    const std::string flood(EncodingProbeLine::MostTypeAhead + 100, 'x');
    host_->Inject(flood + Utf8Answer + "z");
    std::string keys;
    for (int i = 0; i < 10; ++i) keys += Keys();
    EXPECT_EQ(keys, flood + "z");
    EXPECT_EQ(line_->Found(), Finding::NoAnswer);
    EXPECT_EQ(host_->TakeSent(), ErasedAll + "?");
}

// The door hangs up before an answer came: what it sent still reaches the caller.
TEST_F(ProbeTest, AHangUpWhileWaitingSendsTheDoorsOutputFirst) {
    host_->TakeSent();
    Door("Bye");
    line_->SetOutputs(false, true);
    EXPECT_EQ(host_->Hangups(), 1);
    EXPECT_EQ(host_->TakeSent(), ErasedAll + "Bye");
}

// On a real socket: the line's wake descriptor, which the machine's idle wait sleeps on.
class ProbeOnASocketTest : public testing::Test {
  protected:
    void SetUp() override {
        UseHostClock();
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair_), 0);
        DescriptorLineOptions options;
        options.ReadFd = options.WriteFd = pair_[0];
        options.Kind = DescriptorKind::Socket;
        line_ = std::make_unique<EncodingProbeLine>(std::make_unique<DescriptorLine>(options));
        line_->SetOutputs(true, true);
    }
    void TearDown() override {
        line_.reset();
        close(pair_[0]);
        if (pair_[1] >= 0) close(pair_[1]);
    }
    bool WakesWithin(int milliseconds) const {
        pollfd wake{line_->WakeFd(), POLLIN, 0};
        return poll(&wake, 1, milliseconds) == 1;
    }

    int pair_[2] = {-1, -1};
    std::unique_ptr<EncodingProbeLine> line_;
};

// A door asleep in the idle wait while nothing comes is woken when the wait is over.
TEST_F(ProbeOnASocketTest, TheWakeDescriptorRingsWhenTheWaitIsOver) {
    ASSERT_TRUE(WakesWithin(10 * EncodingProbeLine::AnswerWaitMs));
    line_->Pump(PumpKind::Now);
    EXPECT_EQ(line_->Found(), Finding::NoAnswer);
}

TEST_F(ProbeOnASocketTest, TheWakeDescriptorRingsOnTheAnswer) {
    ASSERT_EQ(write(pair_[1], Utf8Answer.data(), Utf8Answer.size()), static_cast<ssize_t>(Utf8Answer.size()));
    ASSERT_TRUE(WakesWithin(0));
    line_->Pump(PumpKind::Now);
    EXPECT_EQ(line_->Found(), Finding::Utf8);
}

// Nobody is left to answer: the door goes on at once and finds the carrier lost.
TEST_F(ProbeOnASocketTest, ACallerWhoHangsUpEndsTheWait) {
    close(pair_[1]);
    pair_[1] = -1;
    line_->Pump(PumpKind::Now);
    EXPECT_EQ(line_->Found(), Finding::NoAnswer);
    EXPECT_FALSE(line_->Inputs().Dcd);
}

TEST(CursorReportReaderTest, PicksTheReportOutOfTheKeys) {
    struct Case {
        const char* In;
        const char* Keys;
        int Reports, Row, Column;
    };
    const Case cases[] = {
        {"\x1B[12;34R", "", 1, 12, 34},
        {"a\x1B[1;2Rb", "ab", 1, 1, 2},
        {"\x1B[A\x1B[3;4R", "\x1B[A", 1, 3, 4},
        {"\x1B\x1B[5;6R", "\x1B", 1, 5, 6},
        {"\x1B[1;2\x1B[7;8R", "\x1B[1;2", 1, 7, 8},
        {"\x1B[;5R", "\x1B[;5R", 0, 0, 0},
        {"\x1B[5;R", "\x1B[5;R", 0, 0, 0},
        {"\x1B[1234;1R", "\x1B[1234;1R", 0, 0, 0},
        {"\x1B[1;2;3R", "\x1B[1;2;3R", 0, 0, 0},
        {"\x1B[2~", "\x1B[2~", 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.In)));
        CursorReportReader reader;
        std::string keys;
        int reports = 0;
        for (const char* p = c.In; *p != 0; ++p) reports += reader.Take(static_cast<uint8_t>(*p), keys);
        reader.Release(keys);
        EXPECT_EQ(keys, c.Keys);
        EXPECT_EQ(reports, c.Reports);
        if (c.Reports > 0) {
            EXPECT_EQ(reader.Row(), c.Row);
            EXPECT_EQ(reader.Column(), c.Column);
        }
    }
}

}  // namespace
