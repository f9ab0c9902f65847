#pragma once
// Tells a line station that the printers present may have changed, so that it lists them
// again at once rather than at its next rescan. It gives a hint only: the listing decides
// what is there, so a duplicate or a missed event costs a listing, never a wrong printer.
// The station still rescans on its own period, for events a watch cannot see.

#include <chrono>
#include <memory>
#include <string>

#include "device/device_link.h"

namespace tavrin {

class PrinterWatch {
 public:
  virtual ~PrinterWatch() = default;

  // Waits until a change may have happened, at most `timeout`. True for such a hint; false
  // when the time ran out or Wake ended the wait. Events that came while nobody waited are
  // kept as one hint for the next call.
  virtual bool WaitForChange(std::chrono::milliseconds timeout) = 0;

  // Ends a WaitForChange in progress, or the next one, at once. Safe from any thread.
  virtual void Wake() = 0;

  // What the hints come from, for the station's start-up line: "udev", "kernel uevents",
  // "inotify", "device notifications" or "rescan only" (no hints at all).
  virtual std::string Source() const = 0;
};

// The watch of this system for the printers under the settings' device root: udev's events
// (the kernel's own where no udev daemon runs) for the real system, file-system events for a
// simulator's folder. Never null: where nothing can be watched, a watch that only waits.
std::unique_ptr<PrinterWatch> MakePrinterWatch(const DeviceLinkSettings& settings);

// A watch that gives no hints: the station lists on its rescan period alone.
std::unique_ptr<PrinterWatch> MakeRescanOnlyWatch();

}  // namespace tavrin
