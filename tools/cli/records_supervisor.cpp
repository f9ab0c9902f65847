// tavrin-cli records void and records outbox: a supervisor's word on a serial a line
// station holds for a printer that never answered, and what the station's outbox still
// keeps for the records.

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "commands.h"
#include "core/clock.h"
#include "core/text.h"
#include "production/line_station.h"
#include "production/production_log.h"
#include "records/lease_ledger.h"
#include "records/outbox.h"
#include "records/records.h"
#include "records_options.h"

namespace tavrin::cli {

namespace {

// Arguments of the void, outbox and ledger subcommands, kept in one shared instance. --reason and
// --records of void and of ledger land in the same fields, so each command reads only what its own
// options can have filled.
struct SupervisorOptions {
  RecordsOptions Records;
  std::string Serial;
  std::string Reason;
  bool Given = false;
  // Station and Prefix stay unset when their option is not given, and Ledger hands them to
  // ReadLedger in that state.
  std::optional<std::string> Station;
  std::optional<std::string> Prefix;
  // When set, Ledger abandons this lease instead of listing the leases.
  std::optional<std::int64_t> Abandon;
};

// Who ran the command, as the system's environment names the account.
std::string OperatingUser() {
  // The first variable that is set, not empty and printable wins: with USER empty and LOGNAME
  // "operator", the result is "operator".
  for (const char* name : {"USER", "LOGNAME", "USERNAME"}) {
    // NOLINTNEXTLINE(concurrency-mt-unsafe): read before any thread starts
    const char* value = std::getenv(name);
    // The null check must come first, since the other two tests read the text. Unprintable names
    // are passed over because the name goes into the records as part of the settlement's message.
    if (value != nullptr && *value != '\0' && records::IsPrintableText(value)) return value;
  }
  // A fallback word instead of an empty name, so that a settlement or an abandoned lease still has
  // something in the place of who did it.
  return "unknown";
}

// CLI11 takes an empty string from the check as "accepted" and any other string as the error to
// show. The lambda keeps only the pointer `what`, so the text must outlive the validator; the
// string literals passed below do.
CLI::Validator PrintableText(const char* what) {
  return CLI::Validator(
      [what](const std::string& value) -> std::string {
        if (!value.empty() && records::IsPrintableText(value)) return {};
        return std::string(what) + " is UTF-8 text without control characters, not empty";
      },
      "TEXT");
}

// The serial's latest unconfirmed run, whose printer, slot and batch the settlement names.
std::optional<records::RunRecord> LatestUnconfirmed(records::Records& records,
                                                    const std::string& serial, bool& read) {
  // `read` turns false when the records could not be gone through. The caller must look at it
  // first, because an empty result alone does not tell a failed read from a serial without an
  // unconfirmed run.
  records::RecordFilter filter;
  filter.Serial = serial;
  std::optional<records::RunRecord> latest;
  // Each match replaces the one before, so the last one visited is returned. That it is the latest
  // run rests on ForEachRecord visiting older rows before newer ones.
  read = records.ForEachRecord(filter, [&](const records::RecordRow& row) {
    if (row.Kind == records::RecordRow::Type::Run &&
        row.Run.Outcome == records::UnconfirmedOutcome) {
      latest = row.Run;
    }
    // Going on after a match is what lets a later unconfirmed run take its place.
    return true;
  });
  return latest;
}

// Records a supervisor's word in two steps: it finds the latest unconfirmed run of the serial,
// then offers a settlement built from that run to SettleHeld, which decides whether the claim is
// still held. Bad or disabled records end with ExitUsage, a failed read or write or a serial not
// held with ExitRefused.
int Settle(const SupervisorOptions& options) {
  std::unique_ptr<records::Records> records;
  std::string error;
  records::OpenOptions how;
  how.Create = false;  // a serial held is in records that are there already
  if (!OpenChosenRecords(options.Records, how, records, error)) {
    PrintError(error);
    return ExitUsage;
  }
  // OpenChosenRecords can succeed and still leave the pointer empty; that means records are turned
  // off, not that opening failed.
  if (!records) {
    PrintError("records are turned off (--records none): no serial is held there");
    return ExitUsage;
  }
  bool read = true;
  const std::optional<records::RunRecord> held = LatestUnconfirmed(*records, options.Serial, read);
  if (!read) {
    PrintError("the production records cannot be read: " + records->LastError());
    return ExitRefused;
  }
  const std::string shown = EscapedControls(options.Serial);
  // Used twice: when no unconfirmed run is found at all, and when one is found but SettleHeld
  // answers that its claim is no longer held.
  const std::string notHeld =
      shown +
      " is not held: the records have no unconfirmed run of it whose claim is still held "
      "(given since, settled by a supervisor already, or never sent); nothing was recorded";
  if (!held) {
    PrintError(notHeld);
    return ExitRefused;
  }
  const SystemClock clock;
  const std::string user = OperatingUser();
  // Starts as a copy, so that the fields not set below, such as the printer, slot and batch, stay
  // those of the held run.
  records::RunRecord settlement = *held;
  settlement.Time = ToUtf8(FormatTimeText(clock.Now()));
  settlement.Outcome = options.Given ? records::GivenCheckedOutcome : records::VoidOutcome;
  settlement.Message = (options.Given ? "checked as given on its printer by " : "voided by ") +
                       user + ": " + options.Reason;
  // The run number, block and id belong to the copied run. The settlement drops the first two and
  // takes a new id, so that it does not pass for that run.
  settlement.RunNumber = 0;
  settlement.Block.clear();
  settlement.RunId = records::NewRunId();
  // Three answers: no value when the write failed, false when the serial is not held any more,
  // true when the settlement was recorded. The run found above does not prove the claim is still
  // open, so this answer is the one that counts.
  const std::optional<bool> settled = records->SettleHeld(settlement);
  if (!settled) {
    PrintError("the production records cannot be written: " + records->LastError());
    return ExitRefused;
  }
  if (!*settled) {
    PrintError(notHeld);
    return ExitRefused;
  }
  std::cout << shown << ": " << settlement.Outcome << ", recorded " << settlement.Time << " by "
            << EscapedControls(user)
            << (options.Given ? " (given to its printer " : " (never sent again; it was held for ")
            << EscapedControls(held->InstanceId) << ")\n";
  return ExitOk;
}

// Takes nothing from the options: the outbox is looked for beside the log in the working folder,
// so the command must be run from the station's folder.
int ListOutbox(const SupervisorOptions&) {
  const std::filesystem::path path = OutboxBeside(LogFileName);
  const std::string shown = records::ShownLocation(path.string());
  std::error_code unknown;
  // Looked for before Open is called, so that a folder without an outbox is answered as a normal
  // case with ExitOk and not as a failure to open.
  if (!std::filesystem::exists(path, unknown)) {
    std::cout << "no station's outbox here (" << EscapedControls(shown)
              << "): nothing waits for the records\n";
    return ExitOk;
  }
  std::string error;
  const std::unique_ptr<records::Outbox> outbox = records::Outbox::Open(path, error);
  if (!outbox) {
    PrintError("the station's outbox " + shown + " cannot be opened: " + error);
    return ExitRefused;
  }
  // The count serves as the limit for Waiting, so that the whole list is asked for. If either call
  // has no value, `waiting` has none, and both failures end in the one message below.
  const std::optional<std::int64_t> count = outbox->CountWaiting(records::RecordsSink);
  const auto waiting = count
                           ? outbox->Waiting(records::RecordsSink, static_cast<std::size_t>(*count))
                           : std::nullopt;
  if (!waiting) {
    PrintError("the station's outbox " + shown + " cannot be read: " + outbox->LastError());
    return ExitRefused;
  }
  if (waiting->empty()) {
    std::cout << "the station's outbox " << EscapedControls(shown)
              << " is empty: the records have every run\n";
    return ExitOk;
  }
  // The time after "since" is that of the first entry, which is the longest wait only as long as
  // Waiting lists the oldest run first. The list is known not to be empty here, so front() is
  // valid.
  std::cout << waiting->size() << (waiting->size() == 1 ? " run waits" : " runs wait")
            << " in the station's outbox " << EscapedControls(shown) << " for the records, since "
            << EscapedControls(waiting->front().Run.Time) << ":\n";
  std::cout << "run id\ttime\tserial\tslot\toutcome\n";
  // Columns are separated by tabs and rows by line ends, so the text fields go through
  // EscapedControls to keep a stray tab or line end from splitting a row.
  for (const records::OutboxEntry& entry : *waiting) {
    const records::RunRecord& run = entry.Run;
    std::cout << EscapedControls(run.RunId) << '\t' << EscapedControls(run.Time) << '\t'
              << EscapedControls(run.Serial) << '\t' << run.Slot << '\t'
              << EscapedControls(run.Outcome) << '\n';
  }
  // Output may sit in a buffer until the flush, so the stream is tested only after it. A full disk
  // or a broken output then ends with ExitFailed instead of looking like a complete list.
  std::cout << std::flush;
  return std::cout ? ExitOk : ExitFailed;
}

// A supervisor abandons the open lease of a station that never came back: what it did not
// claim is void, with who, when and why.
int AbandonLease(records::Records& records, const SupervisorOptions& options) {
  // Requires options.Abandon to be set, which Ledger checks before calling. One time text is used
  // for both the record and the printed line, so the two agree.
  const SystemClock clock;
  const std::string user = OperatingUser();
  const std::string time = ToUtf8(FormatTimeText(clock.Now()));
  // No value means the write failed; false means the lease was not open and nothing changed. Both
  // end with ExitRefused, but with different messages.
  const std::optional<bool> abandoned =
      records.AbandonLease(*options.Abandon, user, options.Reason, time);
  if (!abandoned) {
    PrintError("the production records cannot be written: " + records.LastError());
    return ExitRefused;
  }
  if (!*abandoned) {
    PrintError("lease " + std::to_string(*options.Abandon) +
               " is not open (returned, abandoned already, or not in these records); nothing "
               "was recorded");
    return ExitRefused;
  }
  std::cout << "lease " << *options.Abandon << ": abandoned, recorded " << time << " by "
            << EscapedControls(user) << "; its serials not claimed are void\n";
  return ExitOk;
}

// Has two modes on the same opened records: with --abandon it ends one lease, otherwise it prints
// a row for each lease that passes the filters, followed by its serials that are not given.
int Ledger(const SupervisorOptions& options) {
  std::unique_ptr<records::Records> records;
  std::string error;
  records::OpenOptions how;
  how.Create = false;  // leases are in records that are there already
  if (!OpenChosenRecords(options.Records, how, records, error)) {
    PrintError(error);
    return ExitUsage;
  }
  if (!records) {
    PrintError("records are turned off (--records none): there are no leases");
    return ExitUsage;
  }
  // Abandoning comes first, and the station and prefix filters play no part in it.
  if (options.Abandon) {
    // The parser cannot simply require --reason, as a plain listing needs none. An empty text here
    // means the option was absent, because its validator refuses an empty value.
    if (options.Reason.empty()) {
      PrintError("--abandon needs --reason: why the lease is abandoned");
      return ExitUsage;
    }
    return AbandonLease(*records, options);
  }
  const std::optional<std::vector<records::LedgerLease>> ledger =
      records::ReadLedger(*records, options.Station, options.Prefix);
  if (!ledger) {
    PrintError("the production records cannot be read: " + records->LastError());
    return ExitRefused;
  }
  if (ledger->empty()) {
    std::cout << "no serial leases in these records\n";
    return ExitOk;
  }
  std::cout << "lease\tstation\tserials\tleased\tstate\tgiven\tunconfirmed\treturned\tvoid\topen\n";
  for (const records::LedgerLease& entry : *ledger) {
    const records::SerialLease& lease = entry.Lease;
    // A lease may have no serials, and front() or back() of an empty list is undefined; its range
    // then prints as a bare "-". Otherwise the range is the first and last serial in the ledger's
    // order.
    const std::string first = entry.Serials.empty() ? "" : entry.Serials.front().Serial;
    const std::string last = entry.Serials.empty() ? "" : entry.Serials.back().Serial;
    std::cout << lease.Id << '\t' << EscapedControls(lease.Station) << '\t'
              << EscapedControls(first) << '-' << EscapedControls(last) << '\t'
              << EscapedControls(lease.Time) << '\t' << EscapedControls(lease.State) << '\t'
              << entry.Given << '\t' << entry.Unconfirmed << '\t' << entry.Returned << '\t'
              << entry.Void << '\t' << entry.Open << '\n';
    // Each serial no printer has, with why.
    for (const records::LedgerSerial& serial : entry.Serials) {
      // Given serials appear only in the row's count. With five serials of which three are given,
      // two indented lines follow the row.
      if (serial.State == records::LeasedState::Given) continue;
      std::cout << "  " << EscapedControls(serial.Serial) << '\t'
                << records::LeasedStateName(serial.State)
                << (serial.Why.empty() ? "" : "\t" + EscapedControls(serial.Why)) << '\n';
    }
  }
  // Flushed before the test, as in ListOutbox, so that a late write error reaches the exit code.
  std::cout << std::flush;
  return std::cout ? ExitOk : ExitFailed;
}

}  // namespace

// Only declares the subcommands; nothing runs until the returned action is called after parsing.
// CLI11 writes the parsed values through references into the options, so the shared pointer
// captured by the action must keep them alive after this function returns.
Action AddSupervisorCommands(CLI::App& records) {
  auto options = std::make_shared<SupervisorOptions>();
  CLI::App* voidCommand = records.add_subcommand(
      "void",
      "A supervisor's word on a serial held for a printer that never answered: void (never "
      "sent again), or --given (seen on its printer); recorded with who and when");
  voidCommand->add_option("SERIAL", options->Serial, "The held serial")
      ->required()
      ->check(PrintableText("a serial"));
  voidCommand->add_option("--reason", options->Reason, "Why, as the supervisor found it")
      ->required()
      ->check(PrintableText("a reason"));
  voidCommand->add_flag("--given", options->Given,
                        "The printer has the serial: recorded as given to it, not void");
  voidCommand->add_option("--records", options->Records.Location,
                          "Production records (as for list)");

  CLI::App* outbox = records.add_subcommand(
      "outbox",
      "List the runs the line station's outbox (TavrinOutbox.db beside the log in the working "
      "folder) keeps for the records");

  CLI::App* ledger = records.add_subcommand(
      "ledger",
      "The serial leases of line stations and what became of every leased serial: given, "
      "unconfirmed, returned, void (with why) or still open");
  ledger->add_option("--station", options->Station, "Only the leases of this station")
      ->check(PrintableText("a station"));
  ledger
      ->add_option("--prefix", options->Prefix,
                   "Only the leases of this prefix and month (the serials' first six characters)")
      ->check(PrintableText("a prefix"));
  // PositiveNumber turns away 0 and negative numbers while parsing, so Ledger never sees them as a
  // lease.
  ledger
      ->add_option("--abandon", options->Abandon,
                   "Abandon the open lease LEASE of a station that never came back: its serials "
                   "not claimed become void, recorded with who and when")
      ->check(CLI::PositiveNumber);
  // Not marked as required here; Ledger asks for it when --abandon is given.
  ledger->add_option("--reason", options->Reason, "Why the lease is abandoned")
      ->check(PrintableText("a reason"));
  ledger->add_option("--records", options->Records.Location, "Production records (as for list)");

  // parsed() tells which subcommand stood on the command line. ExitUsage is the answer when the
  // action is called although none of the three did.
  return [options, voidCommand, outbox, ledger]() {
    if (ledger->parsed()) return Ledger(*options);
    if (voidCommand->parsed()) return Settle(*options);
    if (outbox->parsed()) return ListOutbox(*options);
    return ExitUsage;
  };
}

}  // namespace tavrin::cli
