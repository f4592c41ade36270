#pragma once
// Macros in door texts: a name between two "@" replaced by caller and board data, read from
// the door files, CONFER.CFG and BBS.DAT.
#include <cstdint>
#include "door/core/door_record_layout.h"
#include "platform/runtime/text.h"

// The record read by the last successful conference lookup (all zero before any).
extern uint8_t ConferenceRecord[ConferenceRecordSize];
// The conference's message base directory, or "NODIR".
extern Text MsgBasePath;
// The first record of BBS.DAT as last read; all zero when it could not be read.
extern uint8_t BoardStats[BoardStatsSize];

// A value that names macros is expanded again; this many expansions end one pass, so a
// value that contains its own macro cannot keep the pass going for ever.
constexpr int MaxMacroExpansions = 100;

void ExpandMacros(Text& text);
void LookupConference(uint8_t number);
// Reads BoardStats from BBS.DAT afresh.
void ReadBoardStats();
