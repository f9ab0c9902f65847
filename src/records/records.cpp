/*
 * Decides from a location's text which back end keeps the records, opens it, and makes locations
 * and other texts fit to be shown. OpenRecords, RedactedLocation and ShownLocation all rest on the
 * same test, IsPostgres, so a string opened as a server's is also redacted as one; a change to
 * that test affects all three. The text checks share one strict UTF-8 decoder, DecodeAt, whose
 * length of 0 marks a bad byte. RecordsPin is the only state here that threads share, and its
 * mutex guards each access.
 */
#include "records/records.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "core/serial_number.h"
#include "records/backends.h"
#include "records/files.h"

namespace tavrin::records {

namespace {

bool StartsWith(std::string_view text, std::string_view prefix) {
  // substr cuts at the end of the text, so a text shorter than the prefix just compares unequal.
  return text.substr(0, prefix.size()) == prefix;
}

bool IsPostgresUri(std::string_view location) {
  return StartsWith(location, "postgresql://") || StartsWith(location, "postgres://");
}

// libpq's key words (version 15); the first word of a "key=value" string is one of them.
constexpr std::string_view KeyWords[] = {"application_name",
                                         "channel_binding",
                                         "client_encoding",
                                         "connect_timeout",
                                         "dbname",
                                         "fallback_application_name",
                                         "gssencmode",
                                         "gsslib",
                                         "host",
                                         "hostaddr",
                                         "keepalives",
                                         "keepalives_count",
                                         "keepalives_idle",
                                         "keepalives_interval",
                                         "krbsrvname",
                                         "options",
                                         "passfile",
                                         "password",
                                         "port",
                                         "replication",
                                         "requirepeer",
                                         "service",
                                         "ssl_max_protocol_version",
                                         "ssl_min_protocol_version",
                                         "sslcert",
                                         "sslcompression",
                                         "sslcrl",
                                         "sslcrldir",
                                         "sslkey",
                                         "sslmode",
                                         "sslpassword",
                                         "sslrootcert",
                                         "sslsni",
                                         "target_session_attrs",
                                         "tcp_user_timeout",
                                         "user"};

// libpq's other form, "host=db dbname=records": white space may stand around the '='.
bool IsPostgresKeywords(std::string_view location) {
  // Only the word before the first '=' counts. " host = db" gives "host" and is a connection
  // string; "data=old/records.db" gives "data", which is no key word, and stays a file path.
  const std::size_t equals = location.find('=');
  if (equals == std::string_view::npos) return false;
  std::string_view key = location.substr(0, equals);
  const std::size_t first = key.find_first_not_of(" \t\r\n");
  // Nothing but white space before the '='. The return also protects the next line, which needs a
  // first and a last character to cut between.
  if (first == std::string_view::npos) return false;
  key = key.substr(first, key.find_last_not_of(" \t\r\n") + 1 - first);
  for (const std::string_view word : KeyWords) {
    if (key == word) return true;
  }
  return false;
}

bool IsPostgres(std::string_view location) {
  return IsPostgresUri(location) || IsPostgresKeywords(location);
}

// The code point of the UTF-8 sequence at `at` and its length; length 0 for a byte that
// does not start a whole, shortest, valid sequence.
struct Decoded {
  char32_t Code = 0;
  std::size_t Length = 0;
};

// `at` must lie inside the text, as the lead byte is read unchecked. The lead byte gives the
// length and the top bits of the code, and each following byte adds six more: E4 B8 AD starts with
// 4, becomes 0x138 and ends as 0x4E2D.
Decoded DecodeAt(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return {lead, 1};
  std::size_t length = 0;
  char32_t code = 0;
  // 0xC0 and 0xC1 are left out because they could only begin a longer form of an ASCII character.
  // Continuation bytes and leads above 0xF4 end in the last branch.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, code = lead & 0x07;
  } else {
    return {};
  }
  // A sequence cut off by the end of the text is refused before its missing bytes are read.
  if (at + length > text.size()) return {};
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return {};
    code = (code << 6) | (byte(at + i) & 0x3F);
  }
  constexpr char32_t Shortest[] = {0, 0, 0x80, 0x800, 0x10000};
  // Indexed by length, Shortest holds the lowest code that needs that many bytes: E0 80 80 decodes
  // to 0, below 0x800, and is refused. Surrogates and codes past U+10FFFF are no characters
  // either.
  if (code < Shortest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {};
  return {code, length};
}

bool IsControl(char32_t code) { return code < 0x20 || (code >= 0x7F && code <= 0x9F); }

}  // namespace

std::string RecordsPin::Note(const std::string& identity) {
  // The test and the assignment happen under one lock, so of two threads that arrive together one
  // sets the identity and both get that one back. The caller has to compare the result with its
  // own.
  const std::lock_guard<std::mutex> lock(mutex_);
  if (!identity_) identity_ = identity;
  return *identity_;
}

std::optional<std::string> RecordsPin::Noted() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return identity_;
}

std::unique_ptr<Records> OpenRecords(const std::string& location, std::string& error,
                                     const OpenOptions& options) {
  // Cleared first, so that null with an empty error means "no records wanted" and is not mistaken
  // for a failure.
  error.clear();
  if (location == NoRecords) return nullptr;
  if (IsPostgres(location)) return OpenPostgresRecords(location, options, error);
  return OpenSqliteRecords(location, options, error);
}

bool IsPostgresLocation(std::string_view location) { return IsPostgres(location); }

std::string ChooseLocation(const std::optional<std::string>& option) {
  // An empty option counts as not given, and so does an empty environment variable below; neither
  // is taken for a path.
  if (option && !option->empty()) return *option;
  const char* variable = std::getenv(LocationVariable);
  if (variable != nullptr && *variable != '\0') return variable;
#ifdef TAVRIN_RECORDS_HAVE_SQLITE
  return DefaultLocation;
#else
  // A build without SQLite (a Windows cross build where Debian's SQLite source could not
  // be had) keeps no records unless told.
  return NoRecords;
#endif
}

std::string RedactedLocation(std::string_view location) {
  if (IsPostgres(location)) return RedactedConnection(std::string(location));
  return std::string(location);
}

bool IsPrintableText(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const Decoded decoded = DecodeAt(text, at);
    // The return on length 0 also keeps the loop from standing still on a bad byte. An empty text
    // passes.
    if (decoded.Length == 0 || IsControl(decoded.Code)) return false;
    at += decoded.Length;
  }
  return true;
}

std::string Printable(std::string_view text, bool keepLineBreaks) {
  // Most texts are printable ASCII: nothing to look at more closely.
  bool plain = true;
  // Tabs and line breaks are not plain here, so such a text takes the long way even when they are
  // to be kept.
  for (const char c : text) plain = plain && c >= 0x20 && c < 0x7F;
  if (plain) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const Decoded decoded = DecodeAt(text, at);
    const bool lineBreak = decoded.Code == '\t' || decoded.Code == '\n' || decoded.Code == '\r';
    if (decoded.Length != 0 && (!IsControl(decoded.Code) || (keepLineBreaks && lineBreak))) {
      out.append(text.substr(at, decoded.Length));
      at += decoded.Length;
      continue;
    }
    char escaped[8];
    if (decoded.Length == 2) {
      std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(decoded.Code));
    } else {
      std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(text[at]));
    }
    out += escaped;
    // After a bad byte only that byte is skipped, so a good character right behind it survives: E4
    // 41 becomes \xE4A.
    at += decoded.Length == 0 ? 1 : decoded.Length;
  }
  return out;
}

std::string ShownLocation(std::string_view location) {
  // Tested first, as a connection string must not be turned into a path, and its passwords must
  // not be shown.
  if (IsPostgres(location)) return RedactedLocation(location);
  if (location.empty()) return {};
  // The file's name is UTF-8 (on Linux the bytes it was given); SQLite opens it against the
  // working directory, as absolute() does.
  std::error_code failed;
  const std::filesystem::path full =
      std::filesystem::absolute(PathOfUtf8(std::string(location)), failed);
  // Without a full path the text as given still tells the operator more than nothing.
  if (failed) return std::string(location);
  return Utf8OfPath(full);
}

std::string SerialWithCounter(std::string_view serial, int counter) {
  // Byte for byte and unchecked, as its callers and tests compose texts from any prefix.
  return std::string(serial.substr(0, SerialNumber::PrefixLength)) +
         SerialNumber::CounterDigits(counter);
}

}  // namespace tavrin::records
