#pragma once
// Finding the command processor, programs along PATH and the swap file's directory, and
// splitting redirections off a command's parameters.
#include "platform/runtime/text.h"

// Full path of the command processor; empty until found or when none was found.
extern Text CommandProcessor;
// Parameters put before every command given to it: empty, or ending in a space.
extern Text CommandProcessorParameters;

// Program kinds.
constexpr int ProgramNotFound = 0;
constexpr int ProgramExecutable = 1;
constexpr int ProgramBatchFile = 2;
constexpr int ProgramNone = 3;
constexpr int NoCommandProcessor = -7;

// Tries path.COM, path.EXE (kind 1) and path.BAT (kind 2); the first that exists replaces
// `path` and its kind is answered, else 0.
int TryExtensions(Text& path);
// Replaces `name` by its full path and answers its kind, 0 when not found, or a negative
// CheckPath error (-3 also for wildcards or no name; -7 for an empty name without a
// command processor).
int ResolveProgram(Text& name);
// Sets CommandProcessor and CommandProcessorParameters from COMSPEC, once.
void FindCommandProcessor();
// The first of TMP, TEMP, the current directory and the root that is a writable directory,
// as a full path ending in "\".
bool FindSwapDirectory(Text& directory);
// Cuts "<in", ">out", ">>append", ">&err" and ">&>append-err" off the end of the parameters.
// False on a name missing or given twice for one handle.
bool SplitRedirection(Text& parameters, Text& stdinName, Text& stdoutName, Text& stderrName);
