#pragma once
// The import's view while its transfer runs off the GUI thread: every call is carried over
// to the GUI thread in the order it was made. Updates of the bar and the count are queued;
// a message blocks the transfer until the operator has dismissed it, as the run expects.

#include <QObject>
#include <QString>
#include <functional>

#include "import/import_run.h"

namespace tavrin::ui {

struct ImportTarget {
  QObject* Context = nullptr;  // lives on the GUI thread; the calls run in its thread
  std::function<void(const QString&)> SetCount;
  std::function<void(int)> SetProgress;
  std::function<void(const QString&)> ShowMessage;
};

class ImportBridge final : public ImportView {
 public:
  explicit ImportBridge(ImportTarget target) : target_(std::move(target)) {}

  void SetCountLabel(const std::u16string& text) override;
  void SetProgress(int percent) override;
  void ShowMessage(const std::u16string& text) override;

 private:
  ImportTarget target_;
};

}  // namespace tavrin::ui
