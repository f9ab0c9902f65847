#include "ui/main_window/import_bridge.h"

#include "ui/shared/gui_thread.h"

namespace tavrin::ui {

void ImportBridge::SetCountLabel(const std::u16string& text) {
  PostToGui(target_.Context,
            [fn = target_.SetCount, value = QString::fromStdU16String(text)] { fn(value); });
}

void ImportBridge::SetProgress(int percent) {
  PostToGui(target_.Context, [fn = target_.SetProgress, percent] { fn(percent); });
}

void ImportBridge::ShowMessage(const std::u16string& text) {
  // Behind the updates posted before it, so the operator sees the final count first.
  const QString value = QString::fromStdU16String(text);
  CallOnGui(target_.Context, [this, &value] { target_.ShowMessage(value); });
}

}  // namespace tavrin::ui
