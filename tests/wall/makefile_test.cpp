// The Makefile as a sysop uses it: what `make run` and `make install` ask the system for, the
// door as `make install` leaves it, and the clang runtime found for whichever clang is there.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <regex>
#include <set>
#include <sstream>

#include "terminal_session.h"

namespace {

using walltest::Quoted;
using walltest::ReadWholeFile;
using walltest::ScratchDirectory;
using walltest::Shell;

const std::string Source = GANTRY_SOURCE_DIR;

// What a command wrote on its standard output and error.
std::string RunInSource(const ScratchDirectory& dir, const std::string& command) {
    Shell("cd " + Quoted(Source) + " && " + command + " >" + Quoted(dir / "out.txt") + " 2>&1");
    return ReadWholeFile(dir / "out.txt");
}

// The packages the package check of `make -n target` looks for, from each check it would run.
std::set<std::string> PackagesChecked(const std::string& target) {
    ScratchDirectory dir;
    const std::string plan = RunInSource(dir, "make -n " + target + " BUILD=" + Quoted(dir / "build"));
    std::set<std::string> packages;
    const std::regex loop("for p in ([^;]*); do dpkg -s");
    for (auto it = std::sregex_iterator(plan.begin(), plan.end(), loop); it != std::sregex_iterator(); ++it) {
        std::istringstream names((*it)[1].str());
        for (std::string name; names >> name;) packages.insert(name);
    }
    return packages;
}

TEST(MakefileTest, RunAndInstallNeedOnlyTheDoorsPackages) {
    const std::set<std::string> door = {"cmake",          "g++",           "make",      "pkg-config",
                                        "libncurses-dev", "libtelnet-dev", "zlib1g-dev"};
    EXPECT_EQ(PackagesChecked("run"), door);
    EXPECT_EQ(PackagesChecked("install"), door);
    const std::set<std::string> test = PackagesChecked("test");
    for (const char* package :
         {"libgtest-dev", "libgmock-dev", "libbenchmark-dev", "libvterm-dev", "tmux", "faketime"})
        EXPECT_EQ(test.count(package), 1u) << package;
    for (const std::string& package : door) EXPECT_EQ(test.count(package), 1u) << package;
}

bool HasSection(const std::string& program, const std::string& section) {
    return Shell("readelf -S " + Quoted(program) + " | grep -q ' " + section + " '") == 0;
}

// Installed stripped, the build tree keeping its debug symbols; the installed door still runs.
// From a build directory of its own holding copies of the built programs, with a stand-in
// cmake that finds them up to date: the tests' own programs are never rebuilt under them.
TEST(MakefileTest, InstallPutsStrippedProgramsThatRun) {
    if (!walltest::HaveProgram("readelf")) GTEST_SKIP() << "readelf is not installed";
    ScratchDirectory stage;
    const std::string build = stage / "build", bin = stage / "bin";
    std::filesystem::create_directories(build);
    std::filesystem::create_directories(bin);
    walltest::WriteWholeFile(build + "/CMakeCache.txt", "");
    for (const char* program : {"moonplank", "doorfile"})
        std::filesystem::copy_file(walltest::BuiltProgram(program), build + "/" + program);
    walltest::WriteWholeFile(bin + "/cmake", "#!/bin/sh\nexit 0\n");
    std::filesystem::permissions(bin + "/cmake", std::filesystem::perms::owner_all);
    const std::string said =
        RunInSource(stage, "PATH=" + Quoted(bin) + ":\"$PATH\" make install BUILD=" + Quoted(build) +
                               " DESTDIR=" + Quoted(stage / "root") + " PREFIX=/usr");
    for (const char* program : {"moonplank", "doorfile"}) {
        SCOPED_TRACE(program);
        const std::string installed = stage / (std::string("root/usr/bin/") + program);
        struct stat st {};
        ASSERT_EQ(stat(installed.c_str(), &st), 0) << said;
        EXPECT_EQ(st.st_mode & 0777, 0755u);
        EXPECT_FALSE(HasSection(installed, ".symtab"));
        EXPECT_FALSE(HasSection(installed, ".debug_info"));
        EXPECT_TRUE(HasSection(build + "/" + program, ".debug_info"));
    }
    EXPECT_EQ(Shell("cd " + Quoted(stage.Path().string()) + " && GANTRY_CONSOLE=none " +
                    Quoted(stage / "root/usr/bin/moonplank") + " -? >/dev/null 2>&1"),
              0);
}

// A stand-in clang of another release and a package check that finds nothing installed: the
// runtime package asked for is the one named after that clang, or none where clang already
// has its runtime.
TEST(MakefileTest, ClangRuntimePackageFollowsTheInstalledClang) {
    struct Case {
        const char* Version;
        bool RuntimeThere;
        const char* Wanted;
    };
    for (const Case& c : {Case{"19.1.4", false, "libclang-rt-19-dev"}, Case{"21.0.0", true, ""}}) {
        SCOPED_TRACE(c.Version);
        ScratchDirectory dir;
        const std::string fake = dir / "bin";
        const std::string runtime = dir / "libclang_rt.fuzzer.a";
        if (c.RuntimeThere) walltest::WriteWholeFile(runtime, "");
        walltest::WriteWholeFile(
            fake + "-clang", "#!/bin/sh\ncase \"$1\" in\n  -dumpversion) echo " + std::string(c.Version) +
                                 ";;\n  -print-file-name=*) echo " +
                                 (c.RuntimeThere ? Quoted(runtime) : "libclang_rt.fuzzer.a") + ";;\nesac\n");
        // Only the clang runtime packages are missing; installing one is recorded, not done.
        walltest::WriteWholeFile(fake + "-dpkg",
                                 "#!/bin/sh\ncase \"$2\" in libclang-rt-*) exit 1;; esac\nexit 0\n");
        walltest::WriteWholeFile(fake + "-apt-get",
                                 "#!/bin/sh\necho \"apt-get $*\" >>" + Quoted(dir / "apt.log") + "\n");
        ASSERT_EQ(Shell("mkdir " + Quoted(fake) + " && for p in clang dpkg apt-get; do mv " + Quoted(fake) +
                        "-$p " + Quoted(fake) + "/$p; chmod +x " + Quoted(fake) + "/$p; done"),
                  0);
        const std::string said = RunInSource(dir, "PATH=" + Quoted(fake) + ":\"$PATH\" make clang-deps");
        const std::string asked = said + ReadWholeFile(dir / "apt.log");
        if (*c.Wanted != '\0') {
            EXPECT_NE(asked.find(c.Wanted), std::string::npos) << asked;
        }
        EXPECT_EQ(asked.find("libclang-rt-14-dev"), std::string::npos) << asked;
        if (c.RuntimeThere) {
            EXPECT_EQ(asked.find("libclang-rt-"), std::string::npos) << asked;
        }
    }
}

}  // namespace
