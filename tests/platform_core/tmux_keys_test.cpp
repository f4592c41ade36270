// Runs the key probe in a real terminal (tmux) and checks what the BIOS ring delivered.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

std::string RunCommand(const std::string& command) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return output;
    std::array<char, 512> buffer;
    size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) output.append(buffer.data(), n);
    pclose(pipe);
    return output;
}

class TmuxKeys : public ::testing::Test {
  protected:
    void SetUp() override {
        if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
        // A server of its own for each test: the previous test's may still be going away.
        static int count = 0;
        session_ = "key_probe_" + std::to_string(getpid()) + "_" + std::to_string(count++);
        std::string probe = std::string(GANTRY_BUILD_DIR) + "/tests/key_probe";
        std::string command = "tmux -L " + session_ + " new-session -d -x 80 -y 25 -s " + session_ +
                              " 'env LANG=C.UTF-8 GANTRY_CONSOLE=tty TERM=xterm " + probe + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
        ASSERT_TRUE(WaitFor("key probe ready")) << Screen();
    }
    void TearDown() override {
        if (!session_.empty()) RunCommand("tmux -L " + session_ + " kill-server 2>/dev/null");
    }

    std::string Screen() { return RunCommand("tmux -L " + session_ + " capture-pane -p -t " + session_); }

    // Generous: the probe starts slowly in a sanitizer build on a busy machine.
    bool WaitFor(const std::string& text) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        do {
            if (Screen().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        } while (std::chrono::steady_clock::now() < end);
        return false;
    }

    // Sends keys in one go, as typed together, and waits until the probe shows the last.
    bool SendKeys(const std::string& keys, int lastNumber) {
        RunCommand("tmux -L " + session_ + " send-keys -t " + session_ + keys);
        return WaitFor("key " + std::to_string(lastNumber) + " ");
    }

    std::string session_;
};

TEST_F(TmuxKeys, TerminalKeysArriveInTheBiosRingWithPcScanCodes) {
    struct Case {
        const char* tmuxKey;
        const char* shown;
    } cases[] = {
        {"Up", "char=00 scan=48 shift=0"},    {"F1", "char=00 scan=3B shift=0"},
        {"M-c", "char=00 scan=2E shift=0"},   {"S-Up", "char=00 scan=48 shift=2"},
        {"Enter", "char=0D scan=1C shift=0"}, {"Escape", "char=1B scan=01 shift=0"},
        {"y", "char=79 scan=15 shift=0"},     {"S-Right", "char=00 scan=4D shift=2"},
        {"F12", "char=00 scan=86 shift=0"},   {"BSpace", "char=08 scan=0E shift=0"},
    };
    // All in one go but in two bursts: an Esc that a letter follows at once is Alt and that
    // letter, so the keys after Esc come once it has shown, as a typist's next key would.
    const int escape = 6;
    std::string before, after;
    for (int i = 0; i < static_cast<int>(std::size(cases)); ++i)
        (i < escape ? before : after) += std::string(" ") + cases[i].tmuxKey;
    ASSERT_TRUE(SendKeys(before, escape)) << Screen();
    ASSERT_TRUE(SendKeys(after, static_cast<int>(std::size(cases)))) << Screen();
    const std::string screen = Screen();
    for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
        std::string expected = "key " + std::to_string(i + 1) + " " + cases[i].shown;
        EXPECT_NE(screen.find(expected), std::string::npos)
            << cases[i].tmuxKey << ": want " << expected << "\n"
            << screen;
    }
    RunCommand("tmux -L " + session_ + " send-keys -t " + session_ + " C-q");
}

TEST_F(TmuxKeys, EveryCombinationKeepsItsShiftState) {
    struct Case {
        const char* tmuxKey;
        const char* shown;
    } cases[] = {
        {"S-PageUp", "char=00 scan=49 shift=2"}, {"S-PageDown", "char=00 scan=51 shift=2"},
        {"S-IC", "char=00 scan=52 shift=2"},     {"S-DC", "char=00 scan=53 shift=2"},
        {"S-Home", "char=00 scan=47 shift=2"},   {"S-End", "char=00 scan=4F shift=2"},
        {"S-Down", "char=00 scan=50 shift=2"},   {"S-Left", "char=00 scan=4B shift=2"},
        {"PageUp", "char=00 scan=49 shift=0"},   {"M-q", "char=00 scan=10 shift=0"},
        {"M-h", "char=00 scan=23 shift=0"},      {"M-g", "char=00 scan=22 shift=0"},
        {"M-t", "char=00 scan=14 shift=0"},      {"M-s", "char=00 scan=1F shift=0"},
        {"M-j", "char=00 scan=24 shift=0"},      {"M-l", "char=00 scan=26 shift=0"},
        {"M-z", "char=00 scan=2C shift=0"},      {"M-C", "char=00 scan=2E shift=2"},
        {"S-F1", "char=00 scan=54 shift=2"},     {"F10", "char=00 scan=44 shift=0"},
    };
    std::string keys;
    for (const Case& c : cases) keys += std::string(" ") + c.tmuxKey;
    const int last = static_cast<int>(std::size(cases));
    ASSERT_TRUE(SendKeys(keys, last)) << Screen();
    const std::string screen = Screen();
    for (int i = 0; i < last; ++i) {
        std::string expected = "key " + std::to_string(i + 1) + " " + cases[i].shown;
        EXPECT_NE(screen.find(expected), std::string::npos) << cases[i].tmuxKey << ": want " << expected;
    }
    RunCommand("tmux -L " + session_ + " send-keys -t " + session_ + " C-q");
}

// The sysop's terminal sends a key's sequence in pieces (over ssh, a slow link or a busy tmux):
// ESC and the rest some milliseconds apart are still the one key; an ESC nothing follows
// within a short wait is the Esc key.
TEST_F(TmuxKeys, ASequenceInPiecesIsStillOneKey) {
    struct Case {
        const char* first;
        const char* rest;
        int gapMs;
        const char* shown;
    } cases[] = {
        {"\\033", "[A", 0, "char=00 scan=48 shift=0"},   {"\\033", "[A", 20, "char=00 scan=48 shift=0"},
        {"\\033[", "3~", 30, "char=00 scan=53 shift=0"}, {"\\033", "[1;2D", 60, "char=00 scan=4B shift=2"},
        {"\\033", "OH", 60, "char=00 scan=47 shift=0"},
    };
    int count = 0;
    for (const Case& c : cases) {
        RunCommand("tmux -L " + session_ + " send-keys -l -t " + session_ + " \"$(printf '" + c.first +
                   "')\"");
        std::this_thread::sleep_for(std::chrono::milliseconds(c.gapMs));
        RunCommand("tmux -L " + session_ + " send-keys -l -t " + session_ + " '" + c.rest + "'");
        ASSERT_TRUE(WaitFor("key " + std::to_string(++count) + " ")) << c.rest << "\n" << Screen();
        std::string expected = "key " + std::to_string(count) + " " + c.shown;
        EXPECT_NE(Screen().find(expected), std::string::npos) << c.rest << " after " << c.gapMs << " ms\n"
                                                              << Screen();
    }
    RunCommand("tmux -L " + session_ + " send-keys -l -t " + session_ + " \"$(printf '\\033')\"");
    ASSERT_TRUE(WaitFor("key " + std::to_string(++count) + " char=1B scan=01")) << Screen();
    RunCommand("tmux -L " + session_ + " send-keys -t " + session_ + " C-q");
}

}  // namespace
