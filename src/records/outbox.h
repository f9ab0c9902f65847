#pragma once
// The station's outbox: every line run's record is kept on the station's own disk first,
// under an identifier of its own, until each sink that takes it (the production records
// today) has it. A record is in the outbox before its run reports, so a records outage, a
// busy records file or a restart loses none; sinks take the entries in the order they came.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/records.h"

namespace tavrin::records {

// A run's record as the outbox keeps it.
struct OutboxEntry {
  std::int64_t Id = 0;          // the order of arrival, given by Put
  RunRecord Run;                // its RunId names it in the records as well
  std::int64_t ClaimToken = 0;  // the serial's claim in the records; 0: none
  // What the record does to the claim: a success makes it given; a run that sent nothing
  // gives it back first; a run whose frame went out without a verdict leaves it held.
  // ReturnLease is no run: the station returns its serial lease ClaimToken, at Run.Time,
  // for the reason Run.Message.
  enum class ClaimStep { Keep, MakeGiven, GiveBack, ReturnLease };
  ClaimStep Claim = ClaimStep::Keep;
};

// The outbox file beside a station's log.
inline constexpr char OutboxFileName[] = "TavrinOutbox.db";
// The sink that writes the entries into the production records.
inline constexpr char RecordsSink[] = "records";

class Outbox {
 public:
  // The outbox at `path`, made when missing; null with `error` when it cannot be opened.
  static std::unique_ptr<Outbox> Open(const std::filesystem::path& path, std::string& error);

  virtual ~Outbox() = default;

  // Keeps `entry` on the disk before it returns and gives it its Id. False when it cannot
  // (see LastError). Any thread.
  virtual bool Put(OutboxEntry& entry) = 0;
  // Up to `most` entries `sink` has not taken, oldest first; nullopt when unreadable.
  virtual std::optional<std::vector<OutboxEntry>> Waiting(std::string_view sink,
                                                          std::size_t most) = 0;
  // How many entries `sink` has not taken; nullopt when unreadable.
  virtual std::optional<std::int64_t> CountWaiting(std::string_view sink) = 0;
  // `sink` has the entry for good, since `time`.
  virtual bool Delivered(std::int64_t id, std::string_view sink, const std::string& time) = 0;
  virtual std::string LastError() const = 0;
};

// A new run identifier: 32 hexadecimal digits from the system's random source, so that two
// stations never make the same one.
std::string NewRunId();

// An entry that returns the serial lease `lease` of `station`.
OutboxEntry LeaseReturnEntry(const std::string& station, std::int64_t lease,
                             const std::string& time, const std::string& reason);

// Hands one entry to the records (a lease's return: the lease returned): its claim given back first
// when it says so, then the run recorded, with the claim made given when it says so. A run already
// recorded under its RunId is not recorded twice. True when the records have it.
bool DeliverToRecords(Records& records, const OutboxEntry& entry);

}  // namespace tavrin::records
