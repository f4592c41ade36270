// The `,utf8` line option's translation: CP437 out as UTF-8, the caller's UTF-8 back to CP437.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/testing/scripted_line.h"
#include "platform/host/utf8_line.h"

namespace {

// Encoding needs no state between calls, since each CP437 byte is a whole character.
std::string Encode(const std::string& cp437) {
    std::string out;
    Cp437ToUtf8Line(cp437, out);
    return out;
}

// Uses a new decoder for each call, so bytes of an unfinished character never carry over from one
// check to the next.
std::string Decode(const std::string& utf8) {
    Utf8LineDecoder decoder;
    std::string out;
    decoder.Decode(utf8, out);
    return out;
}

TEST(Utf8LineTest, ControlCharactersAndEscapeSequencesPassUnchanged) {
    // 0x01 and 0x7F have CP437 pictures, yet on the line they must stay control bytes in both
    // directions.
    const std::string ascii = "\x1b[0;1;37mHi\r\n\a\b\x7f\x01\x1b[2J";
    EXPECT_EQ(Encode(ascii), ascii);
    EXPECT_EQ(Decode(ascii), ascii);
}

TEST(Utf8LineTest, TheWallsLineCharactersGoOutAsTheirGlyphs) {
    EXPECT_EQ(Encode("\xC4\xC4 \xB3\xDB\xB0 \x82t\xE9"), "\u2500\u2500 \u2502\u2588\u2591 \u00E9t\u0398");
}

TEST(Utf8LineTest, EveryUpperHalfByteComesBackAsItself) {
    std::string all;
    // The counter is an int because an unsigned char could never exceed 0xFF and the loop would
    // not end.
    for (int c = 0x80; c <= 0xFF; ++c) all += static_cast<char>(c);
    EXPECT_EQ(Decode(Encode(all)), all);
}

TEST(Utf8LineTest, ACharacterSplitBetweenReadsIsCompletedByTheNext) {
    // The text is 11 bytes long, so the loop tries 12 splits, including an empty first or second
    // part. The four-byte emoji is not in the code page and becomes a single question mark
    // wherever it is cut.
    const std::string typed = "a\u00E9\u2500\U0001F600b";  // two, three and four bytes
    for (size_t split = 0; split <= typed.size(); ++split) {
        SCOPED_TRACE(split);
        Utf8LineDecoder decoder;
        std::string out;
        decoder.Decode(typed.substr(0, split), out);
        decoder.Decode(typed.substr(split), out);
        EXPECT_EQ(out, "a\x82\xC4?b");
    }
}

struct BadCase {
    const char* Title;
    std::string In;
    std::string Out;
};

TEST(Utf8LineTest, WhatTheCodePageLacksOrIsNoUtf8BecomesAQuestionMark) {
    // One bad character gives one question mark, not one for each byte: the four bytes F4 90 80 80
    // become a single mark. A plain byte that breaks a character off is kept after the mark. Its
    // literal is written in two pieces because the hex escape would otherwise take in the "A".
    const BadCase cases[] = {
        {"euro sign, not in the code page", "1\u20AC", "1?"},
        {"a CP437 byte from a terminal that is not UTF-8", "caf\x82!", "caf?!"},
        {"a stray continuation byte", "\x80x", "?x"},
        {"an overlong slash", "\xC0\xAFx", "?x"},
        {"a surrogate", "\xED\xA0\x80x", "?x"},
        {"beyond the last code point", "\xF4\x90\x80\x80x", "?x"},
        {"a character broken off by a plain byte",
         "\xE2\x94"
         "A",
         "?A"},
        {"a byte no UTF-8 uses", "\xFFz", "?z"},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.Title);
        EXPECT_EQ(Decode(c.In), c.Out);
    }
}

TEST(Utf8LineTest, APasteOfBoxDrawingComesThroughWhole) {
    std::string typed, expected;
    for (int i = 0; i < 2000; ++i) {
        typed += "\u2554\u2550\u2557 ";
        expected += "\xC9\xCD\xBB ";
    }
    Utf8LineDecoder decoder;
    std::string out;
    // Each group is 10 bytes long, three glyphs of three bytes and a space, so slices of 7 bytes
    // cut it at every possible offset in turn.
    for (size_t at = 0; at < typed.size(); at += 7) decoder.Decode(typed.substr(at, 7), out);
    EXPECT_EQ(out, expected);
}

// Sets a translating line on top of a scripted one, so a test can act as the caller below and the
// UART above.
class Utf8HostLineTest : public ::testing::Test {
  protected:
    Utf8HostLineTest() {
        auto inner = std::make_unique<ScriptedHostLine>();
        // The plain pointer is taken before the move, which empties inner; line owns the object
        // from then on, so scripted is valid only while line lives.
        scripted = inner.get();
        line = std::make_unique<Utf8HostLine>(std::move(inner));
        // With the second output, RTS, low, Receive hands over nothing, so both are raised before
        // any test reads.
        line->SetOutputs(true, true);
    }
    std::string ReceiveAll() {
        std::string got;
        ReceivedByte byte;
        while (line->Receive(byte)) got += static_cast<char>(byte.Value);
        return got;
    }
    ScriptedHostLine* scripted = nullptr;
    std::unique_ptr<Utf8HostLine> line;
};

TEST_F(Utf8HostLineTest, TheUartSendsAndReceivesTheCodePage) {
    for (char c : std::string("\x1b[0m\xC9\xCD\xBB ok")) EXPECT_TRUE(line->Transmit(static_cast<uint8_t>(c)));
    EXPECT_EQ(scripted->Sent(), "\x1b[0m\u2554\u2550\u2557 ok");
    scripted->Inject("y\u00E9\u2500\r");
    EXPECT_EQ(ReceiveAll(), "y\x82\xC4\r");
}

TEST_F(Utf8HostLineTest, AFaultyByteGoesOnAsItIs) {
    // The two bytes begin a three-byte glyph. The faulty byte ends it, and the unfinished start
    // yields no question mark of its own.
    scripted->Inject("\xE2\x94");
    scripted->InjectParityError('x');
    scripted->Inject("a");
    ReceivedByte byte;
    ASSERT_TRUE(line->Receive(byte));
    EXPECT_EQ(byte.Value, 'x');
    EXPECT_TRUE(byte.ParityError);
    ASSERT_TRUE(line->Receive(byte));
    EXPECT_EQ(byte.Value, 'a');
    EXPECT_FALSE(byte.ParityError);
}

TEST_F(Utf8HostLineTest, HeldInputStaysHeld) {
    line->SetOutputs(true, false);  // RTS dropped
    scripted->Inject("abc");
    ReceivedByte byte;
    EXPECT_FALSE(line->Receive(byte));
    line->SetOutputs(true, true);
    EXPECT_EQ(ReceiveAll(), "abc");
}

TEST_F(Utf8HostLineTest, GlyphNotTakenWholeWaitsBehindCts) {
    int changes = 0;
    line->SetChangeHandler([&] { ++changes; });
    scripted->SetRoom(1);
    EXPECT_TRUE(line->Transmit(0xC4));  // three bytes of UTF-8, one taken
    EXPECT_FALSE(line->Inputs().Cts);
    // A refused byte is not queued, so the caller has to send it again; the single 'A' in the
    // final check proves it.
    EXPECT_FALSE(line->Transmit('A'));
    scripted->SetRoom(ScriptedHostLine::Unlimited);
    // Counted again here so that only the change made by Pump, when CTS rises, satisfies the check
    // below.
    int before = changes;
    line->Pump(PumpKind::Now);
    EXPECT_TRUE(line->Inputs().Cts);
    EXPECT_GT(changes, before);
    EXPECT_TRUE(line->Transmit('A'));
    EXPECT_EQ(scripted->Sent(), "\u2500A");
}

}  // namespace
