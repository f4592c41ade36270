#pragma once
// A fresh host directory as the current directory, a started test machine with the
// expanded and extended memory a test asks for, and the shell's state cleared.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/dos/dos.h"
#include "platform/testing/test_machine.h"
#include "shell/command_resolution.h"
#include "shell/environment_copy.h"

class ShellTest : public ::testing::Test {
  protected:
    void SetUp() override { Start(0, 0); }
    void TearDown() override {
        SetExecRunHook(nullptr);
        StopMachine();
        std::filesystem::current_path(previous_);
        std::filesystem::remove_all(directory_);
    }

    void Start(uint32_t emsKilobytes, uint32_t xmsKilobytes) {
        if (directory_.empty()) {
            char pattern[] = "/tmp/gantry-shell-test-XXXXXX";
            ASSERT_NE(mkdtemp(pattern), nullptr);
            directory_ = std::filesystem::canonical(pattern).string();
            previous_ = std::filesystem::current_path();
            std::filesystem::current_path(directory_);
        }
        MachineSettings settings;
        settings.EmsKilobytes = emsKilobytes;
        settings.XmsKilobytes = xmsKilobytes;
        StartTestMachine(settings);
        // The door's memory as the shell finds it: its image read in (the first run of a
        // program reads it) before a test lays its own bytes over it.
        LoadProgramImage();
        EnvironmentCopy.reset();
        CommandProcessor.Clear();
        CommandProcessorParameters.Clear();
    }

    std::string HostPath(const std::string& relative) const { return directory_ + "/" + relative; }
    // The test directory as DOS names it (C: is the host root).
    std::string DosPath(const std::string& relative = "") const {
        std::string dos = "C:" + directory_;
        for (char& c : dos)
            if (c == '/') c = '\\';
        return relative.empty() ? dos : dos + "\\" + relative;
    }
    void WriteHostFile(const std::string& relative, const std::string& contents = "x") const {
        std::filesystem::create_directories(std::filesystem::path(HostPath(relative)).parent_path());
        std::ofstream(HostPath(relative), std::ios::binary) << contents;
    }
    std::string ReadHostFile(const std::string& relative) const {
        std::ifstream in(HostPath(relative), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    int FilesIn(const std::string& relative) const {
        int count = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(HostPath(relative)))
            ++count;
        return count;
    }

    std::string directory_;
    std::filesystem::path previous_;
};
