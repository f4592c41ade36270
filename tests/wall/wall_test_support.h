#pragma once
// Helpers shared by the wall's tests: a scratch directory, whole-file reads and writes,
// and shell commands for the tests that run the built programs.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace walltest {

// A fresh directory under the system's temporary directory, removed with its contents.
class ScratchDirectory {
  public:
    ScratchDirectory() {
        static std::atomic<int> counter{0};
        auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        path_ = std::filesystem::temp_directory_path() /
                ("moonplank-test-" + std::to_string(stamp) + "-" + std::to_string(counter++));
        std::filesystem::create_directories(path_);
    }
    ~ScratchDirectory() {
        std::error_code ignored;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

  private:
    std::filesystem::path path_;
};

inline std::string ReadWholeFile(const std::string& name) {
    std::ifstream file(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

inline void WriteWholeFile(const std::string& name, const std::string& bytes) {
    std::ofstream file(name, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The file's lines as the wall writes them: each ended by CR LF.
// "line N" for N from first to last, then any lines more.
inline std::vector<std::string> NumberedLines(int first, int last, std::vector<std::string> more = {}) {
    std::vector<std::string> lines;
    for (int i = first; i <= last; ++i) lines.push_back("line " + std::to_string(i));
    lines.insert(lines.end(), more.begin(), more.end());
    return lines;
}

inline std::string WallText(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

// Single-quoted for the shell.
inline std::string Quoted(const std::string& s) {
    std::string quoted = "'";
    for (char c : s) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

// Runs a shell command; its exit status (or -1 when it did not exit normally).
inline int Shell(const std::string& command) {
    int status = std::system(command.c_str());
    if (status == -1) return -1;
    // std::system gives the wait status on this host; the exit code is its second byte.
    return (status & 0x7f) == 0 ? (status >> 8) & 0xff : -1;
}

inline std::string BuiltProgram(const std::string& name) {
    return std::string(GANTRY_BUILD_DIR) + "/" + name;
}
inline std::string BuiltTool(const std::string& name) {
    return std::string(GANTRY_BUILD_DIR) + "/tests/" + name;
}

}  // namespace walltest
