#pragma once
// A line station window on a profile written to a folder of the test's own and read the way
// `tavrin --line` reads it, shown on the offscreen platform.

#include <gtest/gtest.h>

#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "core/clock.h"
#include "ui/line_window/line_batch.h"
#include "ui/line_window/line_header.h"
#include "ui/line_window/line_tiles.h"
#include "ui/line_window/line_window.h"

namespace tavrin::ui::testing {

// 30 May 2023, 09:15:02: every event of a test has this time.
inline constexpr LocalTime LineTime{2023, 5, 30, 9, 15, 2};

// The text of the label `name` inside `widget`; "(none)" when it has none.
inline QString LabelText(const QWidget* widget, const char* name) {
  if (widget == nullptr) return QStringLiteral("(no widget)");
  const auto* label = widget->findChild<QLabel*>(QLatin1String(name));
  return label == nullptr ? QStringLiteral("(none)") : label->text();
}

class LineWindowTest : public ::testing::Test {
 protected:
  // The batch of `profile`, written to line.toml in the test's folder.
  LineBatch Batch(const std::string& profile) {
    const std::filesystem::path file = Folder() / "line.toml";
    std::ofstream(file, std::ios::binary) << profile;
    std::string error;
    std::optional<LineBatch> batch = ReadLineBatch(file, error);
    EXPECT_TRUE(batch) << error;
    return batch.value_or(LineBatch{});
  }

  // `adjust` changes the settings before the window opens.
  void Start(LineBatch batch, DeviceLinkSettings link, std::string records = "none",
             const std::function<void(LineWindowSettings&)>& adjust = {}) {
    LineWindowSettings settings;
    settings.Batch = std::move(batch);
    settings.Link = std::move(link);
    settings.LogPath = Folder() / "TavrinLog.txt";
    settings.RecordsLocation = std::move(records);
    settings.Station = "line-1";
    if (adjust) adjust(settings);
    window_ = std::make_unique<LineWindow>(std::move(settings), clock_);
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  }

  // Link settings under which no printer is found, on every system.
  static DeviceLinkSettings NoPrinterLink() {
    DeviceLinkSettings link = DefaultDeviceLinkSettings();
    link.DeviceRoot = "/nonexistent-tavrin-device-root";
    link.VendorIdText = u"FFFE";
    link.ProductIdText = u"FFFE";
    return link;
  }

  // Serves the window's events until `done` holds; false when it did not in time (a
  // sanitizer build is slow, a hang still ends the test).
  static bool WaitUntil(const std::function<bool()>& done) { return QTest::qWaitFor(done, 30000); }

  static QString Text(const QWidget* widget, const char* name) { return LabelText(widget, name); }

  const LineTile* Tile(int slot) const { return window_->Tiles().Tile(slot); }
  QString State(int slot) const { return Text(Tile(slot), "state"); }
  QString Header(const char* name) const { return Text(&window_->Header(), name); }

  std::filesystem::path Folder() const { return folder_.path().toStdString(); }

  QTemporaryDir folder_;
  FixedClock clock_{LineTime};
  std::unique_ptr<LineWindow> window_;
};

}  // namespace tavrin::ui::testing
