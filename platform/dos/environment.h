#pragma once
// The DOS environment block in emulated memory.

// Copies the host environment into the block (NAME=value strings, an empty string, a word
// 1 and the program's name), dropping what does not fit into DOS's 32 KB.
void BuildEnvironmentBlock();
