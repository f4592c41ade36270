#pragma once
// A program run in a real terminal: a detached tmux session of 80 columns (25 rows unless
// told otherwise) on a private tmux server, driven with send-keys and read back with
// capture-pane.
#include <atomic>
#include <chrono>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "wall_test_support.h"

namespace walltest {

inline bool HaveProgram(const std::string& name) {
    return Shell("command -v " + name + " >/dev/null 2>&1") == 0;
}

class TerminalSession {
  public:
    // Runs `command` with the shell in `directory`; its exit code is kept for WaitForExit.
    TerminalSession(const std::string& directory, const std::string& command, int rows = 25) {
        static std::atomic<int> counter{0};
        auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        server_ = "moonplank-" + std::to_string(stamp) + "-" + std::to_string(counter++);
        exitFile_ = directory + "/exit-code-" + server_;
        screenFile_ = directory + "/screen-" + server_;
        // The shell stays after the program so the screen it left can still be read.
        std::string wrapped =
            "cd " + Quoted(directory) + " && " + command + "; echo $? > " + Quoted(exitFile_) + "; sleep 600";
        started_ =
            Tmux("new-session -d -s door -x 80 -y " + std::to_string(rows) + " " + Quoted(wrapped)) == 0;
    }
    ~TerminalSession() { Tmux("kill-server"); }
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;

    bool Started() const { return started_; }
    // Closes the terminal itself, as a sysop's window or connection that goes away: the
    // programs in it get SIGHUP and find their terminal gone.
    void CloseTerminal() { Tmux("kill-server"); }

    // Keys by tmux name (Enter, Escape, F1, y ...).
    void Keys(const std::string& names) { Tmux("send-keys -t door " + names); }
    // Text typed as it stands, all in one go.
    void Type(const std::string& text) { Tmux("send-keys -t door -l " + Quoted(text)); }
    // Text typed a key at a time, `gap` apart, as a fast typist would.
    void TypeEvery(const std::string& text, std::chrono::milliseconds gap) {
        for (char c : text) {
            Type(std::string(1, c));
            std::this_thread::sleep_for(gap);
        }
    }
    // Text pasted into the terminal from tmux's paste buffer: one write of the whole text.
    void Paste(const std::string& text) {
        Tmux("set-buffer -b paste -- " + Quoted(text));
        Tmux("paste-buffer -d -b paste -t door");
    }

    // The terminal's rows as they are now.
    // With `colours`, each row carries the SGR sequences of its colours.
    std::vector<std::string> Screen(bool colours = false) {
        std::vector<std::string> rows;
        if (Tmux(std::string("capture-pane -p ") + (colours ? "-e " : "") + "-t door > " +
                 Quoted(screenFile_)) != 0)
            return rows;
        std::istringstream text(ReadWholeFile(screenFile_));
        for (std::string row; std::getline(text, row);) rows.push_back(row);
        return rows;
    }
    std::string ScreenText() {
        std::string all;
        for (const std::string& row : Screen()) all += row + "\n";
        return all;
    }

    // The terminal's new size, as when the sysop resizes the window.
    void Resize(int rows) { Tmux("resize-window -t door -x 80 -y " + std::to_string(rows)); }

    bool WaitForText(const std::string& text, int seconds) {
        for (auto end = Deadline(seconds); std::chrono::steady_clock::now() < end; Pause())
            if (ScreenText().find(text) != std::string::npos) return true;
        return false;
    }

    bool WaitUntilGone(const std::string& text, int seconds) {
        for (auto end = Deadline(seconds); std::chrono::steady_clock::now() < end; Pause())
            if (ScreenText().find(text) == std::string::npos) return true;
        return false;
    }

    std::optional<int> WaitForExit(int seconds) {
        for (auto end = Deadline(seconds); std::chrono::steady_clock::now() < end; Pause()) {
            std::string code = ReadWholeFile(exitFile_);
            if (!code.empty() && code.back() == '\n') return std::stoi(code);
        }
        return std::nullopt;
    }

  private:
    int Tmux(const std::string& arguments) {
        return Shell("tmux -L " + server_ + " -f /dev/null " + arguments + " 2>/dev/null");
    }
    static std::chrono::steady_clock::time_point Deadline(int seconds) {
        return std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    }
    static void Pause() { std::this_thread::sleep_for(std::chrono::milliseconds(100)); }

    std::string server_;
    std::string exitFile_;
    std::string screenFile_;
    bool started_ = false;
};

}  // namespace walltest
