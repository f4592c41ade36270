#pragma once
// The value of a GANTRY_COMn setting: which host line stands behind the UART at that COM port.
//   tcp:HOST:PORT     connect out to HOST:PORT
//   listen:HOST:PORT  wait on HOST:PORT for one caller, then serve that caller
//   fd:N              an inherited, connected socket or tty on descriptor N
//   stdio             standard input and output
//   /a/device/path    a tty or pty
// followed by options: ",telnet" speaks TELNET on the line; one of ",cp437", ",utf8" and
// ",auto" says what the caller's terminal speaks (",auto": found out at connect). A host may
// be written [IPv6].
#include "platform/machine_side.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

enum class LineKind { Tcp, Listen, Fd, Stdio, Device };

// What the caller's terminal speaks: code page 437, UTF-8, or what a probe at connect finds.
enum class LineEncoding { Cp437, Utf8, Auto };

struct LineSetting {
    LineKind Kind = LineKind::Stdio;
    std::string Host;   // Tcp, Listen
    uint16_t Port = 0;  // Tcp (1..65535), Listen (0 lets the host choose)
    int Fd = -1;        // Fd
    std::string Path;   // Device
    bool Telnet = false;
    std::optional<LineEncoding> Encoding;  // none named: GANTRY_ENCODING's
};

// Parses a GANTRY_COMn value. On failure returns false with a short reason in error (the
// caller names the setting) and leaves out unspecified.
bool ParseLineSetting(std::string_view value, LineSetting& out, std::string& error);

// Reads cp437, utf8 or auto (any letter case), as in GANTRY_ENCODING.
bool ParseLineEncoding(std::string_view text, LineEncoding& out);
