#pragma once
// The main window: template 102's controls, their defaults and handlers, the caption clock,
// and the two runs behind buttons 1 and 4.

#include <QDialog>
#include <QIcon>
#include <QPointer>
#include <QTimer>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>

#include "core/clock.h"
#include "core/configuration_form.h"
#include "device/device_link.h"
#include "production/production_run.h"
#include "production/run_counter.h"
#include "ui/main_window/device_worker.h"
#include "ui/main_window/import_bridge.h"
#include "ui/main_window/production_bridge.h"

class QComboBox;
class QLineEdit;
class QCheckBox;
class QLabel;
class QProgressBar;

namespace tavrin::ui {
class DialogSeam;

// What the window is started with; everything else comes from its defaults.
struct WindowSettings {
  DeviceLinkSettings Link = DefaultDeviceLinkSettings();
  std::filesystem::path LogPath = LogFileName;
  std::u16string StartFolder;  // LocalFolder at start-up
  // The production records (records::OpenRecords); the program's start chooses them, a
  // window made without a choice keeps none.
  std::string RecordsLocation = records::NoRecords;
  std::string Station;  // UTF-8; the host name when empty
};

// The title of the folder picker and the message when it brings no folder back.
inline constexpr char PickFolderTitle[] = QT_TRANSLATE_NOOP("Messages", "请选择文件目录");
inline constexpr char PickFolderCancelled[] = QT_TRANSLATE_NOOP("Messages", "请选择文件目录!");
}  // namespace tavrin::ui

// Named after the dialog template the window reproduces, outside the project's namespace.
class CTavrinDlg final : public QDialog, public tavrin::ProductionView {
  Q_OBJECT

 public:
  CTavrinDlg(const tavrin::Clock& clock, tavrin::ui::DialogSeam& seam,
             tavrin::ui::WindowSettings settings, QWidget* parent = nullptr);
  ~CTavrinDlg() override;

  // The control with this number (buttons 1..4, 1000..1061), nullptr when there is none.
  QWidget* Control(int number) const;
  template <class T>
  T* ControlAs(int number) const {
    return qobject_cast<T*>(Control(number));
  }

  // The form as the controls hold it now.
  tavrin::ConfigurationForm CurrentForm();
  bool SerialEdited() const { return form_.SerialEdited; }
  // The printer's USB identifiers, as every run and import looks for them.
  const std::u16string& VendorIdText() const { return settings_.Link.VendorIdText; }
  const std::u16string& ProductIdText() const { return settings_.Link.ProductIdText; }
  const tavrin::RunCounter& Counter() const { return counter_; }
  // True from the press of button 4 until the import has ended and input is back.
  bool ImportRunning() const { return importing_; }
  // True while a run, an import or the folder picker holds the window.
  bool Busy() const { return busy_; }
  // The system asks the program to end (a signal, the desktop session's end): the window
  // ends now, or once the run or import in progress has ended. A box on screen meanwhile
  // goes as Esc would take it (a question's answer is No), and later ones are not shown
  // but written to standard error, so that nothing waits for an operator who has gone.
  void CloseForSystem();
  const QIcon& AppIcon() const { return icon_; }

  // ProductionView: what a production run shows, on the GUI thread; the run itself works
  // on the device worker and reaches these through the production bridge.
  void ShowMessage(const std::u16string& text) override;
  void ShowSerialField(const std::u16string& text) override;
  void ShowDeviceTimeField(const std::u16string& text) override;
  void ShowSummary(const std::u16string& text) override;
  bool AskYesNo(tavrin::ProductionQuestion question, const std::u16string& text) override;

 public slots:
  // Cancel command: button 2, Esc and the close box. Refused while a run holds the printer.
  void reject() override;

 private:
  void BuildControls();
  void InitDialog();
  void ConnectHandlers();

  // Every program write of a field's text runs the field's change handling once, whether
  // or not the text differs, as the template's fields do.
  void WriteField(int number, const std::u16string& text);
  // Only the widget's text, without the change handling: what a run wrote into the form.
  void ShowFieldText(int number, const std::u16string& text);
  void OnFieldChanged(int number, const QString& text);

  void OnCaptionClock();
  void OnProduce();
  void OnModelChanged(int row);
  void OnPrintModeChanged(int mode);
  void ShowSpliceRow(tavrin::PrintMode mode);
  void OnBrowse();
  void OnImport();
  void OnImportFinished();
  // Off while an import talks to the printer; the focus comes back afterwards.
  void SetInputEnabled(bool enabled);
  // Every message box of the window: on standard error instead once the system closes it.
  void Tell(const QString& text);
  // After a run, an import or the picker: the system's close that waited for it.
  void EndIfClosing();
  // The form keeps in step with the controls in one direction only, control to form: every
  // field's change handling and the two lists' choice handlers write their part of it at
  // once, and the check boxes and the other lists, which have no handler, are read by this
  // when a run or an import starts.
  void ReadChoicesIntoForm();

  QComboBox* Combo(int number) const;
  QLineEdit* Edit(int number) const;
  QCheckBox* Check(int number) const;

  const tavrin::Clock& clock_;
  tavrin::ui::DialogSeam& seam_;
  tavrin::ui::WindowSettings settings_;

  // Members of the window in their documented order; the USB identifiers are those of
  // settings_.link, their one copy.
  QIcon icon_;
  tavrin::ConfigurationForm form_;
  tavrin::RunCounter counter_;

  std::unique_ptr<tavrin::LocatorPlatform> platform_;
  std::unique_ptr<tavrin::records::Records> records_;  // null when records are off
  QWidget* inputPanel_ = nullptr;                      // parent of every control that takes input
  std::unordered_map<int, QWidget*> controls_;
  QTimer captionClock_;
  bool busy_ = false;
  bool importing_ = false;
  bool closing_ = false;  // CloseForSystem was called
  QPointer<QWidget> focusBeforeImport_;
  tavrin::ui::ProductionBridge productionBridge_{this, *this};
  std::unique_ptr<tavrin::ui::ImportBridge> importBridge_;
  // Last, so that it goes first: what its exchange uses is still there while it waits.
  tavrin::ui::DeviceWorker worker_;
};
