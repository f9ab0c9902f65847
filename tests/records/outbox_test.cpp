// The station's outbox on a real SQLite file: what goes in comes out whole and in order,
// each sink takes it once, and it is still there after the file is opened again.

#include "records/outbox.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "support/simulator.h"

namespace tavrin::records {
namespace {

using testing::TempDir;

RunRecord SampleRun(const std::string& serial, int number) {
  RunRecord run;
  run.Station = "line-1";
  run.RunNumber = number;
  run.Time = "2023-05-30 09:15:02";
  run.Outcome = number != 0 ? "success" : "refused";
  run.Message = number != 0 ? "" : "设备命令执行失败";
  run.Model = 8;
  run.ProductName = "K24";
  run.Serial = serial;
  run.LanguageMask = 0x3;
  run.DefaultLanguage = "Chinese";
  run.ClearPrintCount = true;
  run.SpliceAllowed = true;
  run.Splice = "1 2 3";
  run.Block = {0x00, 0x7F, 0x80, 0xFF};
  run.InstanceId = "USB\\VID_1209&PID_0001\\SER\\xFF";
  run.NamesDevice = true;
  run.Slot = 3;
  run.UsbPort = "1-1.3";
  run.RunId = NewRunId();
  run.Batch = "WO-2305-17 批";
  return run;
}

bool Same(const RunRecord& a, const RunRecord& b) {
  return a.Station == b.Station && a.RunNumber == b.RunNumber && a.Time == b.Time &&
         a.Outcome == b.Outcome && a.Message == b.Message && a.Model == b.Model &&
         a.ProductName == b.ProductName && a.Serial == b.Serial &&
         a.LanguageMask == b.LanguageMask && a.DefaultLanguage == b.DefaultLanguage &&
         a.ClearPrintCount == b.ClearPrintCount && a.ClearChargeCount == b.ClearChargeCount &&
         a.SpliceAllowed == b.SpliceAllowed && a.Splice == b.Splice && a.Block == b.Block &&
         a.InstanceId == b.InstanceId && a.NamesDevice == b.NamesDevice && a.Slot == b.Slot &&
         a.UsbPort == b.UsbPort && a.RunId == b.RunId && a.Batch == b.Batch;
}

TEST(Outbox, KeepsEveryEntryWholeInOrderUntilEachSinkHasIt) {
  TempDir folder;
  const auto path = folder.path() / OutboxFileName;
  std::vector<OutboxEntry> put;
  {
    std::string error;
    const std::unique_ptr<Outbox> outbox = Outbox::Open(path, error);
    ASSERT_NE(outbox, nullptr) << error;
    for (int i = 0; i < 3; ++i) {
      OutboxEntry entry;
      entry.Run = SampleRun("E82305000" + std::to_string(i + 1), i == 1 ? 0 : i + 1);
      entry.ClaimToken = 40 + i;
      entry.Claim = i == 1 ? OutboxEntry::ClaimStep::GiveBack : OutboxEntry::ClaimStep::MakeGiven;
      ASSERT_TRUE(outbox->Put(entry)) << outbox->LastError();
      put.push_back(entry);
    }
    ASSERT_TRUE(outbox->Delivered(put[0].Id, RecordsSink, "2023-05-30 09:16:00"));
  }
  // Opened again, as after a restart.
  std::string error;
  const std::unique_ptr<Outbox> outbox = Outbox::Open(path, error);
  ASSERT_NE(outbox, nullptr) << error;
  const auto waiting = outbox->Waiting(RecordsSink, 10);
  ASSERT_TRUE(waiting);
  ASSERT_EQ(waiting->size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    const OutboxEntry& got = (*waiting)[i];
    EXPECT_EQ(got.Id, put[i + 1].Id);
    EXPECT_TRUE(Same(got.Run, put[i + 1].Run)) << got.Run.Serial;
    EXPECT_EQ(got.ClaimToken, put[i + 1].ClaimToken);
    EXPECT_EQ(got.Claim, put[i + 1].Claim);
  }
  EXPECT_EQ(outbox->CountWaiting(RecordsSink), 2);
  // Another sink has taken nothing yet; a second word of the same delivery changes nothing.
  EXPECT_EQ(outbox->CountWaiting("broker"), 3);
  ASSERT_TRUE(outbox->Delivered(put[0].Id, RecordsSink, "2023-05-30 09:17:00"));
  EXPECT_EQ(outbox->CountWaiting(RecordsSink), 2);
  EXPECT_EQ(outbox->Waiting(RecordsSink, 1)->size(), 1u);
}

TEST(Outbox, RunIdentifiersDoNotRepeat) {
  std::set<std::string> ids;
  for (int i = 0; i < 1000; ++i) {
    const std::string id = NewRunId();
    EXPECT_EQ(id.size(), 32u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
    ids.insert(id);
  }
  EXPECT_EQ(ids.size(), 1000u);
}

TEST(Outbox, AFolderThatCannotHoldItIsSaid) {
  TempDir folder;
  std::string error;
  EXPECT_EQ(Outbox::Open(folder.path() / "missing" / OutboxFileName, error), nullptr);
  EXPECT_NE(error.find(OutboxFileName), std::string::npos) << error;
}

}  // namespace
}  // namespace tavrin::records
