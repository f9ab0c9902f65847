/*
 * Forwards each call of a production run to the wrapped view on the GUI thread through CallOnGui,
 * blocking the run until the view has returned.
 */
#include "ui/main_window/production_bridge.h"

#include "ui/shared/gui_thread.h"

namespace tavrin::ui {

void ProductionBridge::ShowMessage(const std::u16string& text) {
  // Capturing by reference relies on that blocking: a queued call could outlive the caller's text.
  CallOnGui(context_, [&] { shown_.ShowMessage(text); });
}

void ProductionBridge::ReportOpenFailure(const std::u16string& devicePath,
                                         const std::string& reason) {
  CallOnGui(context_, [&] { shown_.ReportOpenFailure(devicePath, reason); });
}

void ProductionBridge::ShowSerialField(const std::u16string& text) {
  CallOnGui(context_, [&] { shown_.ShowSerialField(text); });
}

void ProductionBridge::ShowDeviceTimeField(const std::u16string& text) {
  CallOnGui(context_, [&] { shown_.ShowDeviceTimeField(text); });
}

void ProductionBridge::ShowSummary(const std::u16string& text) {
  CallOnGui(context_, [&] { shown_.ShowSummary(text); });
}

bool ProductionBridge::AskYesNo(ProductionQuestion question, const std::u16string& text) {
  bool yes = false;
  // The answer comes back through the local, which is read only after the GUI thread has written
  // it.
  CallOnGui(context_, [&] { yes = shown_.AskYesNo(question, text); });
  return yes;
}

}  // namespace tavrin::ui
