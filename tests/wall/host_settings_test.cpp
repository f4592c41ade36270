// The built door started with wrong GANTRY_* settings: one line on standard error naming the
// variable, the value and the forms it takes, exit code 78, and the door files untouched.
// And the sysop's messages on a headless start, in the locale's character set.
#include <gtest/gtest.h>

#include <string>

#include "wall_test_support.h"

namespace {
using walltest::Quoted;
using walltest::ReadWholeFile;
using walltest::ScratchDirectory;
using walltest::Shell;
using walltest::WriteWholeFile;

// The same number as EX_CONFIG in sysexits.h, the customary exit code for a configuration error.
constexpr int BadSettingCode = 78;

// What one run of the built program left behind: its exit code and the two streams, read back from
// files.
struct DoorRun {
    int Code;
    std::string Out;
    std::string Err;
};

// The door in `dir` with PCEXPRESS there, headless unless `settings` says otherwise.
DoorRun RunDoor(const ScratchDirectory& dir, const std::string& settings, const std::string& switches = "") {
    // LC_ALL and LC_CTYPE take precedence over LANG, so they are removed and a LANG given in the
    // settings decides the character set. The settings come after GANTRY_CONSOLE=none, and env
    // lets the later assignment of a name win, which is how the console cases replace it. They are
    // pasted in unquoted so that one string can carry several, which leaves the quoting of unusual
    // values to the caller. Input from /dev/null keeps the program from waiting for a key.
    const std::string command = "cd " + Quoted(dir.Path().string()) + " && env -u LC_ALL -u LC_CTYPE " +
                                "PCEXPRESS=. GANTRY_CONSOLE=none " + settings + " " +
                                Quoted(walltest::BuiltProgram("moonplank")) + " " + switches +
                                " </dev/null >" + Quoted(dir / "out") + " 2>" + Quoted(dir / "err");
    const int code = Shell(command);
    // The files are read after the shell has returned, when the program has ended and its output
    // is complete. They lie in the scratch directory itself, so out and err are names a test
    // should not use for its own files.
    return {code, ReadWholeFile(dir / "out"), ReadWholeFile(dir / "err")};
}

// One wrong setting and the exact line expected for it. The name becomes part of the test's name,
// so it may hold only letters and digits and must not repeat.
struct BadSetting {
    const char* Name;     // the case's name in the test list
    const char* Setting;  // NAME=VALUE for the shell; {dir} is the scratch directory
    const char* Line;     // the message, {dir} likewise
};

// Lets GoogleTest show the setting itself for a failing case instead of the bytes of three
// pointers.
void PrintTo(const BadSetting& bad, std::ostream* os) {
    *os << bad.Setting;
}

// Replaces each {dir} in its own copy of the text, five characters at a time, until none is left.
// The message for GANTRY_COM4, for example, holds it twice. The search starts over from the
// beginning after each replacement, so it ends only because the directory's path does not itself
// contain {dir}.
std::string WithDir(std::string text, const ScratchDirectory& dir) {
    for (size_t at; (at = text.find("{dir}")) != std::string::npos;) text.replace(at, 5, dir.Path().string());
    return text;
}

class BadSettingTest : public testing::TestWithParam<BadSetting> {};

TEST_P(BadSettingTest, OneLineAndCode78) {
    ScratchDirectory dir;
    // Door files a real start would read and write back, and the wall it would create.
    const std::string doorFile(1704, '\x01'), config(15211, '\x02');
    // The contents have the real record sizes, 1704 and 15211 bytes, but are filled with 1 and 2,
    // so a record that was rewritten with proper values or zeros would differ from them.
    WriteWholeFile(dir / "PCEDOOR.DA0", doorFile);
    WriteWholeFile(dir / "EXPRESS.CF0", config);
    // This file and the folder below are what {dir}/file and {dir}/folder refer to in the table.
    // The name missing, which other cases use, must stay absent.
    WriteWholeFile(dir / "file", "not a directory\n");
    std::filesystem::create_directory(dir.Path() / "folder");

    // No switch is passed, so without the bad setting this would be an ordinary start. The tests
    // that use -? stop at the help screen instead.
    DoorRun run = RunDoor(dir, WithDir(GetParam().Setting, dir));
    EXPECT_EQ(run.Code, BadSettingCode);
    // Comparing the whole stream, line end included, also proves that nothing else was printed,
    // neither a second message nor a warning.
    EXPECT_EQ(run.Err, WithDir(GetParam().Line, dir) + "\n");
    EXPECT_EQ(run.Out, "");
    EXPECT_EQ(ReadWholeFile(dir / "PCEDOOR.DA0"), doorFile);
    EXPECT_EQ(ReadWholeFile(dir / "EXPRESS.CF0"), config);
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "MOONPLAN.DAT"));
}

// Where a setting can be wrong in several ways, the reason stands in brackets ahead of the
// accepted forms. Some values lie just outside a range, such as 65537 kilobytes where 65536 is the
// most. The console cases go through the checks one by one: a path that is missing, an ordinary
// file, a directory, and /dev/null, which is a device but no terminal. Descriptor 97 is a number
// that nothing in the command opens.
INSTANTIATE_TEST_SUITE_P(
    Env, BadSettingTest,
    testing::Values(
        BadSetting{
            "Com1Garbage", "GANTRY_COM1=garbage",
            "GANTRY: GANTRY_COM1=garbage is not a valid setting (expected tcp:, listen:, fd:, stdio or a "
            "device path): use tcp:HOST:PORT, listen:HOST:PORT, fd:N, stdio or a device path, then "
            ",telnet and one of ,cp437, ,utf8 or ,auto if wanted"},
        BadSetting{
            "Com2BadPort", "GANTRY_COM2=listen:0.0.0.0:99999,telnet",
            "GANTRY: GANTRY_COM2=listen:0.0.0.0:99999,telnet is not a valid setting (the port must be a "
            "number from 0 to 65535): use tcp:HOST:PORT, listen:HOST:PORT, fd:N, stdio or a device path, "
            "then ,telnet and one of ,cp437, ,utf8 or ,auto if wanted"},
        BadSetting{"Com8BadOption", "GANTRY_COM8=stdio,telnte",
                   "GANTRY: GANTRY_COM8=stdio,telnte is not a valid setting (unknown option \"telnte\"): use "
                   "tcp:HOST:PORT, listen:HOST:PORT, fd:N, stdio or a device path, then ,telnet and one of "
                   ",cp437, ,utf8 or ,auto if wanted"},
        BadSetting{"Com3ClosedFd", "GANTRY_COM3=fd:97",
                   "GANTRY: GANTRY_COM3=fd:97 is not a valid setting (descriptor 97 is not open): use "
                   "tcp:HOST:PORT, listen:HOST:PORT, fd:N, stdio or a device path, then ,telnet and one of "
                   ",cp437, ,utf8 or ,auto if wanted"},
        BadSetting{"Com4NoDevice", "GANTRY_COM4={dir}/file",
                   "GANTRY: GANTRY_COM4={dir}/file is not a valid setting ({dir}/file is not a device): use "
                   "tcp:HOST:PORT, listen:HOST:PORT, fd:N, stdio or a device path, then ,telnet and one of "
                   ",cp437, ,utf8 or ,auto if wanted"},
        BadSetting{"Video", "GANTRY_VIDEO=xyz",
                   "GANTRY: GANTRY_VIDEO=xyz is not a valid setting: use vga, ega, cga or mono"},
        BadSetting{"Uart", "GANTRY_UART=9999",
                   "GANTRY: GANTRY_UART=9999 is not a valid setting: use 16550A, 16550, 16450 or 8250B"},
        BadSetting{"Encoding", "GANTRY_ENCODING=latin1",
                   "GANTRY: GANTRY_ENCODING=latin1 is not a valid setting: use cp437, utf8 or auto"},
        BadSetting{
            "Com5TwoEncodings", "GANTRY_COM5=stdio,utf8,auto",
            "GANTRY: GANTRY_COM5=stdio,utf8,auto is not a valid setting (name only one of ,cp437, ,utf8 and "
            ",auto): use tcp:HOST:PORT, listen:HOST:PORT, fd:N, stdio or a device path, then ,telnet and one "
            "of ,cp437, ,utf8 or ,auto if wanted"},
        BadSetting{"Machine", "GANTRY_MACHINE=vax",
                   "GANTRY: GANTRY_MACHINE=vax is not a valid setting: use at or ps2"},
        BadSetting{"Fossil", "GANTRY_FOSSIL=yes",
                   "GANTRY: GANTRY_FOSSIL=yes is not a valid setting: use 1 for a resident FOSSIL driver, or "
                   "leave it unset for none"},
        BadSetting{
            "Ems", "GANTRY_EMS=lots",
            "GANTRY: GANTRY_EMS=lots is not a valid setting: use a number of kilobytes from 0 to 65536 "
            "(0: none)"},
        BadSetting{
            "Xms", "GANTRY_XMS=65537",
            "GANTRY: GANTRY_XMS=65537 is not a valid setting: use a number of kilobytes from 0 to 65536 "
            "(0: none)"},
        BadSetting{
            "DriveFile", "GANTRY_DRIVE_D={dir}/file",
            "GANTRY: GANTRY_DRIVE_D={dir}/file is not a valid setting (not a directory): use the path of "
            "an existing directory"},
        BadSetting{"DriveMissing", "GANTRY_DRIVE_Z={dir}/missing",
                   "GANTRY: GANTRY_DRIVE_Z={dir}/missing is not a valid setting (No such file or directory): "
                   "use the path of an existing directory"},
        BadSetting{"ConsoleMissing", "GANTRY_CONSOLE={dir}/missing",
                   "GANTRY: GANTRY_CONSOLE={dir}/missing is not a valid setting (No such file or directory): "
                   "use tty, none or the path of a terminal device"},
        BadSetting{
            "ConsoleFile", "GANTRY_CONSOLE={dir}/file",
            "GANTRY: GANTRY_CONSOLE={dir}/file is not a valid setting (not a device): use tty, none or "
            "the path of a terminal device"},
        BadSetting{
            "ConsoleFolder", "GANTRY_CONSOLE={dir}/folder",
            "GANTRY: GANTRY_CONSOLE={dir}/folder is not a valid setting (a directory): use tty, none or "
            "the path of a terminal device"},
        BadSetting{
            "ConsoleNotATty", "GANTRY_CONSOLE=/dev/null",
            "GANTRY: GANTRY_CONSOLE=/dev/null is not a valid setting (not a terminal): use tty, none or "
            "the path of a terminal device"}),
    [](const testing::TestParamInfo<BadSetting>& info) { return std::string(info.param.Name); });

// Good values in every form, upper or lower case, and an empty value, start the door.
TEST(HostSettings, GoodValuesStart) {
    ScratchDirectory dir;
    // MONO, 16550a and Auto try upper, lower and mixed case, and GANTRY_DRIVE_E is set but empty.
    // GANTRY_WALL_DIR names a path that should not exist, and a run that only prints help must not
    // object to it. The -? switch ends the program after the help screen, so no caller or door
    // file is needed.
    DoorRun run = RunDoor(dir,
                          "GANTRY_VIDEO=MONO GANTRY_UART=16550a GANTRY_MACHINE=ps2 GANTRY_FOSSIL=1 "
                          "GANTRY_EMS=0 GANTRY_ENCODING=Auto "
                          "GANTRY_XMS=65535 GANTRY_DRIVE_D=" +
                              Quoted(dir.Path().string()) + " GANTRY_DRIVE_E= GANTRY_WALL_DIR=/nowhere",
                          "-?");
    EXPECT_EQ(run.Code, 0);
    // An empty error stream rules out warnings too, so each name used above must be one the
    // program knows.
    EXPECT_EQ(run.Err, "");
    EXPECT_NE(run.Out.find("Valid command line switches"), std::string::npos) << run.Out;
}

// An unknown GANTRY_ name is a mistyped setting more often than not: the sysop is told,
// and the door runs.
TEST(HostSettings, AnUnknownNameWarns) {
    ScratchDirectory dir;
    DoorRun run = RunDoor(dir, "GANTRY_VIDOE=mono", "-?");
    EXPECT_EQ(run.Code, 0);
    // The misspelt name has a value that would be valid, so the warning is about the name alone.
    // The exit code stays 0, unlike the 78 for a bad value.
    EXPECT_EQ(run.Err, "GANTRY: warning: GANTRY_VIDOE is no setting of this program; it is ignored\n");
    EXPECT_NE(run.Out.find("Valid command line switches"), std::string::npos) << run.Out;
}

// Every byte sequence is a well-formed UTF-8 character.
bool ValidUtf8(const std::string& text) {
    // Goes from character to character: the lead byte gives the length, and the loop moves on by
    // that much, so each pass has to start on a lead byte.
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The leading bits decide: 110 means two bytes, 1110 three and 11110 four. For the box
        // line E2 94 80, E2 shifted right by 4 is 14, so the length is 3. A continuation byte in
        // lead position matches no case and gives 0.
        const size_t length = lead < 0x80         ? 1
                              : (lead >> 5) == 6  ? 2
                              : (lead >> 4) == 14 ? 3
                              : (lead >> 3) == 30 ? 4
                                                  : 0;
        // Must come before the inner loop, which would otherwise read beyond the end when the text
        // stops in the middle of a character.
        if (length == 0 || i + length > text.size()) return false;
        // The bytes after the lead must have 10 as their top bits. This is what rejects CP437
        // output: C4 looks like the lead of a two-byte character, but the C4 after it is no
        // continuation byte.
        for (size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        i += length;
    }
    return true;
}

TEST(HeadlessOutput, HelpIsUtf8InAUtf8Locale) {
    ScratchDirectory dir;
    // Only LANG is set here. It takes effect because RunDoor has removed the two variables that
    // would override it.
    DoorRun run = RunDoor(dir, "LANG=C.UTF-8", "-?");
    EXPECT_EQ(run.Code, 0);
    EXPECT_TRUE(ValidUtf8(run.Out)) << run.Out;
    // The closing line's run of character 196 is drawn as box-drawing lines.
    EXPECT_NE(run.Out.find("\u2500\u2500\u2500\u2500"), std::string::npos) << run.Out;
}

// A headless run prints the help screen line by line as the screen shows it, CR LF ended.
TEST(HeadlessOutput, HelpIsEveryLineOfTheScreen) {
    ScratchDirectory dir;
    // With LANG=C the output is CP437, one byte for each character on the screen, so the expected
    // text can be written out byte for byte.
    DoorRun run = RunDoor(dir, "LANG=C", "-?");
    EXPECT_EQ(run.Code, 0);
    // Character 196 of CP437 is the horizontal line, here 25 of them for each side of the closing
    // line.
    const std::string rule(25, '\xC4');
    EXPECT_EQ(run.Out,
              "\r\n Valid command line switches for all doors written with GANTRY Version 2.67\r\n\r\n\r\n"
              " -A  Force no ANSI color switch\r\n"
              " -C  Force no carrier checking switch\r\n"
              " -D  Force no direct screen writes switch\r\n"
              " -L  Force local mode switch\r\n"
              " -I  Force internal ansi emulation switch\r\n"
              " -N  Node number switch\r\n"
              " -F  Drop file (DOOR32.SYS, DOOR.SYS, DORINFO) or its directory switch\r\n"
              " -T  Time limit override switch\r\n"
              " -Q  Local quiet mode switch\r\n"
              " -?  This help screen switch\r\n"
              "\r\n " +
                  rule + " Switches start with - or / " + rule + "\r\n");
}

TEST(HeadlessOutput, HelpIsCp437InOtherLocales) {
    ScratchDirectory dir;
    DoorRun run = RunDoor(dir, "LANG=C", "-?");
    EXPECT_EQ(run.Code, 0);
    // The same line as in the UTF-8 test, but as raw C4 bytes. The next check makes sure that the
    // three-byte UTF-8 form does not appear beside it.
    EXPECT_NE(run.Out.find("\xC4\xC4\xC4\xC4"), std::string::npos) << run.Out;
    EXPECT_EQ(run.Out.find("\u2500"), std::string::npos) << run.Out;
}

}  // namespace
