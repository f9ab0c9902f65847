#pragma once
// Records what the window would show and answers the folder picker from a queue, so that a
// test never waits on a modal box.

#include <QString>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "ui/dialog_seam.h"

namespace tavrin::ui::testing {

class RecordingSeam final : public DialogSeam {
 public:
  void ShowMessage(QWidget* /*parent*/, const QString& text) override {
    messages.push_back(text);
    if (onMessage) onMessage(text);
  }
  bool AskYesNo(QWidget* /*parent*/, const QString& text) override {
    questions.push_back(text);
    if (yesNoAnswers.empty()) return false;
    const bool answer = yesNoAnswers.front();
    yesNoAnswers.pop_front();
    return answer;
  }
  std::optional<QString> PickFolder(QWidget* /*parent*/, const QString& title) override {
    pickerTitles.push_back(title);
    if (folderAnswers.empty()) return std::nullopt;
    // Taken apart by hand: GCC 12 at -O3 takes a copied optional QString for uninitialised.
    const bool answered = folderAnswers.front().has_value();
    const QString folder = answered ? *folderAnswers.front() : QString();
    folderAnswers.pop_front();
    if (!answered) return std::nullopt;
    return folder;
  }

  std::vector<QString> messages;
  std::function<void(const QString&)> onMessage;  // runs while the "box" is open
  std::deque<std::optional<QString>> folderAnswers;
  std::vector<QString> pickerTitles;
  std::vector<QString> questions;
  std::deque<bool> yesNoAnswers;  // No when empty
};

}  // namespace tavrin::ui::testing
