#pragma once
// The one-line editor: typed over in place, Backspace/Del, Home/End, Enter accepts, Esc cancels.
#include <cstdint>
#include "platform/runtime/text.h"

extern bool LineInputAborted;

void LineInput(Text& text, uint8_t maxLen, bool clear, bool upper, uint8_t fill);
