// What reaches a real terminal (a pty here): the presenter's bell and the screen it leaves
// behind at the end, and the console's text on a headless standard output.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "machine_fixture.h"
#include "platform/devices/speaker.h"
#include "platform/dos/dos.h"
#include "platform/host/presenter.h"

namespace {

class TerminalOutputTest : public MachineTest {
  protected:
    void SetUp() override {
        MachineTest::SetUp();
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master_, 0);
        ASSERT_EQ(grantpt(master_), 0);
        ASSERT_EQ(unlockpt(master_), 0);
        slavePath_ = ptsname(master_);
        winsize size{};
        size.ws_row = 25;
        size.ws_col = 80;
        ioctl(master_, TIOCSWINSZ, &size);
        // No output processing: the test sees the bytes as they were written.
        slave_ = open(slavePath_.c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(slave_, 0);
        termios raw{};
        tcgetattr(slave_, &raw);
        cfmakeraw(&raw);
        tcsetattr(slave_, TCSANOW, &raw);
        const char* term = std::getenv("TERM");
        savedTerm_ = term == nullptr ? "" : term;
        setenv("TERM", "xterm", 1);  // eight colours: bright shows as bold
    }
    void TearDown() override {
        StopPresenter();
        if (savedTerm_.empty())
            unsetenv("TERM");
        else
            setenv("TERM", savedTerm_.c_str(), 1);
        if (slave_ >= 0) close(slave_);
        if (master_ >= 0) close(master_);
        MachineTest::TearDown();
    }

    // Everything the terminal has been sent so far.
    std::string Drain() {
        std::string out;
        pollfd fd{master_, POLLIN, 0};
        char buffer[4096];
        while (poll(&fd, 1, 100) > 0 && (fd.revents & POLLIN)) {
            ssize_t n = read(master_, buffer, sizeof buffer);
            if (n <= 0) break;
            out.append(buffer, static_cast<size_t>(n));
        }
        return out;
    }

    int master_ = -1;
    int slave_ = -1;
    std::string slavePath_;
    std::string savedTerm_;
};

TEST_F(TerminalOutputTest, SweepRingsTheBellOncePerTone) {
    StartPresenter(slavePath_);
    ASSERT_EQ(PresenterKind(), ConsoleKind::Terminal);
    const std::string start = Drain();
    for (int hertz = 2000; hertz <= 2100; ++hertz) {
        Sound(hertz);
        Delay(1);
    }
    NoSound();
    Sound(400);
    Delay(150);
    NoSound();
    StopPresenter();
    const std::string out = Drain();
    EXPECT_EQ(std::count(out.begin(), out.end(), '\a') - std::count(start.begin(), start.end(), '\a'), 2);
    EXPECT_EQ(SpeakerLog().size(), 104u);  // every step is still logged
}

TEST_F(TerminalOutputTest, TheLastScreenStaysOnTheTerminalInItsColours) {
    StartPresenter(slavePath_);
    ASSERT_EQ(PresenterKind(), ConsoleKind::Terminal);
    TextAttr = 0x1E;  // yellow on blue
    ConsoleWrite("Hi");
    GotoXY(1, 3);
    TextAttr = 0x70;  // a bar row: black on grey across the screen
    ClrEol();
    ConsoleWrite("Bar");
    Drain();
    StopPresenter();
    const std::string out = Drain();
    const size_t hi = out.rfind("\x1b[0;1;33;44mHi");
    ASSERT_NE(hi, std::string::npos) << out;
    const std::string screen = out.substr(hi);
    EXPECT_NE(screen.find("Hi\x1b[0m\r\n\r\n"), std::string::npos);  // row 2 is empty
    EXPECT_NE(screen.find("\x1b[0;30;47mBar" + std::string(77, ' ') + "\x1b[0m\r\n"), std::string::npos);
}

// Writes through DOS handle 1 with standard output on `fd`, and gives what `reader` got.
std::string EchoThrough(int fd, int reader, const char* bytes) {
    std::fflush(stdout);
    int saved = dup(STDOUT_FILENO);
    dup2(fd, STDOUT_FILENO);
    uint16_t done = 0;
    DosWrite(StdOutputHandle, bytes, static_cast<uint16_t>(std::char_traits<char>::length(bytes)), done);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    std::string out;
    pollfd poller{reader, POLLIN, 0};
    char buffer[256];
    while (poll(&poller, 1, 100) > 0 && (poller.revents & POLLIN)) {
        ssize_t n = read(reader, buffer, sizeof buffer);
        if (n <= 0) break;
        out.append(buffer, static_cast<size_t>(n));
    }
    return out;
}

// Sets the locale variables for one test and puts them back.
class ScopedLocale {
  public:
    explicit ScopedLocale(const char* lang) {
        for (const char* name : Names) {
            const char* value = std::getenv(name);
            saved_.push_back(value == nullptr ? std::nullopt : std::optional<std::string>(value));
            unsetenv(name);
        }
        setenv("LANG", lang, 1);
    }
    ~ScopedLocale() {
        for (size_t i = 0; i < std::size(Names); ++i) {
            if (saved_[i])
                setenv(Names[i], saved_[i]->c_str(), 1);
            else
                unsetenv(Names[i]);
        }
    }
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;

  private:
    static constexpr const char* Names[] = {"LC_ALL", "LC_CTYPE", "LANG"};
    std::vector<std::optional<std::string>> saved_;
};

// Headless, the PC's characters follow the locale: glyphs in UTF-8 for a UTF-8 locale, on a
// terminal and in a pipe (a log) alike; the CP437 bytes themselves in any other locale.
TEST_F(TerminalOutputTest, HeadlessOutputFollowsTheLocale) {
    ASSERT_EQ(PresenterKind(), ConsoleKind::Headless);
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    {
        ScopedLocale utf8("C.UTF-8");
        EXPECT_EQ(EchoThrough(slave_, master_, "\xC4 ok\x1b[0m\r\n"), "\u2500 ok\x1b[0m\r\n");
        EXPECT_EQ(EchoThrough(pipeFds[1], pipeFds[0], "\xC4 ok\r\n"), "\u2500 ok\r\n");
    }
    {
        ScopedLocale plain("C");
        EXPECT_EQ(EchoThrough(slave_, master_, "\xC4 ok\r\n"), "\xC4 ok\r\n");
        EXPECT_EQ(EchoThrough(pipeFds[1], pipeFds[0], "\xC4 ok\r\n"), "\xC4 ok\r\n");
    }
    {
        // Named for UTF-8 but not installed: the C library falls back to its own locale.
        ScopedLocale missing("xx_YY.UTF-8");
        EXPECT_EQ(EchoThrough(pipeFds[1], pipeFds[0], "\xC4 ok\r\n"), "\xC4 ok\r\n");
    }
    {
        ScopedLocale normalized("C.utf8");
        EXPECT_EQ(EchoThrough(pipeFds[1], pipeFds[0], "\xC4 ok\r\n"), "\u2500 ok\r\n");
    }
    close(pipeFds[0]);
    close(pipeFds[1]);
    EXPECT_EQ(ReadScreenCell(1, 2).Character, 0xC4);  // the emulated screen has the byte itself
}

}  // namespace
