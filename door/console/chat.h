#pragma once
// Chat between the sysop at the local keyboard and the caller: both type into one stream,
// each side in its own colour, until either presses ESC.
#include <cstdint>

// `key` holds each chat key in turn and ESC at the end.
void SysopChat(uint8_t& key);
