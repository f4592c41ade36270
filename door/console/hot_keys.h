#pragma once
// The sysop's hot keys, offered every local key before the door sees it.
#include <cstdint>

// True when the key was consumed.
bool HandleHotKey(uint8_t& key);
