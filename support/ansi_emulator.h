#pragma once
// The local ANSI emulator: a character-at-a-time state machine that applies the cursor,
// erase and colour sequences doors send to the local console's text window and shows
// anything else as it came. Its state lives between calls, so a sequence split across two
// writes is still understood.
#include <cstdint>
#include "platform/runtime/text.h"

constexpr int AnsiMaxPending = 10;  // characters kept since the ESC, ESC included
constexpr int AnsiMaxParameters = 5;
constexpr int AnsiMaxDigits = 5;  // digits kept per parameter; more are dropped
// Erase commands assume this screen.
constexpr int AnsiScreenColumns = 80;
constexpr int AnsiScreenRows = 25;

enum AnsiParseState : uint8_t {
    AnsiGround = 0,
    AnsiAfterEscape = 1,
    AnsiAfterBracket = 2,
    AnsiAfterSemicolon = 3,
    AnsiInNumber = 4,
};

struct AnsiEmulatorState {
    AnsiParseState ParseState = AnsiGround;
    uint8_t Pending[AnsiMaxPending] = {};
    uint8_t PendingCount = 0;
    char ParameterDigits[AnsiMaxParameters][AnsiMaxDigits] = {};
    uint8_t ParameterLength[AnsiMaxParameters] = {};
    uint8_t ParameterIndex = 1;  // 1-based
    // Attribute modes of "m"; they outlast a reset.
    bool Reverse = false;
    bool Bold = false;
    bool Blink = false;
    // Position of "s" for "u"; outlasts a reset.
    uint8_t SavedColumn = 1;
    uint8_t SavedRow = 1;
};

// The one emulator of the program. Assigning a fresh record gives the power-on state.
extern AnsiEmulatorState AnsiState;

// Feeds each character of the text, in order, to the state machine.
void AnsiWrite(const Text& text);
// Back to the ground state with nothing pending; attribute modes and the saved position stay.
void AnsiReset();
