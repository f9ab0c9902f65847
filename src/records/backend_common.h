#pragma once
// What both back ends share for claims (the values of a new claim and the answer from a held
// one) and what a failed call does to the connection. The SQL and the client library calls
// stay in each back end; the records' own columns are in record_columns.h.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/serial_number.h"
#include "records/records.h"

namespace tavrin::records {

// The values of a new serial_claims row, in the order serial, instance_id, names_device,
// station, time.
template <class Bind>
void BindClaimValues(const std::string& serial, const std::string& instanceId, bool namesDevice,
                     const std::string& station, const std::string& time, Bind&& bind) {
  bind(serial);
  bind(instanceId);
  bind(std::int64_t{namesDevice ? 1 : 0});
  bind(station);
  bind(time);
}

// The columns of a held claim that ReadHeldClaim takes, in its order.
inline constexpr const char* HeldClaimColumns =
    "instance_id, names_device, station, time, id, given";

// The answer to a claim of a serial another claim holds, from that claim's row as `columns`
// (Text(i) and Int(i)) in the order of HeldClaimColumns: the same printer only when both
// name a device, it is the same one and the claim is this station's, as cheap printers of
// one batch share a USB serial and a printer moved to another station is given a new serial
// there; a claim of that printer not yet given is handed to this run. Where and when are
// texts for the operator's question, so their control characters are escaped.
template <class Columns>
void ReadHeldClaim(const Columns& columns, bool namesDevice, const std::string& instanceId,
                   const std::string& station, SerialClaim& claim) {
  const bool same = namesDevice && columns.Int(1) != 0 && columns.Text(0) == instanceId &&
                    columns.Text(2) == station;
  claim.Status = same ? SerialClaim::State::SamePrinter : SerialClaim::State::GivenBefore;
  if (same && columns.Int(5) == 0) claim.Token = columns.Int(4);
  claim.Station = Printable(columns.Text(2));
  claim.Time = Printable(columns.Text(3));
}

// Whether a serial (the first parameter) is given at a station other than the second: a log
// that several programs of a folder write (the window's station and a service's) holds their
// runs, which their records keep under their own station names already.
inline std::string GivenElsewhereQuery(const std::string& serial, const std::string& station) {
  return "SELECT 1 FROM serial_claims WHERE serial = " + serial + " AND given = 1 AND station <> " +
         station;
}

// The claims of the station given as `station` (a parameter as the back end spells it)
// neither given nor recorded as a run of it: serial, instance_id, names_device.
inline std::string HeldWithoutRunQuery(const std::string& station) {
  return "SELECT c.serial, c.instance_id, c.names_device FROM serial_claims c WHERE c.station = " +
         station +
         " AND c.given = 0 AND NOT EXISTS (SELECT 1 FROM production_runs r"
         " WHERE r.serial = c.serial AND r.station = c.station) ORDER BY c.id";
}

// The run that records such a claim, from its row as `columns` in the query's order.
template <class Columns>
RunRecord HeldWithoutRun(const Columns& columns, const std::string& station,
                         const std::string& batch, const std::string& time,
                         const std::string& message) {
  RunRecord run;
  run.Station = station;
  run.Batch = batch;
  run.Time = time;
  run.Outcome = UnconfirmedOutcome;
  run.Message = message;
  run.Serial = columns.Text(0);
  run.InstanceId = columns.Text(1);
  run.NamesDevice = columns.Int(2) != 0;
  return run;
}

// The serials of one prefix and month: a range of the unique index over the serial, so that
// the highest counter costs a few index steps however many claims there are.
inline std::string LowestSerialOf(const std::string& firstSix) {
  return firstSix + SerialNumber::CounterDigits(0);
}
inline std::string HighestSerialOf(const std::string& firstSix) {
  return firstSix + SerialNumber::CounterDigits(SerialNumber::CounterLimit);
}

// The back ends' HighestCounter statements cut serials in SQL at these places (characters
// 1 to 6, 7 to 10, ten in all); a change of the layout must change them too.
static_assert(SerialNumber::PrefixLength == 6 && SerialNumber::CounterLength == 4);

// Brings a version-1 production_runs table up to version 2: whether a run's printer is
// named by its own USB serial, known from the claims of its serial by the same identifier.
inline constexpr const char* RunsNamingTheDevice =
    "UPDATE production_runs SET names_device = 1 WHERE EXISTS (SELECT 1 FROM serial_claims c"
    " WHERE c.serial = production_runs.serial AND c.instance_id = production_runs.instance_id"
    " AND c.names_device = 1)";

// Version 4's unique index over the runs' own identifiers (runs without one have ""), made
// once the column is there, after the steps from earlier versions.
inline constexpr const char* RunIdIndex =
    "CREATE UNIQUE INDEX IF NOT EXISTS production_runs_run_id ON production_runs (run_id)"
    " WHERE run_id <> ''";

// Version 5's column of the runs: a line station's batch.
inline constexpr const char* RunsBatchColumn = "batch TEXT NOT NULL DEFAULT ''";

// Over version 5's line_batches: the settings a line station started each batch with, one
// row per change.
inline constexpr const char* BatchesIndex =
    "CREATE INDEX IF NOT EXISTS line_batches_batch ON line_batches (station, batch)";

// The parameters as the back end spells them: station, batch.
inline std::string LatestBatchSettingsQuery(const std::string& station, const std::string& batch) {
  return "SELECT settings FROM line_batches WHERE station = " + station + " AND batch = " + batch +
         " ORDER BY id DESC LIMIT 1";
}

// The claim a supervisor may settle: held for its printer, its serial's latest word at the
// claim's station an unconfirmed run. Not one of a run in flight, which has no run yet.
// instance_id, names_device, station.
inline std::string SettleableClaimQuery(const std::string& serial) {
  return "SELECT c.instance_id, c.names_device, c.station FROM serial_claims c WHERE c.serial = " +
         serial +
         " AND c.given = 0 AND EXISTS (SELECT 1 FROM production_runs r WHERE r.serial = c.serial"
         " AND r.station = c.station AND r.outcome = '" +
         UnconfirmedOutcome + "')";
}

// The claim settled: given to its printer, or (void) to nobody, so that no printer is the
// same one again and the serial is never sent.
inline std::string SettleClaimStatement(bool voided, const std::string& serial) {
  return std::string("UPDATE serial_claims SET given = 1") +
         (voided ? ", instance_id = '', names_device = 0" : "") + " WHERE serial = " + serial;
}

// The settlement's run with the claim's station and printer, from `columns` in the order of
// SettleableClaimQuery.
template <class Columns>
RunRecord SettledRun(const Columns& columns, RunRecord run) {
  run.InstanceId = columns.Text(0);
  run.NamesDevice = columns.Int(1) != 0;
  run.Station = columns.Text(2);
  return run;
}

// Version 6's table of serial leases. `id` is spelled by each back end.
inline std::string LeasesTable(const std::string& id) {
  return "CREATE TABLE IF NOT EXISTS serial_leases (id " + id +
         ", station TEXT NOT NULL, prefix TEXT NOT NULL, first_counter INTEGER NOT NULL,"
         " last_counter INTEGER NOT NULL, time TEXT NOT NULL, state TEXT NOT NULL,"
         " ended TEXT NOT NULL DEFAULT '', ended_by TEXT NOT NULL DEFAULT '',"
         " reason TEXT NOT NULL DEFAULT '', claims_before BIGINT NOT NULL DEFAULT 0)";
}
inline constexpr const char* LeasesIndex =
    "CREATE INDEX IF NOT EXISTS serial_leases_prefix ON serial_leases (prefix, state)";
// Version 6's column beside the version: the oldest release's version that reads the store.
inline constexpr const char* MinimumReaderColumn = "min_reader INTEGER NOT NULL DEFAULT 0";

// Why this release may not read a store of `version` whose oldest reader is `minReader`
// (0: a store of a release before the minimum reader was kept), or "".
inline std::string LaterReleaseRefusal(std::int64_t version, std::int64_t minReader) {
  if (version <= SchemaVersion) return {};
  if (minReader > 0 && minReader <= SchemaVersion) return {};
  return "written by a later release of Tavrin (records version " + std::to_string(version) +
         (minReader > 0 ? ", read by version " + std::to_string(minReader) + " and later"
                        : std::string()) +
         "); this release reads version " + std::to_string(SchemaVersion);
}

// The columns of a lease as ReadLease takes them.
inline constexpr const char* LeaseColumns =
    "id, station, prefix, first_counter, last_counter, time, state, ended, ended_by, reason,"
    " claims_before";

template <class Columns>
SerialLease ReadLease(const Columns& columns) {
  SerialLease lease;
  lease.Id = columns.Int(0);
  lease.Station = columns.Text(1);
  lease.Prefix = columns.Text(2);
  lease.First = static_cast<int>(columns.Int(3));
  lease.Last = static_cast<int>(columns.Int(4));
  lease.Time = columns.Text(5);
  lease.State = columns.Text(6);
  lease.Ended = columns.Text(7);
  lease.By = columns.Text(8);
  lease.Reason = columns.Text(9);
  lease.ClaimsBefore = columns.Int(10);
  return lease;
}

// The leases of a station and a prefix, each a parameter as the back end spells it (NULL:
// any), oldest first.
inline std::string LeasesQuery(const std::string& station, const std::string& prefix) {
  return std::string("SELECT ") + LeaseColumns + " FROM serial_leases WHERE (" + station +
         " IS NULL OR station = " + station + ") AND (" + prefix +
         " IS NULL OR prefix = " + prefix + ") ORDER BY id";
}

// The claims of a prefix with the serial's latest run at the claim's station; `prefix`,
// `low` and `high` are parameters as the back end spells them, `fourDigits` its test that
// serial's last four characters are digits.
inline std::string ClaimsQuery(const std::string& prefix, const std::string& low,
                               const std::string& high, const std::string& fourDigits) {
  return "SELECT c.id, CAST(substr(c.serial, 7, 4) AS INTEGER), c.station, c.given,"
         " COALESCE((SELECT r.outcome FROM production_runs r WHERE r.serial = c.serial"
         " AND r.station = c.station ORDER BY r.id DESC LIMIT 1), '') FROM serial_claims c"
         " WHERE c.serial BETWEEN " +
         low + " AND " + high + " AND substr(c.serial, 1, 6) = " + prefix +
         " AND length(c.serial) = 10 AND " + fourDigits + " ORDER BY c.serial";
}

// The open lease of another station than `station` that holds `counter` of `prefix`:
// station, time. Parameters in the order prefix, counter, station.
inline std::string OtherOpenLeaseQuery(const std::string& prefix, const std::string& counter,
                                       const std::string& station) {
  return std::string("SELECT station, time FROM serial_leases WHERE prefix = ") + prefix +
         " AND state = '" + LeaseOpen + "' AND " + counter +
         " BETWEEN first_counter AND last_counter AND station <> " + station +
         " ORDER BY id LIMIT 1";
}

// The highest counter an open lease of `prefix` (a parameter) holds, or NULL.
inline std::string HighestLeasedQuery(const std::string& prefix) {
  return std::string("SELECT MAX(last_counter) FROM serial_leases WHERE prefix = ") + prefix +
         " AND state = '" + LeaseOpen + "'";
}

// The prefix and counter of a serial a lease may hold; nullopt for any other serial.
inline std::optional<std::pair<std::string, int>> LeasedPlace(const std::string& serial) {
  const std::optional<SerialNumber> parsed = SerialNumber::Parse(std::string_view(serial));
  if (!parsed || parsed->Text().size() != SerialNumber::Length) return std::nullopt;
  return std::make_pair(parsed->PrefixUtf8(), parsed->Counter());
}

// The block a lease gives: the lowest run of consecutive counters at or above the request's
// From that no claim, open lease or abandoned lease covers (the station's own open leases
// not, when it returns them first), at most Count long. {First, First - 1} past the limit.
inline std::pair<int, int> ChooseBlock(const LeaseRequest& request, const std::vector<int>& claimed,
                                       const std::vector<SerialLease>& leases) {
  std::vector<bool> taken(SerialNumber::CounterLimit + 2, false);
  for (int counter : claimed) {
    if (counter >= 0 && counter <= SerialNumber::CounterLimit) taken[counter] = true;
  }
  for (const SerialLease& lease : leases) {
    const bool returnedNow =
        request.ReturnOwnOpen && lease.State == LeaseOpen && lease.Station == request.Station;
    if (lease.State == LeaseReturned || returnedNow) continue;
    for (int c = std::max(lease.First, 0); c <= std::min(lease.Last, SerialNumber::CounterLimit);
         ++c) {
      taken[c] = true;
    }
  }
  int first = std::max(request.From, SerialNumber::FirstCounter);
  while (first <= SerialNumber::CounterLimit && taken[first]) ++first;
  if (first > SerialNumber::CounterLimit)
    return {SerialNumber::CounterLimit + 1, SerialNumber::CounterLimit};
  int last = first;
  while (last + 1 <= SerialNumber::CounterLimit && last + 1 - first < request.Count &&
         !taken[last + 1]) {
    ++last;
  }
  return {first, last};
}

// A back end that holds one connection. A failed call leaves nothing half-done: the
// connection is dropped, and with it the open transaction, which SQLite or the server rolls
// back; the next call makes a new connection (the file or the server may have come back).
class ConnectedRecords : public Records {
 public:
  ConnectedRecords() = default;
  ConnectedRecords(const ConnectedRecords&) = delete;
  ConnectedRecords& operator=(const ConnectedRecords&) = delete;

  std::string LastError() const override { return lastError_; }
  std::string Made() const override { return made_; }

 protected:
  // These records' first connection made the store at `where`.
  void NoteMade(std::string where) { made_ = std::move(where); }

  // Closes the connection, if there is one.
  virtual void Disconnect() = 0;

  // A call that failed for `reason`.
  bool Fail(std::string reason) {
    lastError_ = std::move(reason);
    Disconnect();
    return false;
  }
  SerialClaim Unavailable(std::string reason) {
    Fail(std::move(reason));
    return {};
  }
  std::nullopt_t Unknown(std::string reason) {
    Fail(std::move(reason));
    return std::nullopt;
  }

 private:
  std::string lastError_;
  std::string made_;
};

}  // namespace tavrin::records
