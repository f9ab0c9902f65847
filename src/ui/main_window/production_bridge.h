#pragma once
// The production run's view while the run works on a worker thread: each call is carried
// over to the GUI thread, to the view that shows it there, and returns once it has been
// shown there, so the run goes on exactly as it would on the GUI thread. Messages and
// questions stay modal there; the run waits for the operator's answer.

#include <QObject>

#include "production/production_run.h"

namespace tavrin::ui {

class ProductionBridge final : public ProductionView {
 public:
  // `context` lives on the GUI thread, and `shown` is called in its thread.
  ProductionBridge(QObject* context, ProductionView& shown) : context_(context), shown_(shown) {}

  void ShowMessage(const std::u16string& text) override;
  void ReportOpenFailure(const std::u16string& devicePath, const std::string& reason) override;
  void ShowSerialField(const std::u16string& text) override;
  void ShowDeviceTimeField(const std::u16string& text) override;
  void ShowSummary(const std::u16string& text) override;
  bool AskYesNo(ProductionQuestion question, const std::u16string& text) override;

 private:
  QObject* context_;
  ProductionView& shown_;
};

}  // namespace tavrin::ui
