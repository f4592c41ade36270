#pragma once
// What the sysop is told about a set-up that is slightly wrong: one line on standard error
// (held there while the local screen is drawn on the same terminal, WriteHostNotice) and the
// local screen's bottom line, drawn once the door first waits for a key, so the door's own
// screen does not paint over it.

// Draws the latest notice not drawn yet on the local screen's bottom line (never to the
// caller); the key wait calls it.
void ShowSysopNotice();
