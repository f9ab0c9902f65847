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

constexpr const char* Schema[] = {
    "CREATE TABLE IF NOT EXISTS outbox_entries ("
    " id INTEGER PRIMARY KEY, run_id TEXT NOT NULL UNIQUE, run TEXT NOT NULL,"
    " claim_token INTEGER NOT NULL, claim_step INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS outbox_deliveries ("
    " entry INTEGER NOT NULL, sink TEXT NOT NULL, time TEXT NOT NULL, PRIMARY KEY (entry, sink))",
};

std::string Hex(const std::vector<std::uint8_t>& bytes) {
  static constexpr char Digits[] = "0123456789abcdef";
  std::string text;
  for (const std::uint8_t byte : bytes) {
    text.push_back(Digits[byte >> 4]);
    text.push_back(Digits[byte & 0xF]);
  }
  return text;
}

std::vector<std::uint8_t> Bytes(const std::string& hex) {
  std::vector<std::uint8_t> bytes;
  const auto digit = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<std::uint8_t>(digit(hex[i]) * 16 + digit(hex[i + 1])));
  }
  return bytes;
}

// `use` with the pointer to the field of RunRecord that `column` holds, if it holds one.
template <class Use>
void WithRunField(const RecordColumn& column, Use&& use) {
  std::visit(
      [&](auto member) {
        if constexpr (!std::is_same_v<decltype(member), std::monostate>) use(member);
      },
      column.Run);
}

// Every field the records keep, by its column's name; bytes as hexadecimal text.
std::string RunJson(const RunRecord& run) {
  nlohmann::json object;
  for (const RecordColumn& column : RecordColumns) {
    WithRunField(column, [&](auto member) {
      if constexpr (std::is_same_v<MemberValue<decltype(member)>, std::vector<std::uint8_t>>) {
        object[column.Name] = Hex(run.*member);
      } else {
        object[column.Name] = run.*member;
      }
    });
  }
  return object.dump();
}

// The run RunJson wrote; a field of another type (a damaged file) stays empty instead of
// throwing.
RunRecord RunOfJson(const std::string& text) {
  const nlohmann::json object = nlohmann::json::parse(text, nullptr, false);
  RunRecord run;
  if (!object.is_object()) return run;
  for (const RecordColumn& column : RecordColumns) {
    const auto found = object.find(column.Name);
    if (found == object.end()) continue;
    WithRunField(column, [&](auto member) {
      using Field = MemberValue<decltype(member)>;
      if constexpr (std::is_same_v<Field, std::vector<std::uint8_t>>) {
        if (found->is_string()) run.*member = Bytes(found->template get<std::string>());
      } else if constexpr (std::is_same_v<Field, std::string>) {
        if (found->is_string()) run.*member = found->template get<std::string>();
      } else if constexpr (std::is_same_v<Field, bool>) {
        if (found->is_boolean()) run.*member = found->template get<bool>();
      } else {
        if (found->is_number_integer()) run.*member = found->template get<Field>();
      }
    });
  }
  return run;
}

class SqliteOutbox final : public Outbox {
 public:
  SqliteOutbox(sqlite3* db, std::string shown) : db_(db), shown_(std::move(shown)) {}
  ~SqliteOutbox() override { sqlite3_close_v2(db_); }
  SqliteOutbox(const SqliteOutbox&) = delete;
  SqliteOutbox& operator=(const SqliteOutbox&) = delete;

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
    entry.Id = sqlite3_last_insert_rowid(db_);
    return true;
  }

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
      entry.Claim = static_cast<OutboxEntry::ClaimStep>(query.Int(3));
      entries.push_back(std::move(entry));
    }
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

  bool Delivered(std::int64_t id, std::string_view sink, const std::string& time) override {
    std::lock_guard guard(lock_);
    Statement insert(db_,
                     "INSERT INTO outbox_deliveries (entry, sink, time) VALUES (?, ?, ?)"
                     " ON CONFLICT (entry, sink) DO NOTHING");
    insert.Bind(id).Bind(std::string(sink)).Bind(time);
    return insert.Done() || Fail();
  }

  std::string LastError() const override {
    std::lock_guard guard(lock_);
    return error_;
  }

 private:
  bool Execute(const char* sql) {
    return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK || Fail();
  }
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
