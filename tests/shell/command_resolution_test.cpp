/*
 * Checks how the shell turns what the door asks for into something to run: path checking, the
 * program search, the command processor, redirections and the swap directory. Host files are laid
 * out in the fixture's fresh directory and named the DOS way through DosPath. PATH, COMSPEC, TMP
 * and TEMP are set with ShellEnvironment, which changes the environment copy that the lookups
 * read. ResolveProgram replaces the name it is given with the full path, and SplitRedirection
 * shortens the parameters in place. FindCommandProcessor instead leaves its answer in two globals
 * that Start clears.
 */
#include "shell/command_resolution.h"

#include "shell/check_path.h"
#include "shell/environment_copy.h"
#include "shell_fixture.h"

namespace {

struct CheckCase {
    const char* Path;
    bool FilesOnly;
    int Expected;          // result bits or error
    const char* FullPath;  // relative to the test directory, "" for none
};

class CheckPathTest : public ShellTest, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(CheckPathTest, SplitsTheNameAndTellsWhatExists) {
    WriteHostFile("PROG.COM");
    WriteHostFile("SUB/INNER.TXT");
    const CheckCase& c = GetParam();
    Text drive, directory, name, extension, full;
    int result = CheckPath(c.Path, c.FilesOnly, drive, directory, name, extension, full);
    EXPECT_EQ(result, c.Expected) << c.Path;
    if (c.Expected < 0) {
        EXPECT_TRUE(full.Empty());
    } else {
        // With a good result an empty FullPath stands for the test directory itself, which comes
        // back with a trailing backslash, as in the case that goes into SUB and up again.
        std::string expected = c.FullPath[0] == '\0' ? DosPath() + "\\" : DosPath(c.FullPath);
        EXPECT_EQ(full.Str(), expected) << c.Path;
    }
}

// The DOS attribute byte sits in bits 8 to 15 of the result, so archive, 0x20, appears as 0x2000.
constexpr int Archive = 0x20 << 8;
constexpr int Directory = 0x10 << 8;

// Some rules the rows pin down: leading blanks go, the caller's letter case stays, and names are
// cut to 8.3, so LONGERNAME.TEXT becomes LONGERNA.TEX. A wildcard does not count as existing:
// *.COM lacks PathExists although PROG.COM is there. A path that is too long is reported as such
// even though its directories do not exist either.
INSTANTIATE_TEST_SUITE_P(
    Cases, CheckPathTest,
    ::testing::Values(
        CheckCase{"PROG.COM", true, PathHasName | PathHasExtension | PathExists | Archive, "PROG.COM"},
        CheckCase{"  prog.com", true, PathHasName | PathHasExtension | PathExists | Archive, "prog.com"},
        CheckCase{"PROG", true, PathHasName, "PROG"},
        CheckCase{"*.COM", true, PathWildcards | PathHasName | PathHasExtension, "*.COM"},
        CheckCase{"LONGERNAME.TEXT", true, PathHasName | PathHasExtension, "LONGERNA.TEX"},
        // A directory named as a file: not found in the mode for plain files, else the directory.
        CheckCase{"SUB", true, PathHasName, "SUB"},
        CheckCase{"SUB", false, PathHasDirectory | Directory, "SUB\\"},
        CheckCase{"SUB\\INNER.TXT", true,
                  PathHasDirectory | PathHasName | PathHasExtension | PathExists | Archive, "SUB\\INNER.TXT"},
        CheckCase{"SUB\\..\\PROG.COM", true,
                  PathHasDirectory | PathHasName | PathHasExtension | PathExists | Archive, "PROG.COM"},
        CheckCase{"SUB\\..", false, PathHasDirectory | PathIsDirectory | Directory, ""},
        CheckCase{"1:PROG", true, PathBadDriveLetter, ""}, CheckCase{"Q:PROG", true, PathInvalidDrive, ""},
        CheckCase{"NOWHERE\\PROG", true, PathNotFound, ""}, CheckCase{".PROG", true, PathBadName, ""},
        CheckCase{"SUB\\..X", true, PathBadName, ""},
        CheckCase{"A23456789\\B23456789\\C23456789\\D23456789\\E23456789\\F23456789\\G23456789\\X", true,
                  PathTooLong, ""}),
    [](const ::testing::TestParamInfo<CheckCase>& info) { return "Case" + std::to_string(info.index); });

TEST_F(ShellTest, DotsGoUpOneAndTwoLevels) {
    WriteHostFile("A/B/C/X");
    ASSERT_EQ(DosChangeDirectory(Text(DosPath("A\\B\\C"))), DosOk);
    Text drive, directory, name, extension, full;
    EXPECT_GT(CheckPath("..", false, drive, directory, name, extension, full), 0);
    EXPECT_EQ(full.Str(), DosPath("A\\B") + "\\");
    EXPECT_GT(CheckPath("...", false, drive, directory, name, extension, full), 0);
    EXPECT_EQ(full.Str(), DosPath("A") + "\\");
    // The check goes back to where it was.
    Text current;
    DosGetCurrentDirectory(0, current);
    EXPECT_EQ("C:\\" + current.Str(), DosPath("A\\B\\C"));
}

// The directory counts before the extension. Within the current directory HERE.EXE beats HERE.BAT,
// yet TOOL.BAT in P1 beats TOOL.COM in P2 because P1 comes earlier in PATH.
TEST_F(ShellTest, ComExeBatCurrentDirectoryThenPath) {
    WriteHostFile("HERE.EXE");
    WriteHostFile("HERE.BAT");
    WriteHostFile("P1/HERE.COM");
    WriteHostFile("P1/TOOL.BAT");
    WriteHostFile("P2/TOOL.COM");
    WriteHostFile("P2/TOOL.EXE");
    WriteHostFile("NOTES.TXT");
    WriteHostFile("P2/ONLYPATH.EXE");
    std::filesystem::create_directories(HostPath("DIRNAME.EXE"));
    // PATH holds a directory that does not exist, an empty entry and one that already ends in a
    // backslash; the search has to pass over the first two and not double the backslash of the
    // last.
    ShellEnvironment(Text("PATH=" + DosPath("NOPE") + ";;" + DosPath("P1") + ";" + DosPath("P2") + "\\"));
    struct {
        const char* Name;
        int Kind;
        std::string Found;
    } cases[] = {
        {"HERE", ProgramExecutable, DosPath("HERE.EXE")},     // the current directory before PATH
        {"TOOL", ProgramBatchFile, DosPath("P1\\TOOL.BAT")},  // the first PATH entry that has one
        {"ONLYPATH", ProgramExecutable, DosPath("P2\\ONLYPATH.EXE")},
        {"HERE.BAT", ProgramBatchFile, DosPath("HERE.BAT")},
        {"NOTES.TXT", ProgramExecutable, DosPath("NOTES.TXT")},  // run as a program since it exists
        {"C:ONLYPATH", ProgramNotFound, ""},                     // a drive: not searched along PATH
        {"SUB\\ONLYPATH", PathNotFound, ""},
        {"DIRNAME.EXE", ProgramNotFound, ""},
        {"PR*.EXE", PathBadName, ""},
    };
    for (const auto& c : cases) {
        Text name(c.Name);
        EXPECT_EQ(ResolveProgram(name), c.Kind) << c.Name;
        if (!c.Found.empty()) {
            EXPECT_EQ(name.Str(), c.Found) << c.Name;
        }
    }
    WriteHostFile("TOOL.COM");
    Text tool("TOOL");
    EXPECT_EQ(ResolveProgram(tool), ProgramExecutable);
    EXPECT_EQ(tool.Str(), DosPath("TOOL.COM"));
}

TEST_F(ShellTest, CommandProcessorComesFromItsVariableWithItsParameters) {
    WriteHostFile("DOS/COMMAND.COM");
    // The blanks before the path are skipped, and the first blank after it splits off the
    // parameters. They come back with one blank at the end that the variable did not have.
    ShellEnvironment(Text("COMSPEC=  " + DosPath("DOS\\COMMAND.COM") + " /E:1024"));
    FindCommandProcessor();
    EXPECT_EQ(CommandProcessor.Str(), DosPath("DOS\\COMMAND.COM"));
    EXPECT_EQ(CommandProcessorParameters.Str(), "/E:1024 ");
}

TEST_F(ShellTest, AMissingCommandProcessorFallsBackToCommandComAlongPath) {
    WriteHostFile("BIN/COMMAND.COM");
    ShellEnvironment(Text("COMSPEC=" + DosPath("GONE\\SHELL.COM")));
    ShellEnvironment(Text("PATH=" + DosPath("BIN")));
    FindCommandProcessor();
    EXPECT_EQ(CommandProcessor.Str(), DosPath("BIN\\COMMAND.COM"));
}

TEST_F(ShellTest, ACommandProcessorOnAnInvalidDriveLeavesNone) {
    ShellEnvironment("COMSPEC=Q:\\COMMAND.COM");
    FindCommandProcessor();
    EXPECT_TRUE(CommandProcessor.Empty());
    Text none;
    EXPECT_EQ(ResolveProgram(none), NoCommandProcessor);
}

TEST_F(ShellTest, WithoutOneSetTheHostShellStandsAsCommandCom) {
    unsetenv("COMSPEC");
    // The machine takes its environment from the host at the start, so removing the variable takes
    // effect only with a new Start.
    Start(0, 0);
    FindCommandProcessor();
    EXPECT_EQ(CommandProcessor.Str(), "C:\\COMMAND.COM");
    // Named otherwise, the same missing host file is no command processor.
    ShellEnvironment("COMSPEC=C:\\SHELL.COM");
    CommandProcessor.Clear();
    ShellEnvironment("PATH=");
    FindCommandProcessor();
    EXPECT_TRUE(CommandProcessor.Empty());
}

TEST_F(ShellTest, EnvironmentCopyChangesWithoutTouchingTheDoorsBlock) {
    // The first change makes the copy. Names compare without regard to case, so the second call
    // replaces this entry and one PROMPT is left.
    ShellEnvironment("prompt=$p$g");
    ShellEnvironment("PROMPT=Type EXIT$_$p$g");
    ShellEnvironment("NOSUCHVARIABLE=");
    ASSERT_TRUE(EnvironmentCopy.has_value());
    int prompts = 0;
    for (const Text& entry : *EnvironmentCopy) prompts += entry.View().rfind("PROMPT=", 0) == 0;
    EXPECT_EQ(prompts, 1);
    EXPECT_EQ(GetEnvironmentValue("Prompt").Str(), "Type EXIT$_$p$g");
    // GetEnv reads the door's own block. The host may have set a PROMPT there, so the check is
    // only that the new value is not in it.
    EXPECT_TRUE(GetEnv("PROMPT").Empty() || GetEnv("PROMPT").Str() != "Type EXIT$_$p$g");
    ShellEnvironment("PROMPT=");
    EXPECT_TRUE(GetEnvironmentValue("PROMPT").Empty());
    ShellEnvironment("NO EQUALS SIGN");
    EXPECT_TRUE(GetEnvironmentValue("NO EQUALS SIGN").Empty());
}

struct RedirectionCase {
    const char* Parameters;
    bool Ok;
    const char* Rest;
    const char* In;
    const char* Out;
    const char* Err;
};

class RedirectionTest : public ::testing::TestWithParam<RedirectionCase> {};

TEST_P(RedirectionTest, SplitsTheRedirectionsOffTheEnd) {
    const RedirectionCase& c = GetParam();
    Text parameters(c.Parameters), in, out, err;
    ASSERT_EQ(SplitRedirection(parameters, in, out, err), c.Ok) << c.Parameters;
    if (!c.Ok) return;
    EXPECT_EQ(parameters.Str(), c.Rest);
    EXPECT_EQ(in.Str(), c.In);
    EXPECT_EQ(out.Str(), c.Out);
    EXPECT_EQ(err.Str(), c.Err);
}

// The first > picks standard output and a second one stays at the front of the name as the mark
// for appending, so >>log gives >log; >& picks standard error in the same way. The rest keeps its
// trailing blank. A second < or a missing file name refuses the whole line.
INSTANTIATE_TEST_SUITE_P(
    Forms, RedirectionTest,
    ::testing::Values(RedirectionCase{"arg <in.txt >out.txt", true, "arg ", "in.txt", "out.txt", ""},
                      RedirectionCase{"x >>log", true, "x ", "", ">log", ""},
                      RedirectionCase{"x >&err", true, "x ", "", "", "err"},
                      RedirectionCase{"x >&>err", true, "x ", "", "", ">err"},
                      RedirectionCase{"x > a.txt", true, "x ", "", "a.txt", ""},
                      RedirectionCase{"x >a <b >&c", true, "x ", "b", "a", "c"},
                      RedirectionCase{"no redirection", true, "no redirection", "", "", ""},
                      RedirectionCase{"x <a <b", false, "", "", "", ""},
                      RedirectionCase{"x >", false, "", "", "", ""},
                      RedirectionCase{"x > | y", false, "", "", "", ""}),
    [](const ::testing::TestParamInfo<RedirectionCase>& info) {
        return "Case" + std::to_string(info.index);
    });

TEST_F(ShellTest, SwapDirectoryFirstWritableTmpTempCwd) {
    std::filesystem::create_directories(HostPath("LOCKED"));
    std::filesystem::create_directories(HostPath("TEMPDIR"));
    // Existing but read-only: a directory has to be writable to be taken, so the search moves on
    // from TMP to TEMP, and with TEMP gone to the current directory. The name found ends in a
    // backslash.
    chmod(HostPath("LOCKED").c_str(), 0555);
    ShellEnvironment(Text("TMP=" + DosPath("LOCKED")));
    ShellEnvironment(Text("TEMP=" + DosPath("TEMPDIR")));
    Text directory;
    ASSERT_TRUE(FindSwapDirectory(directory));
    EXPECT_EQ(directory.Str(), DosPath("TEMPDIR") + "\\");
    ShellEnvironment("TEMP=");
    ASSERT_TRUE(FindSwapDirectory(directory));
    EXPECT_EQ(directory.Str(), DosPath() + "\\");
    chmod(HostPath("LOCKED").c_str(), 0755);
}

}  // namespace
