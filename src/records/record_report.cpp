#include "records/record_report.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <vector>

namespace tavrin::records {

struct ShiftReport::Impl {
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
    int Unknown = 0;  // successes on a printer that cannot be told apart
    std::vector<std::string> Where;
  };
  std::map<std::string, Given> Serials;
  int Runs = 0;
  int Imports = 0;
};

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
    Impl::Range& range = s.Ranges[{run.ProductName, run.Serial.substr(2, 4)}];
    if (range.Count == 0 || run.Serial < range.First) range.First = run.Serial;
    if (range.Count == 0 || run.Serial > range.Last) range.Last = run.Serial;
    ++range.Count;
  }
  Impl::Given& given = s.Serials[run.Serial];
  // A printer not known (a run read from an old log) counts as one of its own each time.
  if (run.InstanceId.empty()) {
    ++given.Unknown;
  } else {
    given.Printers.insert(run.InstanceId);
  }
  given.Where.push_back(run.Station + " " + run.Time);
}

std::string ShiftReport::Html(const std::string& title) const {
  static const Impl Empty;
  const Impl& s = impl_ ? *impl_ : Empty;
  std::string page =
      "<!DOCTYPE html>\n<html lang=\"zh\"><head><meta charset=\"utf-8\">"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
      "style-src 'unsafe-inline'\"><title>" +
      Escape(title) +
      "</title><style>body{font-family:sans-serif;margin:24px;color:#222}"
      "table{border-collapse:collapse;margin:8px 0 24px}td,th{border:1px solid #bbb;"
      "padding:4px 10px;text-align:left}th{background:#eee}.none{color:#777}</style>"
      "</head><body>\n<h1>" +
      Escape(title) + "</h1>\n<p>" + std::to_string(s.Runs) + " production runs, " +
      std::to_string(s.Imports) + " imports.</p>\n";

  // Runs per hour per station: one group of bars per hour, one bar per station.
  page += "<h2>Successful runs per hour and station</h2>\n";
  if (s.PerHour.empty()) {
    page += "<p class=\"none\">No successful runs.</p>\n";
  } else {
    const std::vector<std::string> stations(s.Stations.begin(), s.Stations.end());
    int highest = 1;
    for (const auto& [hour, counts] : s.PerHour) {
      for (const auto& [station, count] : counts) highest = std::max(highest, count);
    }
    const int barWidth = 18;
    const int groupWidth = static_cast<int>(stations.size()) * barWidth + 16;
    const int chartHeight = 220;
    const int left = 48;
    const int width = left + static_cast<int>(s.PerHour.size()) * groupWidth +
                      130;  // room for the last slanted label
    const int height = chartHeight + 110 + 20 * static_cast<int>(stations.size());
    page += "<svg id=\"runs-per-hour\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
            std::to_string(width) + "\" height=\"" + std::to_string(height) +
            "\" role=\"img\" aria-label=\"Runs per hour and station\">\n";
    page += "<line x1=\"" + std::to_string(left) + "\" y1=\"20\" x2=\"" + std::to_string(left) +
            "\" y2=\"" + std::to_string(20 + chartHeight) + "\" stroke=\"#444\"/>\n";
    page += "<line x1=\"" + std::to_string(left) + "\" y1=\"" + std::to_string(20 + chartHeight) +
            "\" x2=\"" + std::to_string(width - 10) + "\" y2=\"" +
            std::to_string(20 + chartHeight) + "\" stroke=\"#444\"/>\n";
    page += "<text x=\"" + std::to_string(left - 6) +
            "\" y=\"26\" text-anchor=\"end\" "
            "font-size=\"12\">" +
            std::to_string(highest) + "</text>\n";
    int x = left + 8;
    for (const auto& [hour, counts] : s.PerHour) {
      for (std::size_t i = 0; i < stations.size(); ++i) {
        const auto found = counts.find(stations[i]);
        const int count = found == counts.end() ? 0 : found->second;
        const int barHeight = count * chartHeight / highest;
        page += "<rect class=\"bar\" x=\"" + std::to_string(x + static_cast<int>(i) * barWidth) +
                "\" y=\"" + std::to_string(20 + chartHeight - barHeight) + "\" width=\"" +
                std::to_string(barWidth - 2) + "\" height=\"" + std::to_string(barHeight) +
                "\" fill=\"" + Colours[i % 8] + "\"><title>" + Escape(stations[i]) + " " +
                Escape(hour) + ":00 — " + std::to_string(count) + "</title></rect>\n";
      }
      page += "<text x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(36 + chartHeight) +
              "\" font-size=\"11\" transform=\"rotate(30 " + std::to_string(x) + " " +
              std::to_string(36 + chartHeight) + ")\">" + Escape(hour) + ":00</text>\n";
      x += groupWidth;
    }
    for (std::size_t i = 0; i < stations.size(); ++i) {
      const int y = chartHeight + 100 + 20 * static_cast<int>(i);
      page += "<rect x=\"" + std::to_string(left) + "\" y=\"" + std::to_string(y - 11) +
              "\" width=\"12\" height=\"12\" fill=\"" + Colours[i % 8] + "\"/><text x=\"" +
              std::to_string(left + 18) + "\" y=\"" + std::to_string(y) + "\" font-size=\"13\">" +
              Escape(stations[i]) + "</text>\n";
    }
    page += "</svg>\n";
  }

  page += "<h2>Failures by message</h2>\n";
  if (s.Failures.empty()) {
    page += "<p class=\"none\">No failed runs.</p>\n";
  } else {
    page += "<table><tr><th>Message</th><th>Runs</th></tr>\n";
    for (const auto& [message, count] : s.Failures) {
      page += "<tr><td>" + Escape(message) + "</td><td>" + std::to_string(count) + "</td></tr>\n";
    }
    page += "</table>\n";
  }

  page +=
      "<h2>Serial ranges per model and month</h2>\n<table><tr><th>Model</th><th>Month "
      "(YYMM)</th><th>First</th><th>Last</th><th>Printers</th></tr>\n";
  for (const auto& [key, range] : s.Ranges) {
    page += "<tr><td>" + Escape(key.first) + "</td><td>" + Escape(key.second) + "</td><td>" +
            Escape(range.First) + "</td><td>" + Escape(range.Last) + "</td><td>" +
            std::to_string(range.Count) + "</td></tr>\n";
  }
  page += "</table>\n";

  page += "<h2>Serials given to two printers</h2>\n";
  std::string twice;
  for (const auto& [serial, given] : s.Serials) {
    if (given.Printers.size() + static_cast<std::size_t>(given.Unknown) < 2) continue;
    std::string where;
    for (const std::string& place : given.Where) where += (where.empty() ? "" : "; ") + place;
    twice += "<tr><td>" + Escape(serial) + "</td><td>" + Escape(where) + "</td></tr>\n";
  }
  page += twice.empty() ? "<p class=\"none\">None.</p>\n"
                        : "<table id=\"reused\"><tr><th>Serial</th><th>Given at</th></tr>\n" +
                              twice + "</table>\n";
  page += "</body></html>\n";
  return page;
}

}  // namespace tavrin::records
