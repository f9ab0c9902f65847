/*
 * Turns one command line of the control into a call on the printer hub and the hub's result into
 * answer text. The line is split into its first word and the rest; the word picks the handler, and
 * the handler checks the rest. Each answer ends with a line "ok" or consists of one "error" line,
 * which is how a client knows it is whole.
 */
#include "control_commands.h"

namespace tavrin::sim {

namespace {

std::string Failed(const std::string& message) { return "error " + message + "\n"; }

std::string Printer(const std::string& description) { return "printer " + description + "\n"; }

// The command's word, and what follows it with the blanks between taken off.
void SplitCommand(const std::string& command, std::string& word, std::string& rest) {
  // Needs at least one character that is not a blank, otherwise substr throws; ControlSocket skips
  // blank lines before they get here. For "  plug a b " start is 2 and end is 6, which gives
  // "plug" and "a b".
  const std::size_t start = command.find_first_not_of(" \t");
  const std::size_t end = command.find_first_of(" \t", start);
  word = command.substr(start, end == std::string::npos ? end : end - start);
  // With no blank after the word, `end` is npos, this search finds nothing either, and `rest`
  // becomes empty.
  const std::size_t next = command.find_first_not_of(" \t", end);
  const std::size_t last = command.find_last_not_of(" \t");
  rest = next == std::string::npos ? std::string() : command.substr(next, last + 1 - next);
}

std::string Plug(PrinterHub& hub, const std::string& arguments) {
  NamedPrinter printer;
  std::string error;
  // The hub is asked only when the arguments could be parsed; whichever step fails has put its
  // reason in `error`.
  if (!ParseNamedPrinter(arguments, printer, error) || !hub.Plug(printer, error)) {
    return Failed(error);
  }
  return Printer(hub.Describe(printer.Name)) + "ok\n";
}

std::string Unplug(PrinterHub& hub, const std::string& arguments) {
  if (!IsPrinterName(arguments)) return Failed("unplug takes one printer's name");
  std::string error;
  return hub.Unplug(arguments, error) ? "ok\n" : Failed(error);
}

std::string List(const PrinterHub& hub, const std::string& arguments) {
  if (!arguments.empty()) return Failed("list takes nothing after it");
  std::string answer;
  for (const std::string& line : hub.Describe()) answer += Printer(line);
  // With no printer plugged the answer is just "ok".
  return answer + "ok\n";
}

}  // namespace

std::string AnswerControlCommand(PrinterHub& hub, const std::string& command) {
  std::string word;
  std::string rest;
  SplitCommand(command, word, rest);
  if (word == "plug") return Plug(hub, rest);
  if (word == "unplug") return Unplug(hub, rest);
  if (word == "list") return List(hub, rest);
  return Failed("unknown command " + word + " (plug NAME [OPTIONS], unplug NAME, list)");
}

}  // namespace tavrin::sim
