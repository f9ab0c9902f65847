#include "production/line_resume.h"

#include <set>
#include <sstream>
#include <vector>

#include "core/catalogue.h"
#include "core/text.h"
#include "production/press_record.h"

namespace tavrin {

namespace {

bool IsGiven(const std::string& outcome) {
  return outcome.rfind("success", 0) == 0 || outcome == records::GivenCheckedOutcome;
}

// One serial's latest word in the batch.
struct SerialWord {
  std::string Outcome;
  std::string Instance;  // "" when its printer is known by its port alone
};

std::string Flag(bool value) { return value ? "true" : "false"; }

// The "key = value" lines of a settings text, in their order.
std::vector<std::pair<std::string, std::string>> SettingsLines(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t equals = line.find(" = ");
    if (equals == std::string::npos) continue;
    lines.emplace_back(line.substr(0, equals), line.substr(equals + 3));
  }
  return lines;
}

const std::string* ValueOf(const std::vector<std::pair<std::string, std::string>>& lines,
                           const std::string& key) {
  for (const auto& [name, value] : lines) {
    if (name == key) return &value;
  }
  return nullptr;
}

}  // namespace

std::optional<BatchRecall> RecallBatch(records::Records& records, const std::string& station,
                                       const std::string& batch, const SerialNumber& first) {
  records::RecordFilter filter;
  filter.Station = station;
  filter.Batch = batch;
  std::map<std::string, SerialWord> words;
  std::set<std::string> given;
  BatchRecall recall;
  const bool read = records.ForEachRecord(filter, [&](const records::RecordRow& row) {
    const records::RunRecord& run = row.Run;
    if (row.Kind != records::RecordRow::Type::Run || run.Serial.empty()) return true;
    // A run that ended before its frame went out says nothing about its serial.
    const bool word = IsGiven(run.Outcome) || run.Outcome == records::UnconfirmedOutcome ||
                      run.Outcome == records::VoidOutcome;
    if (!word) return true;
    words[run.Serial] = {run.Outcome, run.NamesDevice ? run.InstanceId : std::string()};
    if (IsGiven(run.Outcome)) given.insert(run.Serial);
    if (const std::optional<SerialNumber> serial = SerialNumber::Parse(run.Serial);
        serial && serial->SamePrefix(first) &&
        (!recall.Highest || serial->Counter() > recall.Highest->Counter())) {
      recall.Highest = serial;
    }
    return true;
  });
  if (!read) return std::nullopt;
  recall.ConfiguredEarlier = static_cast<int>(given.size());
  for (const auto& [serial, word] : words) {
    if (word.Instance.empty()) continue;
    const std::u16string instance = FromUtf8(word.Instance);
    if (IsGiven(word.Outcome)) {
      recall.Configured[instance] = FromUtf8(serial);
    } else if (word.Outcome == records::UnconfirmedOutcome) {
      recall.Held[instance] = FromUtf8(serial);
    }
  }
  // A printer configured is skipped: nothing is held for it any more.
  for (const auto& [instance, serial] : recall.Configured) recall.Held.erase(instance);
  return recall;
}

std::string BatchSettingsText(const ConfigurationForm& form) {
  const PressRecord press = BuildPressRecord(form, form.SerialText, {});
  std::string languages;
  for (std::size_t row = 0; row < LanguageTable.size(); ++row) {
    if ((press.LanguageMask & (1u << row)) == 0) continue;
    if (!languages.empty()) languages += ',';
    languages += LanguageTable[row].KeyWord;
  }
  std::string text;
  text += "model = " + ToUtf8(ProductName(form)) + "\n";
  text += "serial = " + ToUtf8(form.SerialText) + "\n";
  text += "languages = " + languages + "\n";
  text += "default-language = " + ToUtf8(press.DefaultLanguage) + "\n";
  text += "keep-print-count = " + Flag(!form.ClearPrintCount) + "\n";
  text += "keep-charge-count = " + Flag(!form.ClearChargeCount) + "\n";
  text += "splice = " + Flag(form.SpliceAllowed) + "\n";
  text += "splice-rows = " + SpliceText(form.Splice) + "\n";
  return text;
}

std::string BatchSettingsChange(const std::string& before, const std::string& after) {
  const auto was = SettingsLines(before);
  const auto now = SettingsLines(after);
  // In the order of the new settings, then keys only the old ones had.
  std::vector<std::string> keys;
  keys.reserve(now.size() + was.size());
  for (const auto& [key, value] : now) keys.push_back(key);
  for (const auto& [key, value] : was) {
    if (ValueOf(now, key) == nullptr) keys.push_back(key);
  }
  std::string change;
  for (const std::string& key : keys) {
    const std::string* old = ValueOf(was, key);
    const std::string* fresh = ValueOf(now, key);
    const std::string from = old == nullptr ? "(none)" : *old;
    const std::string to = fresh == nullptr ? "(none)" : *fresh;
    if (from == to) continue;
    if (!change.empty()) change += "; ";
    change.append(key).append(" ").append(from).append(" -> ").append(to);
  }
  return change;
}

}  // namespace tavrin
