#pragma once
// The shift leader's page: one self-contained HTML file (inline SVG, no scripts, nothing
// fetched from elsewhere) built from the records one row at a time.

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "records/lease_ledger.h"
#include "records/records.h"

namespace tavrin::records {

// One run as the page names it.
struct RunSeen {
  std::string Station;
  std::string Time;
  std::string Serial;
  std::string InstanceId;
  bool NamesDevice = false;
  std::string Message;
};

// What the page is made of, gathered one row at a time. A printer is told apart only by an
// identifier that names the device; a run read from a log (no identifier) or on a printer
// without a USB serial (its identifier names the port) is on a printer not known.
struct ShiftCounts {
  int Runs = 0;  // production runs, whatever their outcome
  int Successes = 0;
  int Imports = 0;
  std::string FirstRun, LastRun;  // the earliest and the latest run's time; "" without runs

  // Successful runs only, from here to Ranges.
  std::map<std::string, int> PerStation;                      // station -> runs
  std::map<std::string, std::map<std::string, int>> PerHour;  // "YYYY-MM-DD HH" -> station -> runs
  std::set<std::string> Printers;                             // their identifiers
  int UnknownPrinterRuns = 0;
  struct Range {
    std::string First, Last;
    int Runs = 0;
    std::set<std::string> Printers;
    int UnknownPrinterRuns = 0;
  };
  std::map<std::pair<std::string, std::string>, Range> Ranges;  // (product name, YYMM)

  // The runs that did not succeed, by outcome, each with its earliest run as the example.
  struct Failure {
    int Runs = 0;
    RunSeen Example;
  };
  std::map<std::string, Failure> Failures;

  // Runs whose whole frame went out and whose verdict never came: the printer may hold the
  // serial. Settled by a later success of that serial on that very printer.
  struct UnconfirmedRun {
    RunSeen Run;
    std::string SettledAt;  // "station time" of that success; "" while it is to be checked
  };
  std::vector<UnconfirmedRun> Unconfirmed;

  // Every serial given, and where; a serial on a printer not known counts as another
  // printer each time, as two such runs may well have been two printers.
  struct Given {
    struct Latest {
      std::string Time, Station;
    };
    std::map<std::string, Latest> Printers;  // identifier -> its latest success of the serial
    int Unknown = 0;
    std::vector<std::string> Where;  // "station time" of each success
  };
  std::map<std::string, Given> Serials;

  // A line station's slots, by station and slot (0: a press of the window's button): every
  // run, the successes, and the printers whose first run there succeeded (first-pass
  // yield: those of the printers tried there; a printer not known counts once a run).
  struct SlotYield {
    int Runs = 0;
    int Passed = 0;
    int Printers = 0;
    int FirstPass = 0;
  };
  std::map<std::pair<std::string, int>, SlotYield> PerSlot;
  std::set<std::tuple<std::string, int, std::string>> SlotPrinters;  // tried there already
};

class ShiftReport {
 public:
  void Add(const RecordRow& row);
  // The serial leases the page shows: the gaps in them (serials no printer has) with their
  // reasons, and the leases still open.
  void AddLeases(std::vector<LedgerLease> ledger);
  const ShiftCounts& Counts() const;
  // The page; `filter` is what the records were read with, named on the page when given.
  std::string Html(const std::string& title, const RecordFilter& filter = {}) const;

 private:
  ShiftCounts counts_;
  std::vector<LedgerLease> leases_;
  // The unconfirmed runs not settled yet, by serial: positions in counts_.Unconfirmed.
  std::map<std::string, std::vector<std::size_t>> open_;
};

// The chart's scale for a highest bar of `highest` runs: round steps (1, 2 or 5 times a
// power of ten) from 0 to the first tick at or above it, at most five steps.
std::vector<int> AxisTicks(int highest);

// The hours the chart shows, "YYYY-MM-DD HH": every hour of each day from its first to its
// last with runs (an hour without runs is an empty place, not left out); the nights
// between days are left out.
std::vector<std::string> ChartHours(
    const std::map<std::string, std::map<std::string, int>>& perHour);

// True when `text` holds Chinese characters or full-width punctuation: the page marks such
// a text as Chinese so that it is shown in Chinese glyphs.
bool HasChinese(const std::string& text);

}  // namespace tavrin::records
