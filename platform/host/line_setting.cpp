// Parsing of GANTRY_COMn values into a LineSetting.
#include "platform/host/line_setting.h"

#include <charconv>
#include <climits>

namespace {

std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        // Only ASCII letters change, whatever the locale, and the length stays the same, so
        // offsets found in the copy also fit the original text.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

// The whole text must be the number: "80x" stops at the x and is refused, as are an empty text, a
// leading space or a plus sign. A minus sign is read, so "-1" is turned down by the range. On
// false, number may already have been changed.
bool ParseNumber(std::string_view text, long long low, long long high, long long& number) {
    if (text.empty()) return false;
    const char* end = text.data() + text.size();
    auto [stop, result] = std::from_chars(text.data(), end, number);
    return result == std::errc{} && stop == end && number >= low && number <= high;
}

// HOST:PORT, with an IPv6 host in brackets.
bool ParseEndpoint(std::string_view text, bool portZeroAllowed, LineSetting& out, std::string& error) {
    std::string_view host;
    std::string_view port;
    if (!text.empty() && text.front() == '[') {
        const size_t close = text.find(']');
        // The size is tested before the character behind the bracket is read, so "[::1]" alone is
        // refused without reading past its end.
        if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') {
            error = "expected [ADDRESS]:PORT";
            return false;
        }
        // For "[::1]:23" the bracket closes at 4: the host is the 3 characters from 1, "::1", and
        // the port starts at 6, "23".
        host = text.substr(1, close - 1);
        port = text.substr(close + 2);
    } else {
        const size_t colon = text.rfind(':');
        if (colon == std::string_view::npos) {
            error = "expected HOST:PORT";
            return false;
        }
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
        // The split was at the last colon, so "::1:23" leaves "::1" as host. Without brackets
        // nobody can tell whether the 23 is a port or part of the address.
        if (host.find(':') != std::string_view::npos) {
            error = "an IPv6 address is written in brackets: [ADDRESS]:PORT";
            return false;
        }
    }
    if (host.empty()) {
        error = "the host is missing";
        return false;
    }
    long long number = 0;
    if (!ParseNumber(port, portZeroAllowed ? 0 : 1, 65535, number)) {
        error = portZeroAllowed ? "the port must be a number from 0 to 65535"
                                : "the port must be a number from 1 to 65535";
        return false;
    }
    out.Host = std::string(host);
    out.Port = static_cast<uint16_t>(number);
    return true;
}

bool ParseLine(std::string_view line, LineSetting& out, std::string& error) {
    // Keywords are matched in the lower-case copy, but hosts, numbers and paths are cut from the
    // line as written, because a device path depends on its letter case.
    const std::string lower = Lower(line);
    if (lower == "stdio") {
        out.Kind = LineKind::Stdio;
        return true;
    }
    if (lower.starts_with("tcp:")) {
        out.Kind = LineKind::Tcp;
        return ParseEndpoint(line.substr(4), false, out, error);
    }
    if (lower.starts_with("listen:")) {
        out.Kind = LineKind::Listen;
        return ParseEndpoint(line.substr(7), true, out, error);
    }
    if (lower.starts_with("fd:")) {
        long long number = 0;
        if (!ParseNumber(line.substr(3), 0, INT_MAX, number)) {
            error = "fd: needs a descriptor number";
            return false;
        }
        out.Kind = LineKind::Fd;
        out.Fd = static_cast<int>(number);
        return true;
    }
    if (line.starts_with("/")) {
        out.Kind = LineKind::Device;
        out.Path = std::string(line);
        return true;
    }
    error = line.empty() ? "the line is missing" : "expected tcp:, listen:, fd:, stdio or a device path";
    return false;
}

}  // namespace

bool ParseLineEncoding(std::string_view text, LineEncoding& out) {
    const std::string lower = Lower(text);
    if (lower == "cp437") {
        out = LineEncoding::Cp437;
    } else if (lower == "utf8") {
        out = LineEncoding::Utf8;
    } else if (lower == "auto") {
        out = LineEncoding::Auto;
    } else {
        return false;
    }
    return true;
}

bool ParseLineSetting(std::string_view value, LineSetting& out, std::string& error) {
    // The line ends at the first comma, so a device path that contains a comma cannot be named.
    const size_t comma = value.find(',');
    // Filled in a local copy and handed over only at the end, so a value that fails halfway does
    // not leave half a setting in out.
    LineSetting setting;
    if (!ParseLine(value.substr(0, comma), setting, error)) return false;
    std::string_view rest = comma == std::string_view::npos ? std::string_view{} : value.substr(comma);
    // Each round starts with rest at a comma. From ",telnet,utf8" the first round takes "telnet"
    // and leaves ",utf8"; the second leaves nothing. A trailing comma, as in "stdio,", gives one
    // empty option, which is refused.
    while (!rest.empty()) {
        rest.remove_prefix(1);  // the comma
        const size_t next = rest.find(',');
        const std::string option = Lower(rest.substr(0, next));
        LineEncoding encoding = LineEncoding::Cp437;
        if (option == "telnet") {
            setting.Telnet = true;
        } else if (ParseLineEncoding(option, encoding)) {
            // Naming the same encoding twice is accepted; only two different ones clash.
            if (setting.Encoding && *setting.Encoding != encoding) {
                error = "name only one of ,cp437, ,utf8 and ,auto";
                return false;
            }
            setting.Encoding = encoding;
        } else {
            error = option.empty() ? "an option is empty" : "unknown option \"" + option + "\"";
            return false;
        }
        rest = next == std::string_view::npos ? std::string_view{} : rest.substr(next);
    }
    out = setting;
    return true;
}
