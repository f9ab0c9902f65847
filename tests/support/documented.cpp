/*
 * Turns two tab-separated tables, linked in as byte arrays, into typed rows that stay in memory
 * for the whole run. Both tables take the same path: Bytes views the array as text, Rows cuts it
 * into cells, and Unquoted and Number convert them. Malformed data throws from the accessor that
 * first needs it, so a damaged table fails the test instead of yielding fewer rows.
 */
#include "support/documented.h"

#include <stdexcept>

// tests/data/messages.tsv and controls.tsv, built in (cmake/TavrinEmbedFile.cmake), so that
// a test finds them wherever it runs, under Wine too.
extern const unsigned char documented_messages[];
extern const unsigned int documented_messages_size;
extern const unsigned char documented_controls[];
extern const unsigned int documented_controls_size;

namespace tavrin::testing {

namespace {

std::string_view Bytes(const unsigned char* data, unsigned int size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The data lines of a file: neither empty nor a comment, split at their tabs.
std::vector<std::vector<std::string>> Rows(std::string_view file, std::string_view name) {
  std::vector<std::vector<std::string>> rows;
  while (!file.empty()) {
    // Each line must end in a newline, the last one too, so a table cut off in mid-line throws.
    const std::size_t end = file.find('\n');
    if (end == std::string_view::npos)
      throw std::runtime_error(std::string(name) + ": last line without its end");
    const std::string_view line = file.substr(0, end);
    file.remove_prefix(end + 1);
    if (line.empty() || line.front() == '#') continue;
    std::vector<std::string> cells;
    std::size_t at = 0;
    for (std::size_t tab = line.find('\t'); tab != std::string_view::npos;
         tab = line.find('\t', at)) {
      cells.emplace_back(line.substr(at, tab - at));
      at = tab + 1;
    }
    // What follows the last tab is a cell as well, so n tabs give n + 1 cells: "a", tab, tab, "b"
    // becomes "a", "" and "b".
    cells.emplace_back(line.substr(at));
    rows.push_back(std::move(cells));
  }
  return rows;
}

// A text in double quotes with its escapes resolved.
std::string Unquoted(const std::string& cell) {
  if (cell.size() < 2 || cell.front() != '"' || cell.back() != '"') {
    throw std::runtime_error("not a quoted text: " + cell);
  }
  std::string text;
  for (std::size_t i = 1; i + 1 < cell.size(); ++i) {
    if (cell[i] != '\\') {
      text += cell[i];
      continue;
    }
    // The escaped character must come before the closing quote. In the four-character cell "a\"
    // the backslash is at 2, and 2 + 2 >= 4 throws.
    if (i + 2 >= cell.size()) throw std::runtime_error("escape at the end: " + cell);
    switch (cell[++i]) {
      case 'n':
        text += '\n';
        break;
      case 'r':
        text += '\r';
        break;
      case '"':
        text += '"';
        break;
      case '\\':
        text += '\\';
        break;
      default:
        throw std::runtime_error("unknown escape in " + cell);
    }
  }
  return text;
}

int Number(const std::string& cell) {
  std::size_t used = 0;
  const int value = std::stoi(cell, &used);
  // std::stoi stops quietly at the first character it cannot use: "12x" gives 12 with used at 2,
  // while the cell has 3 characters.
  if (used != cell.size()) throw std::runtime_error("not a number: " + cell);
  return value;
}

}  // namespace

const std::vector<NamedText>& DocumentedTexts() {
  // Parsed on the first call. If that throws, the static stays uninitialised and the next call
  // parses again.
  static const std::vector<NamedText> texts = [] {
    std::vector<NamedText> all;
    for (const auto& cells :
         Rows(Bytes(documented_messages, documented_messages_size), "messages.tsv")) {
      if (cells.size() != 2)
        throw std::runtime_error("messages.tsv: not a name and a text: " + cells[0]);
      all.push_back({cells[0], Unquoted(cells[1])});
    }
    return all;
  }();
  return texts;
}

std::string DocumentedText(std::string_view name) {
  // The search runs in file order, so the first of two rows with the same name wins.
  for (const NamedText& text : DocumentedTexts()) {
    if (text.Name == name) return text.Text;
  }
  throw std::out_of_range("tests/data/messages.tsv has no text " + std::string(name));
}

const std::vector<DocumentedControl>& DocumentedControls() {
  static const std::vector<DocumentedControl> controls = [] {
    std::vector<DocumentedControl> all;
    for (const auto& cells :
         Rows(Bytes(documented_controls, documented_controls_size), "controls.tsv")) {
      if (cells.size() != 8)
        throw std::runtime_error("controls.tsv: row " + cells[0] + " has not 8 cells");
      DocumentedControl row;
      row.Row = Number(cells[0]);
      // A dash leaves the optional empty, which keeps "no number" apart from a number 0.
      if (cells[1] != "-") row.Number = Number(cells[1]);
      row.Kind = cells[2];
      row.Text = Unquoted(cells[3]);
      row.X = Number(cells[4]);
      row.Y = Number(cells[5]);
      row.W = Number(cells[6]);
      row.H = Number(cells[7]);
      all.push_back(std::move(row));
    }
    return all;
  }();
  return controls;
}

}  // namespace tavrin::testing
