#pragma once
// The production records: every production run and every import, kept in a database that
// one station (SQLite) or a whole line (PostgreSQL) shares, and the claim on a serial that
// keeps one serial number from being given to two printers. Texts are UTF-8.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::records {

// The version of the tables this release creates and reads; kept in the database.
inline constexpr int kSchemaVersion = 1;

// The default location: a SQLite file in the working directory, beside the production log.
inline constexpr char kDefaultLocation[] = "TavrinRecords.db";
inline constexpr char kNoRecords[] = "none";
inline constexpr char kLocationVariable[] = "TAVRIN_RECORDS";

struct RunRecord {
  std::string station;
  std::int32_t runNumber = 0;  // the run counter's number; 0 for a run that did not succeed
  std::string time;            // "%04d-%02d-%02d %02d:%02d:%02d", the run's time text
  std::string outcome;         // "success", or the name of the failure
  std::string message;         // the text the operator was shown ("" for a plain success)
  int model = 0;
  std::string productName;
  std::string serial;
  std::uint32_t languageMask = 0;
  std::string defaultLanguage;
  bool clearPrintCount = false;
  bool clearChargeCount = false;
  bool spliceAllowed = false;
  std::string splice;               // the 36 values of the three rows, space-separated
  std::vector<std::uint8_t> block;  // the configuration block as sent
  std::string instanceId;           // the printer's USB instance identifier
};

struct ImportRecord {
  std::string station;
  std::string time;
  std::string folder;
  std::string fileType;
  std::int32_t filesSent = 0;
  std::int64_t bytesSent = 0;
  std::string outcome;
  std::string message;
};

// What the records say about a serial a run is about to send.
struct SerialClaim {
  enum class Status {
    Claimed,      // nobody had it: it is this run's now, until released or recorded
    SamePrinter,  // already given to this very printer: re-work, no question
    GivenBefore,  // given (or being given) to another printer, or to one not known
    Unavailable,  // the records could not be reached
  };
  Status status = Status::Unavailable;
  std::int64_t token = 0;  // Claimed: identifies this run's claim
  std::string time;        // GivenBefore: when and where it was given
  std::string station;
};

// Which records to read; every given bound must hold. Times compare as their texts.
struct RecordFilter {
  std::optional<std::string> since;   // time >= since
  std::optional<std::string> until;   // time <= until
  std::optional<std::string> serial;  // runs only
  std::optional<std::string> station;
};

// One recorded run or import, as read back.
struct RecordRow {
  enum class Kind { Run, Import };
  Kind kind = Kind::Run;
  std::int64_t id = 0;
  RunRecord run;        // Kind::Run
  ImportRecord import;  // Kind::Import
};

class Records {
 public:
  virtual ~Records() = default;

  // Claims `serial` for the printer `instanceId` in one transaction; a unique key decides
  // between stations that claim the same serial at the same moment. `namesDevice` is false
  // when the identifier names only the USB port, which never counts as the same printer.
  virtual SerialClaim ClaimSerial(const std::string& serial, const std::string& instanceId,
                                  bool namesDevice, const std::string& station,
                                  const std::string& time) = 0;
  // Gives a claim back after the run failed before the printer accepted the serial.
  virtual bool ReleaseClaim(std::int64_t token) = 0;
  // Records a run, durably before it returns; with a claim token the claim becomes the
  // record that the serial was given, in the same transaction. False when not recorded.
  virtual bool RecordRun(const RunRecord& run, std::int64_t claimToken) = 0;
  virtual bool RecordImport(const ImportRecord& entry) = 0;
  // The highest four-digit counter recorded for serials that begin with `firstSix` (prefix
  // and month); 0 when there is none, nullopt when the records cannot be reached.
  virtual std::optional<int> HighestCounter(const std::string& firstSix) = 0;

  // Every run and import the filter lets through, in the order of their times, one at a
  // time to `row` (which returns false to stop). False when the records cannot be read.
  virtual bool ForEachRecord(const RecordFilter& filter,
                             const std::function<bool(const RecordRow&)>& row) = 0;

  // A successful run known from an older production log: recorded with the serial given,
  // unless a run of the same station, time, number and serial is already there. True when
  // added, false when already there, nullopt when the records cannot be written.
  virtual std::optional<bool> AddLoggedRun(const RunRecord& run) = 0;
};

// Opens the records at `location`: "none" gives no records (null, empty error); a
// "postgresql://" or "postgres://" URI or a libpq "key=value" string a PostgreSQL server;
// anything else is the path of a SQLite file. Null with `error` when the back end is not
// part of this build; a database that cannot be reached now is not an error here, every
// later call reports it.
std::unique_ptr<Records> OpenRecords(const std::string& location, std::string& error);

// --records, else TAVRIN_RECORDS, else the default file ("none" in a build without SQLite).
std::string ChooseLocation(const std::optional<std::string>& option);

// `location` fit to be shown or logged: a password in a connection string is replaced by
// "***".
std::string RedactedLocation(std::string_view location);

// The host name: the station of a run unless the operator names one.
std::string DefaultStation();

// The first six characters (prefix and month) followed by the counter as four digits.
std::string SerialWithCounter(std::string_view serial, int counter);

}  // namespace tavrin::records
