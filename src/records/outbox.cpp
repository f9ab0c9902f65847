/*
 * Makes run identifiers and lease-return entries, and hands an outbox entry over to the records. A
 * lease's return travels as an ordinary entry whose run fields carry its station, time and reason,
 * so delivery looks at Claim before anything is recorded as a run.
 */
#include "records/outbox.h"

#include <random>

namespace tavrin::records {

std::string NewRunId() {
  static constexpr char Digits[] = "0123456789abcdef";
  std::random_device source;
  std::string id;
  for (int part = 0; part < 4; ++part) {
    const std::uint32_t bits = source();
    // Highest four bits first, zeros kept: 0x0000002A gives 0000002a, so four parts make 32
    // digits.
    for (int shift = 28; shift >= 0; shift -= 4) id.push_back(Digits[(bits >> shift) & 0xF]);
  }
  return id;
}

OutboxEntry LeaseReturnEntry(const std::string& station, std::int64_t lease,
                             const std::string& time, const std::string& reason) {
  OutboxEntry entry;
  entry.Run.Station = station;
  entry.Run.Time = time;
  entry.Run.Message = reason;
  // What `records outbox` shows of it.
  entry.Run.Outcome = "lease_returned";
  entry.Run.RunId = NewRunId();
  entry.ClaimToken = lease;
  entry.Claim = OutboxEntry::ClaimStep::ReturnLease;
  return entry;
}

bool DeliverToRecords(Records& records, const OutboxEntry& entry) {
  using Step = OutboxEntry::ClaimStep;
  // A lease the records no longer know (false) has nothing left to return.
  if (entry.Claim == Step::ReturnLease) {
    return records.ReturnLease(entry.ClaimToken, entry.Run.Time, entry.Run.Message).has_value();
  }
  // A failed release ends the delivery before the run is recorded, so a later attempt can do both.
  if (entry.Claim == Step::GiveBack && entry.ClaimToken != 0 &&
      !records.ReleaseClaim(entry.ClaimToken)) {
    return false;
  }
  return records.RecordRun(entry.Run, entry.Claim == Step::MakeGiven ? entry.ClaimToken : 0);
}

}  // namespace tavrin::records
