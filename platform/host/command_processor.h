#pragma once
// The host program that stands for DOS's command processor: the host's shell ($SHELL,
// else /bin/sh). Interactive, it shows the PROMPT it was given, translated from DOS prompt
// codes, and takes EXIT in capitals as exit; with a command it runs just that command.
#include "platform/machine_side.h"

#include <string>
#include <string_view>
#include <vector>

#include "platform/host/host_process.h"

enum class PromptFlavour { Bash, Zsh, Posix };

// The shell's prompt text for a DOS PROMPT ($_ new line, $p path, $g >, $l <, $b |, $q =,
// $$ $, $t time, $d date, $n drive, $v version, $e Esc, $h backspace; others dropped), quoted
// for the shell's own prompt expansion. An empty PROMPT is DOS's $p$g.
std::string TranslateDosPrompt(std::string_view prompt, PromptFlavour flavour);

// Fills `program` for the shell: with `command` non-empty, "-c command"; otherwise an
// interactive shell whose start-up file (written to `startupFile`, a file or for zsh a
// directory, which the caller removes after the run) sets the prompt and the EXIT alias
// after the sysop's own start-up file.
// `environment` is the program's DOS environment; PROMPT is taken from it. False when the
// start-up file cannot be written.
bool CommandProcessorProgram(const std::string& command, bool interactive,
                             std::vector<std::string> environment, HostProgram& program,
                             std::string& startupFile);
// Removes what CommandProcessorProgram left for the shell's start (a file or a directory).
void RemoveStartupFile(const std::string& startupFile);
