#pragma once
// Display files (.ANS / .ASC) sent to the caller and shown locally, with the More prompt.
#include "platform/runtime/runtime.h"
#include "platform/runtime/text.h"

void DisplayFile(const Text& name, bool morePrompts);
void ShowFile(const Text& fileName, bool morePrompts);
bool OpenWithRetry(TextFile& file);
