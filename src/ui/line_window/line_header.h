#pragma once
// The head of the line window: the batch's settings as the profile gave them, the serial
// the next printer would get, and what this batch has done so far.

#include <QWidget>
#include <string>

#include "core/configuration_form.h"
#include "production/line_station.h"

class QLabel;

namespace tavrin::ui {

class LineHeader final : public QWidget {
 public:
  LineHeader(const ConfigurationForm& form, QWidget* parent);

  // Empty: no serial of the batch's prefix is left.
  void ShowNextSerial(const std::u16string& serial);
  // Counts a run's end or a printer passed over.
  void Count(const LineEvent& event);

 private:
  void ShowCounts();

  QLabel* next_;
  QLabel* configured_;
  QLabel* failed_;
  QLabel* skipped_;
  int configuredCount_ = 0;
  int failedCount_ = 0;
  int skippedCount_ = 0;
};

}  // namespace tavrin::ui
