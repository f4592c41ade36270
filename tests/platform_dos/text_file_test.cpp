// Text files: line ends, Ctrl-Z, long lines, appending and I/O results.
#include "dos_fixture.h"
#include "platform/runtime/console.h"

namespace {

// I/O checking is off here, so a failing call leaves its code for IOResult, which returns it once
// and goes back to 0.
class TextFileTest : public UncheckedIoTest {
  protected:
    // Sends the contents through a file and back: written under the host name in.txt, opened by
    // its DOS name IN.TXT, and read with ReadLn until Eof. The last IOResult also shows a failure
    // during the reads.
    std::vector<std::string> ReadAllLines(const std::string& contents, int maxLength = Text::MaxLength) {
        WriteHostFile("in.txt", contents);
        TextFile f;
        Assign(f, Text("IN.TXT"));
        Reset(f);
        EXPECT_EQ(IOResult(), 0);
        std::vector<std::string> lines;
        // The cap of 100 lines ends the loop even if Eof stays false, so a reader that stops
        // advancing gives a failed comparison instead of a hang.
        while (!Eof(f) && lines.size() < 100) {
            Text line;
            ReadLn(f, line, maxLength);
            lines.push_back(line.Str());
        }
        Close(f);
        EXPECT_EQ(IOResult(), 0);
        return lines;
    }
};

using Lines = std::vector<std::string>;

TEST_F(TextFileTest, LineEndsAndEndsOfFile) {
    struct Case {
        const char* Title;
        // A std::string, not a char pointer, so that the contents can hold a NUL: the case a, NUL,
        // b, CR, LF passes its length of 5 because the literal alone would end at the NUL.
        std::string Contents;
        Lines Expected;
    } cases[] = {
        {"CR LF", "one\r\ntwo\r\n", {"one", "two"}},
        {"LF only", "one\ntwo\n", {"one", "two"}},
        {"no final line end", "one\r\ntwo", {"one", "two"}},
        {"empty lines kept", "one\r\n\r\n\nfour\r\n", {"one", "", "", "four"}},
        {"lone CR", "one\rtwo\r\n", {"one", "two"}},
        {"Ctrl-Z ends the text", std::string("one\r\ntwo\x1Ajunk\r\nmore\r\n"), {"one", "two"}},
        {"Ctrl-Z after the last line end", std::string("one\r\n\x1A"), {"one"}},
        {"empty file", "", {}},
        {"NUL bytes are ordinary", std::string("a\0b\r\n", 5), {std::string("a\0b", 3)}},
        {"lines across the 128-byte buffer",
         std::string(127, 'x') + "\r\n" + std::string(200, 'y') + "\n",
         {std::string(127, 'x'), std::string(200, 'y')}},
    };
    // The 128-byte case puts 127 x before CR LF: the CR is byte 128 and the LF is the first byte
    // of the next buffer, so the pair has to be taken as one line end across a refill. The 200 y
    // then run over a further boundary.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Title);
        EXPECT_EQ(ReadAllLines(c.Contents), c.Expected);
    }
}

TEST_F(TextFileTest, LongLinesAreCutAndTheirRestSkipped) {
    std::string wall = std::string(90, 'a') + "\r\n" + "short\r\n" + std::string(300, 'b') + "\r\nlast";
    // With a limit of 75 the 90 a lose their last 15, and the next ReadLn starts at "short", not
    // at the leftover.
    EXPECT_EQ(ReadAllLines(wall, 75), (Lines{std::string(75, 'a'), "short", std::string(75, 'b'), "last"}));
    EXPECT_EQ(ReadAllLines(wall), (Lines{std::string(90, 'a'), "short", std::string(255, 'b'), "last"}));
}

TEST_F(TextFileTest, ReadCharPeekCharAndEof) {
    WriteHostFile("in.txt", std::string("ab\r\x1Az"));
    TextFile f;
    Assign(f, Text("IN.TXT"));
    Reset(f);
    uint8_t c = 0;
    EXPECT_EQ(PeekChar(f), 'a');
    ReadChar(f, c);
    EXPECT_EQ(c, 'a');
    ReadChar(f, c);
    EXPECT_EQ(c, 'b');
    EXPECT_EQ(PeekChar(f), '\r');
    EXPECT_FALSE(Eof(f));
    ReadChar(f, c);
    EXPECT_EQ(c, '\r');
    // Ctrl-Z (0x1A, 26) counts as the end although a z follows it in the file.
    EXPECT_TRUE(Eof(f));
    EXPECT_EQ(PeekChar(f), 26);
    ReadChar(f, c);
    EXPECT_EQ(c, 26);
    ReadChar(f, c);  // still at the Ctrl-Z: nothing beyond it is read
    EXPECT_EQ(c, 26);
    Close(f);
    EXPECT_EQ(IOResult(), 0);
}

TEST_F(TextFileTest, WriteLinesWithCrLf) {
    TextFile f;
    Assign(f, Text("OUT.TXT"));
    Rewrite(f);
    WriteLn(f, Text("first"));
    Write(f, Text("sec"));
    WriteLn(f, Text("ond"));
    WriteLn(f);
    std::string longText(300, 'z');  // more than the buffer holds, written in pieces
    // Text keeps 255 of the 300 characters, so three writes leave 765 z in the file.
    for (int i = 0; i < 3; ++i) Write(f, Text(longText));
    Close(f);
    EXPECT_EQ(IOResult(), 0);
    EXPECT_EQ(ReadHostFile("OUT.TXT"), "first\r\nsecond\r\n\r\n" + std::string(3 * 255, 'z'));
}

TEST_F(TextFileTest, RewriteEmptiesAndAppendAddsAtTheEnd) {
    WriteHostFile("log.txt", "old\r\n");
    TextFile f;
    Assign(f, Text("LOG.TXT"));
    Append(f);
    WriteLn(f, Text("added"));
    Close(f);
    EXPECT_EQ(ReadHostFile("log.txt"), "old\r\nadded\r\n");
    Rewrite(f);
    WriteLn(f, Text("fresh"));
    Close(f);
    EXPECT_EQ(IOResult(), 0);
    EXPECT_EQ(ReadHostFile("log.txt"), "fresh\r\n");
}

// Left in place, the old Ctrl-Z would stand before the new line, and a text reader would stop
// there.
TEST_F(TextFileTest, AppendCutsATrailingCtrlZ) {
    WriteHostFile("log.txt", std::string("old\r\n\x1A"));
    TextFile f;
    Assign(f, Text("LOG.TXT"));
    Append(f);
    WriteLn(f, Text("new"));
    Close(f);
    EXPECT_EQ(IOResult(), 0);
    EXPECT_EQ(ReadHostFile("log.txt"), "old\r\nnew\r\n");
}

TEST_F(TextFileTest, ResetOpenModeSharesTheFile) {
    WriteHostFile("screen.ans", "line\r\n");
    uint16_t writer = 0;
    ASSERT_EQ(DosOpen(Text("SCREEN.ANS"), AccessReadWrite | ShareDenyNone, writer), DosOk);
    TextFile plain, shared;
    Assign(plain, Text("SCREEN.ANS"));
    Reset(plain);  // compatibility and deny-mode opens of one process may coexist
    EXPECT_EQ(IOResult(), 0);
    Close(plain);
    Assign(shared, Text("SCREEN.ANS"));
    shared.ResetOpenMode = AccessRead | ShareDenyNone;
    Reset(shared);
    EXPECT_EQ(IOResult(), 0);
    Text line;
    ReadLn(shared, line);
    EXPECT_EQ(line, "line");
    Close(shared);
    DosClose(writer);

    ASSERT_EQ(DosOpen(Text("SCREEN.ANS"), AccessReadWrite | ShareDenyAll, writer), DosOk);
    // shared keeps its name and open mode from before, but the writer's handle now denies all
    // sharing, so the open fails.
    Reset(shared);
    EXPECT_EQ(IOResult(), DosErrorSharingViolation);
    DosClose(writer);
}

TEST_F(TextFileTest, IoCheckingOffReportsAndSkips) {
    TextFile missing, out;
    Assign(missing, Text("MISSING.TXT"));
    Reset(missing);
    Assign(out, Text("OUT.TXT"));
    Rewrite(out);  // skipped: the failure of Reset is still pending
    // The first call returns and clears the pending code, the second shows that nothing is left;
    // from then on I/O calls run again.
    EXPECT_EQ(IOResult(), DosErrorFileNotFound);
    EXPECT_EQ(IOResult(), 0);
    EXPECT_FALSE(std::filesystem::exists(HostPath("OUT.TXT")));
    Rewrite(out);
    EXPECT_EQ(IOResult(), 0);
    EXPECT_TRUE(std::filesystem::exists(HostPath("OUT.TXT")));
    Close(out);
}

// The steps go through a file with no name, one not open, one open for writing and one open for
// reading. IOResult clears the error after each, without which the next file call would be
// skipped.
TEST_F(TextFileTest, WrongStatesGiveTheirErrors) {
    TextFile f;
    Reset(f);
    EXPECT_EQ(IOResult(), 102);
    Assign(f, Text("F.TXT"));
    Close(f);
    EXPECT_EQ(IOResult(), 103);
    Rewrite(f);
    Text line;
    ReadLn(f, line);
    EXPECT_EQ(IOResult(), 104);
    Close(f);
    Reset(f);
    WriteLn(f, Text("x"));
    EXPECT_EQ(IOResult(), 105);
    Close(f);
    EXPECT_EQ(IOResult(), 0);
}

TEST_F(TextFileTest, OutputIsTheScreen) {
    testing::internal::CaptureStdout();
    WriteLn(Output, Text("Fatal disk I/O error!"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Fatal disk I/O error!\r\n");
    EXPECT_EQ(ReadScreenRow(1).Copy(1, 21), "Fatal disk I/O error!");
}

TEST_F(TextFileTest, IoCheckingOnMakesARunTimeError) {
    IoChecking = true;
    bool after = false;
    std::string output;
    int code = RunAsProgram(
        [&] {
            TextFile f;
            Assign(f, Text("MISSING.TXT"));
            Reset(f);
            after = true;
        },
        &output);
    EXPECT_FALSE(after);
    EXPECT_EQ(code, 2);
    // rfind with start 0 matches just at the beginning, so this tests the prefix and leaves open
    // what follows "at".
    EXPECT_EQ(output.rfind("Runtime error 2 at ", 0), 0u) << output;
}

}  // namespace
