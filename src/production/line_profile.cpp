#include "production/line_profile.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <sstream>
#include <system_error>

#include "core/serial_rules.h"
#include "core/text.h"
#include "production/station_folder.h"
#include "records/files.h"
#include "records/records.h"

// Header-only on every system: the Windows build has no toml++ library to link.
#define TOML_HEADER_ONLY 1
#define TOML_EXCEPTIONS 0
#include <toml++/toml.h>

namespace tavrin {

namespace {

constexpr std::uintmax_t MaxProfileBytes = std::uintmax_t{1024} * 1024;
constexpr std::size_t MaxBatchBytes = 200;

std::string Where(const std::string& name, const toml::source_region& source) {
  return name + ":" + std::to_string(source.begin.line) + ": ";
}

constexpr const char* SerialTakes = "a serial of 10 characters, such as E823050001";

struct KeyRule {
  const char* Key;
  bool Text;          // written in double quotes
  const char* Takes;  // what a refusal says the key takes
};

// Every key a profile takes, in the order a written profile has them.
constexpr KeyRule KeyRules[] = {
    {"model", true, "a model's name, such as \"K20\""},
    {"private-label", false, "a whole number from 1 to 498"},
    {"serial", true, "a serial of 10 characters, such as \"E823050001\""},
    {"languages", true, "languages, such as \"Chinese,English\" or \"All\""},
    {"default-language", true, "one of the languages, such as \"Chinese\""},
    {"keep-print-count", false, "true or false"},
    {"keep-charge-count", false, "true or false"},
    {"splice", false, "true or false"},
    {"splice-row", false, "a list of texts, [\"M=V1,...,V12\", ...]"},
    {"batch", true,
     "the batch's lot or work order, such as \"WO-2305-17\": 1 to 200 bytes of UTF-8 text "
     "without control characters"},
    {"folder", true, "the station folder's path, such as \"/srv/tavrin/line-3\""},
    {"lease", false, "a whole number from 1 to 1000: the serials leased at a time"},
    {"slots", false, "a table, [slots], of slot numbers and USB ports"},
};

// What `key` takes, for a refusal; empty for a key a profile does not have.
std::string Takes(std::string_view key) {
  if (key.substr(0, 6) == "slots.")
    return "a text in double quotes: the slot's USB port, such as \"1-1.3\"";
  for (const KeyRule& rule : KeyRules) {
    if (key == rule.Key)
      return (rule.Text ? "a text in double quotes: " : "") + std::string(rule.Takes);
  }
  return {};
}

std::string KnownKeys() {
  std::string list;
  for (const KeyRule& rule : KeyRules) list += (list.empty() ? "" : ", ") + std::string(rule.Key);
  return list;
}

// The parser says where it stopped, not at which key: the key is read from that line, with
// the table it is under, so that a syntax error names a key as a wrong value does.
struct SyntaxPlace {
  std::string Key;     // empty when the line starts no key
  std::string Header;  // the line's table header, "[slots", when it is one
};

SyntaxPlace PlaceOfLine(std::string_view text, std::size_t lineNumber) {
  std::string table;
  SyntaxPlace place;
  for (std::size_t number = 1; number <= lineNumber && !text.empty(); ++number) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (!line.empty() && line.front() == '[') {
      const std::size_t close = line.find(']');
      table =
          std::string(line.substr(1, close == std::string_view::npos ? line.size() : close - 1));
      if (number == lineNumber) place.Header = std::string(line.substr(0, close));
      continue;
    }
    if (number != lineNumber) continue;
    std::size_t length = 0;
    while (length < line.size() &&
           (std::isalnum(static_cast<unsigned char>(line[length])) != 0 || line[length] == '-' ||
            line[length] == '_' || line[length] == '.')) {
      ++length;
    }
    if (length > 0)
      place.Key = (table.empty() ? "" : table + ".") + std::string(line.substr(0, length));
  }
  return place;
}

std::string SyntaxError(std::string_view text, const std::string& name,
                        const toml::parse_error& failure) {
  std::string said(failure.description());
  // "Error while parsing value: could not determine value type" → "could not determine ..."
  if (const std::size_t colon = said.find(": ");
      said.rfind("Error while parsing", 0) == 0 && colon != std::string::npos) {
    said = said.substr(colon + 2);
  }
  const SyntaxPlace place = PlaceOfLine(text, failure.source().begin.line);
  std::string error = Where(name, failure.source());
  if (!place.Key.empty()) {
    error += "key \"" + EscapedControls(place.Key) + "\": not TOML: " + EscapedControls(said);
    if (const std::string takes = Takes(place.Key); !takes.empty()) error += "; expected " + takes;
    return error;
  }
  if (!place.Header.empty()) {
    return error + "table " + EscapedControls(place.Header) +
           "]: not TOML: " + EscapedControls(said) + "; the one table of a profile is [slots]";
  }
  return error + "not TOML: " + EscapedControls(said) + "; expected keys, one a line, such as " +
         "serial = \"E823050001\"";
}

// Reads the keys of the form; false with `error` on the first wrong one.
class FormReader {
 public:
  FormReader(const toml::table& table, const std::string& name, std::string& error)
      : table_(table), name_(name), error_(error) {}

  bool Text(const char* key, std::string& out) {
    const toml::node* node = table_.get(key);
    if (node == nullptr) return true;
    if (const auto* value = node->as_string()) {
      out = value->get();
      return true;
    }
    return Wrong(*node, key, Takes(key));
  }

  // A batch's name goes into every record of its runs and into the events.
  bool Batch(std::string& out) {
    const toml::node* node = table_.get("batch");
    if (node == nullptr) return true;
    const auto* value = node->as_string();
    if (value == nullptr || value->get().empty() || value->get().size() > MaxBatchBytes ||
        !records::IsPrintableText(value->get())) {
      return Wrong(*node, "batch", Takes("batch"));
    }
    out = value->get();
    return true;
  }

  bool Flag(const char* key, bool& out) {
    const toml::node* node = table_.get(key);
    if (node == nullptr) return true;
    if (const auto* value = node->as_boolean()) {
      out = value->get();
      return true;
    }
    return Wrong(*node, key, "true or false");
  }

  bool Number(const char* key, int& out, bool& given) {
    const toml::node* node = table_.get(key);
    if (node == nullptr) return true;
    const auto* value = node->as_integer();
    if (value == nullptr || value->get() < 1 || value->get() > 498) {
      return Wrong(*node, key, "a whole number from 1 to 498");
    }
    out = static_cast<int>(value->get());
    given = true;
    return true;
  }

  bool Texts(const char* key, std::vector<std::string>& out) {
    const toml::node* node = table_.get(key);
    if (node == nullptr) return true;
    const auto* array = node->as_array();
    if (array == nullptr) return Wrong(*node, key, "a list of texts, [\"...\", \"...\"]");
    for (const toml::node& item : *array) {
      const auto* value = item.as_string();
      if (value == nullptr) return Wrong(item, key, "texts only");
      out.push_back(value->get());
    }
    return true;
  }

  bool Wrong(const toml::node& node, const std::string& key, const std::string& expected) {
    error_ = Where(name_, node.source()) + "key \"" + key + "\": expected " + expected;
    return false;
  }

 private:
  const toml::table& table_;
  const std::string& name_;
  std::string& error_;
};

bool ReadSlots(const toml::node& node, const std::string& name, std::vector<LineSlot>& slots,
               std::string& error) {
  const auto* table = node.as_table();
  if (table == nullptr) {
    error = Where(name, node.source()) + "key \"slots\": expected a table, [slots]";
    return false;
  }
  for (const auto& [key, value] : *table) {
    const std::string number(key.str());
    int slot = 0;
    bool digits = !number.empty() && number.size() <= 4;
    for (char c : number) {
      digits = digits && c >= '0' && c <= '9';
      slot = slot * 10 + (c - '0');
    }
    if (!digits || slot < 1) {
      error = Where(name, key.source()) + "key \"slots." + number +
              "\": a slot is a number from 1 to 9999";
      return false;
    }
    const auto* port = value.as_string();
    if (port == nullptr || port->get().empty()) {
      error = Where(name, value.source()) + "key \"slots." + number +
              "\": expected the slot's USB port as a text, such as \"1-1.3\"";
      return false;
    }
    // A port goes into every event line: a control character there would forge one.
    if (HasControls(port->get())) {
      error = Where(name, value.source()) + "key \"slots." + number +
              "\": a USB port has no control characters: \"" + EscapedControls(port->get()) + "\"";
      return false;
    }
    slots.push_back({slot, port->get()});
  }
  // The table keeps its keys as texts, "12" before "2".
  std::sort(slots.begin(), slots.end(),
            [](const LineSlot& a, const LineSlot& b) { return a.Number < b.Number; });
  return true;
}

}  // namespace

std::optional<LineProfile> ParseLineProfile(std::string_view text, const std::string& name,
                                            std::string& error) {
  toml::parse_result parsed = toml::parse(text, name);
  if (!parsed) {
    error = SyntaxError(text, name, parsed.error());
    return std::nullopt;
  }
  const toml::table& table = parsed.table();
  LineProfile profile;
  profile.Name = name;
  FormValues& form = profile.Form;
  for (const auto& [key, value] : table) {
    if (Takes(key.str()).empty()) {
      error = Where(name, key.source()) + "unknown key \"" + EscapedControls(key.str()) +
              "\"; a profile takes " + KnownKeys();
      return std::nullopt;
    }
    profile.KeyLines[std::string(key.str())] = static_cast<int>(key.source().begin.line);
  }
  FormReader read(table, name, error);
  std::string serial;
  if (!read.Batch(profile.Batch) || !read.Text("model", form.Model) ||
      !read.Number("private-label", form.PrivateLabel, form.PrivateLabelGiven) ||
      !read.Text("serial", serial) || !read.Text("languages", form.Languages) ||
      !read.Text("default-language", form.DefaultLanguage) ||
      !read.Flag("keep-print-count", form.KeepPrintCount) ||
      !read.Flag("keep-charge-count", form.KeepChargeCount) || !read.Flag("splice", form.Splice) ||
      !read.Texts("splice-row", form.SpliceRows)) {
    return std::nullopt;
  }
  if (const toml::node* folder = table.get("folder")) {
    std::string path;
    if (!read.Text("folder", path)) return std::nullopt;
    // The path goes into the messages and lines the station prints.
    if (path.empty() || HasControls(path)) {
      read.Wrong(*folder, "folder", Takes("folder") + ", without control characters");
      return std::nullopt;
    }
    profile.Folder = path;
  }
  if (const toml::node* lease = table.get("lease")) {
    const auto* value = lease->as_integer();
    if (value == nullptr || value->get() < 1 || value->get() > MaxLease) {
      read.Wrong(*lease, "lease", Takes("lease"));
      return std::nullopt;
    }
    profile.Lease = static_cast<int>(value->get());
  }
  if (const toml::node* slots = table.get("slots")) {
    if (!ReadSlots(*slots, name, profile.Slots, error)) return std::nullopt;
  }
  // The date's start serial would differ from day to day and from station to station: a
  // batch names where it starts.
  if (!table.contains("serial")) {
    error = name + ": key \"serial\" is missing: a profile names its batch's first serial, " +
            SerialTakes;
    return std::nullopt;
  }
  form.Serial = serial;
  return profile;
}

std::optional<LineProfile> ReadLineProfile(const std::filesystem::path& path, std::string& error) {
  const std::string name = path.string();
  std::error_code code;
  const auto status = std::filesystem::status(path, code);
  if (code || !std::filesystem::is_regular_file(status)) {
    error = name + ": not a readable file";
    return std::nullopt;
  }
  if (std::filesystem::file_size(path, code) > MaxProfileBytes || code) {
    error = name + ": larger than a profile can be (1 MiB)";
    return std::nullopt;
  }
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  if (!in && !in.eof()) {
    error = name + ": cannot be read";
    return std::nullopt;
  }
  return ParseLineProfile(text.str(), name, error);
}

std::string LineProfileBatch(const LineProfile& profile) {
  if (!profile.Batch.empty()) return profile.Batch;
  return std::filesystem::path(profile.Name).filename().string() + " " +
         profile.Form.Serial.value_or(std::string());
}

std::string ProfilePlace(const LineProfile& profile, const std::string& key) {
  const auto line = profile.KeyLines.find(key);
  return profile.Name + ":" +
         (line != profile.KeyLines.end() ? std::to_string(line->second) + ":" : std::string()) +
         " key \"" + key + "\": ";
}

std::optional<std::filesystem::path> LineStationFolder(const LineProfile& profile,
                                                       const std::filesystem::path& profileFile,
                                                       std::string& error) {
  std::error_code code;
  std::filesystem::path folder;
  if (!profile.Folder) {
    folder = std::filesystem::current_path(code);
    if (code) {
      error = "the working folder cannot be found: " + code.message();
      return std::nullopt;
    }
    return folder;
  }
  folder = records::PathOfUtf8(*profile.Folder);
  if (folder.is_relative()) {
    folder = std::filesystem::absolute(profileFile, code).parent_path() / folder;
  }
  folder = folder.lexically_normal();
  if (const std::string refused = RefuseStationFolder(folder); !refused.empty()) {
    error = ProfilePlace(profile, "folder") + refused + ": " +
            EscapedControls(records::Utf8OfPath(folder));
    return std::nullopt;
  }
  return folder;
}

std::optional<ConfigurationForm> LineProfileForm(const LineProfile& profile, std::string& error) {
  FormError mistake;
  std::optional<ConfigurationForm> form = BuildForm(profile.Form, mistake);
  if (!form) {
    error = ProfilePlace(profile, mistake.Key) + mistake.Message;
    return std::nullopt;
  }
  if (const std::optional<FormError> refused = RefuseProfileSettings(*form, profile.Slots)) {
    error = ProfilePlace(profile, refused->Key) + refused->Message;
    return std::nullopt;
  }
  return form;
}

std::optional<FormError> RefuseProfileSettings(const ConfigurationForm& form,
                                               const std::vector<LineSlot>& slots) {
  std::optional<FormError> refused = RefuseLineSettings(form, slots);
  if (!refused || refused->Key != "serial") return refused;
  // Appended rather than "\"" + ...: GCC 12 (MinGW) warns falsely on that (-Wrestrict).
  std::string given = "\"";
  given += EscapedControls(ToUtf8(form.SerialText));
  given += '"';
  const std::string& said = refused->Message;
  // The window's words ask the operator to type the serial again; whoever reads a file's
  // refusal is told what the key takes instead.
  if (said == ToUtf8(serial_messages::WrongLength)) {
    refused->Message =
        std::string(SerialTakes) + "; " + given + " has " + std::to_string(form.SerialText.size());
  } else if (said == ToUtf8(serial_messages::InvalidCharacters)) {
    refused->Message = std::string(SerialTakes) +
                       ", printable ASCII only and ending in a four-digit counter; " + given +
                       " is not one";
  } else if (said == ToUtf8(serial_messages::CounterOutOfRange)) {
    refused->Message = std::string(SerialTakes) + ", whose last four digits count from 0001 to " +
                       "9999; " + given + " is not one";
  } else {
    refused->Message = std::string(SerialTakes) + "; " + given + ": " + said;
  }
  return refused;
}

std::string LineProfileText(const LineProfile& profile) {
  const FormValues& form = profile.Form;
  // Written key by key, in the order and shape the docs show: toml++'s own writer sorts the
  // keys and prefers single quotes. Its value writer still escapes each text; every text is
  // in double quotes on one line, so a line number in a refusal points at one key.
  constexpr auto Flags =
      toml::toml_formatter::default_flags &
      ~(toml::format_flags::allow_literal_strings | toml::format_flags::allow_multi_line_strings);
  auto quoted = [&](const std::string& value) {
    std::ostringstream out;
    out << toml::toml_formatter(toml::value<std::string>(value), Flags);
    return out.str();
  };
  auto flag = [](bool value) { return value ? "true" : "false"; };
  std::ostringstream text;
  text << "# A Tavrin line profile: tavrin-cli line --profile FILE, tavrin --line FILE.\n"
       << "model = " << quoted(form.Model) << "\n";
  if (form.PrivateLabelGiven) text << "private-label = " << form.PrivateLabel << "\n";
  if (form.Serial) text << "serial = " << quoted(*form.Serial) << "\n";
  text << "languages = " << quoted(form.Languages) << "\n"
       << "default-language = " << quoted(form.DefaultLanguage) << "\n"
       << "keep-print-count = " << flag(form.KeepPrintCount) << "\n"
       << "keep-charge-count = " << flag(form.KeepChargeCount) << "\n"
       << "splice = " << flag(form.Splice) << "\n";
  if (!form.SpliceRows.empty()) {
    text << "splice-row = [";
    for (std::size_t i = 0; i < form.SpliceRows.size(); ++i) {
      text << (i == 0 ? "" : ", ") << quoted(form.SpliceRows[i]);
    }
    text << "]\n";
  }
  if (!profile.Batch.empty()) text << "batch = " << quoted(profile.Batch) << "\n";
  if (profile.Folder) text << "folder = " << quoted(*profile.Folder) << "\n";
  if (profile.Lease != DefaultLease) text << "lease = " << profile.Lease << "\n";
  if (!profile.Slots.empty()) {
    std::vector<LineSlot> slots = profile.Slots;
    std::sort(slots.begin(), slots.end(),
              [](const LineSlot& a, const LineSlot& b) { return a.Number < b.Number; });
    text << "\n[slots]\n";
    for (const LineSlot& slot : slots) {
      text << slot.Number << " = " << quoted(slot.UsbPort) << "\n";
    }
  }
  return text.str();
}

}  // namespace tavrin
