#pragma once
// A ProductionView for tests: keeps the form in step as the window's change handlers do,
// and records what was shown, in the order it was shown.

#include <string>
#include <vector>

#include "core/configuration_form.h"
#include "core/text.h"
#include "production/production_run.h"

namespace tavrin::testing {

class RecordingView : public ProductionView {
 public:
  explicit RecordingView(ConfigurationForm& form) : form_(form) {}

  void ShowMessage(const std::u16string& text) override {
    events.push_back("message " + ToUtf8(text));
    OnMessage();
  }
  void WriteSerialField(const std::u16string& text) override {
    events.push_back("serial " + ToUtf8(text));
    form_.SerialText = text;
    form_.SerialEdited = true;
  }
  void WriteDeviceTimeField(const std::u16string& text) override {
    events.push_back("time " + ToUtf8(text));
    form_.DeviceTimeText = text;
  }
  void ShowSummary(const std::u16string& text) override {
    events.push_back("summary");
    summaries.push_back(ToUtf8(text));
    OnSummary();
  }

  std::vector<std::string> events;
  std::vector<std::string> summaries;

 protected:
  // What a test wants to look at while a message or the summary is on screen.
  virtual void OnMessage() {}
  virtual void OnSummary() {}

 private:
  ConfigurationForm& form_;
};

}  // namespace tavrin::testing
