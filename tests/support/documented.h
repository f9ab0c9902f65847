#pragma once
// What the printer's documentation (and the factory's later requests) fix, kept as data in
// tests/data/ and built into the test programs: the texts the operator sees and the
// window's controls. Tests hold the code against these, so that a constant of src/ that
// drifts fails a test instead of passing with its own copy.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::testing {

// The text named `name` in tests/data/messages.tsv, UTF-8, escapes resolved. Throws
// std::out_of_range naming the text when there is none.
std::string DocumentedText(std::string_view name);

// Every text of tests/data/messages.tsv with its name, in the file's order.
struct NamedText {
  std::string Name;
  std::string Text;  // UTF-8
};
const std::vector<NamedText>& DocumentedTexts();

// One row of tests/data/controls.tsv.
struct DocumentedControl {
  int Row = 0;                     // place in the template, from 1
  std::optional<int> Number;       // none for the labels without a number
  std::string Kind;                // as the documentation words it: "push button, default style"
  std::string Text;                // UTF-8; empty for a control without one
  int X = 0, Y = 0, W = 0, H = 0;  // dialog units; for a list h is the open list's height
};
// The rows of tests/data/controls.tsv, in template order.
const std::vector<DocumentedControl>& DocumentedControls();

}  // namespace tavrin::testing
