#pragma once
// The host's standard error as the sysop's log, and what an inherited descriptor is; the door
// reaches these through door_reach.h.
#include "platform/machine_side.h"

#include "platform/door_reach.h"

// Writes the held lines; called after the presenter has stopped.
void ReleaseHeldErrorLines();
