// The embedded back end: one SQLite file per station, shared safely by the window and
// tavrin-cli. WAL lets readers work beside the one writer, the busy timeout makes a second
// writer wait its turn instead of failing at once, and synchronous=FULL puts every commit
// on the disk before the call returns. Every value goes in through a bound parameter.

#include <sqlite3.h>

#include <chrono>
#include <utility>

#include "core/shared_file.h"
#include "records/backend_common.h"
#include "records/backends.h"
#include "records/record_columns.h"

namespace tavrin::records {

namespace {

constexpr int BusyTimeoutMs = 5000;

constexpr const char* Schema[] = {
    "CREATE TABLE IF NOT EXISTS tavrin_schema (version INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS production_runs ("
    " id INTEGER PRIMARY KEY, station TEXT NOT NULL, run_number INTEGER NOT NULL,"
    " time TEXT NOT NULL, outcome TEXT NOT NULL, message TEXT NOT NULL, model INTEGER NOT NULL,"
    " product_name TEXT NOT NULL, serial TEXT NOT NULL, language_mask INTEGER NOT NULL,"
    " default_language TEXT NOT NULL, clear_print_count INTEGER NOT NULL,"
    " clear_charge_count INTEGER NOT NULL, splice_allowed INTEGER NOT NULL,"
    " splice TEXT NOT NULL, block BLOB NOT NULL, instance_id TEXT NOT NULL)",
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
};

// One prepared statement; values are bound by position, from 1.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) {
    if (sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr) != SQLITE_OK) statement_ = nullptr;
  }
  ~Statement() { sqlite3_finalize(statement_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool ok() const { return statement_ != nullptr && bound_; }
  Statement& Bind(const std::string& text) {
    bound_ = bound_ && statement_ != nullptr &&
             sqlite3_bind_text(statement_, next_++, text.data(), static_cast<int>(text.size()),
                               SQLITE_TRANSIENT) == SQLITE_OK;
    return *this;
  }
  // NULL when absent.
  Statement& BindOptional(const std::optional<std::string>& text) {
    if (text) return Bind(*text);
    bound_ = bound_ && statement_ != nullptr && sqlite3_bind_null(statement_, next_++) == SQLITE_OK;
    return *this;
  }
  Statement& Bind(std::int64_t value) {
    bound_ = bound_ && statement_ != nullptr &&
             sqlite3_bind_int64(statement_, next_++, value) == SQLITE_OK;
    return *this;
  }
  // An empty block is an empty blob, not NULL.
  Statement& Bind(const std::vector<std::uint8_t>& bytes) {
    bound_ = bound_ && statement_ != nullptr &&
             (bytes.empty() ? sqlite3_bind_zeroblob(statement_, next_++, 0)
                            : sqlite3_bind_blob(statement_, next_++, bytes.data(),
                                                static_cast<int>(bytes.size()),
                                                SQLITE_TRANSIENT)) == SQLITE_OK;
    return *this;
  }
  // SQLITE_ROW, SQLITE_DONE or an error code.
  int Step() { return ok() ? sqlite3_step(statement_) : SQLITE_ERROR; }
  bool Done() { return Step() == SQLITE_DONE; }
  std::int64_t Int(int column) const { return sqlite3_column_int64(statement_, column); }
  std::string Text(int column) const {
    const unsigned char* text = sqlite3_column_text(statement_, column);
    return text == nullptr
               ? std::string()
               : std::string(reinterpret_cast<const char*>(text),
                             static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)));
  }

 private:
  sqlite3_stmt* statement_ = nullptr;
  int next_ = 1;
  bool bound_ = true;
};

// Parameters by number, so that the filter's bounds can each be used twice.
const SqlDialect Dialect = {
    [](int number) { return "?" + std::to_string(number); },
    [](std::string_view column) { return "hex(" + std::string(column) + ")"; },
};

class SqliteRecords final : public ConnectedRecords {
 public:
  explicit SqliteRecords(std::string path) : path_(std::move(path)) {}
  ~SqliteRecords() override { Disconnect(); }

  SerialClaim ClaimSerial(const std::string& serial, const std::string& instanceId,
                          bool namesDevice, const std::string& station,
                          const std::string& time) override {
    SerialClaim claim;
    if (!Connect() || !Execute("BEGIN IMMEDIATE")) return Fail(claim);
    Statement insert(db_,
                     "INSERT INTO serial_claims (serial, instance_id, names_device, station, time)"
                     " VALUES (?, ?, ?, ?, ?) ON CONFLICT (serial) DO NOTHING");
    BindClaimValues(serial, instanceId, namesDevice, station, time,
                    [&insert](const auto& value) { insert.Bind(value); });
    if (!insert.Done()) return Fail(claim);
    if (sqlite3_changes(db_) == 1) {
      claim.Status = SerialClaim::State::Claimed;
      claim.Token = sqlite3_last_insert_rowid(db_);
    } else {
      Statement held(db_,
                     "SELECT instance_id, names_device, station, time FROM serial_claims"
                     " WHERE serial = ?");
      held.Bind(serial);
      if (held.Step() != SQLITE_ROW) return Fail(claim);
      ReadHeldClaim(held, namesDevice, instanceId, claim);
    }
    if (!Execute("COMMIT")) return Fail(claim);
    return claim;
  }

  bool ReleaseClaim(std::int64_t token) override {
    if (!Connect()) return false;
    Statement release(db_, "DELETE FROM serial_claims WHERE id = ? AND given = 0");
    release.Bind(token);
    return release.Done() || Drop();
  }

  bool RecordRun(const RunRecord& run, std::int64_t claimToken) override {
    if (!Connect() || !Execute("BEGIN IMMEDIATE")) return Drop();
    if (!InsertRun(run)) return Rollback();
    if (claimToken != 0) {
      Statement given(db_, "UPDATE serial_claims SET given = 1 WHERE id = ?");
      given.Bind(claimToken);
      if (!given.Done()) return Rollback();
    }
    return Execute("COMMIT") || Rollback();
  }

  bool RecordImport(const ImportRecord& entry) override {
    if (!Connect()) return false;
    static const std::string Sql = InsertStatement(RecordRow::Type::Import, Dialect);
    Statement insert(db_, Sql.c_str());
    BindValues(entry, [&insert](const auto& value) { insert.Bind(value); });
    return insert.Done() || Drop();
  }

  std::optional<int> HighestCounter(const std::string& firstSix) override {
    if (!Connect()) return std::nullopt;
    Statement highest(
        db_,
        "SELECT COALESCE(MAX(CAST(substr(serial, 7, 4) AS INTEGER)), 0)"
        " FROM serial_claims WHERE substr(serial, 1, 6) = ?"
        " AND length(serial) = 10 AND substr(serial, 7, 4) GLOB '[0-9][0-9][0-9][0-9]'");
    highest.Bind(firstSix);
    if (highest.Step() != SQLITE_ROW) {
      Drop();
      return std::nullopt;
    }
    return static_cast<int>(highest.Int(0));
  }

  bool ForEachRecord(const RecordFilter& filter,
                     const std::function<bool(const RecordRow&)>& row) override {
    if (!Connect()) return false;
    static const std::string Sql = ReadRowsQuery(Dialect);
    Statement rows(db_, Sql.c_str());
    rows.BindOptional(filter.Since)
        .BindOptional(filter.Until)
        .BindOptional(filter.Serial)
        .BindOptional(filter.Station);
    for (;;) {
      const int step = rows.Step();
      if (step == SQLITE_DONE) return true;
      if (step != SQLITE_ROW) return Drop();
      if (!row(ReadRecordRow(rows))) return true;
    }
  }

  std::optional<bool> AddLoggedRun(const RunRecord& run) override {
    if (!Connect() || !Execute("BEGIN IMMEDIATE")) {
      Drop();
      return std::nullopt;
    }
    Statement known(db_,
                    "SELECT 1 FROM production_runs WHERE station = ? AND time = ? AND"
                    " run_number = ? AND serial = ? AND outcome = 'success'");
    known.Bind(run.Station).Bind(run.Time).Bind(std::int64_t{run.RunNumber}).Bind(run.Serial);
    const int found = known.Step();
    if (found == SQLITE_ROW) {
      Execute("ROLLBACK");
      return false;
    }
    if (found != SQLITE_DONE || !InsertRun(run)) {
      Rollback();
      return std::nullopt;
    }
    // Given to a printer nobody knows now: any printer that asks for it is another one.
    Statement claim(db_,
                    "INSERT INTO serial_claims (serial, instance_id, names_device, station,"
                    " time, given) VALUES (?, '', 0, ?, ?, 1) ON CONFLICT (serial) DO NOTHING");
    claim.Bind(run.Serial).Bind(run.Station).Bind(run.Time);
    if (!claim.Done() || !Execute("COMMIT")) {
      Rollback();
      return std::nullopt;
    }
    return true;
  }

 private:
  bool InsertRun(const RunRecord& run) {
    static const std::string Sql = InsertStatement(RecordRow::Type::Run, Dialect);
    Statement insert(db_, Sql.c_str());
    BindValues(run, [&insert](const auto& value) { insert.Bind(value); });
    return insert.Done();
  }

  bool Execute(const char* sql) override {
    return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
  }

  // The claim's transaction may be open, so it is rolled back.
  SerialClaim Fail(SerialClaim claim) {
    Execute("ROLLBACK");
    return Unavailable(std::move(claim));
  }

  void Disconnect() override {
    if (db_ != nullptr) sqlite3_close_v2(db_);
    db_ = nullptr;
  }

  bool Connect() {
    if (db_ != nullptr) return true;
    // SQLite gives its WAL and shared-memory files the database file's rights.
    if (path_ != ":memory:") PrepareSharedFile(path_);
    if (sqlite3_open_v2(path_.c_str(), &db_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
      return Drop();
    }
    sqlite3_busy_timeout(db_, BusyTimeoutMs);
    sqlite3_extended_result_codes(db_, 1);
    {
      Statement wal(db_, "PRAGMA journal_mode = WAL");
      if (wal.Step() != SQLITE_ROW || wal.Text(0) != "wal") return Drop();
    }
    if (!Execute("PRAGMA synchronous = FULL") || !Execute("PRAGMA foreign_keys = ON"))
      return Drop();
    return PrepareSchema() || Drop();
  }

  // Creates the tables on first use and refuses a file a later release has changed.
  bool PrepareSchema() {
    {
      Statement version(db_, "SELECT version FROM tavrin_schema");
      if (version.Step() == SQLITE_ROW) return version.Int(0) == SchemaVersion;
    }
    if (!Execute("BEGIN IMMEDIATE")) return false;
    for (const char* sql : Schema) {
      if (!Execute(sql)) return Rollback();
    }
    Statement count(db_, "SELECT COUNT(*) FROM tavrin_schema");
    if (count.Step() != SQLITE_ROW) return Rollback();
    if (count.Int(0) == 0) {
      Statement insert(db_, "INSERT INTO tavrin_schema (version) VALUES (?)");
      insert.Bind(std::int64_t{SchemaVersion});
      if (!insert.Done()) return Rollback();
    }
    return Execute("COMMIT") || Rollback();
  }

  std::string path_;
  sqlite3* db_ = nullptr;
};

}  // namespace

std::unique_ptr<Records> OpenSqliteRecords(const std::string& path, std::string& error) {
  error.clear();
  return std::make_unique<SqliteRecords>(path);
}

}  // namespace tavrin::records
