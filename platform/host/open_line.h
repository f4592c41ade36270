#pragma once
// Opens the host line a GANTRY_COMn setting names: connects out, waits for one caller, takes
// over an inherited descriptor or standard input and output, or opens a tty or pty.
#include "platform/machine_side.h"

#include <memory>
#include <string>

#include "platform/host/host_line.h"
#include "platform/host/line_setting.h"

// nullptr with the reason in error when the line cannot be opened (connection refused, no
// such device, descriptor not open). A setting that names no encoding speaks code page 437.
std::unique_ptr<HostLine> OpenHostLine(const LineSetting& setting, std::string& error);
