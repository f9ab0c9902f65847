#pragma once
// What both back ends share for claims (the values of a new claim and the answer from a held
// one) and what a failed call does to the connection. The SQL and the client library calls
// stay in each back end; the records' own columns are in record_columns.h.

#include <cstdint>
#include <string>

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

// The answer to a claim of a serial another claim holds, from that claim's row as `columns`
// (Text(i) and Int(i)) in the order instance_id, names_device, station, time: the same
// printer only when both name a device and it is the same one.
template <class Columns>
void ReadHeldClaim(const Columns& columns, bool namesDevice, const std::string& instanceId,
                   SerialClaim& claim) {
  const bool same = namesDevice && columns.Int(1) != 0 && columns.Text(0) == instanceId;
  claim.Status = same ? SerialClaim::State::SamePrinter : SerialClaim::State::GivenBefore;
  claim.Station = columns.Text(2);
  claim.Time = columns.Text(3);
}

// A back end that holds one connection. A failed call leaves nothing half-done: the open
// transaction is rolled back, and the connection is not trusted any more, so the next call
// makes a new one (the file or the server may have come back).
class ConnectedRecords : public Records {
 public:
  ConnectedRecords() = default;
  ConnectedRecords(const ConnectedRecords&) = delete;
  ConnectedRecords& operator=(const ConnectedRecords&) = delete;

 protected:
  // Runs one statement without parameters; false when it failed.
  virtual bool Execute(const char* sql) = 0;
  // Closes the connection, if there is one.
  virtual void Disconnect() = 0;

  bool Rollback() {
    Execute("ROLLBACK");
    return Drop();
  }
  bool Drop() {
    Disconnect();
    return false;
  }
  // `claim` as answered when the records could not be reached, the connection dropped.
  SerialClaim Unavailable(SerialClaim claim) {
    Drop();
    claim.Status = SerialClaim::State::Unavailable;
    return claim;
  }
};

}  // namespace tavrin::records
