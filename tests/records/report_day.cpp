// A shift of two stations, 08:00 to 16:00, for the shift report in a browser: each station's
// production log as the program writes it, and the records the afternoon made. In the
// morning the stations ran a release that kept only the log; from noon they keep records
// (successes with their printers, failures, three unconfirmed runs), so that the day's
// records are complete only once `tavrin-cli records import-log` brings the logs in.
//
// Usage: records_report_day DIR. Writes DIR/line-east.txt, DIR/line-west.txt and
// DIR/records.db, and prints what the report must show, one "key value" a line. The same
// day every time: the random numbers come from a fixed seed and are used without a
// library distribution, whose results differ between standard libraries.

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/configuration_form.h"
#include "core/serial_rules.h"
#include "core/text.h"
#include "device/build_settings.h"
#include "device/device_link.h"
#include "production/configuration_frame.h"
#include "production/production_log.h"
#include "production/production_outcome.h"
#include "production/production_run.h"
#include "records/records.h"

namespace {

using tavrin::FromUtf8;
using tavrin::ToUtf8;
using tavrin::records::RunRecord;
using tavrin::records::SerialClaim;

// An afternoon run (counted from 1) whose reply is lost after the whole frame went out.
struct LostReply {
  int Run;
  bool PortOnly;    // on a printer without a USB serial number
  bool TriedAgain;  // the same printer with the same serial at once; else put aside
};

struct StationPlan {
  const char* Name;
  int Model;  // the window's model row
  int FirstCounter;
  const char* Port;  // where a printer without a USB serial is known from
  std::vector<LostReply> Unconfirmed;
};

// What the report must show, counted here as the day is made.
struct Expected {
  std::map<std::string, int> PerStation;
  std::set<std::string> Printers;
  int UnknownPrinterRuns = 0;
  std::map<std::string, int> Failures;
  int Unconfirmed = 0;
  int UnconfirmedOpen = 0;
  std::map<std::string, int> Logged, RecordedLive;
};

class Day {
 public:
  Day(const std::filesystem::path& folder, tavrin::records::Records& records)
      : folder_(folder), records_(records) {}

  bool Play(const StationPlan& plan, const std::vector<std::string>& morningDuplicates);
  const Expected& Result() const { return expected_; }

 private:
  int Below(int n) { return static_cast<int>(random_() % static_cast<unsigned>(n)); }

  static std::string TimeText(int seconds) {
    char text[40];
    std::snprintf(text, sizeof text, "2023-05-30 %02d:%02d:%02d", seconds / 3600, seconds / 60 % 60,
                  seconds % 60);
    return text;
  }

  // A new printer from the box: most carry a USB serial number of their own.
  std::string NewPrinter(const StationPlan& plan, bool portOnly) {
    const std::string head = "USB\\VID_" + ToUtf8(tavrin::build::VendorIdText) + "&PID_" +
                             ToUtf8(tavrin::build::ProductIdText) + "\\";
    if (Below(10) == 0 || portOnly) return head + plan.Port;
    char serial[16];
    std::snprintf(serial, sizeof serial, "TVP%06u", static_cast<unsigned>(++printers_));
    return head + serial;
  }

  // The record the production run writes, with its form's fields.
  RunRecord Record(const StationPlan& plan, const std::string& serial, const std::string& time,
                   const std::string& instanceId) {
    const tavrin::ConfigurationForm form = Form(plan);
    const tavrin::ConfigurationFrameResult frame =
        tavrin::BuildConfigurationFrame(form, FromUtf8(serial), FromUtf8(time));
    RunRecord run =
        tavrin::RunRecordOf(frame.Message == nullptr
                                ? frame.Press
                                : tavrin::BuildPressRecord(form, FromUtf8(serial), FromUtf8(time)));
    run.Block = frame.Block;
    run.Station = plan.Name;
    run.Model = plan.Model;
    run.InstanceId = instanceId;
    run.NamesDevice = !instanceId.empty() && tavrin::InstanceIdNamesDevice(FromUtf8(instanceId));
    return run;
  }

  static tavrin::ConfigurationForm Form(const StationPlan& plan) {
    tavrin::ConfigurationForm form = tavrin::StartupForm({2023, 5, 30, 8, 0, 0}, u"");
    form.ModelIndex = plan.Model;
    form.LanguageMask = 0x3;
    return form;
  }

  bool Log(const StationPlan& plan, const RunRecord& run, int number) {
    tavrin::ProductionRecord line;
    static_cast<tavrin::PressRecord&>(line) =
        tavrin::BuildPressRecord(Form(plan), FromUtf8(run.Serial), FromUtf8(run.Time));
    line.RunNumber = number;
    ++expected_.Logged[plan.Name];
    return tavrin::AppendLogLine(folder_ / (std::string(plan.Name) + ".txt"),
                                 tavrin::LogLineBytes(tavrin::FormatLogLine(line)));
  }

  void CountSuccess(const RunRecord& run) {
    ++expected_.PerStation[run.Station];
    if (run.NamesDevice) {
      expected_.Printers.insert(run.InstanceId);
    } else {
      ++expected_.UnknownPrinterRuns;
    }
  }

  bool Fail(RunRecord run, const char* outcome, const std::u16string& message) {
    run.Outcome = outcome;
    run.Message = ToUtf8(message);
    ++expected_.Failures[outcome];
    return records_.RecordRun(run, 0);
  }

  // A success from noon on: claimed, logged, recorded as given.
  bool Succeed(const StationPlan& plan, RunRecord run, int& number) {
    const SerialClaim claim =
        records_.ClaimSerial(run.Serial, run.InstanceId, run.NamesDevice, run.Station, run.Time);
    if (claim.Status != SerialClaim::State::Claimed &&
        claim.Status != SerialClaim::State::SamePrinter) {
      std::fprintf(stderr, "%s: the claim of %s was refused\n", run.Time.c_str(),
                   run.Serial.c_str());
      return false;
    }
    if (!Log(plan, run, number)) return false;
    run.RunNumber = number++;
    run.Outcome = "success";
    ++expected_.RecordedLive[plan.Name];
    CountSuccess(run);
    return records_.RecordRun(run, claim.Token);
  }

  // One afternoon press that goes wrong first for a roll below 10 of 100; false when it
  // cannot be recorded. The operator then does what the message asks and presses again.
  bool Mishap(const StationPlan& plan, RunRecord& run, int roll, int& seconds);

  std::filesystem::path folder_;
  tavrin::records::Records& records_;
  std::mt19937 random_{20230530};
  unsigned printers_ = 0;
  std::vector<std::string> given_;  // this afternoon's serials, for the reused one
  Expected expected_;
};

bool Day::Mishap(const StationPlan& plan, RunRecord& run, int roll, int& seconds) {
  const auto retry = [&] {
    seconds += 20 + Below(40);
    run.Time = TimeText(seconds);
  };
  if (roll < 3) {  // not plugged in yet: the printer is not found
    RunRecord lost = run;
    lost.InstanceId.clear();
    lost.NamesDevice = false;
    if (!Fail(lost, tavrin::OutcomeName(tavrin::ProductionOutcome::NotConnected),
              tavrin::production_messages::NotConnected)) {
      return false;
    }
    retry();
  } else if (roll < 6) {
    // The printer refused the block, or took only part of the frame: the claim goes back.
    const bool refused = roll < 4;
    const SerialClaim claim =
        records_.ClaimSerial(run.Serial, run.InstanceId, run.NamesDevice, run.Station, run.Time);
    if (claim.Status == SerialClaim::State::Claimed) records_.ReleaseClaim(claim.Token);
    if (!Fail(run,
              tavrin::OutcomeName(refused ? tavrin::ProductionOutcome::Refused
                                          : tavrin::ProductionOutcome::WriteFailed),
              refused ? tavrin::production_messages::Refused
                      : tavrin::production_messages::WriteFailed)) {
      return false;
    }
    retry();
  } else if (roll < 8 && !given_.empty()) {
    // A serial typed by hand that an earlier printer of the afternoon has: the operator
    // says No to the question and types the right one.
    RunRecord typed = run;
    typed.Serial = given_[static_cast<std::size_t>(Below(static_cast<int>(given_.size())))];
    const SerialClaim claim = records_.ClaimSerial(typed.Serial, typed.InstanceId,
                                                   typed.NamesDevice, typed.Station, typed.Time);
    if (claim.Status != SerialClaim::State::GivenBefore) return false;
    if (!Fail(typed, tavrin::OutcomeName(tavrin::ProductionOutcome::ReusedSerialDeclined),
              tavrin::ReusedSerialQuestion(FromUtf8(typed.Serial), claim.Time, claim.Station))) {
      return false;
    }
    retry();
  } else if (roll < 10) {  // a digit short
    RunRecord typed = Record(plan, run.Serial.substr(0, 9), run.Time, "");
    typed.Block.clear();  // refused before the block is built
    if (!Fail(typed, tavrin::OutcomeName(tavrin::ProductionOutcome::SerialRefused),
              tavrin::serial_messages::WrongLength)) {
      return false;
    }
    retry();
  }
  return true;
}

bool Day::Play(const StationPlan& plan, const std::vector<std::string>& morningDuplicates) {
  int seconds = 8 * 3600 + Below(120);
  int number = 1;
  int counter = plan.FirstCounter;
  int afternoon = 0;
  bool live = false;
  std::size_t duplicate = 0;
  const std::string firstSix = "E82305";
  while (seconds < 16 * 3600) {
    if (!live && seconds >= 12 * 3600) {
      // Lunch, and the new release started: its run numbers begin at 1 again.
      live = true;
      number = 1;
      seconds = 12 * 3600 + 40 * 60 + Below(300);
    }
    const LostReply* lost = nullptr;
    if (live) {
      ++afternoon;
      for (const LostReply& reply : plan.Unconfirmed) {
        if (reply.Run == afternoon) lost = &reply;
      }
    }
    const std::string printer = NewPrinter(plan, lost != nullptr && lost->PortOnly);
    std::string serial = tavrin::records::SerialWithCounter(firstSix, counter);
    // The old release could not know that another station had given a serial.
    if (!live && duplicate < morningDuplicates.size() && Below(20) == 0) {
      serial = morningDuplicates[duplicate++];
    } else {
      ++counter;
    }
    RunRecord run = Record(plan, serial, TimeText(seconds), printer);
    if (!live) {
      if (!Log(plan, run, number++)) return false;
      // Its printer is not in the log: the records will not know it.
      run.InstanceId.clear();
      run.NamesDevice = false;
      CountSuccess(run);
    } else {
      if (lost != nullptr) {
        // The whole frame went out and no reply came: the claim stays held for the printer.
        const SerialClaim claim = records_.ClaimSerial(run.Serial, run.InstanceId, run.NamesDevice,
                                                       run.Station, run.Time);
        if (claim.Status != SerialClaim::State::Claimed) return false;
        if (!Fail(run, tavrin::UnconfirmedOutcome, tavrin::production_messages::ReplyFailed)) {
          return false;
        }
        ++expected_.Unconfirmed;
        if (!lost->TriedAgain) {
          ++expected_.UnconfirmedOpen;
          seconds += 120 + Below(120);
          continue;
        }
        seconds += 30 + Below(30);
        run.Time = TimeText(seconds);
      } else if (!Mishap(plan, run, Below(100), seconds)) {
        return false;
      }
      if (!Succeed(plan, run, number)) return false;
      given_.push_back(run.Serial);
    }
    seconds += 80 + Below(100);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: records_report_day DIR\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::string error;
  const std::unique_ptr<tavrin::records::Records> records =
      tavrin::records::OpenRecords((folder / "records.db").string(), error);
  if (!records) {
    std::fprintf(stderr, "records: %s\n", error.c_str());
    return 1;
  }
  Day day(folder, *records);
  // Tried again, a lost reply is settled by the success that follows; a printer known only
  // by its port can never be told again, so it is put aside for the supervisor.
  const StationPlan east{"line-east", 0, 1, "1-1.2", {{25, false, true}, {70, true, false}}};
  const StationPlan west{"line-west", 9, 5001, "3-2", {{40, false, false}}};
  // West's morning gives again two serials that east gave in the morning.
  if (!day.Play(east, {}) || !day.Play(west, {"E823050004", "E823050012"})) {
    std::fprintf(stderr, "the day could not be made: %s\n", records->LastError().c_str());
    return 1;
  }
  const Expected& e = day.Result();
  int successes = 0, failures = 0;
  for (const auto& [station, runs] : e.PerStation) {
    std::printf("station %s %d\n", station.c_str(), runs);
    successes += runs;
  }
  for (const auto& [outcome, runs] : e.Failures) {
    std::printf("failure %s %d\n", outcome.c_str(), runs);
    failures += runs;
  }
  for (const auto& [station, lines] : e.Logged) {
    std::printf("logged %s %d\n", station.c_str(), lines);
  }
  for (const auto& [station, runs] : e.RecordedLive) {
    std::printf("recorded %s %d\n", station.c_str(), runs);
  }
  std::printf("runs %d\nsuccesses %d\nprinters %zu\nunknown %d\nunconfirmed %d\nopen %d\n",
              successes + failures, successes, e.Printers.size(), e.UnknownPrinterRuns,
              e.Unconfirmed, e.UnconfirmedOpen);
  return 0;
}
