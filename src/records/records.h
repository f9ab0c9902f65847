#pragma once
// The production records: every production run and every import, kept in a database that
// one station (SQLite) or a whole line (PostgreSQL) shares, and the claim on a serial that
// keeps one serial number from being given to two printers. Texts are UTF-8.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::records {

// The version of the tables this release creates and reads; kept in the database. A file of
// an earlier version is brought up to it. One of a later version is read when the oldest
// release it names as its reader (kept beside the version) is this one or older: a later
// version that only adds tables or columns leaves the older stations of a line working.
inline constexpr int SchemaVersion = 6;
// The oldest release's version that reads the records this one writes: version 6 adds the
// serial leases, which a reader that does not know them would claim serials inside.
inline constexpr int MinimumReaderVersion = 6;

// The default location: a SQLite file in the working directory, beside the production log.
inline constexpr char DefaultLocation[] = "TavrinRecords.db";
inline constexpr char NoRecords[] = "none";
inline constexpr char LocationVariable[] = "TAVRIN_RECORDS";

// The outcome of a run whose whole frame went out and whose reply was lost, as the
// production run records it, and of a claim found held with no run at all.
inline constexpr char UnconfirmedOutcome[] = "unconfirmed";
// A supervisor's word on a held serial after checking its printer: void (never sent again,
// never given back), or given (the printer has it).
inline constexpr char VoidOutcome[] = "void";
inline constexpr char GivenCheckedOutcome[] = "given_checked";
// A line station's record that the last serial of its prefix was given: no printer's run,
// and no serial.
inline constexpr char ExhaustedOutcome[] = "exhausted";

struct RunRecord {
  std::string Station;
  std::int32_t RunNumber = 0;  // the run counter's number; 0 for a run that did not succeed
  std::string Time;            // "%04d-%02d-%02d %02d:%02d:%02d", the run's time text
  std::string Outcome;         // "success", or the name of the failure; any text, never a fixed set
  std::string Message;         // the text the operator was shown ("" for a plain success)
  int Model = 0;
  std::string ProductName;
  std::string Serial;
  std::uint32_t LanguageMask = 0;
  std::string DefaultLanguage;
  bool ClearPrintCount = false;
  bool ClearChargeCount = false;
  bool SpliceAllowed = false;
  std::string Splice;               // the 36 values of the three rows, space-separated
  std::vector<std::uint8_t> Block;  // the configuration block as sent
  std::string InstanceId;           // the printer's USB instance identifier
  bool NamesDevice = false;         // the identifier carries the printer's own USB serial
  int Slot = 0;                     // a line station's slot; 0 for a press of the button
  std::string UsbPort;              // a line station's USB port of the printer ("1-1.3")
  // The caller's own name for the run, unique among runs (32 hexadecimal digits, say): a run
  // written again under it is not a second run. "" for a run without one (one of a log).
  std::string RunId;
  // A line station's batch (the profile's lot or work order); "" for a press of the button.
  std::string Batch;
};

struct ImportRecord {
  std::string Station;
  std::string Time;
  std::string Folder;
  std::string FileType;
  std::int32_t FilesSent = 0;
  std::int64_t BytesSent = 0;
  std::string Outcome;
  std::string Message;
};

// What the records say about a serial a run is about to send.
struct SerialClaim {
  enum class State {
    Claimed,      // nobody had it: it is this run's now, until released or recorded
    SamePrinter,  // given to this very printer at this station, or held for it here
    GivenBefore,  // given (or being given) to another printer, to one not known, or at
                  // another station, whatever printer that was
    Unavailable,  // the records could not be reached
  };
  State Status = State::Unavailable;
  // Claimed: identifies this run's claim. SamePrinter: the claim held for this printer by a
  // run whose outcome is unknown, which a success makes the record of the serial given
  // (never to be given back); 0 when the serial was given to it already.
  std::int64_t Token = 0;
  std::string Time;  // GivenBefore: when and where it was given
  std::string Station;
};

// A block of consecutive serials of one prefix and month that the records gave a line
// station: no other station claims a serial inside it while it is open. Counters are the
// serials' last four digits.
struct SerialLease {
  std::int64_t Id = 0;
  std::string Station;
  std::string Prefix;  // the serials' first six characters
  int First = 0;
  int Last = 0;
  std::string Time;    // when leased
  std::string State;   // LeaseOpen, LeaseReturned or LeaseAbandoned
  std::string Ended;   // when returned or abandoned; "" while open
  std::string By;      // abandoned: who
  std::string Reason;  // returned or abandoned: why
  // The highest claim's id when it was leased: the station's claims of its serials after
  // that are this lease's (a serial returned and leased again is another lease's then).
  std::int64_t ClaimsBefore = 0;
  int Count() const { return Last - First + 1; }
};

// A claim of a serial of one prefix, as the ledger reads it.
struct ClaimedSerial {
  std::int64_t Id = 0;
  int Counter = 0;
  std::string Station;
  bool Given = false;
  std::string LatestOutcome;  // of the serial's latest run at the claim's station; "" for none
};
inline constexpr char LeaseOpen[] = "open";
// Its station is done with it: what it did not claim is free for the next lease.
inline constexpr char LeaseReturned[] = "returned";
// A supervisor's word on the lease of a station that never came back: what it did not claim
// is void, never leased again.
inline constexpr char LeaseAbandoned[] = "abandoned";
// Why a lease was returned: its station stopped, or started again after a start that ended
// without returning it (killed, or its outbox not yet delivered), or moved on to its next
// block with nothing of this one left.
inline constexpr char LeaseReturnedAtStop[] = "the station stopped";
inline constexpr char LeaseReturnedAtStart[] =
    "the station started again without having returned it";
inline constexpr char LeaseUsedUp[] = "every serial of it was claimed";

// What a lease asks for.
struct LeaseRequest {
  std::string Station;
  std::string Prefix;  // the first six characters
  int From = 0;        // the lowest counter the block may start at (the profile's serial)
  int Count = 0;       // at most this many
  std::string Time;
  // A station's first lease of a start: its open leases of the prefix from before (a start
  // that ended without returning them) are returned first, in the same transaction.
  bool ReturnOwnOpen = false;
};

// Which records to read; every given bound must hold. Times compare as their texts.
struct RecordFilter {
  std::optional<std::string> Since;   // time >= since
  std::optional<std::string> Until;   // time <= until
  std::optional<std::string> Serial;  // runs only
  std::optional<std::string> Station;
  std::optional<int> Slot;           // a line station's slot: runs only
  std::optional<std::string> Batch;  // a line station's batch: runs only
};

// One recorded run or import, as read back.
struct RecordRow {
  enum class Type { Run, Import };
  Type Kind = Type::Run;
  std::int64_t Id = 0;
  RunRecord Run;        // Kind::Run
  ImportRecord Import;  // Kind::Import
};

class Records {
 public:
  virtual ~Records() = default;

  // Claims `serial` for the printer `instanceId` in one transaction; a unique key decides
  // between stations that claim the same serial at the same moment. `namesDevice` is false
  // when the identifier names only the USB port, which never counts as the same printer.
  // Only a claim of `station` can be the same printer's: printers of one batch may share a
  // USB serial, so a claim given or in flight at another station is never shared.
  virtual SerialClaim ClaimSerial(const std::string& serial, const std::string& instanceId,
                                  bool namesDevice, const std::string& station,
                                  const std::string& time) = 0;
  // Gives a claim back after the run failed before its frame went out whole. A claim whose
  // outcome is unknown (the whole frame went out, no verdict came back) is never given back:
  // it stays held for that printer.
  virtual bool ReleaseClaim(std::int64_t token) = 0;
  // Records a run, durably before it returns; with a claim token the claim becomes the
  // record that the serial was given, in the same transaction. A run whose RunId is recorded
  // already is not recorded again (its claim still becomes given): true, as it is recorded.
  // False when not recorded.
  virtual bool RecordRun(const RunRecord& run, std::int64_t claimToken) = 0;
  virtual bool RecordImport(const ImportRecord& entry) = 0;
  // The highest four-digit counter given, held or being given for serials that begin with
  // `firstSix` (prefix and month), found through the serial's index; 0 when there is none,
  // nullopt when the records cannot be reached.
  virtual std::optional<int> HighestCounter(const std::string& firstSix) = 0;

  // Leases the lowest run of consecutive counters at or above request.From that no claim,
  // open lease or abandoned lease covers, at most request.Count long, in one transaction
  // that serialises it with every other lease and claim. A lease with Count() == 0 (First
  // past the counter's limit) when none is left; nullopt when the records cannot be written.
  virtual std::optional<SerialLease> LeaseSerials(const LeaseRequest& request) = 0;
  // A station done with its lease: closed as returned (what it did not claim free again).
  // True when closed or closed already, false when there is no such lease, nullopt when
  // the records cannot be written.
  virtual std::optional<bool> ReturnLease(std::int64_t lease, const std::string& time,
                                          const std::string& reason) = 0;
  // A supervisor's word on an open lease: abandoned, with who, when and why. False when no
  // such lease is open.
  virtual std::optional<bool> AbandonLease(std::int64_t lease, const std::string& by,
                                           const std::string& reason, const std::string& time) = 0;
  // The leases, oldest first, of `station` and of `prefix` when given.
  virtual std::optional<std::vector<SerialLease>> Leases(
      const std::optional<std::string>& station, const std::optional<std::string>& prefix) = 0;

  // The claims of serials of `prefix` with a four-digit counter, by counter.
  virtual std::optional<std::vector<ClaimedSerial>> Claims(const std::string& prefix) = 0;

  // Whether a run could write now: a write transaction begun within the records' bound on
  // waiting for other writers (SQLite's busy timeout, the server's lock timeout on the
  // claims), then rolled back. A read says less: SQLite lets readers by a writer that holds
  // the file for minutes. False with LastError when it could not.
  virtual bool CanWrite() = 0;

  // Records each claim of `station` not given and without a run of that station and serial
  // (a station killed mid-run leaves only its claim) as a run of its own, in one
  // transaction: outcome UnconfirmedOutcome, the claim's serial and printer, `time` and
  // `message`; the claims stay held for their printers. Under `batch`, the batch of the start
  // that finds them: a station killed mid-run is most often started again on the same batch,
  // which then offers each such serial back to its printer. How many were recorded, nullopt
  // when the records cannot be written.
  virtual std::optional<int> RecordHeldWithoutRun(const std::string& station,
                                                  const std::string& batch, const std::string& time,
                                                  const std::string& message) = 0;

  // Every run and import the filter lets through, in the order of their times, one at a
  // time to `row` (which returns false to stop). False when the records cannot be read.
  virtual bool ForEachRecord(const RecordFilter& filter,
                             const std::function<bool(const RecordRow&)>& row) = 0;

  // Successful runs known from an older production log, in one transaction: each recorded
  // with its serial given, unless a run of the same station, time, number and serial is
  // already there (an earlier one of `runs` counts too). How many were added, nullopt when
  // the records cannot be written: then none of them is.
  virtual std::optional<int> AddLoggedRuns(const std::vector<RunRecord>& runs) = 0;

  // The settings a line station last recorded for `batch` (its form as text): "" when it
  // recorded none, nullopt when the records cannot be read.
  virtual std::optional<std::string> BatchSettings(const std::string& station,
                                                   const std::string& batch) = 0;
  virtual bool RecordBatchSettings(const std::string& station, const std::string& batch,
                                   const std::string& settings, const std::string& time) = 0;

  // A supervisor's word on a held serial, `settlement.Serial`: recorded as a run of its own
  // (Outcome VoidOutcome or GivenCheckedOutcome, with its station, printer and slot taken
  // from the claim and the serial's latest run) and the claim no longer held, in one
  // transaction. Void gives the serial to no printer, so that none is ever sent it again;
  // given keeps it given to its printer. Held is a claim not given whose serial has an
  // unconfirmed run at the claim's station (a claim of a run in flight has none). True when
  // settled, false when the serial is not held, nullopt when the records cannot be written.
  virtual std::optional<bool> SettleHeld(const RunRecord& settlement) = 0;

  // Why the latest call that failed (Unavailable, false, nullopt) failed, in one line fit to
  // be shown: where (the file, or the connection string without its passwords), then the
  // database library's first line (a password taken out), or that the records file was
  // deleted or replaced, belongs to another program, is of a later release, or that the
  // server did not answer in time.
  virtual std::string LastError() const = 0;

  // Where these records are (as ShownLocation) when their own first connection made them:
  // a new SQLite file, the tables of an empty PostgreSQL database; empty otherwise.
  virtual std::string Made() const { return {}; }
};

// What a program that opens its records again and again (a line station: for every run and
// every check) keeps for its whole life, so that they stay the records it opened first: a
// file deleted or replaced meanwhile is refused, never made anew, as an empty file would
// know none of the serials given or held. One pin is shared by every OpenRecords of that
// program, from any thread. A PostgreSQL server is not pinned: its tables are not a file
// that a line's fault deletes, and a server restored elsewhere is the operator's choice.
struct RecordsPin {
  // Notes `identity` (what the back end tells its records apart by) when nothing is noted
  // yet; what is noted then: `identity`, or that of the records first reached.
  std::string Note(const std::string& identity);
  // Nothing until the first records opened with the pin reached their file.
  std::optional<std::string> Noted() const;

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> identity_;
};

// Whether the production log has been learned by the records of a program that opens them
// again and again: shared by all its OpenRecords, so that only the first open looks.
struct LogLearning {
  std::atomic<bool> Done{false};
};

// How a program opens its records, besides where they are.
struct OpenOptions {
  // The production log this program writes, and how to read one of its lines: a new
  // SQLite file learns the runs of that log, in the transaction that creates its tables,
  // before anything else may claim a serial in it. Nothing is learned without both.
  std::filesystem::path LogPath;
  std::function<std::optional<RunRecord>(std::string_view line)> ReadLogLine;
  std::string Station;  // of the learned runs
  // With it, records that already exist but hold no run of Station (a SQLite file made by
  // another station, a PostgreSQL database) learn the log too, in one transaction before
  // any claim on that connection; several programs opening at once learn it once, and a run
  // already there is not added again (AddLoggedRuns' rule).
  std::shared_ptr<LogLearning> LearnWithoutRuns;
  // False for a program that only reads: a SQLite file that is not there is not made.
  bool Create = true;
  // With a pin noted already, only the file it noted is opened (nothing made, Create or
  // not); without one, the first file these records reach is noted.
  std::shared_ptr<RecordsPin> Pin;
};

// Opens the records at `location`: "none" gives no records (null, empty error); a
// "postgresql://" or "postgres://" URI or a libpq "key=value" string (its first word a
// libpq key word) a PostgreSQL server; anything else is the path of a SQLite file. Null
// with `error` when the back end is not part of this build, or when the options' pin
// noted a SQLite file that is no longer at the path; a database that cannot be reached now
// is not an error here, every later call reports it.
std::unique_ptr<Records> OpenRecords(const std::string& location, std::string& error,
                                     const OpenOptions& options = {});

// True for a location OpenRecords reads as a PostgreSQL server.
bool IsPostgresLocation(std::string_view location);

// --records, else TAVRIN_RECORDS, else the default file ("none" in a build without SQLite).
std::string ChooseLocation(const std::optional<std::string>& option);

// `location` fit to be shown or logged. A connection string is read the way libpq reads it
// and written again as "key=value" pairs with "***" for every password; one libpq cannot
// read is shown as "(unparsable connection string)". A SQLite path is shown as it is.
std::string RedactedLocation(std::string_view location);

// Where the records at `location` are, for the operator: a SQLite file's full path, a
// server's connection string redacted as above.
std::string ShownLocation(std::string_view location);

// True for UTF-8 text without control characters: what a station's name may be.
bool IsPrintableText(std::string_view text);

// `text` fit for a terminal or a message box: each control character and each byte that is
// not part of UTF-8 written as \xNN (\u00NN for the controls U+0080 to U+009F); with
// `keepLineBreaks`, tab, line feed and carriage return stay as they are.
std::string Printable(std::string_view text, bool keepLineBreaks = false);

// The host name: the station of a run unless the operator names one.
std::string DefaultStation();

// The first six characters (prefix and month) followed by the counter as four digits.
std::string SerialWithCounter(std::string_view serial, int counter);

}  // namespace tavrin::records
