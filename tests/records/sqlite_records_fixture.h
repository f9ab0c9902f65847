#pragma once
// What the SQLite records tests on Linux and on Windows share: two printers, a successful
// run, the back end opened on the fixture's file, a number read from that file by a
// connection of its own, and one of several programs that claim the same serials at once.
// Each system's fixture chooses the folder.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "records/files.h"
#include "records/records.h"

namespace tavrin::records::testing {

inline constexpr char PrinterA[] = "USB\\VID_1209&PID_0001\\PRN-A";
inline constexpr char PrinterB[] = "USB\\VID_1209&PID_0001\\PRN-B";

RunRecord SuccessfulRun(const std::string& serial, const std::string& instanceId);

// The programs at once: each claims and records the serials 1 to `ClaimedSerials`.
inline constexpr int ClaimingPrograms = 4;
inline constexpr int ClaimedSerials = 40;
// One of them, as printer P<n>: the number of calls that failed (100: not opened).
int ClaimEverySerial(const std::string& location, int n);

class SqliteRecordsTest : public ::testing::Test {
 protected:
  std::unique_ptr<Records> Open();
  // One number from the file, read with the sqlite3 library directly; -1 when unread.
  std::int64_t Count(const char* sql) const;

  std::filesystem::path path_;  // the records file, in the system's fixture's folder
};

}  // namespace tavrin::records::testing
