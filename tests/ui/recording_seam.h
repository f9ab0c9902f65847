#pragma once
// Records what the window would show and answers the folder and file pickers from queues,
// so that a test never waits on a modal box.

#include <QString>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "ui/shared/dialog_seam.h"

namespace tavrin::ui::testing {

class RecordingSeam final : public DialogSeam {
 public:
  void ShowMessage(QWidget* /*parent*/, const QString& text) override {
    Messages.push_back(text);
    if (OnMessage) OnMessage(text);
  }
  bool AskYesNo(QWidget* /*parent*/, const QString& text) override {
    Questions.push_back(text);
    if (YesNoAnswers.empty()) return false;
    const bool answer = YesNoAnswers.front();
    YesNoAnswers.pop_front();
    return answer;
  }
  std::optional<QString> PickFolder(QWidget* /*parent*/, const QString& title) override {
    PickerTitles.push_back(title);
    if (FolderAnswers.empty()) return std::nullopt;
    // Taken apart by hand: GCC 12 at -O3 takes a copied optional QString for uninitialised.
    const bool answered = FolderAnswers.front().has_value();
    const QString folder = answered ? *FolderAnswers.front() : QString();
    FolderAnswers.pop_front();
    if (!answered) return std::nullopt;
    return folder;
  }

  std::optional<QString> PickFile(QWidget* /*parent*/, const QString& title, const QString& folder,
                                  const QString& filter) override {
    FilePickers.push_back({title, folder, filter});
    if (FileAnswers.empty()) return std::nullopt;
    const bool answered = FileAnswers.front().has_value();
    const QString file = answered ? *FileAnswers.front() : QString();
    FileAnswers.pop_front();
    if (!answered) return std::nullopt;
    return file;
  }

  struct FilePicker {
    QString Title;
    QString Folder;
    QString Filter;
  };

  std::vector<QString> Messages;
  std::function<void(const QString&)> OnMessage;  // runs while the "box" is open
  std::deque<std::optional<QString>> FolderAnswers;
  std::vector<QString> PickerTitles;
  std::deque<std::optional<QString>> FileAnswers;  // cancelled when empty
  std::vector<FilePicker> FilePickers;
  std::vector<QString> Questions;
  std::deque<bool> YesNoAnswers;  // No when empty
};

}  // namespace tavrin::ui::testing
