#include "records/record_report.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <vector>

namespace tavrin::records {

namespace {

// What the page is made of, gathered one row at a time.
struct Tally {
  std::map<std::string, std::map<std::string, int>> PerHour;  // hour -> station -> runs
  std::set<std::string> Stations;
  std::map<std::string, int> Failures;  // message (or outcome) -> runs
  struct Range {
    std::string First, Last;
    int Count = 0;
  };
  std::map<std::pair<std::string, std::string>, Range> Ranges;  // (model, month)
  struct Given {
    std::set<std::string> Printers;
    int Unknown = 0;  // successes on printers that cannot be told apart
    std::vector<std::string> Where;
  };
  std::map<std::string, Given> Serials;
  int Runs = 0;
  int Imports = 0;
};

}  // namespace

struct ShiftReport::Impl : Tally {};

void ShiftReport::ImplDeleter::operator()(Impl* impl) const { delete impl; }

ShiftReport::Impl& ShiftReport::State() {
  if (!impl_) impl_.reset(new Impl);
  return *impl_;
}

namespace {

bool IsSuccess(const std::string& outcome) { return outcome.rfind("success", 0) == 0; }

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

constexpr const char* Colours[] = {"#1f77b4", "#ff7f0e", "#2ca02c", "#d62728",
                                   "#9467bd", "#8c564b", "#e377c2", "#17becf"};

std::string Number(int value) { return std::to_string(value); }

std::string PageHead(const std::string& title, const Tally& s) {
  return "<!DOCTYPE html>\n<html lang=\"zh\"><head><meta charset=\"utf-8\">"
         "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
         "style-src 'unsafe-inline'\"><title>" +
         Escape(title) +
         "</title><style>body{font-family:sans-serif;margin:24px;color:#222}"
         "table{border-collapse:collapse;margin:8px 0 24px}td,th{border:1px solid #bbb;"
         "padding:4px 10px;text-align:left}th{background:#eee}.none{color:#777}</style>"
         "</head><body>\n<h1>" +
         Escape(title) + "</h1>\n<p>" + Number(s.Runs) + " production runs, " + Number(s.Imports) +
         " imports.</p>\n";
}

// The chart's measures: one group of bars per hour, one bar per station in each group.
struct Chart {
  static constexpr int BarWidth = 18;
  static constexpr int Height = 220;  // of the bars' area
  static constexpr int Left = 48;
  std::vector<std::string> Stations;
  int Highest = 1;  // the most runs of one station in one hour
  int GroupWidth = 0;
  int Width = 0;
  int PageHeight = 0;

  explicit Chart(const Tally& s) : Stations(s.Stations.begin(), s.Stations.end()) {
    for (const auto& [hour, counts] : s.PerHour) {
      for (const auto& [station, count] : counts) Highest = std::max(Highest, count);
    }
    GroupWidth = static_cast<int>(Stations.size()) * BarWidth + 16;
    // Room for the last slanted label on the right.
    Width = Left + static_cast<int>(s.PerHour.size()) * GroupWidth + 130;
    PageHeight = Height + 110 + 20 * static_cast<int>(Stations.size());
  }
};

std::string Axes(const Chart& c) {
  const std::string left = Number(Chart::Left), bottom = Number(20 + Chart::Height);
  return "<line x1=\"" + left + "\" y1=\"20\" x2=\"" + left + "\" y2=\"" + bottom +
         "\" stroke=\"#444\"/>\n<line x1=\"" + left + "\" y1=\"" + bottom + "\" x2=\"" +
         Number(c.Width - 10) + "\" y2=\"" + bottom + "\" stroke=\"#444\"/>\n<text x=\"" +
         Number(Chart::Left - 6) + "\" y=\"26\" text-anchor=\"end\" font-size=\"12\">" +
         Number(c.Highest) + "</text>\n";
}

// One hour's bars, starting at `x`, and the hour's slanted label under them.
std::string HourBars(const Chart& c, int x, const std::string& hour,
                     const std::map<std::string, int>& counts) {
  std::string svg;
  for (std::size_t i = 0; i < c.Stations.size(); ++i) {
    const auto found = counts.find(c.Stations[i]);
    const int count = found == counts.end() ? 0 : found->second;
    const int barHeight = count * Chart::Height / c.Highest;
    svg += "<rect class=\"bar\" x=\"" + Number(x + static_cast<int>(i) * Chart::BarWidth) +
           "\" y=\"" + Number(20 + Chart::Height - barHeight) + "\" width=\"" +
           Number(Chart::BarWidth - 2) + "\" height=\"" + Number(barHeight) + "\" fill=\"" +
           Colours[i % 8] + "\"><title>" + Escape(c.Stations[i]) + " " + Escape(hour) + ":00 — " +
           Number(count) + "</title></rect>\n";
  }
  const std::string labelY = Number(36 + Chart::Height);
  return svg + "<text x=\"" + Number(x) + "\" y=\"" + labelY +
         "\" font-size=\"11\" transform=\"rotate(30 " + Number(x) + " " + labelY + ")\">" +
         Escape(hour) + ":00</text>\n";
}

std::string Legend(const Chart& c) {
  std::string svg;
  for (std::size_t i = 0; i < c.Stations.size(); ++i) {
    const int y = Chart::Height + 100 + 20 * static_cast<int>(i);
    svg += "<rect x=\"" + Number(Chart::Left) + "\" y=\"" + Number(y - 11) +
           "\" width=\"12\" height=\"12\" fill=\"" + Colours[i % 8] + "\"/><text x=\"" +
           Number(Chart::Left + 18) + "\" y=\"" + Number(y) + "\" font-size=\"13\">" +
           Escape(c.Stations[i]) + "</text>\n";
  }
  return svg;
}

std::string RunsPerHour(const Tally& s) {
  std::string html = "<h2>Successful runs per hour and station</h2>\n";
  if (s.PerHour.empty()) return html + "<p class=\"none\">No successful runs.</p>\n";
  const Chart chart(s);
  html += "<svg id=\"runs-per-hour\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
          Number(chart.Width) + "\" height=\"" + Number(chart.PageHeight) +
          "\" role=\"img\" aria-label=\"Runs per hour and station\">\n" + Axes(chart);
  int x = Chart::Left + 8;
  for (const auto& [hour, counts] : s.PerHour) {
    html += HourBars(chart, x, hour, counts);
    x += chart.GroupWidth;
  }
  return html + Legend(chart) + "</svg>\n";
}

std::string FailuresByMessage(const Tally& s) {
  std::string html = "<h2>Failures by message</h2>\n";
  if (s.Failures.empty()) return html + "<p class=\"none\">No failed runs.</p>\n";
  html += "<table><tr><th>Message</th><th>Runs</th></tr>\n";
  for (const auto& [message, count] : s.Failures) {
    html += "<tr><td>" + Escape(message) + "</td><td>" + Number(count) + "</td></tr>\n";
  }
  return html + "</table>\n";
}

std::string SerialRanges(const Tally& s) {
  std::string html =
      "<h2>Serial ranges per model and month</h2>\n<table><tr><th>Model</th><th>Month "
      "(YYMM)</th><th>First</th><th>Last</th><th>Printers</th></tr>\n";
  for (const auto& [key, range] : s.Ranges) {
    html += "<tr><td>" + Escape(key.first) + "</td><td>" + Escape(key.second) + "</td><td>" +
            Escape(range.First) + "</td><td>" + Escape(range.Last) + "</td><td>" +
            Number(range.Count) + "</td></tr>\n";
  }
  return html + "</table>\n";
}

std::string GivenTwice(const Tally& s) {
  std::string rows;
  for (const auto& [serial, given] : s.Serials) {
    if (given.Printers.size() + static_cast<std::size_t>(given.Unknown) < 2) continue;
    std::string where;
    for (const std::string& place : given.Where) where += (where.empty() ? "" : "; ") + place;
    rows += "<tr><td>" + Escape(serial) + "</td><td>" + Escape(where) + "</td></tr>\n";
  }
  return "<h2>Serials given to two printers</h2>\n" +
         (rows.empty() ? std::string("<p class=\"none\">None.</p>\n")
                       : "<table id=\"reused\"><tr><th>Serial</th><th>Given at</th></tr>\n" + rows +
                             "</table>\n");
}

}  // namespace

void ShiftReport::Add(const RecordRow& row) {
  Impl& s = State();
  if (row.Kind == RecordRow::Type::Import) {
    ++s.Imports;
    return;
  }
  const RunRecord& run = row.Run;
  ++s.Runs;
  if (!IsSuccess(run.Outcome)) {
    ++s.Failures[run.Message.empty() ? run.Outcome : run.Message];
    return;
  }
  s.Stations.insert(run.Station);
  ++s.PerHour[run.Time.substr(0, 13)][run.Station];
  if (run.Serial.size() == 10) {
    Tally::Range& range = s.Ranges[{run.ProductName, run.Serial.substr(2, 4)}];
    if (range.Count == 0 || run.Serial < range.First) range.First = run.Serial;
    if (range.Count == 0 || run.Serial > range.Last) range.Last = run.Serial;
    ++range.Count;
  }
  Tally::Given& given = s.Serials[run.Serial];
  // A printer not known (a run read from an old log) or known only by its port (no USB
  // serial of its own) counts as one of its own each time: two such runs may well have
  // been two printers.
  if (run.InstanceId.empty() || !run.NamesDevice) {
    ++given.Unknown;
  } else {
    given.Printers.insert(run.InstanceId);
  }
  given.Where.push_back(run.Station + " " + run.Time);
}

std::string ShiftReport::Html(const std::string& title) const {
  static const Impl Empty;
  const Tally& s = impl_ ? *impl_ : Empty;
  return PageHead(title, s) + RunsPerHour(s) + FailuresByMessage(s) + SerialRanges(s) +
         GivenTwice(s) + "</body></html>\n";
}

}  // namespace tavrin::records
