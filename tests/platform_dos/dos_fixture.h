#pragma once
// A fresh host directory as the current directory and a started test machine for each test.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "platform/dos/dos.h"
#include "platform/testing/test_machine.h"
#include "platform/runtime/runtime.h"

class ScopedEnvironment;

class DosTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/gantry-dos-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory_ = std::filesystem::canonical(pattern).string();
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(directory_);
        StartTestMachine();
    }
    void TearDown() override {
        StopMachine();
        std::filesystem::current_path(previous_);
        std::filesystem::remove_all(directory_);
    }

    // Restarts the machine so DOS reads the host environment and directory again.
    void RestartMachine() {
        StopMachine();
        StartTestMachine();
    }

    std::string HostPath(const std::string& relative) const { return directory_ + "/" + relative; }

    void WriteHostFile(const std::string& relative, const std::string& contents) const {
        std::filesystem::create_directories(std::filesystem::path(HostPath(relative)).parent_path());
        std::ofstream(HostPath(relative), std::ios::binary) << contents;
    }

    std::string ReadHostFile(const std::string& relative) const {
        std::ifstream in(HostPath(relative), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // The directory as a DOS name on drive C: (the host root), ending in "\".
    std::string DosDirectory() const {
        std::string dos = "C:";
        for (char c : directory_) dos += c == '/' ? '\\' : c;
        return dos + "\\";
    }

    // Runs `body` as a whole program on a headless machine; returns the exit code and keeps
    // what it wrote to the host's standard output in `output`.
    int RunAsProgram(const std::function<void()>& body, std::string* output = nullptr);

    std::string directory_;
    std::filesystem::path previous_;
};

// I/O checking off, so that a failed call leaves its code for IOResult instead of ending
// the run; checking is back on and no result left pending afterwards.
class UncheckedIoTest : public DosTest {
  protected:
    void SetUp() override {
        DosTest::SetUp();
        IoChecking = false;
    }
    void TearDown() override {
        IoChecking = true;
        InOutRes = 0;
        DosTest::TearDown();
    }
};

// Sets an environment variable for one scope.
class ScopedEnvironment {
  public:
    ScopedEnvironment(const char* name, const char* value) : name_(name) {
        const char* old = getenv(name);
        had_ = old != nullptr;
        if (had_) old_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnvironment() {
        if (had_)
            setenv(name_.c_str(), old_.c_str(), 1);
        else
            unsetenv(name_.c_str());
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  private:
    std::string name_, old_;
    bool had_ = false;
};

inline int DosTest::RunAsProgram(const std::function<void()>& body, std::string* output) {
    ScopedEnvironment console("GANTRY_CONSOLE", "none");
    char name[] = "moonplank";
    char* argv[] = {name, nullptr};
    testing::internal::CaptureStdout();
    int code = RunProgram(1, argv, body);
    std::string written = testing::internal::GetCapturedStdout();
    if (output != nullptr) *output = written;
    StartTestMachine();  // RunProgram stopped the machine; TearDown stops it again
    return code;
}
