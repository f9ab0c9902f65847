// The outbox in a SQLite file of its own beside the log: WAL and synchronous=FULL, so an
// entry is on the disk when Put returns; one table of entries, one of deliveries per sink.
// The run record goes in as JSON of the recorded columns, so a column added to the records
// needs nothing here.

#include <sqlite3.h>

#include <mutex>
#include <nlohmann/json.hpp>
#include <utility>

#include "core/build_bounds.h"
#include "core/shared_file.h"
#include "records/outbox.h"
#include "records/record_columns.h"
#include "records/sqlite_statement.h"

namespace tavrin::records {

namespace {

// IF NOT EXISTS lets these run at each open, but leaves a table already there as it is. UNIQUE on
// run_id makes a second Put of the same run fail, and the (entry, sink) key is what Delivered's ON
// CONFLICT relies on.
constexpr const char* Schema[] = {
    "CREATE TABLE IF NOT EXISTS outbox_entries ("
    " id INTEGER PRIMARY KEY, run_id TEXT NOT NULL UNIQUE, run TEXT NOT NULL,"
    " claim_token INTEGER NOT NULL, claim_step INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS outbox_deliveries ("
    " entry INTEGER NOT NULL, sink TEXT NOT NULL, time TEXT NOT NULL, PRIMARY KEY (entry, sink))",
};

// Every field the records keep, by its column's name; bytes as hexadecimal text.
std::string RunJson(const RunRecord& run) {
  nlohmann::json object;
  for (const RecordColumn& column : RecordColumns) {
    VisitField(column.Run, run, [&](const auto& value) {
      // Left to the JSON library, a byte vector would become an array of numbers, which
      // JsonColumns::Text reads as empty.
      if constexpr (std::is_same_v<std::decay_t<decltype(value)>, std::vector<std::uint8_t>>) {
        object[column.Name] = ToHex(value);
      } else {
        object[column.Name] = value;
      }
    });
  }
  return object.dump();
}

// An entry's fields as the records' reader takes a row's columns (ReadFields): column i + 2
// is RecordColumns[i]. A field of another type (a damaged file) reads as empty or 0.
class JsonColumns {
 public:
  explicit JsonColumns(const nlohmann::json& object) : object_(object) {}
  std::string Text(int at) const {
    const nlohmann::json* value = Find(at);
    return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
  }
  std::int64_t Int(int at) const {
    const nlohmann::json* value = Find(at);
    return value != nullptr && value->is_number_integer() ? value->get<std::int64_t>() : 0;
  }

 private:
  const nlohmann::json* Find(int at) const {
    // Column 5 is RecordColumns[3]; an `at` below 2 would wrap to a huge index, so callers start
    // at 2.
    const auto found = object_.find(RecordColumns[static_cast<std::size_t>(at - 2)].Name);
    // A name the object lacks gives null, so an entry stored before a column was added still
    // reads, with that field empty or 0.
    return found == object_.end() ? nullptr : &*found;
  }
  const nlohmann::json& object_;
};

// Parsing with exceptions off turns broken text into a value that is no object, so the result is a
// default RunRecord instead of a throw.
RunRecord RunOfJson(const std::string& text) {
  const nlohmann::json object = nlohmann::json::parse(text, nullptr, false);
  RunRecord run;
  if (object.is_object()) ReadFields(JsonColumns(object), run);
  return run;
}

class SqliteOutbox final : public Outbox {
 public:
  SqliteOutbox(sqlite3* db, std::string shown) : db_(db), shown_(std::move(shown)) {}
  ~SqliteOutbox() override { sqlite3_close_v2(db_); }
  SqliteOutbox(const SqliteOutbox&) = delete;
  SqliteOutbox& operator=(const SqliteOutbox&) = delete;

  // Needs no lock, as Open calls it before anyone else has the outbox. The synchronous setting
  // belongs to the connection, not the file, so it must be set at each open.
  bool Prepare() {
    if (!Execute("PRAGMA journal_mode=WAL") || !Execute("PRAGMA synchronous=FULL")) return false;
    for (const char* statement : Schema) {
      if (!Execute(statement)) return false;
    }
    return true;
  }

  bool Put(OutboxEntry& entry) override {
    std::lock_guard guard(lock_);
    Statement insert(db_,
                     "INSERT INTO outbox_entries (run_id, run, claim_token, claim_step)"
                     " VALUES (?, ?, ?, ?)");
    insert.Bind(entry.Run.RunId)
        .Bind(RunJson(entry.Run))
        .Bind(entry.ClaimToken)
        .Bind(static_cast<std::int64_t>(entry.Claim));
    if (!insert.Done()) return Fail();
    // The last row id belongs to the connection, so it is read under the same lock as the insert;
    // otherwise another thread's Put could replace it.
    entry.Id = sqlite3_last_insert_rowid(db_);
    return true;
  }

  // Reading takes nothing out: an entry comes back until Delivered names it for this sink. With
  // entries 1, 2 and 3, and 2 delivered to "a", sink "a" gets 1 and 3 and sink "b" all three,
  // oldest first.
  std::optional<std::vector<OutboxEntry>> Waiting(std::string_view sink,
                                                  std::size_t most) override {
    std::lock_guard guard(lock_);
    Statement query(db_,
                    "SELECT id, run, claim_token, claim_step FROM outbox_entries e"
                    " WHERE NOT EXISTS (SELECT 1 FROM outbox_deliveries d"
                    " WHERE d.entry = e.id AND d.sink = ?) ORDER BY id LIMIT ?");
    query.Bind(std::string(sink)).Bind(static_cast<std::int64_t>(most));
    std::vector<OutboxEntry> entries;
    int step = SQLITE_ROW;
    while ((step = query.Step()) == SQLITE_ROW) {
      OutboxEntry entry;
      entry.Id = query.Int(0);
      entry.Run = RunOfJson(query.Text(1));
      entry.ClaimToken = query.Int(2);
      // Put stored the enumerator's number, so renumbering ClaimStep would change what entries
      // already on disk mean.
      entry.Claim = static_cast<OutboxEntry::ClaimStep>(query.Int(3));
      entries.push_back(std::move(entry));
    }
    // Rows read before a failure are dropped, so a partial list is not taken for the whole.
    if (step != SQLITE_DONE) {
      Fail();
      return std::nullopt;
    }
    return entries;
  }

  std::optional<std::int64_t> CountWaiting(std::string_view sink) override {
    std::lock_guard guard(lock_);
    Statement query(db_,
                    "SELECT count(*) FROM outbox_entries e WHERE NOT EXISTS (SELECT 1 FROM"
                    " outbox_deliveries d WHERE d.entry = e.id AND d.sink = ?)");
    query.Bind(std::string(sink));
    if (query.Step() != SQLITE_ROW) {
      Fail();
      return std::nullopt;
    }
    return query.Int(0);
  }

  // Repeating a delivery succeeds and keeps the time first stored.
  bool Delivered(std::int64_t id, std::string_view sink, const std::string& time) override {
    std::lock_guard guard(lock_);
    Statement insert(db_,
                     "INSERT INTO outbox_deliveries (entry, sink, time) VALUES (?, ?, ?)"
                     " ON CONFLICT (entry, sink) DO NOTHING");
    insert.Bind(id).Bind(std::string(sink)).Bind(time);
    return insert.Done() || Fail();
  }

  // Gives the latest failure of any caller, not just this thread's; a later success does not clear
  // it.
  std::string LastError() const override {
    std::lock_guard guard(lock_);
    return error_;
  }

 private:
  bool Execute(const char* sql) {
    return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK || Fail();
  }
  // Callers hold lock_ or are still in Prepare, so this must not lock again. It has to follow the
  // failed call directly, as the next call on db_ may replace the message.
  bool Fail() {
    std::string message = sqlite3_errmsg(db_);
    error_ = shown_ + ": " + message.substr(0, message.find('\n'));
    return false;
  }

  sqlite3* db_;
  std::string shown_;
  mutable std::mutex lock_;
  std::string error_;
};

}  // namespace

std::unique_ptr<Outbox> Outbox::Open(const std::filesystem::path& path, std::string& error) {
  const std::u8string utf8 = path.u8string();
  const std::string name(utf8.begin(), utf8.end());
  PrepareSharedFile(path);
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(name.c_str(), &db,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                      nullptr) != SQLITE_OK) {
    // SQLite usually hands back a connection even when opening fails; it carries the message and
    // must still be closed.
    error = name + ": " + (db != nullptr ? sqlite3_errmsg(db) : "out of memory");
    sqlite3_close_v2(db);
    return nullptr;
  }
  sqlite3_busy_timeout(db, build::RecordsAnswerMs);
  auto outbox = std::make_unique<SqliteOutbox>(db, name);
  if (!outbox->Prepare()) {
    error = outbox->LastError();
    return nullptr;
  }
  return outbox;
}

}  // namespace tavrin::records
