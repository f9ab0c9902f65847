#pragma once
// A ProductionView for tests: records what was shown and asked, in the order it was shown,
// and answers the questions from a queue (No when it is empty).

#include <deque>
#include <string>
#include <vector>

#include "core/text.h"
#include "production/production_run.h"

namespace tavrin::testing {

class RecordingView : public ProductionView {
 public:
  void ShowMessage(const std::u16string& text) override {
    Events.push_back("message " + ToUtf8(text));
    OnMessage();
  }
  void ShowSerialField(const std::u16string& text) override {
    Events.push_back("serial " + ToUtf8(text));
  }
  void ShowDeviceTimeField(const std::u16string& text) override {
    Events.push_back("time " + ToUtf8(text));
  }
  void ShowSummary(const std::u16string& text) override {
    Events.push_back("summary");
    Summaries.push_back(ToUtf8(text));
    OnSummary();
  }
  bool AskYesNo(ProductionQuestion /*question*/, const std::u16string& text) override {
    Events.push_back("question " + ToUtf8(text));
    if (Answers.empty()) return false;
    const bool answer = Answers.front();
    Answers.pop_front();
    return answer;
  }

  std::vector<std::string> Events;
  std::vector<std::string> Summaries;
  std::deque<bool> Answers;  // Yes (true) or No for the next questions

 protected:
  // What a test wants to look at while a message or the summary is on screen.
  virtual void OnMessage() {}
  virtual void OnSummary() {}
};

}  // namespace tavrin::testing
