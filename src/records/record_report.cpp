/*
 * Folds record rows, one at a time, into the counts behind the shift page, and prepares its
 * chart's scale and hours. ShiftReport::Add sorts each row into an import, a supervisor's word or
 * a run; a run goes through AddToSlot and then either AddSuccess or AddFailure. Unconfirmed runs
 * are also listed in counts_.Unconfirmed, while open_ holds their positions there, so that list
 * may only grow at its end. Times are compared as text, which needs them all in one sortable
 * shape.
 */
#include "records/record_report.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <optional>

namespace tavrin::records {

namespace {

// A prefix test: any outcome that begins with "success" counts, whatever follows.
bool IsSuccess(const std::string& outcome) { return outcome.rfind("success", 0) == 0; }

// Both conditions are needed before two runs with equal identifiers may be taken as the same
// printer.
bool KnownPrinter(const RunSeen& run) { return !run.InstanceId.empty() && run.NamesDevice; }

RunSeen Seen(const RunRecord& run) {
  return {run.Station, run.Time, run.Serial, run.InstanceId, run.NamesDevice, run.Message};
}

// The hour of "YYYY-MM-DD HH".
std::optional<int> HourOf(const std::string& key) {
  // Only the length, the space and the two hour digits are checked, not the date. A key ending in
  // " 07" gives 7, one ending in " 24" gives nothing.
  if (key.size() != 13 || key[10] != ' ' || !std::isdigit(static_cast<unsigned char>(key[11])) ||
      !std::isdigit(static_cast<unsigned char>(key[12]))) {
    return std::nullopt;
  }
  const int hour = (key[11] - '0') * 10 + (key[12] - '0');
  if (hour > 23) return std::nullopt;
  return hour;
}

std::string Where(const RunSeen& run) { return run.Station + " " + run.Time; }

void AddSuccess(ShiftCounts& s, const RunSeen& run, const std::string& productName) {
  ++s.Successes;
  ++s.PerStation[run.Station];
  ++s.PerHour[run.Time.substr(0, 13)][run.Station];
  const bool known = KnownPrinter(run);
  if (known) {
    s.Printers.insert(run.InstanceId);
  } else {
    ++s.UnknownPrinterRuns;
  }
  // Only serials of ten characters enter a range; characters 2 to 5 are the second half of its
  // key, so "AB12345678" falls under "1234".
  if (run.Serial.size() == 10) {
    ShiftCounts::Range& range = s.Ranges[{productName, run.Serial.substr(2, 4)}];
    // The test for zero runs seeds the range: First starts as "", which sorts before every serial
    // and would otherwise never be replaced. Runs must therefore be raised after both comparisons.
    if (range.Runs == 0 || run.Serial < range.First) range.First = run.Serial;
    if (range.Runs == 0 || run.Serial > range.Last) range.Last = run.Serial;
    ++range.Runs;
    if (known) {
      range.Printers.insert(run.InstanceId);
    } else {
      ++range.UnknownPrinterRuns;
    }
  }
  ShiftCounts::Given& given = s.Serials[run.Serial];
  if (known) {
    ShiftCounts::Given::Latest& latest = given.Printers[run.InstanceId];
    // A new entry has an empty time, so the first success always fills it. Rows read out of order
    // cannot replace a later success with an earlier one.
    if (run.Time >= latest.Time) latest = {run.Time, run.Station};
  } else {
    ++given.Unknown;
  }
  given.Where.push_back(Where(run));
}

// The first run is the first one read, so the yield depends on the order of the rows. A known
// printer that fails and then succeeds at one slot leaves Runs 2, Passed 1, Printers 1 and
// FirstPass 0.
void AddToSlot(ShiftCounts& s, const RunRecord& run, const RunSeen& seen) {
  ShiftCounts::SlotYield& slot = s.PerSlot[{run.Station, run.Slot}];
  ++slot.Runs;
  const bool passed = IsSuccess(run.Outcome);
  if (passed) ++slot.Passed;
  // The first run of a printer at this slot decides its first pass.
  const bool first =
      !KnownPrinter(seen) || s.SlotPrinters.emplace(run.Station, run.Slot, run.InstanceId).second;
  if (!first) return;
  ++slot.Printers;
  if (passed) ++slot.FirstPass;
}

void AddFailure(ShiftCounts& s, const std::string& outcome, const RunSeen& run) {
  ShiftCounts::Failure& failure = s.Failures[outcome];
  // At equal times the run read first stays the example.
  if (failure.Runs == 0 || run.Time < failure.Example.Time) failure.Example = run;
  ++failure.Runs;
}

}  // namespace

// Imports and supervisor's words return early, so neither touches Runs, the first and last times
// or the slot counts.
void ShiftReport::Add(const RecordRow& row) {
  ShiftCounts& s = counts_;
  if (row.Kind == RecordRow::Type::Import) {
    ++s.Imports;
    return;
  }
  const RunRecord& run = row.Run;
  // A supervisor's word on a held serial is no run of a printer: it settles the serial's
  // unconfirmed runs before it, whichever printer they were on, one known by its port too.
  // Rare enough to look through them all.
  if (run.Outcome == VoidOutcome || run.Outcome == GivenCheckedOutcome) {
    for (ShiftCounts::UnconfirmedRun& lost : s.Unconfirmed) {
      // A run that is already settled keeps its first settlement.
      if (lost.Run.Serial == run.Serial && lost.SettledAt.empty() && lost.Run.Time <= run.Time) {
        lost.SettledAt = run.Station + " " + run.Time + " (" + run.Outcome + ")";
      }
    }
    open_.erase(run.Serial);
    return;
  }
  if (s.Runs == 0 || run.Time < s.FirstRun) s.FirstRun = run.Time;
  if (s.Runs == 0 || run.Time > s.LastRun) s.LastRun = run.Time;
  ++s.Runs;
  const RunSeen seen = Seen(run);
  AddToSlot(s, run, seen);
  if (IsSuccess(run.Outcome)) {
    AddSuccess(s, seen, run.ProductName);
    // A success of an unconfirmed run's serial on its very printer, at or after it, settles it.
    const auto open = open_.find(run.Serial);
    if (open == open_.end() || !KnownPrinter(seen)) return;
    std::vector<std::size_t>& waiting = open->second;
    for (auto at = waiting.begin(); at != waiting.end();) {
      ShiftCounts::UnconfirmedRun& lost = s.Unconfirmed[*at];
      if (lost.Run.InstanceId == run.InstanceId && run.Time >= lost.Run.Time) {
        lost.SettledAt = Where(seen);
        // erase returns the next element, so the iterator is advanced only in the other branch.
        at = waiting.erase(at);
      } else {
        ++at;
      }
    }
    if (waiting.empty()) open_.erase(open);
    return;
  }
  // An unconfirmed run is counted among the failures too, and stays there even when it is settled
  // later.
  AddFailure(s, run.Outcome, seen);
  if (run.Outcome != UnconfirmedOutcome) return;
  ShiftCounts::UnconfirmedRun lost{seen, {}};
  // The records come in the order of their times, but a success read before counts too.
  const auto given = s.Serials.find(run.Serial);
  // Looked up with find, since operator[] would add a serial to Serials that was never given.
  if (KnownPrinter(seen) && given != s.Serials.end()) {
    const auto printer = given->second.Printers.find(run.InstanceId);
    // Comparing the latest success is enough: if even that one is earlier than this run, no
    // success read so far can settle it.
    if (printer != given->second.Printers.end() && printer->second.Time >= run.Time) {
      lost.SettledAt = printer->second.Station + " " + printer->second.Time;
    }
  }
  // One known only by its port can never be told again: it stays to be checked.
  if (lost.SettledAt.empty() && KnownPrinter(seen)) {
    // The size before the push_back below is the position this run will get, so the order of the
    // two matters. Positions stay valid when the vector reallocates, where pointers would not.
    open_[run.Serial].push_back(s.Unconfirmed.size());
  }
  s.Unconfirmed.push_back(std::move(lost));
}

const ShiftCounts& ShiftReport::Counts() const { return counts_; }

std::vector<int> AxisTicks(int highest) {
  // Without runs the axis still gets the ticks 0 and 1.
  highest = std::max(highest, 1);
  constexpr int MostSteps = 5;
  int step = 1;
  for (std::int64_t power = 1;; power *= 10) {
    bool found = false;
    for (const int factor : {1, 2, 5}) {
      const std::int64_t candidate = power * factor;
      // Division rounded up, tried on steps in rising order, so the smallest fitting step wins.
      // For 23, steps 1 and 2 need 23 and 12 places, step 5 needs 5, and the ticks run from 0 to
      // 25.
      if ((highest + candidate - 1) / candidate <= MostSteps) {
        step = static_cast<int>(candidate);
        found = true;
        break;
      }
    }
    if (found) break;
  }
  std::vector<int> ticks;
  const int steps = (highest + step - 1) / step;
  for (int i = 0; i <= steps; ++i) ticks.push_back(i * step);
  return ticks;
}

std::vector<std::string> ChartHours(
    const std::map<std::string, std::map<std::string, int>>& perHour) {
  std::vector<std::string> hours;
  // The inner loop does the advancing. The map is sorted, so a day's keys lie together with its
  // earliest hour in front, and each pass takes at least one key.
  for (auto at = perHour.begin(); at != perHour.end();) {
    const std::string day = at->first.substr(0, 10);
    std::vector<std::string> ofDay;
    bool hourly = true;
    for (; at != perHour.end() && at->first.compare(0, 10, day) == 0; ++at) {
      ofDay.push_back(at->first);
      hourly = hourly && HourOf(at->first).has_value();
    }
    if (!hourly) {
      // A time the records hold in another shape: that day's places stand as they are.
      hours.insert(hours.end(), ofDay.begin(), ofDay.end());
      continue;
    }
    // hourly ensures that both ends have an hour. Runs at 07 and 10 give 07, 08, 09 and 10.
    for (int hour = *HourOf(ofDay.front()); hour <= *HourOf(ofDay.back()); ++hour) {
      char text[4];
      std::snprintf(text, sizeof text, "%02d", hour);
      hours.push_back(day + " " + text);
    }
  }
  return hours;
}

bool HasChinese(const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // ASCII and stray continuation bytes keep length 1 and a code below the ranges tested, so they
    // are stepped over.
    int length = 1;
    char32_t code = byte;
    if (byte >= 0xF0) {
      length = 4;
      code = byte & 0x07u;
    } else if (byte >= 0xE0) {
      length = 3;
      code = byte & 0x0Fu;
    } else if (byte >= 0xC0) {
      length = 2;
      code = byte & 0x1Fu;
    }
    // A sequence cut off by the end of the text ends the search before its missing bytes are read.
    if (i + static_cast<std::size_t>(length) > text.size()) return false;
    for (int k = 1; k < length; ++k) {
      code =
          (code << 6) | (static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]) & 0x3Fu);
    }
    // The bytes E4 B8 AD, for example, decode to 0x4E2D, which lies in the first range.
    if ((code >= 0x2E80 && code <= 0x9FFF) || (code >= 0xF900 && code <= 0xFAFF) ||
        (code >= 0xFF00 && code <= 0xFFEF) || (code >= 0x20000 && code <= 0x3FFFF)) {
      return true;
    }
    i += static_cast<std::size_t>(length);
  }
  return false;
}

}  // namespace tavrin::records
