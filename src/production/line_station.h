#pragma once
// A line station: every matching printer that is plugged in is configured once, each on a
// worker of its own, by the same production run that a press of "生产设置" starts. Nobody
// is asked anything: a serial the records say was given is passed over for the next free
// one, and while the records cannot be reached the line pauses and configures nothing.
// Everything that happens is told to a LineView.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/configuration_form.h"
#include "device/build_settings.h"
#include "device/device_link.h"
#include "device/device_locator.h"
#include "production/form_values.h"
#include "records/records.h"

namespace tavrin {

// A slot of the station: the place an operator plugs a printer into.
struct LineSlot {
  int Number = 0;
  std::string UsbPort;
};

enum class LineEventKind {
  Configuring,  // a run started on the slot
  Configured,   // the printer took its serial
  Failed,       // the run failed; Message says why
  Skipped,      // configured earlier in this batch, not again
  Excluded,     // on a port the slot table does not list
  Duplicate,    // another printer present has the same identity; neither is configured
  Left,         // unplugged
  Paused,       // the records cannot be reached: nothing is configured until they are back
  Resumed,
  Stopping,     // the station is stopping and waits for the slot's run to end
  Stopped,      // the station stopped before the slot's frame went out: nothing was sent
  NotRecorded,  // the printer took its serial, but the records do not have the run yet
  Recorded,     // a run the records did not have is written now (its slot, serial, outcome)
  Unfinished,   // serials that runs of an earlier start left held are recorded as unconfirmed
  Exhausted,    // no serial of the prefix is left: nothing is configured until one comes back
  // The records hold runs of this batch from earlier starts (Count configured).
  BatchResumed,
  // The batch's settings differ from those it last started with (Reason: what changed).
  BatchChanged,
  // The station's first open made its records store; Path says where.
  RecordsCreated,
};

// The name of the kind in events written for programs: "configured", "failed", ...
const char* LineEventName(LineEventKind kind);

struct LineEvent {
  LineEventKind Kind = LineEventKind::Configuring;
  int Slot = 0;          // 0 for the station's own events (paused, resumed)
  std::string Port;      // UTF-8
  std::string Instance;  // UTF-8
  std::string Serial;    // the serial sent, or about to be
  std::string Message;   // UTF-8: a failure's text, or why a printer was left alone
  // UTF-8, paused: where the records are and why they cannot be reached; batch-changed: what
  // changed ("model K20 -> K30; ...").
  std::string Reason;
  // The end of a run as the records name it ("success", "refused", "unconfirmed", …); empty
  // for an event that ends no run.
  std::string Outcome;
  std::string Time;  // "%04d-%02d-%02d %02d:%02d:%02d"
  int Count = 0;     // batch-resumed: the serials given in the batch before this start
  // UTF-8, records-created: where the records were made.
  std::string Path = {};
};

// Shows the station's events. Called from the station's workers as well as from its own
// thread, one call at a time.
class LineView {
 public:
  virtual ~LineView() = default;
  virtual void Show(const LineEvent& event) = 0;
};

struct LineSettings {
  // The batch's settings; SerialText is the first serial to give.
  ConfigurationForm Form;
  // Empty: slots are numbered in the order their ports first show a printer.
  std::vector<LineSlot> Slots;
  DeviceLinkSettings Link;
  std::filesystem::path LogPath;
  // Opens the records for one worker; null: no records (no guard, nothing recorded). With
  // records, every run's record is kept in the station's outbox (OutboxBeside the log)
  // until the records have it.
  // Null with the reason in its argument when they cannot be opened (the line then pauses).
  std::function<std::unique_ptr<records::Records>(std::string& error)> OpenRecords;
  std::string Station;  // UTF-8
  // The batch (a lot or a work order) the runs are recorded under. With records, a start of
  // a batch the records know skips the printers configured in it and offers each printer
  // the serial held for it; "" for none (each start a batch of its own).
  std::string Batch;
  // After a printer appears, before its first open: a node that has just appeared may not
  // take an open yet.
  std::chrono::milliseconds Settle{build::LineSettleMs};
  // Listing again without a hint from the watch.
  std::chrono::milliseconds Rescan{1000};
  // Whether the system's events hint at printers coming and going; false: the rescan alone.
  bool Watch = true;
  // Stop after this many configured printers; 0: until stopped.
  int ExitAfter = 0;
  // With records, how many consecutive serials the station leases at a time (the profile's
  // "lease"): it gives them without asking the records which is free, leases the next block
  // when a quarter of one is left, and returns what it did not give at its stop. 1: each
  // serial claimed on its own, with no lease.
  int Lease = 1;
};

// The printers present, with their identity and port.
using PrinterLister = std::function<std::vector<Printer>()>;
// Every printer of the link's identifiers that the system lists now.
PrinterLister SystemPrinterLister(const DeviceLinkSettings& link);

// The station's outbox beside its log.
std::filesystem::path OutboxBeside(const std::filesystem::path& logPath);

// How a station opens the records at `location` for each run; none for records::NoRecords.
// Records that hold no run of `station` (a new file, as the main window's, and an existing
// SQLite file or PostgreSQL database alike) learn the station's log at `logPath` first, so
// that no serial of that log is given again. A database that cannot be reached shows in the
// calls (and pauses the line).
std::function<std::unique_ptr<records::Records>(std::string& error)> LineRecords(
    const std::string& location, const std::filesystem::path& logPath, const std::string& station);

// Why settings cannot configure anything (a first serial the serial rules refuse, a slot
// table naming a port or a number twice), with the profile's key at fault ("serial",
// "slots"), as a form's values are refused; nullopt when they can.
std::optional<FormError> RefuseLineSettings(const ConfigurationForm& form,
                                            const std::vector<LineSlot>& slots);

class LineStation {
 public:
  LineStation(LineSettings settings, LineView& view, const Clock& clock);
  ~LineStation();
  LineStation(const LineStation&) = delete;
  LineStation& operator=(const LineStation&) = delete;

  // RefuseLineSettings' message for this station's settings; empty when there is none.
  std::u16string SettingsError() const;

  // Watches and configures until `stop` is requested (or StopWithin is called) or ExitAfter
  // printers are configured. On a stop, a run whose frame has not gone out ends at once with
  // nothing sent; one whose frame went out waits for its reply within the reply bound
  // (Stopping tells which). Returns the number configured.
  int Run(const std::stop_token& stop, const PrinterLister& lister);

  // Stops as a stop request does, but waits for a reply already awaited only until
  // `grace` from now: what is left of it then ends as unconfirmed, its serial held. For
  // one who stops with little time (a console that is closing). Any thread.
  void StopWithin(std::chrono::milliseconds grace);

  // The serial the next printer would be given.
  std::u16string NextSerial() const;

  // What the station's events told so far, for the summary at its end.
  struct Summary {
    int Configured = 0;   // configured and not_recorded
    int Failed = 0;       // failed, unconfirmed among them
    int Unconfirmed = 0;  // failed with the serial held: check those printers
    int Skipped = 0;
    std::string FirstSerial;  // the lowest and the highest serial given; empty for none
    std::string LastSerial;
  };
  Summary Told() const;

  // How the station hears of printers coming and going: the watch's source ("udev",
  // "inotify", "rescan only", ...).
  std::string WatchSource() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tavrin
