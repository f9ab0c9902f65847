#pragma once
// The ledger of serial leases: what became of every serial a line station leased, read from
// the leases and the claims of their prefixes.

#include <optional>
#include <string>
#include <vector>

#include "records/records.h"

namespace tavrin::records {

// What became of one leased serial, for its lease.
enum class LeasedState {
  Given,        // a printer has it
  Unconfirmed,  // held for a printer whose run never got its verdict (or is in flight)
  Returned,     // not claimed before the lease went back: free for a later lease
  Void,         // never given: a supervisor voided it, or its lease was abandoned
  Open,         // not claimed yet, and the lease still open
};
const char* LeasedStateName(LeasedState state);

struct LedgerSerial {
  std::string Serial;
  LeasedState State = LeasedState::Open;
  std::string Why;  // returned, void: the lease's reason (with who and when for an abandon)
};

struct LedgerLease {
  SerialLease Lease;
  std::vector<LedgerSerial> Serials;  // every counter of the lease, in order
  int Given = 0, Unconfirmed = 0, Returned = 0, Void = 0, Open = 0;
};

// The ledger of the leases of `station` and `prefix` (each when given), oldest first;
// nullopt with records.LastError() when they cannot be read.
std::optional<std::vector<LedgerLease>> ReadLedger(Records& records,
                                                   const std::optional<std::string>& station,
                                                   const std::optional<std::string>& prefix);

}  // namespace tavrin::records
