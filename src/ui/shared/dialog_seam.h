#pragma once
// The one way the window shows a message or asks for a folder or a file, so that tests can read
// what would be shown and answer it instead of blocking on a modal box.

#include <QString>
#include <optional>

class QWidget;

namespace tavrin::ui {

class DialogSeam {
 public:
  virtual ~DialogSeam() = default;
  // A modal message with a single OK button; returns when it is dismissed.
  virtual void ShowMessage(QWidget* parent, const QString& text) = 0;
  // A modal question with Yes and No buttons; true for Yes. No is the default button, so
  // that a reflex Enter never sends a serial twice.
  virtual bool AskYesNo(QWidget* parent, const QString& text) = 0;
  // The platform's folder picker with `title`; nullopt when cancelled or no folder came back.
  virtual std::optional<QString> PickFolder(QWidget* parent, const QString& title) = 0;
  // The platform's picker of an existing file, with `title`, starting in `folder`, showing
  // the files `filter` names ("Text (*.txt)"); nullopt when cancelled.
  virtual std::optional<QString> PickFile(QWidget* parent, const QString& title,
                                          const QString& folder, const QString& filter) = 0;
};

// QMessageBox and the platform's own folder dialog.
class NativeDialogSeam final : public DialogSeam {
 public:
  void ShowMessage(QWidget* parent, const QString& text) override;
  bool AskYesNo(QWidget* parent, const QString& text) override;
  std::optional<QString> PickFolder(QWidget* parent, const QString& title) override;
  std::optional<QString> PickFile(QWidget* parent, const QString& title, const QString& folder,
                                  const QString& filter) override;
};

}  // namespace tavrin::ui
