#include "records/lease_ledger.h"

#include <map>

#include "core/serial_number.h"

namespace tavrin::records {

const char* LeasedStateName(LeasedState state) {
  switch (state) {
    case LeasedState::Given:
      return "given";
    case LeasedState::Unconfirmed:
      return "unconfirmed";
    case LeasedState::Returned:
      return "returned";
    case LeasedState::Void:
      return "void";
    case LeasedState::Open:
      return "open";
  }
  return "unknown";
}

namespace {

// Why the lease's unclaimed serials are what they are.
std::string LeaseWhy(const SerialLease& lease) {
  if (lease.State == LeaseAbandoned) {
    return "lease abandoned by " + lease.By + " at " + lease.Ended + ": " + lease.Reason;
  }
  if (lease.State == LeaseReturned) return "returned " + lease.Ended + ": " + lease.Reason;
  return {};
}

// The claim's serial as the lease sees it: a claim of another station, or one made before
// the lease, is not the lease's (a serial returned and leased again belongs to that lease).
LeasedState ClaimedState(const ClaimedSerial& claim) {
  if (claim.LatestOutcome == VoidOutcome) return LeasedState::Void;
  if (claim.Given) return LeasedState::Given;
  return LeasedState::Unconfirmed;
}

}  // namespace

std::optional<std::vector<LedgerLease>> ReadLedger(Records& records,
                                                   const std::optional<std::string>& station,
                                                   const std::optional<std::string>& prefix) {
  const std::optional<std::vector<SerialLease>> leases = records.Leases(station, prefix);
  if (!leases) return std::nullopt;
  // Every lease of the prefixes, whatever the station: a claim belongs to the station's
  // latest lease of its serial made before it.
  std::map<std::string, std::vector<SerialLease>> all;
  std::map<std::string, std::map<int, ClaimedSerial>> claims;
  for (const SerialLease& lease : *leases) {
    if (all.contains(lease.Prefix)) continue;
    const std::optional<std::vector<SerialLease>> ofPrefix =
        records.Leases(std::nullopt, lease.Prefix);
    const std::optional<std::vector<ClaimedSerial>> claimed = records.Claims(lease.Prefix);
    if (!ofPrefix || !claimed) return std::nullopt;
    all[lease.Prefix] = *ofPrefix;
    for (const ClaimedSerial& claim : *claimed) claims[lease.Prefix][claim.Counter] = claim;
  }
  std::vector<LedgerLease> ledger;
  for (const SerialLease& lease : *leases) {
    LedgerLease entry;
    entry.Lease = lease;
    const std::u16string prefix16(lease.Prefix.begin(), lease.Prefix.end());
    for (int counter = lease.First; counter <= lease.Last; ++counter) {
      LedgerSerial serial;
      const std::optional<SerialNumber> number = SerialNumber::Make(prefix16, counter);
      serial.Serial = number ? number->PrefixUtf8() + SerialNumber::CounterDigits(counter) : "";
      const auto& ofPrefix = claims[lease.Prefix];
      const auto claim = ofPrefix.find(counter);
      bool ours = false;
      if (claim != ofPrefix.end() && claim->second.Station == lease.Station &&
          claim->second.Id > lease.ClaimsBefore) {
        ours = true;
        // A later lease of the same station, made before the claim, has it instead.
        for (const SerialLease& other : all[lease.Prefix]) {
          if (other.Id > lease.Id && other.Station == lease.Station && counter >= other.First &&
              counter <= other.Last && claim->second.Id > other.ClaimsBefore) {
            ours = false;
          }
        }
      }
      if (ours) {
        serial.State = ClaimedState(claim->second);
        if (serial.State == LeasedState::Void) serial.Why = "voided by a supervisor";
      } else if (lease.State == LeaseOpen) {
        serial.State = LeasedState::Open;
      } else if (lease.State == LeaseAbandoned) {
        serial.State = LeasedState::Void;
        serial.Why = LeaseWhy(lease);
      } else {
        serial.State = LeasedState::Returned;
        serial.Why = LeaseWhy(lease);
      }
      switch (serial.State) {
        case LeasedState::Given:
          ++entry.Given;
          break;
        case LeasedState::Unconfirmed:
          ++entry.Unconfirmed;
          break;
        case LeasedState::Returned:
          ++entry.Returned;
          break;
        case LeasedState::Void:
          ++entry.Void;
          break;
        case LeasedState::Open:
          ++entry.Open;
          break;
      }
      entry.Serials.push_back(std::move(serial));
    }
    ledger.push_back(std::move(entry));
  }
  return ledger;
}

}  // namespace tavrin::records
