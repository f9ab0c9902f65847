// The line's back end: one PostgreSQL server that every station shares, through libpq.
// Every value goes in as a parameter of a prepared-at-call statement, never into the SQL.
// A lost connection is made afresh on the next call, so a restarted server is used again.
//
// No call waits without bound: the connection is made (host by host, each with its own
// deadline) and every statement sent and answered without blocking, each wait on the socket
// bounded; every transaction bounds its own statements and lock waits, and TCP keepalives
// notice a server that went away. A statement the server does not answer in time is
// cancelled and the call fails.
//
// Nothing lives in the session between calls (no session settings, named statements or
// session locks), so the records work through a pooler in transaction mode: each call's
// statements are its own transactions, each opening with its bounds.

#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/build_bounds.h"
#include "records/backend_common.h"
#include "records/backends.h"
#include "records/files.h"
#include "records/log_lines.h"
#include "records/record_columns.h"
#include "records/socket_wait.h"

namespace tavrin::records {

namespace {

using Clock = std::chrono::steady_clock;

// Bounds the wait for an unreachable server, unless the connection string sets its own.
constexpr int ConnectSeconds = 5;
// Every transaction opens with its own bounds, a lock held elsewhere failing first, then any
// statement: SET LOCAL, as a pooler in transaction mode hands each transaction to whichever
// server connection is free, and a session's settings would stay behind on another one.
constexpr char Begin[] = "BEGIN; SET LOCAL lock_timeout = 3000; SET LOCAL statement_timeout = 5000";
// The longest wait for an answer, a little over the server's statement bound; also the
// TCP bound on data the server does not acknowledge.
constexpr std::chrono::milliseconds AnswerBound{build::RecordsAnswerMs};
// Serialises the creation of the tables between stations that start at the same moment.
constexpr char SchemaLockKey[] = "747281";
// With the station's name, serialises the recording of its held claims, so that two
// programs started under one name never record one claim twice.
constexpr char HeldClaimsLockKey[] = "747282";
// Serialises the learning of a station's production log, so that its workers and programs
// opening the records at once learn it once.
constexpr char LearnLogLockKey[] = "747283";

constexpr const char* Schema[] = {
    "CREATE TABLE IF NOT EXISTS tavrin_schema (version INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS production_runs ("
    " id BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY, station TEXT NOT NULL,"
    " run_number INTEGER NOT NULL, time TEXT NOT NULL, outcome TEXT NOT NULL,"
    " message TEXT NOT NULL, model INTEGER NOT NULL, product_name TEXT NOT NULL,"
    " serial TEXT NOT NULL, language_mask BIGINT NOT NULL, default_language TEXT NOT NULL,"
    " clear_print_count INTEGER NOT NULL, clear_charge_count INTEGER NOT NULL,"
    " splice_allowed INTEGER NOT NULL, splice TEXT NOT NULL, block BYTEA NOT NULL,"
    " instance_id TEXT NOT NULL, names_device INTEGER NOT NULL DEFAULT 0,"
    " slot INTEGER NOT NULL DEFAULT 0, usb_port TEXT NOT NULL DEFAULT '',"
    " run_id TEXT NOT NULL DEFAULT '', batch TEXT NOT NULL DEFAULT '')",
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
    "CREATE TABLE IF NOT EXISTS line_batches ("
    " id BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY, station TEXT NOT NULL,"
    " batch TEXT NOT NULL, settings TEXT NOT NULL, time TEXT NOT NULL)",
    BatchesIndex,
};

// Version 6's leases and the oldest reader's version, added beside everything else.
const std::string LeasesSql = LeasesTable("BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY");
const std::string MinimumReaderSql =
    std::string("ALTER TABLE tavrin_schema ADD COLUMN IF NOT EXISTS ") + MinimumReaderColumn;

// From version 1, which had no production_runs.names_device.
constexpr const char* FromVersion1[] = {
    "ALTER TABLE production_runs ADD COLUMN IF NOT EXISTS names_device INTEGER NOT NULL"
    " DEFAULT 0",
    RunsNamingTheDevice,
};

// From version 2, which had no line station's slot and port.
constexpr const char* FromVersion2[] = {
    "ALTER TABLE production_runs ADD COLUMN IF NOT EXISTS slot INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE production_runs ADD COLUMN IF NOT EXISTS usb_port TEXT NOT NULL DEFAULT ''",
};

// From version 3, which had no run identifier.
constexpr const char* FromVersion3[] = {
    "ALTER TABLE production_runs ADD COLUMN IF NOT EXISTS run_id TEXT NOT NULL DEFAULT ''",
};

// From version 4, which had no line station's batch.
const std::string FromVersion4 =
    std::string("ALTER TABLE production_runs ADD COLUMN IF NOT EXISTS ") + RunsBatchColumn;

std::string FirstLine(const char* text) {
  const std::string line = text == nullptr ? "" : text;
  return line.substr(0, line.find('\n'));
}

// One result, or why there is none (the connection failed or the server did not answer).
class Result {
 public:
  explicit Result(PGresult* result) : result_(result) {}
  explicit Result(std::string failure) : failure_(std::move(failure)) {}
  ~Result() { PQclear(result_); }
  Result(Result&& other) noexcept
      : result_(std::exchange(other.result_, nullptr)), failure_(std::move(other.failure_)) {}
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;
  Result& operator=(Result&&) = delete;

  // False when the connection failed or the server did not answer.
  bool Answered() const { return result_ != nullptr; }
  ExecStatusType Status() const { return PQresultStatus(result_); }
  bool Ok() const {
    return Answered() && (Status() == PGRES_COMMAND_OK || Status() == PGRES_TUPLES_OK);
  }
  std::string Error() const {
    if (!failure_.empty()) return failure_;
    const std::string message = FirstLine(PQresultErrorMessage(result_));
    return message.empty() ? "the server gave no result" : message;
  }
  int Rows() const { return PQntuples(result_); }
  std::string Text(int row, int column) const { return PQgetvalue(result_, row, column); }
  std::string_view View(int row, int column) const {
    return {PQgetvalue(result_, row, column),
            static_cast<std::size_t>(PQgetlength(result_, row, column))};
  }
  std::int64_t Int(int row, int column) const {
    return std::strtoll(PQgetvalue(result_, row, column), nullptr, 10);
  }

 private:
  PGresult* result_ = nullptr;
  std::string failure_;
};

// One row of a result (the first unless told), as ReadRecordRow reads columns.
struct Row {
  const Result& Rows;
  int At = 0;
  std::string Text(int column) const { return Rows.Text(At, column); }
  std::string_view View(int column) const { return Rows.View(At, column); }
  std::int64_t Int(int column) const { return Rows.Int(At, column); }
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

  bool Send(PGconn* connection, const char* sql) {
    Point();
    // Without parameters, as one simple query: it may hold several statements.
    if (texts_.empty()) return PQsendQuery(connection, sql) == 1;
    return PQsendQueryParams(connection, sql, static_cast<int>(texts_.size()), nullptr,
                             values_.data(), lengths_.data(), formats_.data(), 0) == 1;
  }

  bool SendPrepared(PGconn* connection, const char* name) {
    Point();
    return PQsendQueryPrepared(connection, name, static_cast<int>(texts_.size()), values_.data(),
                               lengths_.data(), formats_.data(), 0) == 1;
  }

 private:
  // The values as libpq takes them.
  void Point() {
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
    [](int number) { return std::string("$").append(std::to_string(number)).append("::text"); },
    [](std::string_view column) {
      return std::string("encode(").append(column).append(", 'hex')");
    },
};

// The INSERT statements' parameters take their types from the columns.
const SqlDialect InsertDialect = {
    [](int number) { return std::string("$").append(std::to_string(number)); },
    nullptr,
};

const std::string& InsertRun() {
  static const std::string Sql = InsertStatement(RecordRow::Type::Run, InsertDialect);
  return Sql;
}

// The same, doing nothing when a run of the same RunId is there (its unique index conflicts;
// a writer of the same run at this moment is waited for, then conflicts).
const std::string& InsertRunOnce() {
  static const std::string Sql = InsertRun() + " ON CONFLICT DO NOTHING";
  return Sql;
}

// Runs of a log per statement of AddLoggedRuns: their parameters stay far below the
// protocol's 65535.
constexpr std::size_t LoggedRunsPerStatement = 256;

// The statement that adds `count` runs of a log, each with its place among them first and
// then its columns as InsertStatement binds them: a run is added unless one of the same
// station, time, number and serial is recorded, or comes earlier among these; its serial
// is given to a printer nobody knows now (any printer that asks for it is another one).
// Answers how many were added.
std::string AddLoggedRunsSql(std::size_t count) {
  std::string names = "n";
  std::string types = "bigint";
  for (const RecordColumn& column : RecordColumns) {
    if (!Has<RunRecord>(column)) continue;
    names += std::string(", ") + column.Name;
    const ColumnType type = TypeOf(column);
    types += type == ColumnType::Number ? ",bigint" : type == ColumnType::Text ? ",text" : ",bytea";
  }
  const std::string columns = names.substr(3);  // without n
  std::string values;
  int parameter = 0;
  for (std::size_t row = 0; row < count; ++row) {
    values += row == 0 ? "(" : ", (";
    std::size_t from = 0;
    for (bool firstValue = true;; firstValue = false) {
      const std::size_t to = types.find(',', from);
      values += (firstValue ? "$" : ", $") + std::to_string(++parameter) +
                "::" + types.substr(from, to == std::string::npos ? std::string::npos : to - from);
      if (to == std::string::npos) break;
      from = to + 1;
    }
    values += ")";
  }
  return "WITH given (" + names + ") AS (VALUES " + values +
         "), earliest AS (SELECT DISTINCT ON (station, time, run_number, serial) * FROM given"
         " ORDER BY station, time, run_number, serial, n),"
         // Each run looked up on its own (LIMIT keeps the planner from a join that reads
         // every recorded run): the serial's index, however many runs there are.
         " added AS (INSERT INTO production_runs (" +
         columns + ") SELECT " + columns +
         " FROM earliest f LEFT JOIN LATERAL (SELECT 1 AS there FROM production_runs r WHERE"
         " r.serial = f.serial AND r.station = f.station AND r.time = f.time AND"
         " r.run_number = f.run_number AND r.outcome = 'success' LIMIT 1) known ON TRUE"
         " WHERE known.there IS NULL ORDER BY n RETURNING serial, station, time),"
         " claimed AS (INSERT INTO serial_claims (serial, instance_id, names_device, station,"
         " time, given) SELECT serial, '', 0, station, time, 1 FROM added"
         " ON CONFLICT (serial) DO NOTHING)"
         " SELECT count(*) FROM added";
}

// The connection string as libpq reads it; null when it does not read it.
using Options = std::unique_ptr<PQconninfoOption, decltype(&PQconninfoFree)>;
Options Parse(const std::string& connection) {
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(connection.c_str(), &error);
  if (error != nullptr) PQfreemem(error);
  return {options, &PQconninfoFree};
}

bool IsSecret(const PQconninfoOption& option) {
  return option.dispchar != nullptr && option.dispchar[0] == '*';
}

// A value as libpq's "key=value" form takes it back.
std::string Quoted(const std::string& value) {
  if (!value.empty() && value.find_first_of(" \t\r\n'\\") == std::string::npos) return value;
  std::string quoted = "'";
  for (const char c : value) {
    if (c == '\'' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "'";
}

// A comma-separated list of libpq's, as its multi-host keywords take it.
std::vector<std::string> SplitList(std::string_view text) {
  std::vector<std::string> items;
  for (std::size_t from = 0;;) {
    const std::size_t comma = text.find(',', from);
    items.emplace_back(text.substr(from, comma - from));
    if (comma == std::string_view::npos) return items;
    from = comma + 1;
  }
}

// One host of a connection string, tried on its own: the keywords that name it alone.
struct HostAttempt {
  std::vector<std::pair<const char*, std::string>> Overrides;
  std::string Shown;         // host:port, for the reason it failed
  bool CheckWrites = false;  // refused when its server only reads
};

// Whatever the library says, the passwords of `connection` taken out; and its hosts.
class Scrubber {
 public:
  explicit Scrubber(const std::string& connection) {
    std::vector<std::string> hosts;
    std::vector<std::string> addresses;
    std::vector<std::string> ports;
    bool readWrite = false;
    if (const Options options = Parse(connection)) {
      for (const PQconninfoOption* o = options.get(); o->keyword != nullptr; ++o) {
        if (o->val != nullptr && *o->val != '\0' && IsSecret(*o)) secrets_.emplace_back(o->val);
        if (o->val == nullptr) continue;
        const std::string_view keyword = o->keyword;
        if (keyword == "connect_timeout") connectSeconds_ = std::atoi(o->val);
        if (keyword == "host") hosts = SplitList(o->val);
        if (keyword == "hostaddr") addresses = SplitList(o->val);
        if (keyword == "port") ports = SplitList(o->val);
        if (keyword == "target_session_attrs") readWrite = std::string_view(o->val) == "read-write";
      }
    }
    const std::size_t count = std::max(hosts.size(), addresses.size());
    const auto at = [](const std::vector<std::string>& list, std::size_t i) {
      return list.size() == 1 ? list.front() : i < list.size() ? list[i] : std::string();
    };
    bool whole = count > 1;
    for (std::size_t i = 0; whole && i < count; ++i) {
      HostAttempt host;
      const std::string name = at(hosts, i);
      const std::string address = at(addresses, i);
      const std::string port = at(ports, i);
      // An empty entry means libpq's default, which no override can say: libpq's own round.
      whole = !(name.empty() && address.empty());
      if (!name.empty()) host.Overrides.emplace_back("host", name);
      if (!address.empty()) host.Overrides.emplace_back("hostaddr", address);
      if (!port.empty()) host.Overrides.emplace_back("port", port);
      // Asked of each host by the records themselves: a pgbouncer answers libpq's log-in
      // with the server parameters it cached when it first logged in (in_hot_standby,
      // default_transaction_read_only), which libpq would take for the server's state now.
      if (readWrite) host.Overrides.emplace_back("target_session_attrs", "any");
      host.CheckWrites = readWrite;
      host.Shown = (name.empty() ? address : name) + (port.empty() ? "" : ":" + port);
      hosts_.push_back(std::move(host));
    }
    if (!whole) hosts_.assign(1, HostAttempt{});
  }

  // The hosts to try in turn: one attempt without overrides when the string names one.
  const std::vector<HostAttempt>& Hosts() const { return hosts_; }
  std::string operator()(std::string text) const {
    for (const std::string& secret : secrets_) {
      for (std::size_t at = text.find(secret); at != std::string::npos;
           at = text.find(secret, at + 3)) {
        text.replace(at, secret.size(), "***");
      }
    }
    return text;
  }
  // The connection string's own bound on connecting; ours where it sets none.
  std::chrono::seconds ConnectBound() const {
    return std::chrono::seconds(connectSeconds_ > 0 ? connectSeconds_ : ConnectSeconds);
  }

 private:
  std::vector<std::string> secrets_;
  int connectSeconds_ = 0;
  std::vector<HostAttempt> hosts_;
};

class PostgresRecords final : public ConnectedRecords {
 public:
  PostgresRecords(std::string connection, OpenOptions options)
      : connection_(std::move(connection)),
        shown_(RedactedConnection(connection_)),
        scrub_(connection_),
        options_(std::move(options)) {}
  ~PostgresRecords() override { Disconnect(); }

  // Where, then why: the server's words, or ours.
  std::string LastError() const override {
    return shown_ + ": " + scrub_(ConnectedRecords::LastError());
  }

  SerialClaim ClaimSerial(const std::string& serial, const std::string& instanceId,
                          bool namesDevice, const std::string& station,
                          const std::string& time) override {
    SerialClaim claim;
    if (!Connect()) return claim;
    // One transaction, as on SQLite; a dropped connection takes its transaction with it.
    if (const Result begun = Exec(Begin); !begun.Ok()) return Unavailable(begun.Error());
    if (const std::optional<std::pair<std::string, int>> place = LeasedPlace(serial)) {
      // Claims share the leases' table, a lease takes it alone: a claim sees every lease
      // committed before it, and a lease every claim.
      if (const Result locked = Exec("LOCK TABLE serial_leases IN SHARE MODE"); !locked.Ok()) {
        return Unavailable(locked.Error());
      }
      static const std::string Sql = OtherOpenLeaseQuery("$1", "$2::integer", "$3");
      const Result leased =
          Exec(Sql.c_str(),
               Parameters().Add(place->first).Add(std::int64_t{place->second}).Add(station));
      if (!leased.Ok()) return Unavailable(leased.Error());
      if (leased.Rows() == 1) {
        // Inside another station's open lease: given at that station, as far as anyone asks.
        claim.Status = SerialClaim::State::GivenBefore;
        claim.Station = Printable(leased.Text(0, 0));
        claim.Time = Printable(leased.Text(0, 1));
        if (const Result committed = Exec("COMMIT"); !committed.Ok()) {
          return Unavailable(committed.Error());
        }
        return claim;
      }
    }
    // The unique key decides: of two stations inserting the same serial, the second waits
    // for the first to commit and then inserts nothing.
    Parameters parameters;
    BindClaimValues(serial, instanceId, namesDevice, station, time,
                    [&parameters](const auto& value) { parameters.Add(value); });
    const Result inserted = Exec(
        "INSERT INTO serial_claims (serial, instance_id, names_device, station, time)"
        " VALUES ($1, $2, $3, $4, $5) ON CONFLICT (serial) DO NOTHING RETURNING id",
        std::move(parameters));
    if (!inserted.Ok()) return Unavailable(inserted.Error());
    if (inserted.Rows() == 1) {
      claim.Status = SerialClaim::State::Claimed;
      claim.Token = inserted.Int(0, 0);
    } else {
      // Read committed: this statement sees the claim that made the insert do nothing.
      static const std::string Held =
          std::string("SELECT ") + HeldClaimColumns + " FROM serial_claims WHERE serial = $1";
      const Result held = Exec(Held.c_str(), Parameters().Add(serial));
      if (!held.Ok()) return Unavailable(held.Error());
      // Nothing there: the holder gave its claim back in between; this run simply asks.
      if (held.Rows() != 1) return Unavailable("the claim on " + serial + " was given back");
      ReadHeldClaim(Row{held}, namesDevice, instanceId, station, claim);
    }
    if (const Result committed = Exec("COMMIT"); !committed.Ok()) {
      return Unavailable(committed.Error());
    }
    return claim;
  }

  bool ReleaseClaim(std::int64_t token) override {
    if (!Connect()) return false;
    const Result released =
        Alone("DELETE FROM serial_claims WHERE id = $1 AND given = 0", Parameters().Add(token));
    return released.Ok() || Fail(released.Error());
  }

  bool RecordRun(const RunRecord& run, std::int64_t claimToken) override {
    if (!Connect()) return false;
    if (const Result begun = Exec(Begin); !begun.Ok()) return Fail(begun.Error());
    if (const Result inserted = Exec(InsertRunOnce().c_str(), RunParameters(run)); !inserted.Ok()) {
      return Fail(inserted.Error());
    }
    if (claimToken != 0) {
      const Result given =
          Exec("UPDATE serial_claims SET given = 1 WHERE id = $1", Parameters().Add(claimToken));
      if (!given.Ok()) return Fail(given.Error());
    }
    // Committed means on the server's disk (synchronous_commit, the server's default). A
    // commit not answered in time may have happened or not: not recorded, as far as we know.
    const Result committed = Exec("COMMIT");
    return committed.Ok() || Fail(committed.Error());
  }

  bool RecordImport(const ImportRecord& entry) override {
    if (!Connect()) return false;
    static const std::string Sql = InsertStatement(RecordRow::Type::Import, InsertDialect);
    Parameters parameters;
    BindValues(entry, [&parameters](const auto& value) { parameters.Add(value); });
    const Result inserted = Alone(Sql.c_str(), std::move(parameters));
    return inserted.Ok() || Fail(inserted.Error());
  }

  std::optional<int> HighestCounter(const std::string& firstSix) override {
    if (!Connect()) return std::nullopt;
    // Down the unique index from the top of the range to the first serial of the prefix
    // with a four-digit counter; the range is in the column's own collation, so the prefix
    // is checked byte for byte as well.
    const Result highest = Alone(
        "SELECT CAST(substr(serial, 7, 4) AS INTEGER) FROM serial_claims"
        " WHERE serial BETWEEN $1 AND $2 AND substr(serial, 1, 6) = $3"
        " AND serial ~ '^.{6}[0-9]{4}$' ORDER BY serial DESC LIMIT 1",
        Parameters().Add(LowestSerialOf(firstSix)).Add(HighestSerialOf(firstSix)).Add(firstSix));
    if (!highest.Ok()) return Unknown(highest.Error());
    const int claimed = highest.Rows() == 0 ? 0 : static_cast<int>(highest.Int(0, 0));
    // The next free one is past the open leases too: their serials are their stations'.
    static const std::string Sql = HighestLeasedQuery("$1");
    const Result leased = Alone(Sql.c_str(), Parameters().Add(firstSix));
    if (!leased.Ok()) return Unknown(leased.Error());
    const int open = leased.Rows() == 1 ? static_cast<int>(leased.Int(0, 0)) : 0;
    return std::max(claimed, open);
  }

  std::optional<SerialLease> LeaseSerials(const LeaseRequest& request) override {
    if (!Connect()) return std::nullopt;
    if (const Result begun = Exec(Begin); !begun.Ok()) return Unknown(begun.Error());
    // One lease at a time, and none beside a claim in flight (which shares the table).
    if (const Result locked = Exec("LOCK TABLE serial_leases IN SHARE ROW EXCLUSIVE MODE");
        !locked.Ok()) {
      return Unknown(locked.Error());
    }
    static const std::string Rows = LeasesQuery("CAST(NULL AS TEXT)", "$1::text");
    const Result rows = Exec(Rows.c_str(), Parameters().Add(request.Prefix));
    if (!rows.Ok()) return Unknown(rows.Error());
    std::vector<SerialLease> leases;
    leases.reserve(static_cast<std::size_t>(rows.Rows()));
    for (int row = 0; row < rows.Rows(); ++row) leases.push_back(ReadLease(Row{rows, row}));
    std::optional<std::vector<ClaimedSerial>> claims = ReadClaims(request.Prefix);
    if (!claims) return std::nullopt;
    std::vector<int> claimed;
    for (const ClaimedSerial& c : *claims) claimed.push_back(c.Counter);
    const Result top = Exec("SELECT COALESCE(MAX(id), 0) FROM serial_claims");
    if (!top.Ok() || top.Rows() != 1) return Unknown(top.Error());
    if (request.ReturnOwnOpen) {
      const Result returned = Exec(
          "UPDATE serial_leases SET state = $1, ended = $2, reason = $3"
          " WHERE station = $4 AND prefix = $5 AND state = $6",
          Parameters()
              .Add(LeaseReturned)
              .Add(request.Time)
              .Add(LeaseReturnedAtStart)
              .Add(request.Station)
              .Add(request.Prefix)
              .Add(LeaseOpen));
      if (!returned.Ok()) return Unknown(returned.Error());
    }
    SerialLease lease;
    lease.Station = request.Station;
    lease.Prefix = request.Prefix;
    std::tie(lease.First, lease.Last) = ChooseBlock(request, claimed, leases);
    lease.Time = request.Time;
    lease.State = LeaseOpen;
    lease.ClaimsBefore = top.Int(0, 0);
    if (lease.Count() > 0) {
      const Result inserted = Exec(
          "INSERT INTO serial_leases (station, prefix, first_counter, last_counter, time, state,"
          " claims_before) VALUES ($1, $2, $3, $4, $5, $6, $7) RETURNING id",
          Parameters()
              .Add(lease.Station)
              .Add(lease.Prefix)
              .Add(std::int64_t{lease.First})
              .Add(std::int64_t{lease.Last})
              .Add(lease.Time)
              .Add(lease.State)
              .Add(lease.ClaimsBefore));
      if (!inserted.Ok() || inserted.Rows() != 1) return Unknown(inserted.Error());
      lease.Id = inserted.Int(0, 0);
    }
    if (const Result committed = Exec("COMMIT"); !committed.Ok()) {
      return Unknown(committed.Error());
    }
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
    if (!Connect()) return std::nullopt;
    static const std::string Sql = LeasesQuery("$1::text", "$2::text");
    const Result rows = Alone(Sql.c_str(), Parameters().AddOptional(station).AddOptional(prefix));
    if (!rows.Ok()) return Unknown(rows.Error());
    std::vector<SerialLease> leases;
    leases.reserve(static_cast<std::size_t>(rows.Rows()));
    for (int row = 0; row < rows.Rows(); ++row) leases.push_back(ReadLease(Row{rows, row}));
    return leases;
  }

  std::optional<std::vector<ClaimedSerial>> Claims(const std::string& prefix) override {
    if (!Connect()) return std::nullopt;
    // In a transaction of its own, which bounds it.
    if (const Result begun = Exec(Begin); !begun.Ok()) return Unknown(begun.Error());
    std::optional<std::vector<ClaimedSerial>> claims = ReadClaims(prefix);
    if (!claims) return std::nullopt;
    if (const Result committed = Exec("COMMIT"); !committed.Ok()) {
      return Unknown(committed.Error());
    }
    return claims;
  }

  bool CanWrite() override {
    if (!Connect()) return false;
    // The lock every claim takes on its table: a session that holds the table waits this
    // one out only as long as the session's lock timeout, as it would a claim.
    for (const char* sql : {Begin, "LOCK TABLE serial_claims IN ROW EXCLUSIVE MODE", "ROLLBACK"}) {
      if (const Result done = Exec(sql); !done.Ok()) return Fail(done.Error());
    }
    return true;
  }

  std::optional<int> RecordHeldWithoutRun(const std::string& station, const std::string& batch,
                                          const std::string& time,
                                          const std::string& message) override {
    if (!Connect()) return std::nullopt;
    if (const Result begun = Exec(Begin); !begun.Ok()) return Unknown(begun.Error());
    const Result locked = Exec("SELECT pg_advisory_xact_lock(CAST($1 AS INTEGER), hashtext($2))",
                               Parameters().Add(HeldClaimsLockKey).Add(station));
    if (!locked.Ok()) return Unknown(locked.Error());
    // Read committed: this statement sees the runs another holder of the lock committed.
    static const std::string Sql = HeldWithoutRunQuery("$1");
    const Result held = Exec(Sql.c_str(), Parameters().Add(station));
    if (!held.Ok()) return Unknown(held.Error());
    for (int row = 0; row < held.Rows(); ++row) {
      const RunRecord run = HeldWithoutRun(Row{held, row}, station, batch, time, message);
      if (const Result inserted = Exec(InsertRun().c_str(), RunParameters(run)); !inserted.Ok()) {
        return Unknown(inserted.Error());
      }
    }
    if (const Result committed = Exec("COMMIT"); !committed.Ok()) {
      return Unknown(committed.Error());
    }
    return held.Rows();
  }

  bool ForEachRecord(const RecordFilter& filter,
                     const std::function<bool(const RecordRow&)>& row) override {
    if (!Connect()) return false;
    static const std::string Sql = ReadRowsQuery(Dialect);
    Parameters parameters;
    parameters.AddOptional(filter.Since)
        .AddOptional(filter.Until)
        .AddOptional(filter.Serial)
        .AddOptional(filter.Station)
        .AddOptional(filter.Slot ? std::optional<std::string>(std::to_string(*filter.Slot))
                                 : std::nullopt)
        .AddOptional(filter.Batch);
    // Each row is waited for within its own bound below: the transaction's bound on a whole
    // statement would end a read that is long only because there are many rows, or a
    // reader that writes them to a slow disk.
    for (const char* sql : {Begin, "SET LOCAL statement_timeout = 0"}) {
      if (const Result done = Exec(sql); !done.Ok()) return Fail(done.Error());
    }
    // One row at a time, so that a million records never sit in memory at once.
    if (!parameters.Send(db_, Sql.c_str()) || PQsetSingleRowMode(db_) != 1) {
      return Fail(ConnectionError());
    }
    if (std::string failure = Flush(Clock::now() + AnswerBound); !failure.empty()) {
      return Fail(std::move(failure));
    }
    std::string failure;
    bool wanted = true;
    RecordRow read;  // every row into the same memory
    for (;;) {
      // Each row has its own bound: a slow reader is not a silent server.
      std::optional<Result> next = Next(Clock::now() + AnswerBound);
      if (!next) break;
      if (!next->Answered()) return Fail(next->Error());
      const Result result = std::move(*next);
      const ExecStatusType status = result.Status();
      if (status == PGRES_TUPLES_OK) continue;  // the end of the rows
      if (status != PGRES_SINGLE_TUPLE) {
        failure = result.Error();
        continue;
      }
      if (!wanted) continue;  // the rest is read and dropped, so the connection stays usable
      ReadRecordRow(Row{result}, read);
      wanted = row(read);
    }
    if (!failure.empty()) return Fail(failure);
    const Result ended = Exec("COMMIT");
    return ended.Ok() || Fail(ended.Error());
  }

  std::optional<int> AddLoggedRuns(const std::vector<RunRecord>& runs) override {
    if (!Connect()) return std::nullopt;
    if (const Result begun = Exec(Begin); !begun.Ok()) return Unknown(begun.Error());
    int added = 0;
    bool prepared = false;  // the unnamed statement, in this transaction
    // A statement for many runs at a time: one answer from the server for each, not three
    // for each run.
    for (std::size_t first = 0; first < runs.size(); first += LoggedRunsPerStatement) {
      const std::size_t count = std::min(LoggedRunsPerStatement, runs.size() - first);
      Parameters parameters;
      for (std::size_t at = first; at < first + count; ++at) {
        parameters.Add(static_cast<std::int64_t>(at));
        BindValues(runs[at], [&parameters](const auto& value) { parameters.Add(value); });
      }
      static const std::string Whole = AddLoggedRunsSql(LoggedRunsPerStatement);
      const Result inserted = count == LoggedRunsPerStatement
                                  ? ExecPrepared(Whole, std::move(parameters), !prepared)
                                  : Exec(AddLoggedRunsSql(count).c_str(), std::move(parameters));
      // Only the last statement has fewer runs: the unnamed statement is Whole till then.
      prepared = true;
      if (!inserted.Ok() || inserted.Rows() != 1) return Unknown(inserted.Error());
      added += static_cast<int>(inserted.Int(0, 0));
    }
    if (const Result committed = Exec("COMMIT"); !committed.Ok()) {
      return Unknown(committed.Error());
    }
    return added;
  }

  std::optional<std::string> BatchSettings(const std::string& station,
                                           const std::string& batch) override {
    if (!Connect()) return std::nullopt;
    static const std::string Sql = LatestBatchSettingsQuery("$1", "$2");
    const Result latest = Alone(Sql.c_str(), Parameters().Add(station).Add(batch));
    if (!latest.Ok()) return Unknown(latest.Error());
    return latest.Rows() == 0 ? std::string() : latest.Text(0, 0);
  }

  bool RecordBatchSettings(const std::string& station, const std::string& batch,
                           const std::string& settings, const std::string& time) override {
    if (!Connect()) return false;
    const Result inserted =
        Alone("INSERT INTO line_batches (station, batch, settings, time) VALUES ($1, $2, $3, $4)",
              Parameters().Add(station).Add(batch).Add(settings).Add(time));
    return inserted.Ok() || Fail(inserted.Error());
  }

  std::optional<bool> SettleHeld(const RunRecord& settlement) override {
    if (!Connect()) return std::nullopt;
    if (const Result begun = Exec(Begin); !begun.Ok()) return Unknown(begun.Error());
    // FOR UPDATE: a station claiming the serial at this moment waits for the settlement.
    static const std::string Sql = SettleableClaimQuery("$1") + " FOR UPDATE OF c";
    const Result held = Exec(Sql.c_str(), Parameters().Add(settlement.Serial));
    if (!held.Ok()) return Unknown(held.Error());
    if (held.Rows() == 0) {
      if (const Result ended = Exec("ROLLBACK"); !ended.Ok()) return Unknown(ended.Error());
      return false;
    }
    const RunRecord run = SettledRun(Row{held}, settlement);
    if (const Result inserted = Exec(InsertRun().c_str(), RunParameters(run)); !inserted.Ok()) {
      return Unknown(inserted.Error());
    }
    const std::string settle = SettleClaimStatement(settlement.Outcome == VoidOutcome, "$1");
    const Result settled = Exec(settle.c_str(), Parameters().Add(settlement.Serial));
    if (!settled.Ok()) return Unknown(settled.Error());
    if (const Result committed = Exec("COMMIT"); !committed.Ok()) {
      return Unknown(committed.Error());
    }
    return true;
  }

 private:
  // A run from a log, in the open transaction: true when added, false when already there or
  // given at another station, nullopt (the connection dropped) when it failed.
  std::optional<bool> Learn(const RunRecord& run) {
    static const std::string Elsewhere = GivenElsewhereQuery("$1", "$2");
    const Result given = Exec(Elsewhere.c_str(), Parameters().Add(run.Serial).Add(run.Station));
    if (!given.Ok()) return Unknown(given.Error());
    if (given.Rows() > 0) return false;
    const Result known = Exec(
        "SELECT 1 FROM production_runs WHERE station = $1 AND time = $2 AND run_number = $3"
        " AND serial = $4 AND outcome = 'success'",
        Parameters()
            .Add(run.Station)
            .Add(run.Time)
            .Add(std::int64_t{run.RunNumber})
            .Add(run.Serial));
    if (!known.Ok()) return Unknown(known.Error());
    if (known.Rows() > 0) return false;
    if (const Result inserted = Exec(InsertRun().c_str(), RunParameters(run)); !inserted.Ok()) {
      return Unknown(inserted.Error());
    }
    // Given to a printer nobody knows now: any printer that asks for it is another one.
    const Result claimed = Exec(
        "INSERT INTO serial_claims (serial, instance_id, names_device, station, time, given)"
        " VALUES ($1, '', 0, $2, $3, 1) ON CONFLICT (serial) DO NOTHING",
        Parameters().Add(run.Serial).Add(run.Station).Add(run.Time));
    if (!claimed.Ok()) return Unknown(claimed.Error());
    return true;
  }

  // Records that hold no run of the station learn its log, in one transaction under a lock
  // of its own: of several workers or programs of the station opening at once, the first
  // learns it and the others then find its runs. Before the connection makes any claim.
  bool LearnForStation() {
    const std::shared_ptr<LogLearning>& learning = options_.LearnWithoutRuns;
    if (!learning || learning->Done || options_.LogPath.empty() || !options_.ReadLogLine) {
      return true;
    }
    if (const Result begun = Exec(Begin); !begun.Ok()) return Fail(begun.Error());
    const Result locked =
        Exec("SELECT pg_advisory_xact_lock(CAST($1 AS BIGINT))", Parameters().Add(LearnLogLockKey));
    if (!locked.Ok()) return Fail(locked.Error());
    const Result known = Exec("SELECT 1 FROM production_runs WHERE station = $1 LIMIT 1",
                              Parameters().Add(options_.Station));
    if (!known.Ok()) return Fail(known.Error());
    std::error_code unknown;
    // No log yet, or something that is no log: no lines to learn.
    if (known.Rows() == 0 && std::filesystem::is_regular_file(options_.LogPath, unknown)) {
      bool written = true;
      std::string error;
      const bool read = ForEachLoggedRun(
          options_.LogPath, options_.ReadLogLine, options_.Station,
          [&](const RunRecord& run) { return written = Learn(run).has_value(); }, error);
      if (!written) return false;  // the connection is dropped, and with it the transaction
      if (!read) {
        return Fail("the production log " + Utf8OfPath(options_.LogPath) +
                    " cannot be learned: " + error);
      }
    }
    if (const Result committed = Exec("COMMIT"); !committed.Ok()) return Fail(committed.Error());
    learning->Done = true;
    return true;
  }

  static Parameters RunParameters(const RunRecord& run) {
    Parameters parameters;
    BindValues(run, [&parameters](const auto& value) { parameters.Add(value); });
    return parameters;
  }

  std::string ConnectionError() const {
    const std::string message = db_ != nullptr ? FirstLine(PQerrorMessage(db_)) : "";
    return scrub_(message.empty() ? "the connection to the server failed" : message);
  }

  // One statement in a transaction of its own, which bounds it.
  Result Alone(const char* sql, Parameters parameters = {}) {
    if (Result begun = Exec(Begin); !begun.Ok()) return begun;
    Result done = Exec(sql, std::move(parameters));
    if (!done.Ok()) return done;
    if (Result committed = Exec("COMMIT"); !committed.Ok()) return committed;
    return done;
  }

  // The claims of a prefix (ClaimsQuery); nullopt when Unknown was called.
  std::optional<std::vector<ClaimedSerial>> ReadClaims(const std::string& prefix) {
    static const std::string Sql =
        ClaimsQuery("$1::text", "$2::text", "$3::text", "c.serial ~ '^.{6}[0-9]{4}$'");
    const Result rows =
        Exec(Sql.c_str(),
             Parameters().Add(prefix).Add(LowestSerialOf(prefix)).Add(HighestSerialOf(prefix)));
    if (!rows.Ok()) return Unknown(rows.Error());
    std::vector<ClaimedSerial> claims;
    claims.reserve(static_cast<std::size_t>(rows.Rows()));
    for (int row = 0; row < rows.Rows(); ++row) {
      claims.push_back({rows.Int(row, 0), static_cast<int>(rows.Int(row, 1)), rows.Text(row, 2),
                        rows.Int(row, 3) != 0, rows.Text(row, 4)});
    }
    return claims;
  }

  // An open lease ended (see the SQLite back end's EndLease).
  std::optional<bool> EndLease(std::int64_t lease, const char* state, const std::string& by,
                               const std::string& reason, const std::string& time, bool onlyOpen) {
    if (!Connect()) return std::nullopt;
    if (const Result begun = Exec(Begin); !begun.Ok()) return Unknown(begun.Error());
    const Result current =
        Exec("SELECT state FROM serial_leases WHERE id = $1 FOR UPDATE", Parameters().Add(lease));
    if (!current.Ok()) return Unknown(current.Error());
    const std::string found = current.Rows() == 1 ? current.Text(0, 0) : std::string();
    if (found != LeaseOpen) {
      if (const Result ended = Exec("ROLLBACK"); !ended.Ok()) return Unknown(ended.Error());
      return !found.empty() && !onlyOpen;
    }
    const Result ended = Exec(
        "UPDATE serial_leases SET state = $1, ended = $2, ended_by = $3, reason = $4 WHERE id = $5",
        Parameters().Add(state).Add(time).Add(by).Add(reason).Add(lease));
    if (!ended.Ok()) return Unknown(ended.Error());
    if (const Result committed = Exec("COMMIT"); !committed.Ok()) {
      return Unknown(committed.Error());
    }
    return true;
  }

  // `sql` with `parameters`, sent and answered within the bound. With several statements in
  // `sql` (no parameters then), the first that failed or the last.
  Result Exec(const char* sql, Parameters parameters = {}) {
    return Exec(sql, std::move(parameters), Clock::now() + AnswerBound);
  }
  Result Exec(const char* sql, Parameters parameters, Clock::time_point deadline) {
    return Answer(parameters.Send(db_, sql), deadline);
  }

  // `sql` as the unnamed prepared statement (prepared first with `prepare`), with
  // `parameters`: parsed and planned once for many calls of one transaction. Unnamed and
  // within the transaction, as a pooler in transaction mode may hand the next transaction
  // to a server connection that never saw it.
  Result ExecPrepared(const std::string& sql, Parameters parameters, bool prepare) {
    if (prepare) {
      Result made =
          Answer(PQsendPrepare(db_, "", sql.c_str(), 0, nullptr) == 1, Clock::now() + AnswerBound);
      if (!made.Ok()) return made;
    }
    return Answer(parameters.SendPrepared(db_, ""), Clock::now() + AnswerBound);
  }

  // The answer to what was sent (`sent` false: it could not be) by `deadline`.
  Result Answer(bool sent, Clock::time_point deadline) {
    if (!sent) return Result(ConnectionError());
    if (std::string failure = Flush(deadline); !failure.empty()) return Result(std::move(failure));
    std::optional<Result> answer;
    while (std::optional<Result> next = Next(deadline)) {
      if (!next->Answered()) return std::move(*next);
      if (!answer || answer->Ok()) answer.emplace(std::move(*next));
    }
    return answer ? std::move(*answer) : Result(std::string("the server gave no result"));
  }

  // Sends what libpq holds; "" when all of it went, else why not.
  std::string Flush(Clock::time_point deadline) {
    for (;;) {
      const int left = PQflush(db_);
      if (left == 0) return {};
      if (left < 0) return ConnectionError();
      if (std::string failure = Wait(true, deadline); !failure.empty()) return failure;
      if (PQconsumeInput(db_) != 1) return ConnectionError();
    }
  }

  // The next result of the statement sent: nothing when there are no more; a Result without
  // a PGresult when the connection failed or the deadline passed.
  std::optional<Result> Next(Clock::time_point deadline) {
    while (PQisBusy(db_) == 1) {
      if (std::string failure = Wait(false, deadline); !failure.empty()) {
        return Result(std::move(failure));
      }
      if (PQconsumeInput(db_) != 1) return Result(ConnectionError());
    }
    PGresult* result = PQgetResult(db_);
    if (result == nullptr) return std::nullopt;
    return Result(result);
  }

  // "" once the socket is ready; else why not, the statement being cancelled on a timeout.
  std::string Wait(bool write, Clock::time_point deadline) {
    switch (WaitForSocket(PQsocket(db_), write, deadline)) {
      case SocketWait::Ready:
        return {};
      case SocketWait::Failed:
        return "the connection to the server failed";
      case SocketWait::TimedOut:
        break;
    }
    Cancel();
    return "the server did not answer within " + std::to_string(AnswerBound.count() / 1000) + " s";
  }

  // Asks the server to give the statement up. The request is a connection of its own that
  // libpq waits on until the server closes it, so it goes on apart from this call, which
  // drops its connection in any case.
  void Cancel() {
    PGcancel* cancel = PQgetCancel(db_);
    if (cancel == nullptr) return;
    std::thread([cancel] {
      char error[256];
      PQcancel(cancel, error, sizeof error);
      PQfreeCancel(cancel);
    }).detach();
  }

  void Disconnect() override {
    if (db_ != nullptr) PQfinish(db_);
    db_ = nullptr;
  }

  bool Connect() {
    if (db_ != nullptr && PQstatus(db_) == CONNECTION_OK) return true;
    Disconnect();
    // Host by host, each with a deadline of its own: libpq's own round of the hosts would
    // spend one deadline on a first host that never answers and never try the next.
    const std::vector<HostAttempt> hosts = scrub_.Hosts();
    std::string reasons;
    for (const HostAttempt& host : hosts) {
      std::string reason = ConnectTo(host);
      if (reason.empty()) break;
      Disconnect();
      if (hosts.size() == 1) return Fail(std::move(reason));
      if (!reasons.empty()) reasons += "; ";
      reasons += host.Shown + ": " + reason;
    }
    if (db_ == nullptr) return Fail(reasons);
    return PrepareSchema() && LearnForStation();
  }

  // A connection to `host` (the connection string's own hosts when it names none), within
  // the bound on connecting: "" once made, else why not.
  std::string ConnectTo(const HostAttempt& host) {
    // Keepalives notice a server that went away while the connection was quiet, the user
    // timeout one that stopped taking data. The operator's string comes after them and
    // wins; the one host tried now after it.
    const std::string tcpUserTimeout = std::to_string(AnswerBound.count());
    std::vector<const char*> keys = {"keepalives",       "keepalives_idle",  "keepalives_interval",
                                     "keepalives_count", "tcp_user_timeout", "dbname"};
    std::vector<const char*> values = {
        "1", "5", "2", "2", tcpUserTimeout.c_str(), connection_.c_str()};
    for (const auto& [key, value] : host.Overrides) {
      keys.push_back(key);
      values.push_back(value.c_str());
    }
    keys.push_back(nullptr);
    values.push_back(nullptr);
    db_ = PQconnectStartParams(keys.data(), values.data(), 1);
    if (db_ == nullptr) return "out of memory";
    const Clock::time_point deadline = Clock::now() + scrub_.ConnectBound();
    for (PostgresPollingStatusType state = PGRES_POLLING_WRITING; state != PGRES_POLLING_OK;
         state = PQconnectPoll(db_)) {
      if (state == PGRES_POLLING_FAILED || PQstatus(db_) == CONNECTION_BAD) {
        return ConnectionError();
      }
      const SocketWait ready =
          WaitForSocket(PQsocket(db_), state == PGRES_POLLING_WRITING, deadline);
      if (ready == SocketWait::TimedOut) {
        return "no connection to the server within " +
               std::to_string(scrub_.ConnectBound().count()) + " s";
      }
      if (ready == SocketWait::Failed) return ConnectionError();
    }
    if (PQsetnonblocking(db_, 1) != 0) return ConnectionError();
    // Server messages stay out of the operator's terminal.
    PQsetNoticeProcessor(
        db_, [](void*, const char*) {}, nullptr);
    if (!host.CheckWrites) return {};
    // A simple query, which a pooler in transaction mode hands to its server.
    const Result readOnly = Exec("SHOW transaction_read_only", {}, deadline);
    if (!readOnly.Answered() && Clock::now() >= deadline) {
      return "no connection to the server within " + std::to_string(scrub_.ConnectBound().count()) +
             " s";
    }
    if (!readOnly.Ok() || readOnly.Rows() != 1) return readOnly.Error();
    if (readOnly.Text(0, 0) != "off") return "session is read-only";
    return {};
  }

  // Creates the tables on first use, brings those of an earlier release up to date and
  // refuses those of a later one.
  bool PrepareSchema() {
    {
      if (const Result begun = Exec(Begin); !begun.Ok()) return Fail(begun.Error());
      const Result version = Exec("SELECT version FROM tavrin_schema");
      if (!version.Answered()) return Fail(version.Error());
      const std::int64_t found = version.Ok() && version.Rows() == 1 ? version.Int(0, 0) : 0;
      bool ready = false;
      std::string refusal;
      if (found >= SchemaVersion) {
        // Version 6's own stores keep the oldest reader beside it; a later release's records
        // that this one reads are used as they are, never written.
        const Result kept = Exec("SELECT min_reader FROM tavrin_schema");
        if (!kept.Answered()) return Fail(kept.Error());
        if (found == SchemaVersion) {
          ready = kept.Ok();
        } else {
          refusal = LaterReleaseRefusal(found, kept.Ok() && kept.Rows() == 1 ? kept.Int(0, 0) : 0);
          ready = refusal.empty();
        }
      }
      // A table or a column not there yet ends the transaction too.
      if (const Result ended = Exec(ready ? "COMMIT" : "ROLLBACK"); !ended.Ok()) {
        return Fail(ended.Error());
      }
      if (!refusal.empty()) return Fail("the records were " + refusal);
      if (ready) return true;
    }
    if (const Result begun = Exec(Begin); !begun.Ok()) return Fail(begun.Error());
    const Result locked =
        Exec("SELECT pg_advisory_xact_lock(CAST($1 AS BIGINT))", Parameters().Add(SchemaLockKey));
    if (!locked.Ok()) return Fail(locked.Error());
    for (const char* sql : Schema) {
      if (const Result made = Exec(sql); !made.Ok()) return Fail(made.Error());
    }
    if (const Result kept = Exec(MinimumReaderSql.c_str()); !kept.Ok()) {
      return Fail(kept.Error());
    }
    const Result version = Exec("SELECT version, min_reader FROM tavrin_schema");
    if (!version.Ok()) return Fail(version.Error());
    const std::int64_t found = version.Rows() == 1 ? version.Int(0, 0) : 0;
    const bool made = found == 0;
    if (found > SchemaVersion) {
      if (const std::string refusal = LaterReleaseRefusal(found, version.Int(0, 1));
          !refusal.empty()) {
        return Fail("the records were " + refusal);
      }
      const Result committed = Exec("COMMIT");
      return committed.Ok() || Fail(committed.Error());
    }
    if (found == 1) {
      for (const char* sql : FromVersion1) {
        if (const Result moved = Exec(sql); !moved.Ok()) return Fail(moved.Error());
      }
    }
    if (found == 1 || found == 2) {
      for (const char* sql : FromVersion2) {
        if (const Result moved = Exec(sql); !moved.Ok()) return Fail(moved.Error());
      }
    }
    if (found >= 1 && found <= 3) {
      for (const char* sql : FromVersion3) {
        if (const Result moved = Exec(sql); !moved.Ok()) return Fail(moved.Error());
      }
    }
    if (found >= 1 && found <= 4) {
      if (const Result moved = Exec(FromVersion4.c_str()); !moved.Ok()) return Fail(moved.Error());
    }
    if (const Result indexed = Exec(RunIdIndex); !indexed.Ok()) return Fail(indexed.Error());
    for (const char* sql : {LeasesSql.c_str(), LeasesIndex}) {
      if (const Result added = Exec(sql); !added.Ok()) return Fail(added.Error());
    }
    {
      const Result written = Exec(
          found == 0 ? "INSERT INTO tavrin_schema (version, min_reader) VALUES ($1, $2)"
                     : "UPDATE tavrin_schema SET version = $1, min_reader = $2",
          Parameters().Add(std::int64_t{SchemaVersion}).Add(std::int64_t{MinimumReaderVersion}));
      if (!written.Ok()) return Fail(written.Error());
    }
    const Result committed = Exec("COMMIT");
    if (!committed.Ok()) return Fail(committed.Error());
    if (made) NoteMade(shown_);
    return true;
  }

  std::string connection_;  // never shown or logged: it may hold a password
  std::string shown_;       // what is shown of it
  Scrubber scrub_;
  OpenOptions options_;
  PGconn* db_ = nullptr;
};

}  // namespace

std::unique_ptr<Records> OpenPostgresRecords(const std::string& connection,
                                             const OpenOptions& options, std::string& error) {
  error.clear();
  return std::make_unique<PostgresRecords>(connection, options);
}

std::string RedactedConnection(const std::string& connection) {
  const Options options = Parse(connection);
  if (!options) return "(unparsable connection string)";
  std::string text;
  for (const PQconninfoOption* o = options.get(); o->keyword != nullptr; ++o) {
    if (o->val == nullptr) continue;
    if (!text.empty()) text += ' ';
    text += o->keyword;
    text += '=';
    text += IsSecret(*o) ? "***" : Quoted(o->val);
  }
  return text;
}

}  // namespace tavrin::records
