#pragma once
// The character set the host's locale (LC_ALL, LC_CTYPE, LANG) asks text output to be in.
#include "platform/machine_side.h"

// True when the locale's character set is UTF-8. Asked afresh whenever the variables have
// changed; the program's own locale (which the presenter switches for ncurses) is left as it is.
bool HostLocaleIsUtf8();
