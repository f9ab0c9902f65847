#pragma once
// A ProductionView for the benchmarks: shows nothing, keeps the last message or question
// for the report of a failed run, and answers every question with No.

#include <string>

#include "core/text.h"
#include "production/production_run.h"

namespace tavrin::bench {

class SilentView final : public ProductionView {
 public:
  void ShowMessage(const std::u16string& text) override { Failure = ToUtf8(text); }
  void ShowSerialField(const std::u16string&) override {}
  void ShowDeviceTimeField(const std::u16string&) override {}
  void ShowSummary(const std::u16string&) override {}
  bool AskYesNo(ProductionQuestion, const std::u16string& text) override {
    Failure = ToUtf8(text);
    return false;
  }
  std::string Failure;
};

}  // namespace tavrin::bench
