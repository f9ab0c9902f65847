#pragma once
// The console that the command's messages go to.

namespace tavrin::cli {

// Makes a console on standard output or standard error show the program's UTF-8 output
// (Chinese messages included) as the characters it is, for C and C++ streams alike, and
// gives the console back its code page when the program ends. Call before any output.
void PrepareConsole();

// True when standard error is a terminal, where progress may be redrawn in place.
bool ErrorIsTerminal();

}  // namespace tavrin::cli
