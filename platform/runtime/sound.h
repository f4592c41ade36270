#pragma once
// The run-time's tone and pause routines: a tone on the PC speaker until NoSound, and a pause
// of so many milliseconds while the machine's timer keeps ticking.

void Sound(int hertz);
void NoSound();
// Lets the given milliseconds pass on the machine's clock, the timer ticking meanwhile.
void Delay(int milliseconds);
