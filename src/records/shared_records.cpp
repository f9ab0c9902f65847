/*
 * Lets many callers use one Records object by giving each a thin handle over a common, locked
 * block. The opener returned by SharedRecords opens the store into that block on first use and
 * then hands out handles that share ownership of it. A handle's overrides each pass a lambda to
 * Call, which takes the lock, runs the lambda on the store and copies the error and made texts
 * into the handle. LastError and Made read those copies and never touch the store.
 */
#include "records/shared_records.h"

#include <mutex>
#include <utility>
#include <vector>

namespace tavrin::records {

namespace {

struct Shared {
  RecordsOpener Open;
  std::mutex Lock;  // one call at a time on Store
  // Null until an open succeeds and never reset after that; handles are given out only once it is
  // set, so Call dereferences it without a check.
  std::unique_ptr<Records> Store;
};

// The two texts are written under the shared lock but read without it, so one handle must not be
// used by two threads at once; each thread takes its own from the opener.
class SharedHandle final : public Records {
 public:
  explicit SharedHandle(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

 private:
  // The store's answer, with its reason and whether this call made it, taken under the lock
  // before the next caller's call changes them.
  template <class F>
  auto Call(F&& call) {
    // The mutex is not recursive, so a call on any handle of this store from inside `call` would
    // wait on its own thread.
    std::lock_guard guard(shared_->Lock);
    Records& store = *shared_->Store;
    // Read before the call, since afterwards a text made now looks like an older one. If Made goes
    // from empty to "x" during this call, this handle keeps "x"; a handle calling later finds it
    // filled beforehand and stays empty.
    const bool madeBefore = !store.Made().empty();
    auto answer = call(store);
    lastError_ = store.LastError();
    if (!madeBefore && made_.empty()) made_ = store.Made();
    return answer;
  }

 public:
  SerialClaim ClaimSerial(const std::string& serial, const std::string& instanceId,
                          bool namesDevice, const std::string& station,
                          const std::string& time) override {
    return Call(
        [&](Records& r) { return r.ClaimSerial(serial, instanceId, namesDevice, station, time); });
  }
  bool ReleaseClaim(std::int64_t token) override {
    return Call([&](Records& r) { return r.ReleaseClaim(token); });
  }
  bool RecordRun(const RunRecord& run, std::int64_t claimToken) override {
    return Call([&](Records& r) { return r.RecordRun(run, claimToken); });
  }
  bool RecordImport(const ImportRecord& entry) override {
    return Call([&](Records& r) { return r.RecordImport(entry); });
  }
  std::optional<int> HighestCounter(const std::string& firstSix) override {
    return Call([&](Records& r) { return r.HighestCounter(firstSix); });
  }
  bool CanWrite() override {
    return Call([&](Records& r) { return r.CanWrite(); });
  }
  std::optional<int> RecordHeldWithoutRun(const std::string& station, const std::string& batch,
                                          const std::string& time,
                                          const std::string& message) override {
    return Call([&](Records& r) { return r.RecordHeldWithoutRun(station, batch, time, message); });
  }
  bool ForEachRecord(const RecordFilter& filter,
                     const std::function<bool(const RecordRow&)>& row) override {
    return Call([&](Records& r) { return r.ForEachRecord(filter, row); });
  }
  std::optional<int> AddLoggedRuns(const std::vector<RunRecord>& runs) override {
    return Call([&](Records& r) { return r.AddLoggedRuns(runs); });
  }
  std::optional<std::string> BatchSettings(const std::string& station,
                                           const std::string& batch) override {
    return Call([&](Records& r) { return r.BatchSettings(station, batch); });
  }
  bool RecordBatchSettings(const std::string& station, const std::string& batch,
                           const std::string& settings, const std::string& time) override {
    return Call([&](Records& r) { return r.RecordBatchSettings(station, batch, settings, time); });
  }
  std::optional<bool> SettleHeld(const RunRecord& settlement) override {
    return Call([&](Records& r) { return r.SettleHeld(settlement); });
  }
  std::optional<SerialLease> LeaseSerials(const LeaseRequest& request) override {
    return Call([&](Records& r) { return r.LeaseSerials(request); });
  }
  std::optional<bool> ReturnLease(std::int64_t lease, const std::string& time,
                                  const std::string& reason) override {
    return Call([&](Records& r) { return r.ReturnLease(lease, time, reason); });
  }
  std::optional<bool> AbandonLease(std::int64_t lease, const std::string& by,
                                   const std::string& reason, const std::string& time) override {
    return Call([&](Records& r) { return r.AbandonLease(lease, by, reason, time); });
  }
  std::optional<std::vector<SerialLease>> Leases(
      const std::optional<std::string>& station,
      const std::optional<std::string>& prefix) override {
    return Call([&](Records& r) { return r.Leases(station, prefix); });
  }
  std::optional<std::vector<ClaimedSerial>> Claims(const std::string& prefix) override {
    return Call([&](Records& r) { return r.Claims(prefix); });
  }

  std::string LastError() const override { return lastError_; }
  std::string Made() const override { return made_; }

 private:
  std::shared_ptr<Shared> shared_;
  std::string lastError_;
  std::string made_;
};

}  // namespace

RecordsOpener SharedRecords(RecordsOpener open) {
  auto shared = std::make_shared<Shared>();
  shared->Open = std::move(open);
  return [shared](std::string& error) -> std::unique_ptr<Records> {
    // An open that finds the store already there does not call Open, so old text in `error` would
    // otherwise survive a success.
    error.clear();
    {
      // Held through Open, so two first opens at once cannot both make a store; the second waits,
      // then finds it set or tries again itself.
      std::lock_guard guard(shared->Lock);
      // Opened once; one that could not be opened is tried again by the next open.
      if (!shared->Store) shared->Store = shared->Open(error);
      if (!shared->Store) return nullptr;
    }
    return std::make_unique<SharedHandle>(shared);
  };
}

}  // namespace tavrin::records
