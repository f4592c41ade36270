// GANTRY_COMn values: every kind, the options, and the malformed values a sysop may write.
#include "platform/host/line_setting.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

// Two tables drive ParseLineSetting. An accepted row holds a line text and the value each field of
// the setting must have afterwards, including the fields that its kind has no use for. A refused
// row holds a text and the exact reason expected. Each row starts from its own LineSetting and
// error string, so nothing carries over from the row before.
struct GoodCase {
    const char* Value;
    LineKind Kind;
    const char* Host;
    // 0 is expected where the kind has no port, but it is also a real value for listen:
    // "listen:localhost:0" is accepted, while the second table has "tcp:localhost:0" refused.
    uint16_t Port;
    // -1 stands for no descriptor, because 0 is a valid one: "fd:0,UTF8" must give 0.
    int Fd;
    const char* Path;
    bool Telnet;
    // nullopt means the value named no encoding, which differs from naming auto:
    // "listen:localhost:0" gives nullopt, with ",auto" added it gives LineEncoding::Auto.
    std::optional<LineEncoding> Encoding;
};

TEST(LineSettingTest, ReadsEveryKindWithItsOptions) {
    // Kinds and options match in either case, and the brackets around an IPv6 host are dropped. An
    // encoding may be repeated if it is the same one, as in "fd:5,Auto,auto"; two different ones
    // are refused below.
    const GoodCase cases[] = {
        {"tcp:127.0.0.1:2323", LineKind::Tcp, "127.0.0.1", 2323, -1, "", false, std::nullopt},
        {"TCP:bbs.example.net:23,telnet", LineKind::Tcp, "bbs.example.net", 23, -1, "", true, std::nullopt},
        {"tcp:[::1]:4000", LineKind::Tcp, "::1", 4000, -1, "", false, std::nullopt},
        {"listen:0.0.0.0:65535,telnet,utf8", LineKind::Listen, "0.0.0.0", 65535, -1, "", true,
         LineEncoding::Utf8},
        {"listen:localhost:0", LineKind::Listen, "localhost", 0, -1, "", false, std::nullopt},
        {"listen:localhost:0,auto,telnet", LineKind::Listen, "localhost", 0, -1, "", true,
         LineEncoding::Auto},
        {"fd:3", LineKind::Fd, "", 0, 3, "", false, std::nullopt},
        {"fd:4,cp437", LineKind::Fd, "", 0, 4, "", false, LineEncoding::Cp437},
        {"fd:0,UTF8", LineKind::Fd, "", 0, 0, "", false, LineEncoding::Utf8},
        {"fd:5,Auto,auto", LineKind::Fd, "", 0, 5, "", false, LineEncoding::Auto},
        {"stdio", LineKind::Stdio, "", 0, -1, "", false, std::nullopt},
        {"Stdio,telnet", LineKind::Stdio, "", 0, -1, "", true, std::nullopt},
        {"/dev/ttyS0", LineKind::Device, "", 0, -1, "/dev/ttyS0", false, std::nullopt},
        {"/dev/pts/7,utf8", LineKind::Device, "", 0, -1, "/dev/pts/7", false, LineEncoding::Utf8},
    };
    for (const GoodCase& c : cases) {
        SCOPED_TRACE(c.Value);
        LineSetting setting;
        std::string error;
        // A refusal here ends the whole test, so later rows go unchecked; the parser's own reason
        // is printed with the failure.
        ASSERT_TRUE(ParseLineSetting(c.Value, setting, error)) << error;
        EXPECT_EQ(setting.Kind, c.Kind);
        EXPECT_EQ(setting.Host, c.Host);
        EXPECT_EQ(setting.Port, c.Port);
        EXPECT_EQ(setting.Fd, c.Fd);
        EXPECT_EQ(setting.Path, c.Path);
        EXPECT_EQ(setting.Telnet, c.Telnet);
        EXPECT_EQ(setting.Encoding, c.Encoding);
    }
}

TEST(LineSettingTest, RefusesMalformedValuesWithAReason) {
    const char* cases[][2] = {
        {"", "the line is missing"},
        {"com1", "expected tcp:, listen:, fd:, stdio or a device path"},
        {"dev/ttyS0", "expected tcp:, listen:, fd:, stdio or a device path"},
        {"tcp:", "expected HOST:PORT"},
        {"tcp:localhost", "expected HOST:PORT"},
        {"tcp::23", "the host is missing"},
        {"tcp:localhost:", "the port must be a number from 1 to 65535"},
        {"tcp:localhost:0", "the port must be a number from 1 to 65535"},
        {"tcp:localhost:65536", "the port must be a number from 1 to 65535"},
        {"tcp:localhost:23x", "the port must be a number from 1 to 65535"},
        {"tcp:localhost:-1", "the port must be a number from 1 to 65535"},
        {"listen:host:99999", "the port must be a number from 0 to 65535"},
        {"tcp:::1:23", "an IPv6 address is written in brackets: [ADDRESS]:PORT"},
        {"tcp:[::1:23", "expected [ADDRESS]:PORT"},
        {"fd:", "fd: needs a descriptor number"},
        {"fd:-2", "fd: needs a descriptor number"},
        {"fd:3a", "fd: needs a descriptor number"},
        {"fd:99999999999", "fd: needs a descriptor number"},
        {"stdio,", "an option is empty"},
        {"stdio,,telnet", "an option is empty"},
        {"stdio,telnets", "unknown option \"telnets\""},
        {"stdio,utf8,auto", "name only one of ,cp437, ,utf8 and ,auto"},
        {"fd:3,cp437,telnet,UTF8", "name only one of ,cp437, ,utf8 and ,auto"},
        {"stdio2", "expected tcp:, listen:, fd:, stdio or a device path"},
    };
    for (const auto& [value, reason] : cases) {
        SCOPED_TRACE(value);
        LineSetting setting;
        // Filled in beforehand to show that a refusal leaves the setting alone. In "stdio,telnets"
        // the kind is good and only the option is wrong, so a parser that stored the kind at once
        // would turn Device into Stdio.
        setting.Kind = LineKind::Device;
        setting.Path = "untouched";
        std::string error;
        EXPECT_FALSE(ParseLineSetting(value, setting, error));
        EXPECT_EQ(error, reason);
        EXPECT_EQ(setting.Kind, LineKind::Device);
        EXPECT_EQ(setting.Path, "untouched");
    }
}

}  // namespace
