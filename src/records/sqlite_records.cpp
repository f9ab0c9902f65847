// The embedded back end: one SQLite file per station, shared safely by the window and
// tavrin-cli. WAL lets readers work beside the one writer, the busy timeout makes a second
// writer wait its turn instead of failing at once, and synchronous=FULL puts every commit
// on the disk before the call returns. Every value goes in through a bound parameter.
//
// The file carries an application_id of its own: a database of another program is never
// given our tables. The file that was opened stays the one used: deleted or replaced under
// a running program, every later call fails instead of starting an empty file that knows
// no serial.

#include <sqlite3.h>

#include <chrono>
#include <thread>
#include <utility>
#include <vector>

#include "core/build_bounds.h"
#include "core/shared_file.h"
#include "records/backend_common.h"
#include "records/backends.h"
#include "records/files.h"
#include "records/log_lines.h"
#include "records/record_columns.h"
#include "records/sqlite_statement.h"

namespace tavrin::records {

namespace {

constexpr int BusyTimeoutMs = 5000;
static_assert(BusyTimeoutMs <= build::RecordsAnswerMs, "a stop waits for the records this long");
// "Tvrn": what PRAGMA application_id holds in a records file.
constexpr std::int64_t ApplicationId = 0x5476726E;

constexpr const char* Schema[] = {
    "CREATE TABLE IF NOT EXISTS tavrin_schema (version INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS production_runs ("
    " id INTEGER PRIMARY KEY, station TEXT NOT NULL, run_number INTEGER NOT NULL,"
    " time TEXT NOT NULL, outcome TEXT NOT NULL, message TEXT NOT NULL, model INTEGER NOT NULL,"
    " product_name TEXT NOT NULL, serial TEXT NOT NULL, language_mask INTEGER NOT NULL,"
    " default_language TEXT NOT NULL, clear_print_count INTEGER NOT NULL,"
    " clear_charge_count INTEGER NOT NULL, splice_allowed INTEGER NOT NULL,"
    " splice TEXT NOT NULL, block BLOB NOT NULL, instance_id TEXT NOT NULL,"
    " names_device INTEGER NOT NULL DEFAULT 0, slot INTEGER NOT NULL DEFAULT 0,"
    " usb_port TEXT NOT NULL DEFAULT '', run_id TEXT NOT NULL DEFAULT '',"
    " batch TEXT NOT NULL DEFAULT '')",
    "CREATE INDEX IF NOT EXISTS production_runs_serial ON production_runs (serial)",
    "CREATE INDEX IF NOT EXISTS production_runs_time ON production_runs (time)",
    "CREATE TABLE IF NOT EXISTS imports ("
    " id INTEGER PRIMARY KEY, station TEXT NOT NULL, time TEXT NOT NULL, folder TEXT NOT NULL,"
    " file_type TEXT NOT NULL, files_sent INTEGER NOT NULL, bytes_sent INTEGER NOT NULL,"
    " outcome TEXT NOT NULL, message TEXT NOT NULL)",
    // One row per serial ever given or being given: the unique key is what decides between
    // two stations that claim the same serial at once.
    "CREATE TABLE IF NOT EXISTS serial_claims ("
    " id INTEGER PRIMARY KEY, serial TEXT NOT NULL UNIQUE, instance_id TEXT NOT NULL,"
    " names_device INTEGER NOT NULL, station TEXT NOT NULL, time TEXT NOT NULL,"
    " given INTEGER NOT NULL DEFAULT 0)",
    "CREATE TABLE IF NOT EXISTS line_batches ("
    " id INTEGER PRIMARY KEY, station TEXT NOT NULL, batch TEXT NOT NULL,"
    " settings TEXT NOT NULL, time TEXT NOT NULL)",
    BatchesIndex,
};

// From version 1, which had no production_runs.names_device.
constexpr const char* FromVersion1[] = {
    "ALTER TABLE production_runs ADD COLUMN names_device INTEGER NOT NULL DEFAULT 0",
    RunsNamingTheDevice,
};

// From version 2, which had no line station's slot and port.
constexpr const char* FromVersion2[] = {
    "ALTER TABLE production_runs ADD COLUMN slot INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE production_runs ADD COLUMN usb_port TEXT NOT NULL DEFAULT ''",
};

// From version 3, which had no run identifier.
constexpr const char* FromVersion3[] = {
    "ALTER TABLE production_runs ADD COLUMN run_id TEXT NOT NULL DEFAULT ''",
};

// From version 4, which had no line station's batch.
const std::string FromVersion4 =
    std::string("ALTER TABLE production_runs ADD COLUMN ") + RunsBatchColumn;

// Version 6's leases, added beside everything else: older tables are not touched.
const std::string LeasesSql = LeasesTable("INTEGER PRIMARY KEY");
const std::string MinimumReaderSql =
    std::string("ALTER TABLE tavrin_schema ADD COLUMN ") + MinimumReaderColumn;

// Parameters by number, so that the filter's bounds can each be used twice.
const SqlDialect Dialect = {
    [](int number) { return std::string("?").append(std::to_string(number)); },
    [](std::string_view column) { return std::string("hex(").append(column).append(")"); },
};

// Which file `path` names, as a pin keeps it; nothing when no file is there.
std::optional<std::string> IdentityText(const std::string& path) {
  const std::optional<FileIdentity> identity = IdentityOf(PathOfUtf8(path));
  if (!identity) return std::nullopt;
  return std::to_string(identity->Device) + ":" + std::to_string(identity->Number);
}

std::string Replaced(const std::string& shown) {
  return shown + ": the records file was deleted or replaced after this program opened it";
}

// What a file holds before this release touches it.
struct FileState {
  std::int64_t ApplicationId = 0;
  std::vector<std::string> Tables;
  std::int64_t Version = 0;    // 0: no version row
  std::int64_t MinReader = 0;  // 0: none kept (a store before version 6)
  bool HasMinReader = false;   // the column is there
  bool Has(const std::string& table) const {
    for (const std::string& name : Tables) {
      if (name == table) return true;
    }
    return false;
  }
};

class SqliteRecords final : public ConnectedRecords {
 public:
  // `pinned`: the identity of the file a pin noted, the only one these records may use.
  SqliteRecords(std::string path, OpenOptions options, std::optional<std::string> pinned)
      : path_(std::move(path)),
        shown_(ShownLocation(path_)),
        options_(std::move(options)),
        identity_(std::move(pinned)) {}
  ~SqliteRecords() override { Disconnect(); }

  SerialClaim ClaimSerial(const std::string& serial, const std::string& instanceId,
                          bool namesDevice, const std::string& station,
                          const std::string& time) override {
    SerialClaim claim;
    if (!Ready()) return claim;
    if (!Execute("BEGIN IMMEDIATE")) return Unavailable(LibraryError());
    if (const std::optional<std::pair<std::string, int>> place = LeasedPlace(serial)) {
      // Inside another station's open lease: given at that station, as far as anyone asks.
      static const std::string Sql = OtherOpenLeaseQuery("?1", "?2", "?3");
      Statement leased(db_, Sql.c_str());
      leased.Bind(place->first).Bind(std::int64_t{place->second}).Bind(station);
      const int step = leased.Step();
      if (step == SQLITE_ROW) {
        claim.Status = SerialClaim::State::GivenBefore;
        claim.Station = Printable(leased.Text(0));
        claim.Time = Printable(leased.Text(1));
        if (!Execute("COMMIT")) return Unavailable(LibraryError());
        return claim;
      }
      if (step != SQLITE_DONE) return Unavailable(LibraryError());
    }
    Statement insert(db_,
                     "INSERT INTO serial_claims (serial, instance_id, names_device, station, time)"
                     " VALUES (?, ?, ?, ?, ?) ON CONFLICT (serial) DO NOTHING");
    BindClaimValues(serial, instanceId, namesDevice, station, time,
                    [&insert](const auto& value) { insert.Bind(value); });
    if (!insert.Done()) return Unavailable(LibraryError());
    if (sqlite3_changes(db_) == 1) {
      claim.Status = SerialClaim::State::Claimed;
      claim.Token = sqlite3_last_insert_rowid(db_);
    } else {
      static const std::string Held =
          std::string("SELECT ") + HeldClaimColumns + " FROM serial_claims WHERE serial = ?";
      Statement held(db_, Held.c_str());
      held.Bind(serial);
      if (held.Step() != SQLITE_ROW) return Unavailable(LibraryError());
      ReadHeldClaim(held, namesDevice, instanceId, station, claim);
    }
    if (!Execute("COMMIT")) return Unavailable(LibraryError());
    return claim;
  }

  bool ReleaseClaim(std::int64_t token) override {
    if (!Ready()) return false;
    Statement release(db_, "DELETE FROM serial_claims WHERE id = ? AND given = 0");
    release.Bind(token);
    return release.Done() || Fail(LibraryError());
  }

  bool RecordRun(const RunRecord& run, std::int64_t claimToken) override {
    if (!Ready()) return false;
    if (!Execute("BEGIN IMMEDIATE") || !InsertRun(run, true)) return Fail(LibraryError());
    if (claimToken != 0) {
      Statement given(db_, "UPDATE serial_claims SET given = 1 WHERE id = ?");
      given.Bind(claimToken);
      if (!given.Done()) return Fail(LibraryError());
    }
    if (!Execute("COMMIT")) return Fail(LibraryError());
    // Committed into a file that is no longer there is not recorded.
    return SameFile();
  }

  bool RecordImport(const ImportRecord& entry) override {
    if (!Ready()) return false;
    static const std::string Sql = InsertStatement(RecordRow::Type::Import, Dialect);
    Statement insert(db_, Sql.c_str());
    BindValues(entry, [&insert](const auto& value) { insert.Bind(value); });
    return (insert.Done() || Fail(LibraryError())) && SameFile();
  }

  std::optional<int> HighestCounter(const std::string& firstSix) override {
    if (!Ready()) return std::nullopt;
    // Down the index from the top of the range to the first serial whose counter is four
    // digits (the range also holds "E82305000A" and "E82305999").
    Statement highest(db_,
                      "SELECT CAST(substr(serial, 7, 4) AS INTEGER) FROM serial_claims"
                      " WHERE serial BETWEEN ? AND ? AND length(serial) = 10"
                      " AND substr(serial, 7, 4) GLOB '[0-9][0-9][0-9][0-9]'"
                      " ORDER BY serial DESC LIMIT 1");
    highest.Bind(LowestSerialOf(firstSix)).Bind(HighestSerialOf(firstSix));
    const int step = highest.Step();
    if (step != SQLITE_DONE && step != SQLITE_ROW) return Unknown(LibraryError());
    const int claimed = step == SQLITE_ROW ? static_cast<int>(highest.Int(0)) : 0;
    // The next free one is past the open leases too: their serials are their stations'.
    static const std::string Sql = HighestLeasedQuery("?1");
    Statement leased(db_, Sql.c_str());
    leased.Bind(firstSix);
    if (leased.Step() != SQLITE_ROW) return Unknown(LibraryError());
    return std::max(claimed, static_cast<int>(leased.Int(0)));
  }

  std::optional<SerialLease> LeaseSerials(const LeaseRequest& request) override {
    if (!Ready()) return std::nullopt;
    if (!Execute("BEGIN IMMEDIATE")) return Unknown(LibraryError());
    std::vector<SerialLease> leases;
    {
      static const std::string Sql = LeasesQuery("NULL", "?1");
      Statement rows(db_, Sql.c_str());
      rows.Bind(request.Prefix);
      int step = SQLITE_ROW;
      while ((step = rows.Step()) == SQLITE_ROW) leases.push_back(ReadLease(rows));
      if (step != SQLITE_DONE) return Unknown(LibraryError());
    }
    std::vector<int> claimed;
    std::int64_t claimsBefore = 0;
    {
      const std::optional<std::vector<ClaimedSerial>> claims = ReadClaims(request.Prefix);
      if (!claims) return Unknown(LibraryError());
      for (const ClaimedSerial& c : *claims) claimed.push_back(c.Counter);
      Statement top(db_, "SELECT COALESCE(MAX(id), 0) FROM serial_claims");
      if (top.Step() != SQLITE_ROW) return Unknown(LibraryError());
      claimsBefore = top.Int(0);
    }
    if (request.ReturnOwnOpen) {
      Statement returned(db_,
                         "UPDATE serial_leases SET state = ?1, ended = ?2, reason = ?3"
                         " WHERE station = ?4 AND prefix = ?5 AND state = ?6");
      returned.Bind(std::string(LeaseReturned))
          .Bind(request.Time)
          .Bind(std::string(LeaseReturnedAtStart))
          .Bind(request.Station)
          .Bind(request.Prefix)
          .Bind(std::string(LeaseOpen));
      if (!returned.Done()) return Unknown(LibraryError());
    }
    SerialLease lease;
    lease.Station = request.Station;
    lease.Prefix = request.Prefix;
    std::tie(lease.First, lease.Last) = ChooseBlock(request, claimed, leases);
    lease.Time = request.Time;
    lease.State = LeaseOpen;
    lease.ClaimsBefore = claimsBefore;
    if (lease.Count() > 0) {
      Statement insert(db_,
                       "INSERT INTO serial_leases (station, prefix, first_counter, last_counter,"
                       " time, state, claims_before) VALUES (?, ?, ?, ?, ?, ?, ?)");
      insert.Bind(lease.Station)
          .Bind(lease.Prefix)
          .Bind(std::int64_t{lease.First})
          .Bind(std::int64_t{lease.Last})
          .Bind(lease.Time)
          .Bind(lease.State)
          .Bind(claimsBefore);
      if (!insert.Done()) return Unknown(LibraryError());
      lease.Id = sqlite3_last_insert_rowid(db_);
    }
    if (!Execute("COMMIT")) return Unknown(LibraryError());
    if (!SameFile()) return std::nullopt;
    return lease;
  }

  std::optional<bool> ReturnLease(std::int64_t lease, const std::string& time,
                                  const std::string& reason) override {
    return EndLease(lease, LeaseReturned, "", reason, time, false);
  }

  std::optional<bool> AbandonLease(std::int64_t lease, const std::string& by,
                                   const std::string& reason, const std::string& time) override {
    return EndLease(lease, LeaseAbandoned, by, reason, time, true);
  }

  std::optional<std::vector<SerialLease>> Leases(
      const std::optional<std::string>& station,
      const std::optional<std::string>& prefix) override {
    if (!Ready()) return std::nullopt;
    static const std::string Sql = LeasesQuery("?1", "?2");
    Statement rows(db_, Sql.c_str());
    rows.BindOptional(station).BindOptional(prefix);
    std::vector<SerialLease> leases;
    int step = SQLITE_ROW;
    while ((step = rows.Step()) == SQLITE_ROW) leases.push_back(ReadLease(rows));
    if (step != SQLITE_DONE) return Unknown(LibraryError());
    return leases;
  }

  std::optional<std::vector<ClaimedSerial>> Claims(const std::string& prefix) override {
    if (!Ready()) return std::nullopt;
    std::optional<std::vector<ClaimedSerial>> claims = ReadClaims(prefix);
    if (!claims) return Unknown(LibraryError());
    return claims;
  }

  bool CanWrite() override {
    if (!Ready()) return false;
    if (!Execute("BEGIN IMMEDIATE")) return Fail(LibraryError());
    return (Execute("ROLLBACK") || Fail(LibraryError())) && SameFile();
  }

  std::optional<int> RecordHeldWithoutRun(const std::string& station, const std::string& batch,
                                          const std::string& time,
                                          const std::string& message) override {
    if (!Ready()) return std::nullopt;
    if (!Execute("BEGIN IMMEDIATE")) return Unknown(LibraryError());
    std::vector<RunRecord> runs;
    {
      static const std::string Sql = HeldWithoutRunQuery("?");
      Statement held(db_, Sql.c_str());
      held.Bind(station);
      int step = SQLITE_ROW;
      while ((step = held.Step()) == SQLITE_ROW) {
        runs.push_back(HeldWithoutRun(held, station, batch, time, message));
      }
      if (step != SQLITE_DONE) return Unknown(LibraryError());
    }
    for (const RunRecord& run : runs) {
      if (!InsertRun(run)) return Unknown(LibraryError());
    }
    if (!Execute("COMMIT")) return Unknown(LibraryError());
    if (!SameFile()) return std::nullopt;
    return static_cast<int>(runs.size());
  }

  bool ForEachRecord(const RecordFilter& filter,
                     const std::function<bool(const RecordRow&)>& row) override {
    if (!Ready()) return false;
    static const std::string Sql = ReadRowsQuery(Dialect);
    Statement rows(db_, Sql.c_str());
    rows.BindOptional(filter.Since)
        .BindOptional(filter.Until)
        .BindOptional(filter.Serial)
        .BindOptional(filter.Station)
        .BindOptional(filter.Slot)
        .BindOptional(filter.Batch);
    RecordRow read;  // every row into the same memory
    for (;;) {
      const int step = rows.Step();
      if (step == SQLITE_DONE) return true;
      if (step != SQLITE_ROW) return Fail(LibraryError());
      ReadRecordRow(rows, read);
      if (!row(read)) return true;
    }
  }

  std::optional<int> AddLoggedRuns(const std::vector<RunRecord>& runs) override {
    if (!Ready()) return std::nullopt;
    // The indexes a large log goes through stay in memory, not read from the file again for
    // every batch; a bound, as memory stays flat however long the log.
    if (!Execute("PRAGMA cache_size = -32768")) return Unknown(LibraryError());
    if (!Execute("BEGIN IMMEDIATE")) return Unknown(LibraryError());
    int added = 0;
    {
      LoggedRunStatements statements(db_);
      for (const RunRecord& run : runs) {
        const std::optional<bool> one = AddLogged(run, statements);
        if (!one) return Unknown(LibraryError());
        if (*one) ++added;
      }
    }
    if (!Execute("COMMIT")) return Unknown(LibraryError());
    return added;
  }

  std::optional<std::string> BatchSettings(const std::string& station,
                                           const std::string& batch) override {
    if (!Ready()) return std::nullopt;
    static const std::string Sql = LatestBatchSettingsQuery("?1", "?2");
    Statement latest(db_, Sql.c_str());
    latest.Bind(station).Bind(batch);
    const int step = latest.Step();
    if (step == SQLITE_DONE) return std::string();
    if (step != SQLITE_ROW) return Unknown(LibraryError());
    return latest.Text(0);
  }

  bool RecordBatchSettings(const std::string& station, const std::string& batch,
                           const std::string& settings, const std::string& time) override {
    if (!Ready()) return false;
    Statement insert(
        db_, "INSERT INTO line_batches (station, batch, settings, time) VALUES (?, ?, ?, ?)");
    insert.Bind(station).Bind(batch).Bind(settings).Bind(time);
    return (insert.Done() || Fail(LibraryError())) && SameFile();
  }

  std::optional<bool> SettleHeld(const RunRecord& settlement) override {
    if (!Ready()) return std::nullopt;
    if (!Execute("BEGIN IMMEDIATE")) return Unknown(LibraryError());
    RunRecord run;
    {
      static const std::string Sql = SettleableClaimQuery("?1");
      Statement held(db_, Sql.c_str());
      held.Bind(settlement.Serial);
      const int step = held.Step();
      if (step == SQLITE_DONE) {
        Execute("ROLLBACK");
        return false;
      }
      if (step != SQLITE_ROW) return Unknown(LibraryError());
      run = SettledRun(held, settlement);
    }
    if (!InsertRun(run)) return Unknown(LibraryError());
    const std::string settle = SettleClaimStatement(settlement.Outcome == VoidOutcome, "?1");
    Statement settled(db_, settle.c_str());
    settled.Bind(settlement.Serial);
    if (!settled.Done() || !Execute("COMMIT")) return Unknown(LibraryError());
    if (!SameFile()) return std::nullopt;
    return true;
  }

 private:
  std::optional<std::vector<ClaimedSerial>> ReadClaims(const std::string& prefix) {
    static const std::string Sql =
        ClaimsQuery("?1", "?2", "?3", "substr(c.serial, 7, 4) GLOB '[0-9][0-9][0-9][0-9]'");
    Statement rows(db_, Sql.c_str());
    rows.Bind(prefix).Bind(LowestSerialOf(prefix)).Bind(HighestSerialOf(prefix));
    std::vector<ClaimedSerial> claims;
    int step = SQLITE_ROW;
    while ((step = rows.Step()) == SQLITE_ROW) {
      claims.push_back({rows.Int(0), static_cast<int>(rows.Int(1)), rows.Text(2), rows.Int(3) != 0,
                        rows.Text(4)});
    }
    if (step != SQLITE_DONE) return std::nullopt;
    return claims;
  }

  // An open lease ended; `onlyOpen`: false when it is not open (a supervisor's word needs
  // one), else true when it ended before (a return delivered twice).
  std::optional<bool> EndLease(std::int64_t lease, const char* state, const std::string& by,
                               const std::string& reason, const std::string& time, bool onlyOpen) {
    if (!Ready()) return std::nullopt;
    if (!Execute("BEGIN IMMEDIATE")) return Unknown(LibraryError());
    std::string found;
    {
      Statement current(db_, "SELECT state FROM serial_leases WHERE id = ?");
      current.Bind(lease);
      const int step = current.Step();
      if (step == SQLITE_ROW) found = current.Text(0);
      if (step != SQLITE_ROW && step != SQLITE_DONE) return Unknown(LibraryError());
    }
    if (found != LeaseOpen) {
      Execute("ROLLBACK");
      return !found.empty() && !onlyOpen;
    }
    Statement ended(db_,
                    "UPDATE serial_leases SET state = ?, ended = ?, ended_by = ?, reason = ?"
                    " WHERE id = ?");
    ended.Bind(std::string(state)).Bind(time).Bind(by).Bind(reason).Bind(lease);
    if (!ended.Done() || !Execute("COMMIT")) return Unknown(LibraryError());
    if (!SameFile()) return std::nullopt;
    return true;
  }

  // `once`: nothing when a run of the same RunId is there (its unique index conflicts).
  bool InsertRun(const RunRecord& run, bool once = false) {
    static const std::string Sql = InsertStatement(RecordRow::Type::Run, Dialect);
    static const std::string Once = Sql + " ON CONFLICT DO NOTHING";
    Statement insert(db_, once ? Once.c_str() : Sql.c_str());
    BindValues(run, [&insert](const auto& value) { insert.Bind(value); });
    return insert.Done();
  }

  // What a run from a log takes, prepared once for all the runs of one transaction.
  struct LoggedRunStatements {
    explicit LoggedRunStatements(sqlite3* db)
        : Known(db,
                "SELECT 1 FROM production_runs WHERE station = ? AND time = ? AND"
                " run_number = ? AND serial = ? AND outcome = 'success'"),
          Insert(db, InsertStatement(RecordRow::Type::Run, Dialect).c_str()),
          // Given to a printer nobody knows now: any printer that asks for it is another one.
          Claim(db,
                "INSERT INTO serial_claims (serial, instance_id, names_device, station,"
                " time, given) VALUES (?, '', 0, ?, ?, 1) ON CONFLICT (serial) DO NOTHING") {}
    Statement Known;
    Statement Insert;
    Statement Claim;
  };

  // A run from a log, in the open transaction: true when added, false when already there.
  // A run of the log learned, unless another station's records have its serial given.
  std::optional<bool> Learn(const RunRecord& run) {
    static const std::string Sql = GivenElsewhereQuery("?", "?");
    Statement elsewhere(db_, Sql.c_str());
    elsewhere.Bind(run.Serial).Bind(run.Station);
    const int found = elsewhere.Step();
    if (found == SQLITE_ROW) return false;
    if (found != SQLITE_DONE) return std::nullopt;
    LoggedRunStatements statements(db_);
    return AddLogged(run, statements);
  }

  std::optional<bool> AddLogged(const RunRecord& run, LoggedRunStatements& statements) {
    Statement& known = statements.Known.Reset();
    known.Bind(run.Station).Bind(run.Time).Bind(std::int64_t{run.RunNumber}).Bind(run.Serial);
    const int found = known.Step();
    if (found == SQLITE_ROW) return false;
    if (found != SQLITE_DONE) return std::nullopt;
    Statement& insert = statements.Insert.Reset();
    BindValues(run, [&insert](const auto& value) { insert.Bind(value); });
    if (!insert.Done()) return std::nullopt;
    Statement& claim = statements.Claim.Reset();
    claim.Bind(run.Serial).Bind(run.Station).Bind(run.Time);
    if (!claim.Done()) return std::nullopt;
    return true;
  }

  // SQLite adds no column "if not exists": whether `table` has `column`; nullopt when the
  // library failed.
  std::optional<bool> HasColumn(const std::string& table, const std::string& column) {
    Statement columns(db_, "SELECT name FROM pragma_table_info(?)");
    columns.Bind(table);
    int step = SQLITE_ROW;
    while ((step = columns.Step()) == SQLITE_ROW) {
      if (columns.Text(0) == column) return true;
    }
    if (step != SQLITE_DONE) return std::nullopt;
    return false;
  }

  bool Execute(const char* sql) {
    return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
  }

  // The library's words for the call that failed just now, with the file they are about.
  std::string LibraryError() const {
    std::string message = db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory";
    message = message.substr(0, message.find('\n'));
    return shown_ + ": " + message;
  }

  bool Busy() const { return db_ != nullptr && (sqlite3_errcode(db_) & 0xFF) == SQLITE_BUSY; }

  void Disconnect() override {
    if (db_ == nullptr) return;
    if (sqlite3_get_autocommit(db_) == 0) Execute("ROLLBACK");
    sqlite3_close_v2(db_);
    db_ = nullptr;
  }

  // Connected to the file that was opened first, and it is still at its path.
  bool Ready() { return Connect() && SameFile(); }

  bool SameFile() {
    if (!identity_) return true;
    if (IdentityText(path_) == identity_) return true;
    return Fail(Replaced(shown_));
  }

  bool Connect() {
    if (db_ != nullptr) return true;
    // A file noted by other records of the pin since these were opened is this one's too.
    if (!identity_ && options_.Pin) identity_ = options_.Pin->Noted();
    // Once opened, never again made anew: an empty file would know none of the serials.
    if (!SameFile()) return false;
    const bool mayCreate = options_.Create && !identity_;
    // SQLite gives its WAL and shared-memory files the database file's rights.
    if (mayCreate && path_ != ":memory:") PrepareSharedFile(PathOfUtf8(path_));
    const int create = mayCreate ? SQLITE_OPEN_CREATE : 0;
    if (sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX | create,
                        nullptr) != SQLITE_OK) {
      return Fail(LibraryError());
    }
    sqlite3_busy_timeout(db_, BusyTimeoutMs);
    sqlite3_extended_result_codes(db_, 1);
    if (!PrepareFile()) return false;
    const std::optional<std::string> identity = IdentityText(path_);
    if (!identity) return Fail(shown_ + ": the records file cannot be found after opening it");
    if (identity_ && *identity != *identity_) return SameFile();
    // The first records of a pin to reach a file note it; others opened with it meanwhile
    // may have noted another, which then is the one.
    identity_ = options_.Pin ? options_.Pin->Note(*identity) : *identity;
    return (*identity == *identity_ || SameFile()) && LearnForStation();
  }

  // A file that holds no run of the station learns its log, as a new file does, in one
  // immediate transaction: another program of the station opening the file at the same
  // moment finds the runs when its turn comes.
  bool LearnForStation() {
    const std::shared_ptr<LogLearning>& learning = options_.LearnWithoutRuns;
    if (!learning || learning->Done || options_.LogPath.empty() || !options_.ReadLogLine) {
      return true;
    }
    if (!Execute("BEGIN IMMEDIATE")) return Fail(LibraryError());
    int found = SQLITE_ERROR;
    {
      Statement known(db_, "SELECT 1 FROM production_runs WHERE station = ? LIMIT 1");
      known.Bind(options_.Station);
      found = known.Step();
    }
    if (found != SQLITE_ROW && found != SQLITE_DONE) return Fail(LibraryError());
    std::string reason;
    if (found == SQLITE_DONE && !LearnLog(reason)) {
      return Fail(reason.empty() ? LibraryError() : std::move(reason));
    }
    if (!Execute("COMMIT")) return Fail(LibraryError());
    learning->Done = true;
    return true;
  }

  // The file made ours and current, then switched to write-ahead logging. Several programs
  // may open a new file at once: what one of them finds busy it tries again, within the
  // busy timeout.
  bool PrepareFile() {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(BusyTimeoutMs);
    const auto again = [&deadline] {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      return true;
    };
    for (;;) {
      const Step step = PrepareSchema();
      if (step == Step::Done) break;
      if (step == Step::Failed) return false;
      if (!again()) return Fail(LibraryError());
    }
    for (;;) {
      Statement wal(db_, "PRAGMA journal_mode = WAL");
      if (wal.Step() == SQLITE_ROW && wal.Text(0) == "wal") break;
      if (!Busy() || !again()) return Fail(LibraryError());
    }
    if (!Execute("PRAGMA synchronous = FULL") || !Execute("PRAGMA foreign_keys = ON")) {
      return Fail(LibraryError());
    }
    return true;
  }

  enum class Step { Done, Busy, Failed };  // Failed: Fail was called

  // The library failed just now: busy (try again) or failed for good.
  Step LibraryStep() {
    if (Busy()) {
      Execute("ROLLBACK");
      return Step::Busy;
    }
    Fail(LibraryError());
    return Step::Failed;
  }

  // Makes the file ours and current, in one immediate transaction.
  Step PrepareSchema() {
    FileState state;
    if (!ReadState(state)) return LibraryStep();
    if (state.ApplicationId == ApplicationId && state.Version == SchemaVersion &&
        state.HasMinReader) {
      return Step::Done;  // the usual open: nothing to write
    }
    // Of a later release that this one reads: used as it is, never written down.
    if (state.ApplicationId == ApplicationId && state.Version > SchemaVersion &&
        LaterReleaseRefusal(state.Version, state.MinReader).empty()) {
      return Step::Done;
    }
    if (!Execute("BEGIN IMMEDIATE") || !ReadState(state)) return LibraryStep();
    if (const std::string refusal = Refusal(state); !refusal.empty()) {
      Fail(shown_ + ": " + refusal);
      return Step::Failed;
    }
    std::string reason;
    if (!Upgrade(state, reason) || !Execute("COMMIT")) {
      if (reason.empty()) return LibraryStep();
      Fail(std::move(reason));
      return Step::Failed;
    }
    if (state.Tables.empty()) NoteMade(shown_);
    return Step::Done;
  }

  // What the file holds; false when the library could not read it.
  bool ReadState(FileState& state) {
    state = {};
    {
      Statement id(db_, "PRAGMA application_id");
      if (id.Step() != SQLITE_ROW) return false;
      state.ApplicationId = id.Int(0);
    }
    Statement tables(db_, "SELECT name FROM sqlite_master WHERE type = 'table'");
    int step = SQLITE_ROW;
    while ((step = tables.Step()) == SQLITE_ROW) state.Tables.push_back(tables.Text(0));
    if (step != SQLITE_DONE) return false;
    if (!state.Has("tavrin_schema")) return true;
    const std::optional<bool> kept = HasColumn("tavrin_schema", "min_reader");
    if (!kept) return false;
    state.HasMinReader = *kept;
    Statement version(db_, state.HasMinReader ? "SELECT version, min_reader FROM tavrin_schema"
                                              : "SELECT version, 0 FROM tavrin_schema");
    step = version.Step();
    if (step == SQLITE_ROW) {
      state.Version = version.Int(0);
      state.MinReader = version.Int(1);
    }
    return step == SQLITE_ROW || step == SQLITE_DONE;
  }

  // Why this release may not use the file, or "".
  std::string Refusal(const FileState& state) {
    const bool ours =
        state.ApplicationId == ApplicationId ||
        (state.ApplicationId == 0 && (state.Tables.empty() || state.Has("tavrin_schema")));
    if (!ours) {
      std::string tables;
      for (const std::string& name : state.Tables) tables += (tables.empty() ? "" : ", ") + name;
      return "not a Tavrin records file (another program's database" +
             (tables.empty() ? std::string() : ", with the tables " + tables) + ")";
    }
    return LaterReleaseRefusal(state.Version, state.MinReader);
  }

  // In the open transaction: the tables made or brought up to date, the file marked as ours,
  // and a new file taught the production log. False with `reason` empty when the library
  // failed, else with the reason.
  bool Upgrade(const FileState& state, std::string& reason) {
    const bool fresh = state.Tables.empty();
    for (const char* sql : Schema) {
      if (!Execute(sql)) return false;
    }
    if (!fresh && state.Version == 1) {
      for (const char* sql : FromVersion1) {
        if (!Execute(sql)) return false;
      }
    }
    if (!fresh && state.Version >= 1 && state.Version <= 2) {
      for (const char* sql : FromVersion2) {
        if (!Execute(sql)) return false;
      }
    }
    if (!fresh && state.Version >= 1 && state.Version <= 3) {
      for (const char* sql : FromVersion3) {
        if (!Execute(sql)) return false;
      }
    }
    if (!fresh && state.Version >= 1 && state.Version <= 4) {
      const std::optional<bool> has = HasColumn("production_runs", "batch");
      if (!has || (!*has && !Execute(FromVersion4.c_str()))) return false;
    }
    if (!Execute(RunIdIndex)) return false;
    if (!Execute(LeasesSql.c_str()) || !Execute(LeasesIndex)) return false;
    if (!state.HasMinReader && !Execute(MinimumReaderSql.c_str())) return false;
    if (state.Version > SchemaVersion) return true;  // read as it is, the later one's
    const std::string id = "PRAGMA application_id = " + std::to_string(ApplicationId);
    if (!Execute(id.c_str())) return false;
    Statement version(db_, state.Version == 0
                               ? "INSERT INTO tavrin_schema (version, min_reader) VALUES (?, ?)"
                               : "UPDATE tavrin_schema SET version = ?, min_reader = ?");
    version.Bind(std::int64_t{SchemaVersion}).Bind(std::int64_t{MinimumReaderVersion});
    if (!version.Done()) return false;
    return !fresh || LearnLog(reason);
  }

  // The runs of this program's production log, into the new file; false with the reason
  // when the log cannot be read to its end.
  bool LearnLog(std::string& reason) {
    if (options_.LogPath.empty() || !options_.ReadLogLine) return true;
    // No log yet, or something that is no log (a folder, a named pipe): no lines to learn.
    std::error_code unknown;
    if (!std::filesystem::is_regular_file(options_.LogPath, unknown)) return true;
    bool written = true;
    std::string error;
    const bool read = ForEachLoggedRun(
        options_.LogPath, options_.ReadLogLine, options_.Station,
        [&](const RunRecord& run) { return written = Learn(run).has_value(); }, error);
    if (read) return written;
    reason = shown_ + ": the production log " + Utf8OfPath(options_.LogPath) +
             " cannot be learned: " + error;
    return false;
  }

  std::string path_;
  std::string shown_;  // the full path, as failures name the file
  OpenOptions options_;
  sqlite3* db_ = nullptr;
  std::optional<std::string> identity_;  // of the file first opened, or the pin's
};

}  // namespace

std::unique_ptr<Records> OpenSqliteRecords(const std::string& path, const OpenOptions& options,
                                           std::string& error) {
  error.clear();
  std::optional<std::string> pinned = options.Pin ? options.Pin->Noted() : std::nullopt;
  // Refused at once, so that a program that keeps a pin hears of it before it runs.
  if (pinned && IdentityText(path) != pinned) {
    error = Replaced(ShownLocation(path));
    return nullptr;
  }
  return std::make_unique<SqliteRecords>(path, options, std::move(pinned));
}

}  // namespace tavrin::records
