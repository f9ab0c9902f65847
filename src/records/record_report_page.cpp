// The shift report's page, written from the counts.

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "records/record_report.h"

namespace tavrin::records {

namespace {

// Works byte by byte, which leaves Chinese and other multi-byte UTF-8 whole, as their bytes are
// all above 0x7F. With both kinds of quote replaced, the result may stand in an element or in a
// quoted attribute. Pass raw text exactly once: a second pass turns "&lt;" into "&amp;lt;", which
// the reader would see as "&lt;".
std::string Escape(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// A text of the records in the page's English: a Chinese one (the run's messages, a
// station's name) says so, for its glyphs.
std::string Text(const std::string& text) {
  // Both branches escape, so callers pass raw text and get markup back. That markup does not
  // belong inside a title element or an attribute, where the span would show as plain characters;
  // such places take Escape alone.
  return HasChinese(text) ? "<span lang=\"zh\">" + Escape(text) + "</span>" : Escape(text);
}

// The attribute with its leading blank, for an element that is there already. Legend puts it on an
// SVG tspan, since an HTML span has no place inside SVG text.
std::string LangOf(const std::string& text) { return HasChinese(text) ? " lang=\"zh\"" : ""; }

// HourBars and Legend both index this by the station's position modulo 8, which is what makes a
// bar match its legend entry. A ninth station gets the first colour again. The 8 is written out in
// both places, so a change in the number of colours has to reach both.
constexpr const char* Colours[] = {"#1f77b4", "#ff7f0e", "#2ca02c", "#d62728",
                                   "#9467bd", "#8c564b", "#e377c2", "#17becf"};
constexpr char GridColour[] = "#d9d9d9";

std::string Number(int value) { return std::to_string(value); }

// Only exactly 1 takes the singular: 0 gives "0 runs".
std::string Plural(int count, const char* one, const char* many) {
  return Number(count) + " " + (count == 1 ? one : many);
}

// The policy in the head lets the browser load nothing and apply only inline styles, so whatever
// the page shows must be written into it: a script, an image file or an outside style sheet would
// be blocked. The title goes through Escape in the title element, which holds plain text only, and
// through Text in the heading, where the language span works.
std::string PageHead(const std::string& title) {
  return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
         "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
         "style-src 'unsafe-inline'\"><title>" +
         Escape(title) +
         "</title><style>body{font-family:sans-serif;margin:24px;color:#222}"
         "table{border-collapse:collapse;margin:8px 0 24px}td,th{border:1px solid #bbb;"
         "padding:4px 10px;text-align:left;vertical-align:top}th{background:#eee}"
         "td.n{text-align:right}td.at{white-space:nowrap}td.message{white-space:pre-line}.none{"
         "color:#777}"
         ".check{border:3px solid #b00020;background:#fdecea;padding:2px 16px 4px;"
         "margin:8px 0 24px}.check h2{color:#b00020}.check th{background:#f6cfd3}"
         "tr.unconfirmed td{background:#fdecea;font-weight:bold}</style>"
         "</head><body>\n<h1>" +
         Text(title) + "</h1>\n";
}

// What the page covers: its runs, their period, the bounds asked for, the printers.
std::string Summary(const ShiftCounts& s, const RecordFilter& filter) {
  // Failures are kept per outcome, so the number for the whole page is the sum over the outcomes.
  int failed = 0;
  for (const auto& [outcome, failure] : s.Failures) failed += failure.Runs;
  std::string html = "<p id=\"summary\">" + Plural(s.Runs, "production run", "production runs") +
                     ": " + Number(s.Successes) + " successful, " + Number(failed) +
                     " did not succeed; " + Plural(s.Imports, "import", "imports") + ".</p>\n";
  html += "<p id=\"period\">";
  // Without runs there is no first or last time to print, so the sentence is replaced as a whole.
  html += s.Runs == 0
              ? std::string("No runs.")
              : "Runs from <b>" + Escape(s.FirstRun) + "</b> to <b>" + Escape(s.LastRun) + "</b>.";
  // Collected first and joined after, so that the sentence appears only when a bound was given.
  // Since and a station, for instance, give "Records asked for: since 2024-01-01, station A."
  std::vector<std::string> asked;
  if (filter.Since) asked.push_back("since " + Escape(*filter.Since));
  if (filter.Until) asked.push_back("until " + Escape(*filter.Until));
  if (filter.Station) asked.push_back("station " + Text(*filter.Station));
  if (filter.Serial) asked.push_back("serial " + Text(*filter.Serial));
  if (filter.Batch) asked.push_back("batch " + Text(*filter.Batch));
  if (!asked.empty()) {
    html += " Records asked for:";
    for (std::size_t i = 0; i < asked.size(); ++i) html += (i == 0 ? " " : ", ") + asked[i];
    html += ".";
  }
  html += "</p>\n<p id=\"printers\">Printers: <b>" + Number(static_cast<int>(s.Printers.size())) +
          "</b>, told apart by their USB serial numbers, in <b>" + Number(s.Successes) + "</b> " +
          (s.Successes == 1 ? "successful run." : "successful runs.");
  if (s.UnknownPrinterRuns > 0) {
    html += " <b>" + Number(s.UnknownPrinterRuns) + "</b> of those " +
            (s.UnknownPrinterRuns == 1 ? "runs was" : "runs were") +
            " on a printer not known (read from a production log, or a printer without a "
            "USB serial number, known only by its port).";
  }
  return html + "</p>\n";
}

// Returns markup, already escaped, so callers add it as it is. An identifier that names only the
// USB port is still shown, with a note, because it tells where the printer was plugged in but not
// which printer it was.
std::string PrinterOf(const RunSeen& run) {
  if (run.InstanceId.empty()) return "not known";
  if (!run.NamesDevice) return Text(run.InstanceId) + " (its USB port: no USB serial number)";
  return Text(run.InstanceId);
}

// Listed before everything else: each needs a look at its printer.
std::string UnconfirmedRuns(const ShiftCounts& s) {
  // Without unconfirmed runs the page has no warning box at all, not even an empty one.
  if (s.Unconfirmed.empty()) return {};
  // Counted in a pass of its own because the heading with this number comes before the rows. An
  // empty SettledAt is what marks a run as still to check, here and in the State column below.
  int open = 0;
  for (const ShiftCounts::UnconfirmedRun& run : s.Unconfirmed) {
    if (run.SettledAt.empty()) ++open;
  }
  std::string html =
      "<div class=\"check\" id=\"unconfirmed\">\n<h2>" +
      Plural(static_cast<int>(s.Unconfirmed.size()), "unconfirmed run", "unconfirmed runs") + ": " +
      Number(open) +
      " to check</h2>\n<p>The whole configuration went out and no answer came back: the "
      "printer may hold the serial, and the records keep it held for that printer. Check each "
      "printer marked <b>to check</b>: does it hold that serial?</p>\n"
      "<table><tr><th>Time</th><th>Station</th><th>Serial</th><th>Printer</th><th>Message</th>"
      "<th>State</th></tr>\n";
  // Settled runs stay in the table beside the open ones, so the heading may read "3 unconfirmed
  // runs: 1 to check" above three rows.
  for (const ShiftCounts::UnconfirmedRun& run : s.Unconfirmed) {
    const RunSeen& r = run.Run;
    html +=
        "<tr><td class=\"at\">" + Escape(r.Time) + "</td><td class=\"at\">" + Text(r.Station) +
        "</td><td>" + Text(r.Serial) + "</td><td>" + PrinterOf(r) + "</td><td class=\"message\">" +
        Text(r.Message) + "</td><td>" +
        (run.SettledAt.empty() ? std::string("<b>to check</b>")
                               : "settled: configured with this serial at " + Text(run.SettledAt)) +
        "</td></tr>\n";
  }
  return html + "</table>\n</div>\n";
}

// The chart's measures: one group of bars per hour, one bar per station in each group.
struct Chart {
  // The step from one bar to the next; HourBars draws each bar 2 narrower, which leaves the gap
  // between neighbours.
  static constexpr int BarWidth = 18;
  static constexpr int Height = 220;  // of the bars' area
  static constexpr int Top = 20;
  // Where the vertical axis stands; the tick numbers and the turned caption need the room to its
  // left.
  static constexpr int Left = 56;
  // A station's index here sets its place in each group, its colour and its line in the legend.
  std::vector<std::string> Stations;
  std::vector<std::string> Hours;
  // The last tick is the top of the scale, so this must not be empty once the constructor is done.
  std::vector<int> Ticks;
  int GroupWidth = 0;
  int Width = 0;
  int PageHeight = 0;

  // Works out all measures once, so that the drawing functions only read them. With 3 stations and
  // 8 hours, GroupWidth is 3 * 18 + 16 = 70, Width is 56 + 8 * 70 + 130 = 746 and PageHeight is
  // 220 + 110 + 60 = 390.
  explicit Chart(const ShiftCounts& s) : Hours(ChartHours(s.PerHour)) {
    for (const auto& [station, runs] : s.PerStation) Stations.push_back(station);
    // Starts at 1 rather than 0 so that AxisTicks is never asked for a scale of no height: YOf
    // divides by the last tick.
    int highest = 1;  // the most runs of one station in one hour
    for (const auto& [hour, counts] : s.PerHour) {
      for (const auto& [station, count] : counts) highest = std::max(highest, count);
    }
    Ticks = AxisTicks(highest);
    GroupWidth = static_cast<int>(Stations.size()) * BarWidth + 16;
    // Room for the last slanted label on the right.
    Width = Left + static_cast<int>(Hours.size()) * GroupWidth + 130;
    PageHeight = Height + 110 + 20 * static_cast<int>(Stations.size());
  }
  int Scale() const { return Ticks.back(); }
  int Bottom() const { return Top + Height; }
  // SVG's y grows downwards, so more runs mean a smaller y. With a scale of 10, 0 runs give 240
  // (the bottom), 5 give 240 - 5 * 220 / 10 = 130 and 10 give 20 (the top). The multiplication has
  // to come first: in whole numbers 5 / 10 would be 0.
  int YOf(int runs) const { return Bottom() - runs * Height / Scale(); }
};

// One step of the scale: its tick and number, and a line across the chart above zero.
std::string Tick(const Chart& c, int tick) {
  const std::string y = Number(c.YOf(tick));
  std::string svg;
  // At zero the horizontal axis drawn by Axes already lies there.
  if (tick != 0) {
    svg = "<line class=\"grid\" x1=\"" + Number(Chart::Left) + "\" y1=\"" + y + "\" x2=\"" +
          Number(c.Width - 10) + "\" y2=\"" + y + "\" stroke=\"" + GridColour +
          "\" shape-rendering=\"crispEdges\"/>\n";
  }
  // The number's y is its baseline, so it is set 4 lower than the tick to look centred on it.
  return svg + "<line x1=\"" + Number(Chart::Left - 5) + "\" y1=\"" + y + "\" x2=\"" +
         Number(Chart::Left) + "\" y2=\"" + y + "\" stroke=\"#444\"/><text class=\"tick\" x=\"" +
         Number(Chart::Left - 8) + "\" y=\"" + Number(c.YOf(tick) + 4) +
         "\" text-anchor=\"end\" font-size=\"12\">" + Number(tick) + "</text>\n";
}

// SVG paints in document order, so the ticks and grid lines come first and the two axes lie over
// them. RunsPerHour adds the bars after this for the same reason: the grid stays behind them.
std::string Axes(const Chart& c) {
  std::string svg;
  for (const int tick : c.Ticks) svg += Tick(c, tick);
  const std::string left = Number(Chart::Left), right = Number(c.Width - 10);
  const std::string top = Number(Chart::Top), bottom = Number(c.Bottom());
  // The caption is turned about its own anchor point, so the same y must stand in both the
  // position and the rotation; otherwise the text would swing away from the axis.
  const std::string middle = Number(Chart::Top + Chart::Height / 2);
  return svg + "<line x1=\"" + left + "\" y1=\"" + top + "\" x2=\"" + left + "\" y2=\"" + bottom +
         "\" stroke=\"#444\"/>\n<line x1=\"" + left + "\" y1=\"" + bottom + "\" x2=\"" + right +
         "\" y2=\"" + bottom + "\" stroke=\"#444\"/>\n<text x=\"14\" y=\"" + middle +
         "\" font-size=\"12\" text-anchor=\"middle\" transform=\"rotate(-90 14 " + middle +
         ")\">runs per hour</text>\n";
}

// One hour's bars, starting at `x`, and the hour's slanted label under them.
std::string HourBars(const Chart& c, int x, const std::string& hour,
                     const std::map<std::string, int>* counts) {
  std::string svg;
  // A station without runs in this hour still takes its place with a bar of height 0, so each
  // station's bar stands at the same offset in every group.
  for (std::size_t i = 0; i < c.Stations.size(); ++i) {
    int count = 0;
    // Null stands for an hour on the axis in which no station had a successful run.
    if (counts != nullptr) {
      const auto found = counts->find(c.Stations[i]);
      if (found != counts->end()) count = found->second;
    }
    const int y = c.YOf(count);
    // An SVG rectangle hangs down from its y, so the height is the distance to the bottom line.
    // For x = 64 the third bar (i = 2) starts at 64 + 2 * 18 = 100. The inner title is the
    // browser's tooltip and holds text only, hence Escape and not Text.
    svg += "<rect class=\"bar\" x=\"" + Number(x + static_cast<int>(i) * Chart::BarWidth) +
           "\" y=\"" + Number(y) + "\" width=\"" + Number(Chart::BarWidth - 2) + "\" height=\"" +
           Number(c.Bottom() - y) + "\" fill=\"" + Colours[i % 8] + "\"><title>" +
           Escape(c.Stations[i]) + " " + Escape(hour) + ":00 — " + Number(count) +
           "</title></rect>\n";
  }
  // Used for the position and for the centre of the rotation, so that the label slants down from
  // its own start under the group.
  const std::string labelY = Number(c.Bottom() + 16);
  return svg + "<text x=\"" + Number(x) + "\" y=\"" + labelY +
         "\" font-size=\"11\" transform=\"rotate(30 " + Number(x) + " " + labelY + ")\">" +
         Escape(hour) + ":00</text>\n";
}

// Each station's colour and its total of successful runs.
std::string Legend(const Chart& c, const ShiftCounts& s) {
  std::string svg;
  for (std::size_t i = 0; i < c.Stations.size(); ++i) {
    const std::string& station = c.Stations[i];
    // The first line's baseline is at 320, below the slanted hour labels, and each further station
    // adds 20. The last baseline comes out 30 above the lower edge, because PageHeight grows by
    // the same 20 per station; change the two together.
    const int y = Chart::Height + 100 + 20 * static_cast<int>(i);
    // The lookup with at() cannot fail as long as the chart was made from these same counts, since
    // its stations are the keys of PerStation.
    svg += "<rect x=\"" + Number(Chart::Left) + "\" y=\"" + Number(y - 11) +
           "\" width=\"12\" height=\"12\" fill=\"" + Colours[i % 8] +
           "\"/><text class=\"total\" x=\"" + Number(Chart::Left + 18) + "\" y=\"" + Number(y) +
           "\" font-size=\"13\"><tspan" + LangOf(station) + ">" + Escape(station) +
           "</tspan>: " + Plural(s.PerStation.at(station), "run", "runs") + "</text>\n";
  }
  return svg;
}

std::string RunsPerHour(const ShiftCounts& s) {
  std::string html = "<h2>Successful runs per hour and station</h2>\n";
  // Returns before a Chart is made, so the chart code may count on at least one hour with an
  // entry.
  if (s.PerHour.empty()) return html + "<p class=\"none\">No successful runs.</p>\n";
  const Chart chart(s);
  html += "<svg id=\"runs-per-hour\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
          Number(chart.Width) + "\" height=\"" + Number(chart.PageHeight) +
          "\" role=\"img\" aria-label=\"Runs per hour and station\">\n" + Axes(chart);
  // Half of the 16 that GroupWidth leaves between groups, to keep the first bar off the axis.
  int x = Chart::Left + 8;
  for (const std::string& hour : chart.Hours) {
    // An hour of the axis may be missing from PerHour; it is passed on as null and still takes a
    // group's width, which keeps the time axis even.
    const auto counts = s.PerHour.find(hour);
    html += HourBars(chart, x, hour, counts == s.PerHour.end() ? nullptr : &counts->second);
    x += chart.GroupWidth;
  }
  return html + Legend(chart, s) + "</svg>\n";
}

std::string FailuresByOutcome(const ShiftCounts& s) {
  std::string html = "<h2>Runs that did not succeed, by outcome</h2>\n";
  if (s.Failures.empty()) return html + "<p class=\"none\">None.</p>\n";
  // The unconfirmed first, then the most frequent.
  std::vector<const std::pair<const std::string, ShiftCounts::Failure>*> rows;
  // Pointers to the map's own entries, which are sorted in place of copies; they hold because
  // nothing changes the counts while the page is written.
  for (const auto& entry : s.Failures) rows.push_back(&entry);
  // Stable, so outcomes with equally many runs keep the order they have in the counts. One
  // unconfirmed run, 3 of outcome A and 7 of outcome B come out as unconfirmed, B, A.
  std::stable_sort(rows.begin(), rows.end(), [](const auto* a, const auto* b) {
    const bool aFirst = a->first == UnconfirmedOutcome, bFirst = b->first == UnconfirmedOutcome;
    if (aFirst != bFirst) return aFirst;
    return a->second.Runs > b->second.Runs;
  });
  html +=
      "<table id=\"failures\"><tr><th>Outcome</th><th>Runs</th><th>Example (the first)</th>"
      "<th>At</th></tr>\n";
  for (const auto* row : rows) {
    const ShiftCounts::Failure& failure = row->second;
    // The first piece is made a std::string because two plain character pointers cannot be added.
    // The row's class is the one PageHead styles in bold on red.
    html += std::string(row->first == UnconfirmedOutcome ? "<tr class=\"unconfirmed\">" : "<tr>") +
            "<td>" + Text(row->first) + "</td><td class=\"n\">" + Number(failure.Runs) +
            "</td><td class=\"message\">" + Text(failure.Example.Message) +
            "</td><td class=\"at\">" + Text(failure.Example.Station) + " " +
            Escape(failure.Example.Time) + "</td></tr>\n";
  }
  return html + "</table>\n";
}

std::string SerialRanges(const ShiftCounts& s) {
  std::string html =
      "<h2>Serial ranges per model and month</h2>\n<table id=\"ranges\"><tr><th>Model</th>"
      "<th>Month (YYMM)</th><th>First</th><th>Last</th><th>Printers</th><th>Runs</th>"
      "<th>Runs on a printer not known</th></tr>\n";
  // One row for each pair of model and month in the counts. Printers counts distinct ones and Runs
  // counts runs, so a printer configured twice makes the second number larger than the first.
  for (const auto& [key, range] : s.Ranges) {
    html += "<tr><td>" + Text(key.first) + "</td><td>" + Text(key.second) + "</td><td>" +
            Text(range.First) + "</td><td>" + Text(range.Last) + "</td><td class=\"n\">" +
            Number(static_cast<int>(range.Printers.size())) + "</td><td class=\"n\">" +
            Number(range.Runs) + "</td><td class=\"n\">" + Number(range.UnknownPrinterRuns) +
            "</td></tr>\n";
  }
  return html + "</table>\n";
}

std::string Percent(int part, int whole) {
  // Nothing to divide by: a dash says "no figure", where 0.0 % would claim that all had failed.
  if (whole == 0) return "–";
  char text[16];
  // The 100.0 makes the whole calculation floating point: 2 of 3 gives "66.7 %".
  std::snprintf(text, sizeof text, "%.1f %%", 100.0 * part / whole);
  return text;
}

// The yield counts printers and not runs: FirstPass out of Printers. With 12 runs on 10 printers,
// 10 of the runs passed and 9 printers passed first time, the row shows 90.0 %, not 10 out of 12.
std::string YieldPerSlot(const ShiftCounts& s) {
  std::string html = "<h2>Yield per station and slot</h2>\n";
  if (s.PerSlot.empty()) return html + "<p class=\"none\">No runs.</p>\n";
  html +=
      "<table id=\"slots\"><tr><th>Station</th><th>Slot</th><th>Runs</th><th>Passed</th>"
      "<th>Printers</th><th>First-pass yield</th></tr>\n";
  for (const auto& [key, slot] : s.PerSlot) {
    // Slot 0 is no real slot but a run started by a press of the button, so it shows as a dash.
    html += "<tr><td>" + Text(key.first) + "</td><td class=\"n\">" +
            (key.second == 0 ? std::string("–") : Number(key.second)) + "</td><td class=\"n\">" +
            Number(slot.Runs) + "</td><td class=\"n\">" + Number(slot.Passed) +
            "</td><td class=\"n\">" + Number(slot.Printers) + "</td><td class=\"n\">" +
            Percent(slot.FirstPass, slot.Printers) + "</td></tr>\n";
  }
  return html + "</table>\n";
}

std::string GivenTwice(const ShiftCounts& s) {
  std::string rows;
  for (const auto& [serial, given] : s.Serials) {
    // Each unknown counts as a printer of its own, since nothing shows that it was the same one.
    // One known printer and one unknown make 2 and are listed; a serial with one known printer and
    // no unknown is left out, however often it was sent.
    if (given.Printers.size() + static_cast<std::size_t>(given.Unknown) < 2) continue;
    std::string where;
    for (const std::string& place : given.Where) where += (where.empty() ? "" : "; ") + place;
    rows += "<tr><td>" + Text(serial) + "</td><td>" + Text(where) + "</td></tr>\n";
  }
  return "<h2>Serials given to two printers</h2>\n" +
         (rows.empty() ? std::string("<p class=\"none\">None.</p>\n")
                       : "<table id=\"reused\"><tr><th>Serial</th><th>Given at</th></tr>\n" + rows +
                             "</table>\n");
}

// The serials of the leases no printer has, as runs of consecutive serials of one state and
// reason, and the leases still open.
std::string LeaseGaps(const std::vector<LedgerLease>& ledger) {
  // Without any leases the page has no section on them, rather than one that says "None." twice.
  if (ledger.empty()) return {};
  std::string gaps;
  std::string open;
  for (const LedgerLease& lease : ledger) {
    const std::vector<LedgerSerial>& serials = lease.Serials;
    // The loop has no step of its own: i jumps to the end of each stretch, and end starts at i +
    // 1, so it always moves on. Given, two Unconfirmed with the same reason and Given make three
    // stretches, of which only the middle one gives a row, with count 2. Only neighbours are
    // compared, so the range shown is right only while a lease's serials stand in ascending order.
    for (std::size_t i = 0; i < serials.size();) {
      const LedgerSerial& first = serials[i];
      std::size_t end = i + 1;
      while (end < serials.size() && serials[end].State == first.State &&
             serials[end].Why == first.Why) {
        ++end;
      }
      // A given serial has its printer and an open one may still get one; any other state leaves a
      // hole in the numbering.
      const bool gap = first.State != LeasedState::Given && first.State != LeasedState::Open;
      if (gap) {
        const std::string range =
            end - i == 1 ? first.Serial : first.Serial + " to " + serials[end - 1].Serial;
        gaps += "<tr><td>" + Text(range) + "</td><td>" + Number(static_cast<int>(end - i)) +
                "</td><td class=\"at\">" + Text(lease.Lease.Station) + "</td><td>" +
                LeasedStateName(first.State) + "</td><td class=\"message\">" +
                Text(first.Why.empty() && first.State == LeasedState::Unconfirmed
                         ? std::string("held for its printer: check it (records void)")
                         : first.Why) +
                "</td></tr>\n";
      }
      i = end;
    }
    // This looks at the state of the lease and not of its serials, so one open lease may show up
    // in both tables.
    if (lease.Lease.State == LeaseOpen) {
      open += "<tr><td>" + Number(static_cast<int>(lease.Lease.Id)) + "</td><td class=\"at\">" +
              Text(lease.Lease.Station) + "</td><td>" +
              Text(serials.empty() ? "" : serials.front().Serial + " to " + serials.back().Serial) +
              "</td><td class=\"at\">" + Escape(lease.Lease.Time) + "</td><td>" +
              Number(lease.Open) + "</td></tr>\n";
    }
  }
  std::string html = "<h2>Serial leases</h2>\n<h3>Gaps</h3>\n";
  html += gaps.empty() ? std::string("<p class=\"none\">None.</p>\n")
                       : "<table id=\"lease-gaps\"><tr><th>Serials</th><th>Count</th>"
                         "<th>Station</th><th>State</th><th>Why</th></tr>\n" +
                             gaps + "</table>\n";
  html += "<h3>Leases still open</h3>\n";
  html += open.empty() ? std::string("<p class=\"none\">None.</p>\n")
                       : "<table id=\"leases-open\"><tr><th>Lease</th><th>Station</th>"
                         "<th>Serials</th><th>Leased</th><th>Not claimed yet</th></tr>\n" +
                             open + "</table>\n";
  return html;
}

}  // namespace

// Replaces the leases of an earlier call rather than adding to them. Call it before Html; with no
// leases set, the page leaves out their section.
void ShiftReport::AddLeases(std::vector<LedgerLease> ledger) { leases_ = std::move(ledger); }

// The order of the sections is set here alone, as each function returns a finished piece of markup
// and shares nothing with the others but the counts. Give the title as raw text: PageHead escapes
// it.
std::string ShiftReport::Html(const std::string& title, const RecordFilter& filter) const {
  const ShiftCounts& s = counts_;
  return PageHead(title) + Summary(s, filter) + UnconfirmedRuns(s) + RunsPerHour(s) +
         FailuresByOutcome(s) + YieldPerSlot(s) + SerialRanges(s) + GivenTwice(s) +
         LeaseGaps(leases_) + "</body></html>\n";
}

}  // namespace tavrin::records
