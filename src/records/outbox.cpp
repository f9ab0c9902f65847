#include "records/outbox.h"

#include <random>

namespace tavrin::records {

std::string NewRunId() {
  static constexpr char Digits[] = "0123456789abcdef";
  std::random_device source;
  std::string id;
  for (int part = 0; part < 4; ++part) {
    const std::uint32_t bits = source();
    for (int shift = 28; shift >= 0; shift -= 4) id.push_back(Digits[(bits >> shift) & 0xF]);
  }
  return id;
}

bool DeliverToRecords(Records& records, const OutboxEntry& entry) {
  using Step = OutboxEntry::ClaimStep;
  if (entry.Claim == Step::GiveBack && entry.ClaimToken != 0 &&
      !records.ReleaseClaim(entry.ClaimToken)) {
    return false;
  }
  return records.RecordRun(entry.Run, entry.Claim == Step::MakeGiven ? entry.ClaimToken : 0);
}

}  // namespace tavrin::records
