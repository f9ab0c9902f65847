#pragma once
// The line station window of `tavrin --line FILE`: a tile a slot, the batch's settings and
// counts above them, and a banner while the line is paused. The station runs on a thread of
// its own from the window's start; closing the window stops it, and the window stays, with
// the busy cursor, until a run in progress has ended (bounded by the device's timeouts).

#include <QWidget>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "core/clock.h"
#include "device/device_link.h"
#include "production/line_station.h"
#include "production/production_log.h"
#include "production/station_folder.h"
#include "records/records.h"
#include "ui/line_window/line_batch.h"

class QLabel;
class QPushButton;

namespace tavrin::ui {

class LineHeader;
class LineTiles;

struct LineWindowSettings {
  LineBatch Batch;
  DeviceLinkSettings Link = DefaultDeviceLinkSettings();
  std::filesystem::path LogPath = LogFileName;
  std::string RecordsLocation = records::NoRecords;  // records::OpenRecords
  std::string Station;                               // UTF-8; the host name when empty
  // The system's station folder: records there while this station's folder is another one
  // are told beside the paths.
  std::filesystem::path SystemFolder = SystemStationFolder();
  // First the printers present with their ports and slots, nothing sent; the station
  // starts when the operator presses the start button.
  bool ListFirst = false;
};

class LineWindow final : public QWidget {
 public:
  LineWindow(LineWindowSettings settings, const Clock& clock, QWidget* parent = nullptr);
  ~LineWindow() override;

  // True until the station's thread has ended (and, listing first, from its start).
  bool StationRunning() const { return started_ && !stationEnded_; }
  bool StationStarted() const { return started_; }
  const LineTiles& Tiles() const { return *tiles_; }
  const LineHeader& Header() const { return *header_; }

 protected:
  // Refused while the station runs: it is asked to stop, and the window closes once it has.
  void closeEvent(QCloseEvent* event) override;

 private:
  void Show(const LineEvent& event);
  void StartStation();
  void ListPorts();
  void StationEnded();
  void ShowBanner(const QString& text, bool alarm);

  LineWindowSettings settings_;
  LineHeader* header_;
  LineTiles* tiles_;
  QLabel* banner_;
  QLabel* places_;  // where the log and the records are
  QLabel* notice_;  // the system's station folder has records of its own
  QLabel* ports_;   // the printers present, as the list button found them
  QPushButton* start_;
  const Clock& clock_;
  bool started_ = false;
  bool stopping_ = false;
  QString stoppingText_;  // the banner while stopping, with the runs it waits for
  bool stationEnded_ = false;
  std::unique_ptr<LineView> bridge_;
  std::unique_ptr<LineStation> station_;
  // Last, so that it goes first: the station's runs end while everything they reach is there.
  std::jthread runner_;
};

// The line window's texts in the window's language, for the font check.
QStringList LineWindowTexts();

}  // namespace tavrin::ui
