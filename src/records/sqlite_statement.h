#pragma once
// A prepared SQLite statement, for the SQLite files of the records and of the station's
// outbox.

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::records {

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
  // Ready to be bound from the first value and stepped again, prepared once for many rows.
  Statement& Reset() {
    if (statement_ != nullptr) {
      sqlite3_reset(statement_);
      sqlite3_clear_bindings(statement_);
    }
    next_ = 1;
    bound_ = true;
    return *this;
  }
  Statement& Bind(const std::string& text) {
    bound_ = bound_ && statement_ != nullptr &&
             sqlite3_bind_text(statement_, next_++, text.data(), static_cast<int>(text.size()),
                               SQLITE_TRANSIENT) == SQLITE_OK;
    return *this;
  }
  // NULL when absent.
  Statement& BindOptional(const std::optional<std::string>& text) {
    if (text) return Bind(*text);
    return BindNull();
  }
  Statement& BindOptional(const std::optional<int>& number) {
    if (number) return Bind(static_cast<std::int64_t>(*number));
    return BindNull();
  }
  Statement& BindNull() {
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
  // The column's text until the next step.
  std::string_view View(int column) const {
    const unsigned char* text = sqlite3_column_text(statement_, column);
    return text == nullptr
               ? std::string_view()
               : std::string_view(
                     reinterpret_cast<const char*>(text),
                     static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)));
  }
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

}  // namespace tavrin::records
