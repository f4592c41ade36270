/*
 * Offers the bar's drawing calls and the state to test before them: a single field may be redrawn
 * only while BarShown is true and BarPage is its page.
 */
#pragma once
// The sysop's two-line status bar on the local screen only.
#include <cstdint>
#include "platform/runtime/text.h"

extern bool BarShown;
extern uint8_t BarPage;
extern uint8_t BarTextColour;
extern uint8_t BarHighlightColour;
extern uint8_t BarBackground;
extern bool BarHighlightOn;
extern Text AboutTitle;

void ShowBarPage(uint8_t page);
void ShowBarLines(const Text& line1, const Text& line2);
void RemoveBar();
void DrawBarField(uint8_t foreground, uint8_t background, uint8_t column, uint8_t row, const Text& text);
void SaveLocalCursor();
void RestoreLocalCursor();
