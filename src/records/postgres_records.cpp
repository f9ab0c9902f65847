// The line's back end: one PostgreSQL server that every station shares, through libpq.
// Every value goes in as a parameter of a prepared-at-call statement, never into the SQL.
// A lost connection is made afresh on the next call, so a restarted server is used again.

#include <libpq-fe.h>

#include <array>
#include <cstdlib>
#include <utility>

#include "records/backend_common.h"
#include "records/backends.h"
#include "records/record_columns.h"

namespace tavrin::records {

namespace {

// Bounds the wait for an unreachable server, unless the connection string sets its own.
constexpr char ConnectTimeoutSeconds[] = "5";
// Serialises the creation of the tables between stations that start at the same moment.
constexpr char SchemaLockKey[] = "747281";

constexpr const char* Schema[] = {
    "CREATE TABLE IF NOT EXISTS tavrin_schema (version INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS production_runs ("
    " id BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY, station TEXT NOT NULL,"
    " run_number INTEGER NOT NULL, time TEXT NOT NULL, outcome TEXT NOT NULL,"
    " message TEXT NOT NULL, model INTEGER NOT NULL, product_name TEXT NOT NULL,"
    " serial TEXT NOT NULL, language_mask BIGINT NOT NULL, default_language TEXT NOT NULL,"
    " clear_print_count INTEGER NOT NULL, clear_charge_count INTEGER NOT NULL,"
    " splice_allowed INTEGER NOT NULL, splice TEXT NOT NULL, block BYTEA NOT NULL,"
    " instance_id TEXT NOT NULL)",
    "CREATE INDEX IF NOT EXISTS production_runs_serial ON production_runs (serial)",
    "CREATE INDEX IF NOT EXISTS production_runs_time ON production_runs (time)",
    "CREATE TABLE IF NOT EXISTS imports ("
    " id BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY, station TEXT NOT NULL,"
    " time TEXT NOT NULL, folder TEXT NOT NULL, file_type TEXT NOT NULL,"
    " files_sent INTEGER NOT NULL, bytes_sent BIGINT NOT NULL, outcome TEXT NOT NULL,"
    " message TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS serial_claims ("
    " id BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY, serial TEXT NOT NULL UNIQUE,"
    " instance_id TEXT NOT NULL, names_device INTEGER NOT NULL, station TEXT NOT NULL,"
    " time TEXT NOT NULL, given INTEGER NOT NULL DEFAULT 0)",
};

// One result, cleared with the object.
class Result {
 public:
  explicit Result(PGresult* result) : result_(result) {}
  ~Result() { PQclear(result_); }
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;

  bool Ok() const {
    const ExecStatusType status = PQresultStatus(result_);
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
  }
  int Rows() const { return PQntuples(result_); }
  std::string Text(int row, int column) const { return PQgetvalue(result_, row, column); }
  std::int64_t Int(int row, int column) const {
    return std::strtoll(PQgetvalue(result_, row, column), nullptr, 10);
  }

 private:
  PGresult* result_;
};

// The one row of a single-row result, as ReadRecordRow reads columns.
struct FirstRow {
  const Result& Rows;
  std::string Text(int column) const { return Rows.Text(0, column); }
  std::int64_t Int(int column) const { return Rows.Int(0, column); }
};

// Parameters as texts, and the block as one binary value.
class Parameters {
 public:
  Parameters& Add(std::string text) {
    texts_.push_back(std::move(text));
    formats_.push_back(0);
    return *this;
  }
  Parameters& Add(std::int64_t value) { return Add(std::to_string(value)); }
  Parameters& Add(const std::vector<std::uint8_t>& bytes) {
    texts_.emplace_back(bytes.begin(), bytes.end());
    formats_.push_back(1);
    return *this;
  }

  // NULL when absent.
  Parameters& AddOptional(const std::optional<std::string>& text) {
    if (text) return Add(*text);
    texts_.emplace_back();
    formats_.push_back(0);
    nulls_.push_back(texts_.size() - 1);
    return *this;
  }

  PGresult* Execute(PGconn* connection, const char* sql) {
    Prepare();
    return PQexecParams(connection, sql, static_cast<int>(texts_.size()), nullptr, values_.data(),
                        lengths_.data(), formats_.data(), 0);
  }
  bool Send(PGconn* connection, const char* sql) {
    Prepare();
    return PQsendQueryParams(connection, sql, static_cast<int>(texts_.size()), nullptr,
                             values_.data(), lengths_.data(), formats_.data(), 0) == 1;
  }

 private:
  void Prepare() {
    values_.clear();
    lengths_.clear();
    for (const std::string& text : texts_) {
      values_.push_back(text.data());
      lengths_.push_back(static_cast<int>(text.size()));
    }
    for (const std::size_t null : nulls_) values_[null] = nullptr;
  }

  std::vector<std::string> texts_;
  std::vector<int> formats_;
  std::vector<std::size_t> nulls_;
  std::vector<const char*> values_;
  std::vector<int> lengths_;
};

const SqlDialect Dialect = {
    [](int number) { return "$" + std::to_string(number) + "::text"; },
    [](std::string_view column) { return "encode(" + std::string(column) + ", 'hex')"; },
};

// The INSERT statements' parameters take their types from the columns.
const SqlDialect InsertDialect = {
    [](int number) { return "$" + std::to_string(number); },
    nullptr,
};

const std::string& InsertRun() {
  static const std::string Sql = InsertStatement(RecordRow::Type::Run, InsertDialect);
  return Sql;
}

class PostgresRecords final : public ConnectedRecords {
 public:
  explicit PostgresRecords(std::string connection) : connection_(std::move(connection)) {}
  ~PostgresRecords() override { Disconnect(); }

  SerialClaim ClaimSerial(const std::string& serial, const std::string& instanceId,
                          bool namesDevice, const std::string& station,
                          const std::string& time) override {
    SerialClaim claim;
    // One transaction, as on SQLite; a dropped connection takes its transaction with it.
    if (!Connect() || !Execute("BEGIN")) return Unavailable(claim);
    // The unique key decides: of two stations inserting the same serial, the second waits
    // for the first to commit and then inserts nothing.
    Parameters parameters;
    BindClaimValues(serial, instanceId, namesDevice, station, time,
                    [&parameters](const auto& value) { parameters.Add(value); });
    Result inserted(parameters.Execute(db_,
                                       "INSERT INTO serial_claims (serial, instance_id,"
                                       " names_device, station, time) VALUES ($1, $2, $3, $4, $5)"
                                       " ON CONFLICT (serial) DO NOTHING RETURNING id"));
    if (!inserted.Ok()) return Unavailable(claim);
    if (inserted.Rows() == 1) {
      claim.Status = SerialClaim::State::Claimed;
      claim.Token = inserted.Int(0, 0);
    } else {
      // Read committed: this statement sees the claim that made the insert do nothing.
      Result held(Parameters().Add(serial).Execute(
          db_,
          "SELECT instance_id, names_device, station, time FROM serial_claims WHERE serial = $1"));
      // Nothing there: the holder gave its claim back in between; this run simply asks.
      if (!held.Ok() || held.Rows() != 1) return Unavailable(claim);
      ReadHeldClaim(FirstRow{held}, namesDevice, instanceId, claim);
    }
    if (!Execute("COMMIT")) return Unavailable(claim);
    return claim;
  }

  bool ReleaseClaim(std::int64_t token) override {
    if (!Connect()) return false;
    Result released(Parameters().Add(token).Execute(
        db_, "DELETE FROM serial_claims WHERE id = $1 AND given = 0"));
    return released.Ok() || Drop();
  }

  bool RecordRun(const RunRecord& run, std::int64_t claimToken) override {
    if (!Connect() || !Execute("BEGIN")) return Drop();
    Result inserted(RunParameters(run).Execute(db_, InsertRun().c_str()));
    if (!inserted.Ok()) return Rollback();
    if (claimToken != 0) {
      Result given(Parameters()
                       .Add(claimToken)
                       .Execute(db_, "UPDATE serial_claims SET given = 1 WHERE id = $1"));
      if (!given.Ok()) return Rollback();
    }
    // Committed means on the server's disk (synchronous_commit, the server's default).
    return Execute("COMMIT") || Drop();
  }

  bool RecordImport(const ImportRecord& entry) override {
    if (!Connect()) return false;
    static const std::string Sql = InsertStatement(RecordRow::Type::Import, InsertDialect);
    Parameters parameters;
    BindValues(entry, [&parameters](const auto& value) { parameters.Add(value); });
    Result inserted(parameters.Execute(db_, Sql.c_str()));
    return inserted.Ok() || Drop();
  }

  std::optional<int> HighestCounter(const std::string& firstSix) override {
    if (!Connect()) return std::nullopt;
    Result highest(Parameters().Add(firstSix).Execute(
        db_,
        "SELECT COALESCE(MAX(CAST(substr(serial, 7, 4) AS INTEGER)), 0) FROM serial_claims"
        " WHERE substr(serial, 1, 6) = $1 AND serial ~ '^.{6}[0-9]{4}$'"));
    if (!highest.Ok() || highest.Rows() != 1) {
      Drop();
      return std::nullopt;
    }
    return static_cast<int>(highest.Int(0, 0));
  }

  bool ForEachRecord(const RecordFilter& filter,
                     const std::function<bool(const RecordRow&)>& row) override {
    if (!Connect()) return false;
    Parameters parameters;
    parameters.AddOptional(filter.Since)
        .AddOptional(filter.Until)
        .AddOptional(filter.Serial)
        .AddOptional(filter.Station);
    // One row at a time, so that a million records never sit in memory at once.
    static const std::string Sql = ReadRowsQuery(Dialect);
    if (!parameters.Send(db_, Sql.c_str()) || PQsetSingleRowMode(db_) != 1) return Drop();
    bool ok = true;
    bool wanted = true;
    while (PGresult* raw = PQgetResult(db_)) {
      Result result(raw);
      const ExecStatusType status = PQresultStatus(raw);
      if (status == PGRES_TUPLES_OK) continue;  // the end of the rows
      if (status != PGRES_SINGLE_TUPLE) {
        ok = false;
        continue;
      }
      if (!wanted) continue;  // the rest is read and dropped, so the connection stays usable
      wanted = row(ReadRecordRow(FirstRow{result}));
    }
    return ok || Drop();
  }

  std::optional<bool> AddLoggedRun(const RunRecord& run) override {
    if (!Connect() || !Execute("BEGIN")) {
      Drop();
      return std::nullopt;
    }
    Result known(Parameters()
                     .Add(run.Station)
                     .Add(run.Time)
                     .Add(std::int64_t{run.RunNumber})
                     .Add(run.Serial)
                     .Execute(db_,
                              "SELECT 1 FROM production_runs WHERE station = $1 AND time = $2"
                              " AND run_number = $3 AND serial = $4 AND outcome = 'success'"));
    if (!known.Ok()) {
      Rollback();
      return std::nullopt;
    }
    if (known.Rows() > 0) {
      Execute("ROLLBACK");
      return false;
    }
    Result inserted(RunParameters(run).Execute(db_, InsertRun().c_str()));
    // Given to a printer nobody knows now: any printer that asks for it is another one.
    Result claimed(Parameters()
                       .Add(run.Serial)
                       .Add(run.Station)
                       .Add(run.Time)
                       .Execute(db_,
                                "INSERT INTO serial_claims (serial, instance_id, names_device,"
                                " station, time, given) VALUES ($1, '', 0, $2, $3, 1)"
                                " ON CONFLICT (serial) DO NOTHING"));
    if (!inserted.Ok() || !claimed.Ok() || !Execute("COMMIT")) {
      Rollback();
      return std::nullopt;
    }
    return true;
  }

 private:
  static Parameters RunParameters(const RunRecord& run) {
    Parameters parameters;
    BindValues(run, [&parameters](const auto& value) { parameters.Add(value); });
    return parameters;
  }

  bool Execute(const char* sql) override { return Result(PQexec(db_, sql)).Ok(); }

  void Disconnect() override {
    if (db_ != nullptr) PQfinish(db_);
    db_ = nullptr;
  }

  bool Connect() {
    if (db_ != nullptr && PQstatus(db_) == CONNECTION_OK) return true;
    Disconnect();
    // The operator's string comes last, so its own connect_timeout wins over ours.
    const std::array<const char*, 3> keys = {"connect_timeout", "dbname", nullptr};
    const std::array<const char*, 3> values = {ConnectTimeoutSeconds, connection_.c_str(), nullptr};
    db_ = PQconnectdbParams(keys.data(), values.data(), 1);
    if (db_ == nullptr || PQstatus(db_) != CONNECTION_OK) return Drop();
    // Server messages stay out of the operator's terminal.
    PQsetNoticeProcessor(
        db_, [](void*, const char*) {}, nullptr);
    return PrepareSchema() || Drop();
  }

  bool PrepareSchema() {
    {
      Result version(PQexec(db_, "SELECT version FROM tavrin_schema"));
      if (version.Ok() && version.Rows() == 1) return version.Int(0, 0) == SchemaVersion;
    }
    if (!Execute("BEGIN")) return false;
    Result locked(Parameters()
                      .Add(SchemaLockKey)
                      .Execute(db_, "SELECT pg_advisory_xact_lock(CAST($1 AS BIGINT))"));
    if (!locked.Ok()) return Rollback();
    for (const char* sql : Schema) {
      if (!Execute(sql)) return Rollback();
    }
    Result count(PQexec(db_, "SELECT COUNT(*) FROM tavrin_schema"));
    if (!count.Ok() || count.Rows() != 1) return Rollback();
    if (count.Int(0, 0) == 0) {
      Result inserted(Parameters()
                          .Add(std::int64_t{SchemaVersion})
                          .Execute(db_, "INSERT INTO tavrin_schema (version) VALUES ($1)"));
      if (!inserted.Ok()) return Rollback();
    }
    return Execute("COMMIT") || Drop();
  }

  std::string connection_;  // never shown or logged: it may hold a password
  PGconn* db_ = nullptr;
};

}  // namespace

std::unique_ptr<Records> OpenPostgresRecords(const std::string& connection, std::string& error) {
  error.clear();
  return std::make_unique<PostgresRecords>(connection);
}

}  // namespace tavrin::records
