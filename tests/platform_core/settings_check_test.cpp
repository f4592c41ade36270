// The settings check passes every good form of each GANTRY_* value (the built door's tests
// cover the wrong ones, with their messages and exit code).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host/settings_check.h"

namespace {

// The entries are taken by value because the environment array needs writable char pointers. Those
// pointers refer to the strings in this parameter, which must stay unchanged until the check
// returns.
SettingsCheck Check(std::vector<std::string> entries) {
    std::vector<char*> environment;
    for (std::string& entry : entries) environment.push_back(entry.data());
    // An environment block has no length; the null pointer marks its end.
    environment.push_back(nullptr);
    return CheckHostSettings(environment.data());
}

TEST(SettingsCheck, GoodValuesPass) {
    const std::string here = std::string(GANTRY_SOURCE_DIR);
    // The list includes edge forms: an empty value, port 0, and words in either case. GANTRYX has
    // no underscore after the prefix, so it must pass without a warning, just as PATH does.
    SettingsCheck check = Check({"GANTRY_COM1=tcp:bbs.example.org:23,telnet",
                                 "GANTRY_COM2=listen:0.0.0.0:2323",
                                 "GANTRY_COM3=listen:[::1]:0,telnet,utf8",
                                 "GANTRY_COM4=STDIO",
                                 "GANTRY_COM5=fd:0",
                                 "GANTRY_COM6=/dev/null,auto",
                                 "GANTRY_COM7=",
                                 "GANTRY_COM8=stdio,CP437",
                                 "GANTRY_ENCODING=utf8",
                                 "GANTRY_UART=8250b",
                                 "GANTRY_FOSSIL=1",
                                 "GANTRY_CONSOLE=tty",
                                 "GANTRY_VIDEO=EGA",
                                 "GANTRY_MACHINE=AT",
                                 "GANTRY_DRIVE_C=/",
                                 "GANTRY_DRIVE_Z=" + here,
                                 "GANTRY_EMS=65536",
                                 "GANTRY_XMS=0",
                                 "GANTRY_WALL_DIR=/nowhere",
                                 "PATH=/bin",
                                 "GANTRYX=1"});
    // Comparing with an empty vector makes a failure print the unexpected messages.
    EXPECT_EQ(check.Errors, std::vector<std::string>{});
    EXPECT_EQ(check.Warnings, std::vector<std::string>{});
}

// Names next to the known ones are not taken for them.
TEST(SettingsCheck, NearNamesAreUnknown) {
    // COM0 and COM9 fall just outside the accepted 1 to 8, and the lower-case name shows that
    // names are matched by case although values such as STDIO are not.
    SettingsCheck check =
        Check({"GANTRY_COM9=stdio", "GANTRY_COM0=stdio", "GANTRY_DRIVE_CC=/", "GANTRY_video=vga"});
    EXPECT_EQ(check.Errors, std::vector<std::string>{});
    // This has to stop the test on a mismatch, since the next line indexes the vector.
    ASSERT_EQ(check.Warnings.size(), 4u);
    EXPECT_EQ(check.Warnings[0], "GANTRY: warning: GANTRY_COM9 is no setting of this program; it is ignored");
}

}  // namespace
