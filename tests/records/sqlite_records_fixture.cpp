#include "records/sqlite_records_fixture.h"

#include <sqlite3.h>

namespace tavrin::records::testing {

RunRecord SuccessfulRun(const std::string& serial, const std::string& instanceId) {
  RunRecord run;
  run.Station = "line-1";
  run.RunNumber = 1;
  run.Time = "2023-05-30 09:15:02";
  run.Outcome = "success";
  run.ProductName = "K20";
  run.Serial = serial;
  run.LanguageMask = 1;
  run.DefaultLanguage = "Chinese";
  run.Block = {'a', 0};
  run.InstanceId = instanceId;
  return run;
}

int ClaimEverySerial(const std::string& location, int n) {
  std::string error;
  const std::unique_ptr<Records> records = OpenRecords(location, error);
  if (records == nullptr) return 100;
  const std::string printer = "USB\\VID_1209&PID_0001\\P" + std::to_string(n);
  int failures = 0;
  for (int i = 1; i <= ClaimedSerials; ++i) {
    const std::string serial = SerialWithCounter("E82305", i);
    const SerialClaim claim = records->ClaimSerial(serial, printer, true, "s", "t");
    if (claim.Status == SerialClaim::State::Unavailable) ++failures;
    const std::int64_t token = claim.Status == SerialClaim::State::Claimed ? claim.Token : 0;
    if (!records->RecordRun(SuccessfulRun(serial, printer), token)) ++failures;
  }
  return failures;
}

std::unique_ptr<Records> SqliteRecordsTest::Open() {
  std::string error;
  std::unique_ptr<Records> records = OpenRecords(Utf8OfPath(path_), error);
  EXPECT_EQ(error, "");
  return records;
}

std::int64_t SqliteRecordsTest::Count(const char* sql) const {
  sqlite3* db = nullptr;
  std::int64_t value = -1;
  if (sqlite3_open_v2(Utf8OfPath(path_).c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
      value = sqlite3_column_int64(statement, 0);
    }
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
  return value;
}

}  // namespace tavrin::records::testing
