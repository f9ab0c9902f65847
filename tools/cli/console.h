#pragma once
// The console that the command's messages go to.

#include <string_view>

namespace tavrin::cli {

// Makes a console on standard output or standard error show the program's UTF-8 output
// (Chinese messages included) as the characters it is, for C and C++ streams alike, and
// gives the console back its code page when the program ends. Call before any output.
void PrepareConsole();

// True when standard error is a terminal, where progress may be redrawn in place.
bool ErrorIsTerminal();

// A write to a pipe whose reader has gone fails as any write does, instead of ending the
// program in the middle of a run (SIGPIPE on Linux; Windows has no such signal). Call
// before any thread starts.
void IgnoreBrokenPipe();

enum class OutputWrite {
  Written,
  Closed,  // nobody reads standard output any more (a broken pipe)
  Failed,  // any other failure (no standard output, a full disk)
};

// Writes all of `bytes` to standard output, past the C and C++ streams (whose buffers the
// program's end would flush again, and wait on), for as long as the reader takes.
OutputWrite WriteStandardOutput(std::string_view bytes);

}  // namespace tavrin::cli
