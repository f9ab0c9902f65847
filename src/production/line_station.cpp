#include "production/line_station.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <list>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>
#include <utility>

#include "core/serial_number.h"
#include "core/serial_rules.h"
#include "core/text.h"
#include "device/printer_watch.h"
#include "production/line_resume.h"
#include "production/logged_run.h"
#include "production/production_run.h"
#include "production/run_counter.h"
#include "production/station_lock.h"
#include "records/outbox.h"
#include "records/shared_records.h"

namespace tavrin {

namespace {

using SteadyClock = std::chrono::steady_clock;

// A listed printer is the same one seen before when its node, identity and port are.
bool SamePresence(const Printer& a, const Printer& b) {
  return a.DevicePath == b.DevicePath && a.InstanceId == b.InstanceId && a.UsbPort == b.UsbPort;
}

}  // namespace

const char* LineEventName(LineEventKind kind) {
  switch (kind) {
    case LineEventKind::Configuring:
      return "configuring";
    case LineEventKind::Configured:
      return "configured";
    case LineEventKind::Failed:
      return "failed";
    case LineEventKind::Skipped:
      return "skipped";
    case LineEventKind::Excluded:
      return "excluded";
    case LineEventKind::Duplicate:
      return "duplicate";
    case LineEventKind::Left:
      return "left";
    case LineEventKind::Paused:
      return "paused";
    case LineEventKind::Resumed:
      return "resumed";
    case LineEventKind::Stopping:
      return "stopping";
    case LineEventKind::Stopped:
      return "stopped";
    case LineEventKind::NotRecorded:
      return "not_recorded";
    case LineEventKind::Recorded:
      return "recorded";
    case LineEventKind::Unfinished:
      return "unfinished";
    case LineEventKind::Exhausted:
      return "exhausted";
    case LineEventKind::BatchResumed:
      return "batch-resumed";
    case LineEventKind::BatchChanged:
      return "batch-changed";
    case LineEventKind::RecordsCreated:
      return "records-created";
  }
  return "unknown";
}

namespace line_messages {
// Why a printer is left alone, for its slot.
inline constexpr char PortNotListed[] = "port %s is not in the profile's slot table";
inline constexpr char SameIdentity[] =
    "another printer with the same USB serial is present: neither is configured";
inline constexpr char ConfiguredBefore[] = "configured earlier in this batch";
inline constexpr char NotConfigured[] = "; it is not configured";
// A claim left held by a run of this station that never ended (the program was killed).
inline constexpr char LeftHeld[] =
    "the station ended while this serial's frame may have been on its way; check the printer";
inline constexpr char UnfinishedRecorded[] =
    "%d serial(s) of runs this station did not finish are recorded as unconfirmed: check those "
    "printers (records report, to check)";
inline constexpr char StoppedBeforeSending[] = "the station stopped before anything was sent";
inline constexpr char KeptInTheOutbox[] =
    "the records do not have this run yet: it is kept in the station's outbox and written once "
    "they can take it";
inline constexpr char NotKept[] =
    "the records do not have this run, and the station's outbox could not keep it";
inline constexpr char BatchResumed[] = "batch resumed: %d configured earlier";
inline constexpr char BatchChanged[] = "batch settings changed: %s";
// The slot and the serial of a run a stop waits for.
inline constexpr char WaitingFor[] = "waiting for slot %d (serial %s)";
}  // namespace line_messages

struct LineStation::State {
  // A printer seen in a listing, from its arrival until it is gone and its run ended.
  struct Tracked {
    enum class Phase { Settling, Running, Finished };
    tavrin::Printer Printer;
    SteadyClock::time_point Arrived;
    Phase Step = Phase::Settling;
    bool Gone = false;
    bool Duplicated = false;  // left alone while another printer has its identity
    int Slot = 0;
    std::u16string Serial = {};  // of the run in progress
  };

  State(LineSettings s, LineView& v, const Clock& c)
      : Settings(std::move(s)), View(v), LocalClock(c) {}

  LineSettings Settings;
  LineView& View;
  const Clock& LocalClock;

  std::mutex ViewLock;                // one view call at a time
  LineStation::Summary Counts;        // under ViewLock
  mutable std::mutex Lock;            // everything below
  std::optional<SerialNumber> Next;   // the next fresh serial
  bool Exhausted = false;             // no fresh serial of the prefix is left
  bool OutOfSerials = false;          // a printer found none at all: the line waits, told once
  std::set<std::u16string> Returned;  // handed back by failed runs
  std::map<std::u16string, std::u16string> Held;        // instance → serial it may hold
  std::map<std::u16string, std::u16string> Configured;  // instance → serial given
  std::map<std::string, int> PortSlots;                 // numbered as ports first appear
  bool Paused = false;
  int ConfiguredCount = 0;
  std::list<Tracked> Printers;
  struct Worker {
    std::shared_ptr<std::atomic<bool>> Done = std::make_shared<std::atomic<bool>>(false);
    std::jthread Thread;
  };
  std::vector<Worker> Workers;
  std::unique_ptr<PrinterWatch> Watch;
  // Wakes the watch on a stop request. Kept until the station goes, not ended with Run: a
  // stop_callback ended on one thread while another thread is still running it waits for
  // that thread's word, and the semaphore of MinGW's libstdc++ 12 can lose the word (the
  // waiter then sleeps for ever). Ended on the thread that asked for the stop, as a window
  // ends its station, it never waits; ended later it waits only on a request not yet done.
  std::optional<std::stop_callback<std::function<void()>>> StopWake;

  // Serial leases, with records and a lease of more than one serial (Leasing).
  std::optional<records::SerialLease> Current;  // the block serials are given from
  int NextInLease = 0;                          // Current's next counter
  std::optional<records::SerialLease> Ahead;    // leased before Current ran out
  std::vector<records::SerialLease> Taken;      // this start's leases, returned at its stop
  bool FirstLease = true;    // the start's first lease returns its open ones from before
  bool Prefetching = false;  // a worker of Prefetches is asking for the next lease
  std::list<std::jthread> Prefetches;
  // One lease asked for at a time; taken before Lock, never while Lock is held.
  std::mutex LeaseLock;

  RunCounter Counter;
  std::mutex CounterLock;
  // Reaches the runs in progress.
  StopRequest Stopping;
  // This station's name on its folder, held for the station's life.
  std::unique_ptr<StationLock> OwnName;
  bool Swept = false;
  bool Recalled = false;    // the batch's earlier runs and settings read from the records
  std::string RecallError;  // why they could not be read at the start
  bool MadeTold = false;    // records-created was told
  // Every run's record on its way to the records; null without records.
  std::unique_ptr<records::Outbox> Outbox;
  std::string OutboxError;  // why the outbox could not be opened

  std::string Now() const { return ToUtf8(FormatTimeText(LocalClock.Now())); }

  void Tell(LineEventKind kind, const Tracked* printer, const std::u16string& serial,
            std::string message, std::string reason = {}, std::string outcome = {}) {
    LineEvent event;
    event.Kind = kind;
    if (printer != nullptr) {
      event.Slot = printer->Slot;
      event.Port = ToUtf8(printer->Printer.UsbPort);
      event.Instance = ToUtf8(printer->Printer.InstanceId);
    }
    event.Serial = ToUtf8(serial);
    event.Message = std::move(message);
    event.Reason = std::move(reason);
    event.Outcome = std::move(outcome);
    Show(std::move(event));
  }

  // Every event goes to the view here, with its time, and counts for the summary.
  void Show(LineEvent event) {
    event.Time = Now();
    std::lock_guard guard(ViewLock);
    Count(event);
    View.Show(event);
  }

  // The summary's part of an event; ViewLock held.
  void Count(const LineEvent& event) {
    switch (event.Kind) {
      case LineEventKind::Configured:
      case LineEventKind::NotRecorded:
        ++Counts.Configured;
        if (Counts.FirstSerial.empty() || event.Serial < Counts.FirstSerial) {
          Counts.FirstSerial = event.Serial;
        }
        if (event.Serial > Counts.LastSerial) Counts.LastSerial = event.Serial;
        break;
      case LineEventKind::Failed:
        ++Counts.Failed;
        if (event.Outcome == records::UnconfirmedOutcome) ++Counts.Unconfirmed;
        break;
      case LineEventKind::Skipped:
        ++Counts.Skipped;
        break;
      default:
        break;
    }
  }

  // The slot of a port; 0 when the slot table does not list it.
  int SlotOf(const std::string& port) {
    if (!Settings.Slots.empty()) {
      for (const LineSlot& slot : Settings.Slots) {
        if (slot.UsbPort == port) return slot.Number;
      }
      return 0;
    }
    auto [where, added] = PortSlots.try_emplace(port, static_cast<int>(PortSlots.size()) + 1);
    return where->second;
  }

  // The serial for the next run on `instance`: one it may already hold, one handed back, or
  // the next fresh one. Null when none of the prefix is left.
  std::optional<std::u16string> TakeSerial(const std::u16string& instance) {
    std::lock_guard guard(Lock);
    std::optional<std::u16string> serial = TakeSerialHeld(instance);
    if (serial) OutOfSerials = false;
    return serial;
  }
  // TakeSerial's choice, with Lock held.
  std::optional<std::u16string> TakeSerialHeld(const std::u16string& instance) {
    if (auto held = Held.find(instance); held != Held.end()) {
      std::u16string serial = held->second;
      Held.erase(held);
      return serial;
    }
    if (!Returned.empty()) {
      std::u16string serial = *Returned.begin();
      Returned.erase(Returned.begin());
      return serial;
    }
    if (Exhausted || !Next) return std::nullopt;
    if (Leasing()) {
      if (LeftInBlocks() == 0) return std::nullopt;  // the next lease first
      if (NextInLease > Current->Last) {
        Current = std::move(Ahead);
        Ahead.reset();
        NextInLease = Current->First;
      }
      const std::optional<SerialNumber> leased = SerialNumber::Make(Next->Prefix(), NextInLease++);
      if (!leased) return std::nullopt;
      return leased->Text();
    }
    std::u16string serial = Next->Text();
    if (const std::optional<SerialNumber> after = Next->Next()) {
      Next = after;
    } else {
      Exhausted = true;
    }
    return serial;
  }

  // Serials come from leases: records, and blocks of more than one.
  bool Leasing() const { return Settings.Lease > 1 && Settings.OpenRecords && Next.has_value(); }
  // Serials left in the current block and the one leased ahead; Lock held.
  int LeftInBlocks() const {
    const int current = Current ? std::max(Current->Last - NextInLease + 1, 0) : 0;
    return current + (Ahead ? Ahead->Count() : 0);
  }
  // Whether the next serial waits for a lease: none left in the blocks, and the prefix not
  // exhausted.
  bool NeedsLease() {
    std::lock_guard guard(Lock);
    return Leasing() && !Exhausted && Returned.empty() && LeftInBlocks() == 0;
  }
  // A quarter of the block left and none leased ahead: the next lease is asked for beside
  // the runs, so that none of them waits for the server.
  void PrefetchWhenLow() {
    {
      std::lock_guard guard(Lock);
      if (!Leasing() || Exhausted || Ahead || Prefetching) return;
      if (LeftInBlocks() > std::max(1, Settings.Lease / 4)) return;
      Prefetching = true;
    }
    std::lock_guard guard(Lock);
    Prefetches.emplace_back([this] {
      std::string unopened;
      const std::unique_ptr<records::Records> records = Settings.OpenRecords(unopened);
      if (records) {
        std::lock_guard leasing(LeaseLock);
        bool due = false;
        {
          std::lock_guard inner(Lock);
          due = !Ahead && !Exhausted;
        }
        if (due) LeaseNext(*records);
      }
      std::lock_guard inner(Lock);
      Prefetching = false;
    });
  }
  // Leases the next block: the lowest free serials at or above the station's first fresh
  // one. False when the records could not be written. LeaseLock held, Lock not.
  bool LeaseNext(records::Records& records) {
    records::LeaseRequest request;
    {
      std::lock_guard guard(Lock);
      request.Station = Settings.Station;
      request.Prefix = Next->PrefixUtf8();
      request.From = Next->Counter();
      request.Count = Settings.Lease;
      request.ReturnOwnOpen = FirstLease;
    }
    request.Time = Now();
    const std::optional<records::SerialLease> lease = records.LeaseSerials(request);
    if (!lease) return false;
    std::lock_guard guard(Lock);
    FirstLease = false;
    if (lease->Count() <= 0) {
      Exhausted = true;
      return true;
    }
    Taken.push_back(*lease);
    if (!Current || NextInLease > Current->Last) {
      Current = lease;
      NextInLease = lease->First;
    } else {
      Ahead = lease;
    }
    return true;
  }
  // The next serial must wait for a lease: asked for now, unless another worker did. False
  // when the records could not be written.
  bool LeaseWhenOut(records::Records& records) {
    std::lock_guard leasing(LeaseLock);
    return !NeedsLease() || LeaseNext(records);
  }
  // At the stop: every lease of this start goes back, through the outbox, so that the stop
  // never waits for the records to take it.
  void ReturnLeases() {
    std::vector<records::SerialLease> taken;
    {
      std::lock_guard guard(Lock);
      taken.swap(Taken);
      Current.reset();
      Ahead.reset();
    }
    for (const records::SerialLease& lease : taken) {
      records::OutboxEntry entry = records::LeaseReturnEntry(Settings.Station, lease.Id, Now(),
                                                             records::LeaseReturnedAtStop);
      if (Outbox != nullptr && Outbox->Put(entry)) continue;
      // Not kept on the station's disk: the records straight away, else the lease stays open
      // and the next start returns it.
      std::string unopened;
      if (const std::unique_ptr<records::Records> records = Settings.OpenRecords(unopened)) {
        records->ReturnLease(lease.Id, entry.Run.Time, entry.Run.Message);
      }
    }
  }

  // After the records said `serial` was given: fresh serials go on after `offered`, the one
  // the records name as the next not given (empty when they named none).
  void PassOver(const std::u16string& offered) {
    std::lock_guard guard(Lock);
    const std::optional<SerialNumber> next = SerialNumber::Parse(offered);
    if (!next || !Next || !next->SamePrefix(*Next)) return;
    if (Exhausted || next->Counter() > Next->Counter()) {
      Next = next;
      Exhausted = false;
    }
  }

  void HandBack(const std::u16string& serial) {
    std::lock_guard guard(Lock);
    Returned.insert(serial);
  }

  // A run that sent nothing gives its serial back where it came from: one this printer may
  // hold stays its own, any other goes to the next printer.
  void GiveBack(const std::u16string& instance, const std::u16string& serial, bool held) {
    if (held) {
      Hold(instance, serial);
    } else {
      HandBack(serial);
    }
  }

  void Hold(const std::u16string& instance, const std::u16string& serial) {
    std::lock_guard guard(Lock);
    Held[instance] = serial;
  }

  bool Pause() {
    std::lock_guard guard(Lock);
    if (Paused) return false;
    Paused = true;
    return true;
  }

  // Says once that the station's own opening made its records store.
  void TellMade(const records::Records& records) {
    const std::string made = records.Made();
    if (made.empty()) return;
    {
      std::lock_guard guard(Lock);
      if (MadeTold) return;
      MadeTold = true;
    }
    LineEvent event;
    event.Kind = LineEventKind::RecordsCreated;
    event.Path = made;
    Show(std::move(event));
  }

  void Configure(Tracked& printer);
  void RecordExhausted(records::Records* records, const std::string& message);
  void Update(const std::vector<Printer>& present);
  void TellStopping();
  void StartDue(SteadyClock::time_point now);
  bool CatchUp(bool writeFirst);
  bool DeliverWaiting(records::Records& records);
  void SweepLeftovers(records::Records& records);
  bool Recall(records::Records& records);
  bool BatchKnown() const;  // Lock held
  void JoinFinished();
};

void LineStation::State::Configure(Tracked& printer) {
  std::string unopened;
  const std::unique_ptr<records::Records> records =
      Settings.OpenRecords ? Settings.OpenRecords(unopened) : nullptr;
  if (Settings.OpenRecords && !records) {
    // Never a run without the guard: the line waits for records it can open.
    if (Pause()) {
      Tell(LineEventKind::Paused, nullptr, {}, ToUtf8(RecordsUnavailableQuestion({}, unopened)),
           ToUtf8(RecordsReasonLine({}, unopened)));
    }
    std::lock_guard guard(Lock);
    printer.Step = Tracked::Phase::Settling;  // tried again once the records are back
    return;
  }
  const bool namesDevice = InstanceIdNamesDevice(printer.Printer.InstanceId);
  for (;;) {
    bool held = false;
    {
      std::lock_guard guard(Lock);
      held = Held.contains(printer.Printer.InstanceId);
    }
    std::optional<std::u16string> serial = TakeSerial(printer.Printer.InstanceId);
    if (!serial && records && NeedsLease()) {
      if (!LeaseWhenOut(*records)) {
        const std::string reason = records->LastError();
        if (Pause()) {
          Tell(LineEventKind::Paused, nullptr, {}, ToUtf8(RecordsUnavailableQuestion({}, reason)),
               ToUtf8(RecordsReasonLine({}, reason)));
        }
        std::lock_guard guard(Lock);
        printer.Step = Tracked::Phase::Settling;  // tried again once the records are back
        return;
      }
      serial = TakeSerial(printer.Printer.InstanceId);
    }
    if (serial) PrefetchWhenLow();
    if (!serial) {
      // Every later printer would fail alike: the line waits for a serial handed back (or a
      // new profile), and says so once.
      bool first = false;
      {
        std::lock_guard guard(Lock);
        first = !OutOfSerials;
        OutOfSerials = true;
        printer.Step = Tracked::Phase::Settling;
      }
      if (first) {
        const std::string message = ToUtf8(serial_messages::CounterAtLimit);
        RecordExhausted(records.get(), message);
        Tell(LineEventKind::Exhausted, nullptr, {}, message);
      }
      if (records) TellMade(*records);
      return;
    }
    ConfigurationForm form = Settings.Form;
    form.SerialText = *serial;
    form.SerialEdited = true;  // sent as it is: the station counts, not the run
    form.AutoIncrement = false;
    {
      std::lock_guard guard(Lock);
      printer.Serial = *serial;
    }

    ProductionContext context{form,
                              Counter,
                              LocalClock,
                              ThisPrinter(printer.Printer, Settings.Link.Timeouts),
                              Settings.LogPath,
                              records.get(),
                              Settings.Station};
    context.Slot = printer.Slot;
    context.Batch = Settings.Batch;
    context.CounterLock = &CounterLock;
    context.Stop = &Stopping;
    context.Outbox = records ? Outbox.get() : nullptr;
    // Told once the serial is the run's, so that a serial passed over is never named.
    context.Sending = [this, &printer](const std::u16string& sent) {
      Tell(LineEventKind::Configuring, &printer, sent, {});
    };
    const ProductionResult result = RunProduction(context);
    if (records) TellMade(*records);
    // As the records name it: a lost reply to a whole frame is "unconfirmed".
    const std::string outcome =
        result.HeldSerial.empty() ? OutcomeName(result.Outcome) : records::UnconfirmedOutcome;
    // A run the records do not have yet pauses the line until they take it.
    const bool notRecorded = !result.Recorded && records != nullptr;
    if (notRecorded && Pause()) {
      Tell(LineEventKind::Paused, nullptr, {}, ToUtf8(NotRecordedMessage({}, result.RecordsReason)),
           ToUtf8(RecordsReasonLine({}, result.RecordsReason)));
    }

    if (Succeeded(result.Outcome)) {
      {
        std::lock_guard guard(Lock);
        if (namesDevice) Configured[printer.Printer.InstanceId] = *serial;
        ++ConfiguredCount;
      }
      if (notRecorded) {
        Tell(LineEventKind::NotRecorded, &printer, *serial,
             result.Kept ? line_messages::KeptInTheOutbox : line_messages::NotKept, {}, outcome);
      } else {
        Tell(LineEventKind::Configured, &printer, *serial, ToUtf8(result.Message), {}, outcome);
      }
      break;
    }
    if (result.Outcome == ProductionOutcome::ReusedSerialDeclined) {
      // Given before: never sent again; fresh serials go on after the next one not given.
      PassOver(result.NextSerial);
      continue;
    }
    if (result.Outcome == ProductionOutcome::RecordsUnavailableDeclined) {
      GiveBack(printer.Printer.InstanceId, *serial, held);
      if (Pause()) {
        Tell(LineEventKind::Paused, nullptr, {}, ToUtf8(result.Question),
             ToUtf8(RecordsReasonLine({}, result.RecordsReason)));
      }
      std::lock_guard guard(Lock);
      printer.Step = Tracked::Phase::Settling;  // tried again once the records are back
      return;
    }
    if (result.Outcome == ProductionOutcome::Stopped) {
      GiveBack(printer.Printer.InstanceId, *serial, held);
      Tell(LineEventKind::Stopped, &printer, *serial, line_messages::StoppedBeforeSending, {},
           outcome);
      break;
    }
    std::string message = ToUtf8(result.Message);
    if (!result.OpenFailureReason.empty()) message += " (" + result.OpenFailureReason + ")";
    if (!result.HeldSerial.empty()) {
      // The whole frame went out and no verdict came back: the printer may hold the serial.
      // Only a printer known by its USB serial is known again; on a port alone the next one
      // may be another printer, so the serial goes to no one.
      if (namesDevice) Hold(printer.Printer.InstanceId, result.HeldSerial);
    } else {
      HandBack(*serial);
    }
    Tell(LineEventKind::Failed, &printer, *serial, message, {}, outcome);
    break;
  }
  std::lock_guard guard(Lock);
  printer.Step = Tracked::Phase::Finished;
}

// The records keep that the batch ran out, once per exhaustion, as a run of the station
// without a serial: a report of the station's runs then shows where its line stopped and
// why. Through the outbox as every run's record, so that an outage loses it no more.
void LineStation::State::RecordExhausted(records::Records* records, const std::string& message) {
  if (records == nullptr) return;
  records::OutboxEntry entry;
  entry.Run.Station = Settings.Station;
  entry.Run.Time = Now();
  entry.Run.Outcome = records::ExhaustedOutcome;
  entry.Run.Batch = Settings.Batch;
  entry.Run.Message = message;
  entry.Run.Model = Settings.Form.ModelIndex;
  entry.Run.RunId = records::NewRunId();
  if (Outbox == nullptr || !Outbox->Put(entry)) {
    records->RecordRun(entry.Run, 0);
    return;
  }
  // Not delivered now: the outbox keeps it until the line's next catch-up.
  if (records::DeliverToRecords(*records, entry)) {
    Outbox->Delivered(entry.Id, records::RecordsSink, Now());
  }
}

void LineStation::State::TellStopping() {
  std::vector<std::pair<Tracked*, std::u16string>> waiting;
  {
    std::lock_guard guard(Lock);
    for (Tracked& t : Printers) {
      if (t.Step == Tracked::Phase::Running) waiting.emplace_back(&t, t.Serial);
    }
  }
  for (const auto& [t, serial] : waiting) {
    Tell(LineEventKind::Stopping, t, serial,
         ToUtf8(FormatText(line_messages::WaitingFor, t->Slot, ToUtf8(serial).c_str())));
  }
}

void LineStation::State::Update(const std::vector<Printer>& present) {
  std::vector<Tracked*> left;
  {
    std::lock_guard guard(Lock);
    for (Tracked& tracked : Printers) {
      if (tracked.Gone) continue;
      const bool there = std::any_of(present.begin(), present.end(), [&](const Printer& p) {
        return SamePresence(p, tracked.Printer);
      });
      if (!there) {
        tracked.Gone = true;
        left.push_back(&tracked);
      }
    }
    const auto now = SteadyClock::now();
    for (const Printer& printer : present) {
      const bool known = std::any_of(Printers.begin(), Printers.end(), [&](const Tracked& t) {
        return !t.Gone && SamePresence(printer, t.Printer);
      });
      if (!known) Printers.push_back(Tracked{printer, now});
    }
  }
  for (Tracked* tracked : left) Tell(LineEventKind::Left, tracked, {}, {});
  std::lock_guard guard(Lock);
  Printers.remove_if([](const Tracked& t) { return t.Gone && t.Step != Tracked::Phase::Running; });
}

void LineStation::State::StartDue(SteadyClock::time_point now) {
  struct Verdict {
    Tracked* Printer;
    LineEventKind Kind;
    std::u16string Serial;
    std::string Message;
  };
  std::vector<Verdict> verdicts;
  std::vector<Tracked*> start;
  bool recallFirst = false;  // a printer is due while the batch's runs are not known
  std::string recallError;
  {
    std::lock_guard guard(Lock);
    recallError = RecallError;
    std::map<std::u16string, int> identities;
    int running = 0;  // runs in progress, which may each configure a printer
    for (const Tracked& t : Printers) {
      if (t.Step == Tracked::Phase::Running) ++running;
    }
    for (const Tracked& t : Printers) {
      if (!t.Gone && InstanceIdNamesDevice(t.Printer.InstanceId))
        ++identities[t.Printer.InstanceId];
    }
    for (Tracked& t : Printers) {
      if (t.Gone) continue;
      const bool duplicated = identities[t.Printer.InstanceId] > 1;
      // A conflict that ended: the one left is a printer like any other, from now.
      if (t.Duplicated && !duplicated && t.Step == Tracked::Phase::Finished) {
        t.Duplicated = false;
        t.Step = Tracked::Phase::Settling;
        t.Arrived = now;
      }
      if (t.Step != Tracked::Phase::Settling || now - t.Arrived < Settings.Settle) continue;
      const std::string port = ToUtf8(t.Printer.UsbPort);
      if (t.Slot == 0) t.Slot = SlotOf(port);
      if (t.Slot == 0) {
        t.Step = Tracked::Phase::Finished;
        verdicts.push_back({&t,
                            LineEventKind::Excluded,
                            {},
                            ToUtf8(FormatText(line_messages::PortNotListed, port.c_str()))});
        continue;
      }
      if (!t.Printer.Problem.empty()) {
        // Its identity is not whole: a serial it took could never be told from another's.
        t.Step = Tracked::Phase::Finished;
        verdicts.push_back({&t,
                            LineEventKind::Failed,
                            {},
                            ToUtf8(t.Printer.Problem) + line_messages::NotConfigured});
        continue;
      }
      if (duplicated) {
        t.Step = Tracked::Phase::Finished;
        t.Duplicated = true;
        verdicts.push_back({&t, LineEventKind::Duplicate, {}, line_messages::SameIdentity});
        continue;
      }
      if (Paused || (OutOfSerials && Returned.empty())) continue;
      if (!BatchKnown()) {
        recallFirst = true;
        continue;
      }
      if (auto done = Configured.find(t.Printer.InstanceId); done != Configured.end()) {
        t.Step = Tracked::Phase::Finished;
        verdicts.push_back(
            {&t, LineEventKind::Skipped, done->second, line_messages::ConfiguredBefore});
        continue;
      }
      // No run starts past the count the station stops at.
      if (Settings.ExitAfter > 0 && ConfiguredCount + running >= Settings.ExitAfter) continue;
      t.Step = Tracked::Phase::Running;
      ++running;
      start.push_back(&t);
    }
  }
  for (const Verdict& v : verdicts) Tell(v.Kind, v.Printer, v.Serial, v.Message);
  if (recallFirst && Pause()) {
    Tell(LineEventKind::Paused, nullptr, {}, ToUtf8(RecordsUnavailableQuestion({}, recallError)),
         ToUtf8(RecordsReasonLine({}, recallError)));
  }
  for (Tracked* t : start) {
    Worker& worker = Workers.emplace_back();
    worker.Thread = std::jthread([this, t, done = worker.Done] {
      Configure(*t);
      *done = true;
      Watch->Wake();  // the station looks again: a slot is free, a count may be reached
    });
  }
}

// What the records must have before the line goes on: the outbox's runs, then the claims an
// earlier start left held. `writeFirst`: only once they take a write (a file another program
// holds for writing still reads). The records are opened once for all of it.
bool LineStation::State::CatchUp(bool writeFirst) {
  if (!Settings.OpenRecords) return true;
  std::string unopened;
  const std::unique_ptr<records::Records> records = Settings.OpenRecords(unopened);
  if (!records) return false;
  if (writeFirst && !records->CanWrite()) return false;
  if (!DeliverWaiting(*records)) return false;
  SweepLeftovers(*records);
  TellMade(*records);
  if (Recall(*records)) return true;
  // At the start the line waits to pause until a printer comes, as it would for records it
  // cannot open (StartDue): no printer of the batch is configured before its runs are known.
  std::lock_guard guard(Lock);
  RecallError = records->LastError();
  return !writeFirst;
}

bool LineStation::State::BatchKnown() const {
  return Recalled || Settings.Batch.empty() || !Settings.OpenRecords;
}

// Once, before any printer of this start: what the batch did before, and its settings.
bool LineStation::State::Recall(records::Records& records) {
  if (Recalled || Settings.Batch.empty()) return true;
  const std::optional<SerialNumber> first = SerialNumber::Parse(Settings.Form.SerialText);
  if (!first) return true;  // nothing is configured: SettingsError refuses the form
  const std::optional<BatchRecall> recall =
      RecallBatch(records, Settings.Station, Settings.Batch, *first);
  if (!recall) return false;
  const std::string settings = BatchSettingsText(Settings.Form);
  const std::optional<std::string> before = records.BatchSettings(Settings.Station, Settings.Batch);
  if (!before) return false;
  if (*before != settings &&
      !records.RecordBatchSettings(Settings.Station, Settings.Batch, settings, Now())) {
    return false;
  }
  {
    std::lock_guard guard(Lock);
    Configured.insert(recall->Configured.begin(), recall->Configured.end());
    Held.insert(recall->Held.begin(), recall->Held.end());
    // Fresh serials go on after the batch's highest, never among its held ones.
    if (recall->Highest && Next && recall->Highest->Counter() >= Next->Counter()) {
      if (const std::optional<SerialNumber> after = recall->Highest->Next()) {
        Next = after;
      } else {
        Exhausted = true;
      }
    }
    Recalled = true;
  }
  if (recall->ConfiguredEarlier > 0) {
    LineEvent event;
    event.Kind = LineEventKind::BatchResumed;
    event.Count = recall->ConfiguredEarlier;
    event.Message = ToUtf8(FormatText(line_messages::BatchResumed, recall->ConfiguredEarlier));
    Show(std::move(event));
  }
  if (!before->empty() && *before != settings) {
    const std::string change = BatchSettingsChange(*before, settings);
    Tell(LineEventKind::BatchChanged, nullptr, {},
         ToUtf8(FormatText(line_messages::BatchChanged, change.c_str())), change);
  }
  return true;
}

bool LineStation::State::DeliverWaiting(records::Records& records) {
  if (!Outbox) return true;
  // A few at a time, so that a long outage's backlog does not hold the station's loop.
  constexpr std::size_t Batch = 64;
  for (;;) {
    const std::optional<std::vector<records::OutboxEntry>> waiting =
        Outbox->Waiting(records::RecordsSink, Batch);
    if (!waiting) return false;
    for (const records::OutboxEntry& entry : *waiting) {
      if (!records::DeliverToRecords(records, entry)) return false;
      Outbox->Delivered(entry.Id, records::RecordsSink, Now());
      if (entry.Claim == records::OutboxEntry::ClaimStep::ReturnLease) continue;  // no run
      LineEvent event;
      event.Kind = LineEventKind::Recorded;
      event.Slot = entry.Run.Slot;
      event.Port = entry.Run.UsbPort;
      event.Instance = entry.Run.InstanceId;
      event.Serial = entry.Run.Serial;
      event.Message = entry.Run.Outcome;
      Show(std::move(event));
    }
    if (waiting->size() < Batch) return true;
  }
}

void LineStation::State::SweepLeftovers(records::Records& records) {
  if (Swept) return;
  // Only the one program that holds the station's name: another one under that name here
  // may have runs in flight.
  if (!OwnName) {
    const std::filesystem::path folder = Settings.LogPath.parent_path();
    OwnName =
        TakeStationLock(folder.empty() ? std::filesystem::path(".") : folder, Settings.Station);
    if (!OwnName) {
      Swept = true;
      return;
    }
  }
  const std::optional<int> found = records.RecordHeldWithoutRun(Settings.Station, Settings.Batch,
                                                                Now(), line_messages::LeftHeld);
  if (!found) return;
  Swept = true;
  if (*found > 0) {
    Tell(LineEventKind::Unfinished, nullptr, {},
         ToUtf8(FormatText(line_messages::UnfinishedRecorded, *found)));
  }
}

void LineStation::State::JoinFinished() {
  // A worker ends by waking the station, so the finished are joined here soon after.
  std::erase_if(Workers, [](const Worker& worker) { return worker.Done->load(); });
}

namespace {

// The runs the station's outbox holds for the records, read once, when the log is first
// learned: that is before the station's first claim, so no run of it is under way then.
class WaitingRuns {
 public:
  explicit WaitingRuns(std::filesystem::path outbox) : outbox_(std::move(outbox)) {}

  bool Holds(const records::RunRecord& run) {
    std::lock_guard guard(lock_);
    if (!read_) Read();
    return runs_.contains({run.Time, run.RunNumber, run.Serial});
  }

 private:
  void Read() {
    read_ = true;
    std::error_code unknown;
    if (!std::filesystem::is_regular_file(outbox_, unknown)) return;
    std::string error;
    const std::unique_ptr<records::Outbox> outbox = records::Outbox::Open(outbox_, error);
    if (!outbox) return;
    const std::optional<std::int64_t> count = outbox->CountWaiting(records::RecordsSink);
    if (!count || *count == 0) return;
    const auto entries = outbox->Waiting(records::RecordsSink, static_cast<std::size_t>(*count));
    if (!entries) return;
    for (const records::OutboxEntry& entry : *entries) {
      runs_.insert({entry.Run.Time, entry.Run.RunNumber, entry.Run.Serial});
    }
  }

  std::filesystem::path outbox_;
  std::mutex lock_;
  bool read_ = false;
  std::set<std::tuple<std::string, std::int32_t, std::string>> runs_;
};

}  // namespace

PrinterLister SystemPrinterLister(const DeviceLinkSettings& link) {
  // One platform for the station's life: it is only ever listed from the station's thread.
  std::shared_ptr<LocatorPlatform> platform = MakeLocatorPlatform(link);
  return [platform, link] { return LocateEveryPrinter(*platform, link); };
}

std::function<std::unique_ptr<records::Records>(std::string& error)> LineRecords(
    const std::string& location, const std::filesystem::path& logPath, const std::string& station) {
  if (location == records::NoRecords) return {};
  records::OpenOptions how = LearningLog(logPath, station);
  // A run whose record still waits in the station's outbox has its log line too: the log
  // leaves it out, and the outbox then brings the whole record, once.
  how.ReadLogLine = [waiting = std::make_shared<WaitingRuns>(OutboxBeside(logPath))](
                        std::string_view line) -> std::optional<records::RunRecord> {
    std::optional<records::RunRecord> run = LoggedRun(line);
    if (run && waiting->Holds(*run)) return std::nullopt;
    return run;
  };
  // The records the station opened first stay its records: a file deleted or replaced under
  // it is refused, never made anew without the serials it knew.
  how.Pin = std::make_shared<records::RecordsPin>();
  how.LearnWithoutRuns = std::make_shared<records::LogLearning>();
  records::RecordsOpener open = [location, how](std::string& error) {
    return records::OpenRecords(location, error, how);
  };
  // A server's connection is shared by the station's workers, one call at a time, so that a
  // line of stations needs one server (or pooler) connection each; a file is opened for each
  // run, as its locking is the file's.
  if (records::IsPostgresLocation(location)) return records::SharedRecords(std::move(open));
  return open;
}

LineStation::LineStation(LineSettings settings, LineView& view, const Clock& clock)
    : state_(std::make_unique<State>(std::move(settings), view, clock)) {
  state_->Next = SerialNumber::Parse(state_->Settings.Form.SerialText);
  if (state_->Settings.OpenRecords) {
    state_->Outbox =
        records::Outbox::Open(OutboxBeside(state_->Settings.LogPath), state_->OutboxError);
  }
  // Registered before Run's first listing, so that no printer arriving between the two is
  // missed.
  state_->Watch =
      state_->Settings.Watch ? MakePrinterWatch(state_->Settings.Link) : MakeRescanOnlyWatch();
}

LineStation::~LineStation() = default;

std::optional<FormError> RefuseLineSettings(const ConfigurationForm& form,
                                            const std::vector<LineSlot>& slots) {
  const SerialStepResult step = SerialStep({form.SerialText, form.ModelIndex, false, true});
  if (const auto* refused = std::get_if<SerialRefused>(&step)) {
    return FormError{"serial", ToUtf8(refused->Message)};
  }
  // The rules read a counter the way the window's field does (" 123" is 123); the station
  // counts on from it, so it must be four digits.
  if (!SerialNumber::Parse(form.SerialText)) {
    return FormError{"serial", ToUtf8(serial_messages::InvalidCharacters)};
  }
  std::set<int> numbers;
  std::set<std::string> ports;
  for (const LineSlot& slot : slots) {
    if (slot.Number < 1) return FormError{"slots", "slot numbers start at 1"};
    if (!numbers.insert(slot.Number).second) {
      return FormError{"slots", "slot " + std::to_string(slot.Number) + " is listed twice"};
    }
    if (!ports.insert(slot.UsbPort).second) {
      return FormError{"slots", "port " + slot.UsbPort + " is listed twice"};
    }
  }
  return std::nullopt;
}

std::u16string LineStation::SettingsError() const {
  const std::optional<FormError> refused =
      RefuseLineSettings(state_->Settings.Form, state_->Settings.Slots);
  if (refused) return FromUtf8(refused->Message);
  // Without its outbox no record could be kept through an outage.
  if (!state_->OutboxError.empty()) {
    return FromUtf8("the station's outbox cannot be opened: " + state_->OutboxError);
  }
  return {};
}

std::filesystem::path OutboxBeside(const std::filesystem::path& logPath) {
  return logPath.parent_path() / records::OutboxFileName;
}

LineStation::Summary LineStation::Told() const {
  std::lock_guard guard(state_->ViewLock);
  return state_->Counts;
}

std::string LineStation::WatchSource() const { return state_->Watch->Source(); }

std::u16string LineStation::NextSerial() const {
  std::lock_guard guard(state_->Lock);
  if (!state_->Returned.empty()) return *state_->Returned.begin();
  if (state_->Leasing() && !state_->Exhausted && state_->LeftInBlocks() > 0) {
    const records::SerialLease& block =
        state_->NextInLease <= state_->Current->Last ? *state_->Current : *state_->Ahead;
    const int counter = &block == &*state_->Current ? state_->NextInLease : block.First;
    if (const auto next = SerialNumber::Make(state_->Next->Prefix(), counter)) return next->Text();
  }
  return state_->Exhausted || !state_->Next ? std::u16string() : state_->Next->Text();
}

int LineStation::Run(const std::stop_token& stop, const PrinterLister& lister) {
  State& s = *state_;
  s.StopWake.emplace(stop, [&s] {
    s.Stopping.Request();
    s.Watch->Wake();
  });
  auto reached = [&s] {
    std::lock_guard guard(s.Lock);
    return s.Settings.ExitAfter > 0 && s.ConfiguredCount >= s.Settings.ExitAfter;
  };
  // What the station's outbox still holds from before goes to the records first; then what
  // an earlier run of the station left held without a record is recorded for checking.
  if (!s.CatchUp(false) && s.Pause()) {
    s.Tell(LineEventKind::Paused, nullptr, {},
           "the station's outbox holds runs the records do not have",
           "the records cannot take them yet");
  }
  while (!s.Stopping.Requested() && !reached()) {
    s.Update(lister());
    bool paused = false;
    {
      std::lock_guard guard(s.Lock);
      paused = s.Paused;
    }
    if (paused && s.CatchUp(true)) {
      {
        std::lock_guard guard(s.Lock);
        s.Paused = false;
      }
      s.Tell(LineEventKind::Resumed, nullptr, {}, {});
    }
    const auto now = SteadyClock::now();
    s.StartDue(now);
    // Wake for the next printer whose settle time ends, else at the rescan.
    auto wait = s.Settings.Rescan;
    {
      std::lock_guard guard(s.Lock);
      for (const State::Tracked& t : s.Printers) {
        if (t.Gone || t.Step != State::Tracked::Phase::Settling || s.Paused) continue;
        const auto due = std::chrono::duration_cast<std::chrono::milliseconds>(
            t.Arrived + s.Settings.Settle - now);
        wait = std::clamp(due, std::chrono::milliseconds{0}, wait);
      }
    }
    s.Watch->WaitForChange(wait);
    s.JoinFinished();
  }
  if (s.Stopping.Requested()) s.TellStopping();
  s.Workers.clear();  // joins: every run in progress ends first
  {
    std::list<std::jthread> prefetches;
    {
      std::lock_guard guard(s.Lock);
      prefetches.swap(s.Prefetches);
    }
  }  // joined: a lease asked for is taken before it is returned
  s.ReturnLeases();
  bool paused = false;
  {
    std::lock_guard guard(s.Lock);
    paused = s.Paused;
  }
  // Records that answered just now take the returns at once; else the next start gives them.
  // Not on a stop in a hurry (a console that is closing): the outbox has them already.
  const bool hurried = s.Stopping.ReplyBy() != StopRequest::Clock::time_point::max();
  if (!paused && !hurried && s.Settings.OpenRecords) {
    std::string unopened;
    if (const std::unique_ptr<records::Records> records = s.Settings.OpenRecords(unopened)) {
      s.DeliverWaiting(*records);
    }
  }
  std::lock_guard guard(s.Lock);
  return s.ConfiguredCount;
}

void LineStation::StopWithin(std::chrono::milliseconds grace) {
  state_->Stopping.Request(StopRequest::Clock::now() + grace);
  state_->Watch->Wake();
}

}  // namespace tavrin
