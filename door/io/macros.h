#pragma once
// Macros in door texts: a name between two "@" replaced by caller and board data, read from
// the door files, CONFER.CFG and BBS.DAT.
#include <cstdint>
#include "platform/runtime/text.h"

constexpr uint16_t ConferenceRecordSize = 718;
constexpr uint16_t BoardStatsSize = 139;

// Offsets in one CONFER.CFG record.
namespace ConferenceFields {
constexpr uint16_t ConferenceName = 0;   // length-prefixed, at most 16 characters
constexpr uint16_t ConferencePath = 17;  // length-prefixed
constexpr uint16_t ConferenceHasMessageBase = 691;
}  // namespace ConferenceFields

// Offsets in the first BBS.DAT record.
namespace BoardStatsFields {
constexpr uint16_t TotalCalls = 0;   // longint
constexpr uint16_t CallsToday = 17;  // word
}  // namespace BoardStatsFields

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
