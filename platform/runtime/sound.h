#pragma once
// The run-time's tone and pause routines: a tone on the PC speaker until NoSound, and a pause
// of so many milliseconds while the machine's timer keeps ticking.

void Sound(int hertz);
void NoSound();
// Waits the given milliseconds: on the settable test clock it advances that clock instead.
void Delay(int milliseconds);
