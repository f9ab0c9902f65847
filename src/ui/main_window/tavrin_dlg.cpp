#include "ui/main_window/tavrin_dlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <cstdio>

#include "core/serial_rules.h"
#include "core/splice_fields.h"
#include "core/text.h"
#include "import/import_run.h"
#include "import/import_source.h"
#include "production/logged_run.h"
#include "ui/main_window/control_factory.h"
#include "ui/main_window/control_table.h"
#include "ui/main_window/dialog_units.h"
#include "ui/main_window/enter_key_guard.h"
#include "ui/main_window/input_hold.h"
#include "ui/shared/app_icon.h"
#include "ui/shared/dialog_font.h"
#include "ui/shared/dialog_seam.h"
#include "ui/shared/run_texts.h"

namespace tavrin::ui {

namespace {

QString Text(std::string_view utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}
QString Text(std::u16string_view utf16) {
  return QString::fromUtf16(utf16.data(), static_cast<qsizetype>(utf16.size()));
}

constexpr int CaptionClockMs = 500;

// A box of a run is the operator's turn: the plain cursor while it is on screen, and the
// busy one again once it has gone and the run goes on.
class OperatorsTurn {
 public:
  OperatorsTurn() : busy_(QGuiApplication::overrideCursor() != nullptr) {
    if (busy_) QGuiApplication::restoreOverrideCursor();
  }
  ~OperatorsTurn() {
    if (busy_) QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  }
  OperatorsTurn(const OperatorsTurn&) = delete;
  OperatorsTurn& operator=(const OperatorsTurn&) = delete;

 private:
  bool busy_;
};

}  // namespace
}  // namespace tavrin::ui

using namespace tavrin;
using namespace tavrin::ui;

CTavrinDlg::CTavrinDlg(const Clock& clock, DialogSeam& seam, WindowSettings settings,
                       QWidget* parent)
    : QDialog(parent),
      clock_(clock),
      seam_(seam),
      settings_(std::move(settings)),
      icon_(tavrin::ui::AppIcon()),
      platform_(MakeLocatorPlatform(settings_.Link)) {
  if (settings_.Station.empty()) settings_.Station = records::DefaultStation();
  std::string recordsError;
  records_ = records::OpenRecords(settings_.RecordsLocation, recordsError,
                                  LearningLog(settings_.LogPath, settings_.Station));
  // A top-level window with its own taskbar entry: title bar, system menu, minimise and
  // close, no maximise and no sizing border.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  setFont(DialogFont());
  BuildControls();
  ConnectHandlers();
  importBridge_ = std::make_unique<ImportBridge>(ImportTarget{
      this,
      [this](const QString& text) { ControlAs<QLabel>(id::Count)->setText(text); },
      [this](int percent) { ControlAs<QProgressBar>(id::Progress)->setValue(percent); },
      [this](const QString& text) { Tell(Translated(text)); },
  });
  InitDialog();
}

CTavrinDlg::~CTavrinDlg() {
  // Closing is refused while an import runs; should the window still go away then (the
  // application quitting), the transfer finishes first, while the window is still whole.
  worker_.WaitUntilEnded();
}

void CTavrinDlg::BuildControls() {
  const DialogBaseUnits units = BaseUnitsOf(font());
  setFixedSize(units.ToPixels(DialogWidthDu, DialogHeightDu));

  // Disabling this panel is how the window takes no input during an import, while the
  // progress bar and the count, which sit outside it, keep their normal look.
  inputPanel_ = new QWidget(this);
  inputPanel_->setGeometry(rect());

  for (const ControlRow& entry : Template102) {
    QWidget* parent = TakesInput(entry.Kind) ? inputPanel_ : static_cast<QWidget*>(this);
    QWidget* control = MakeControl(entry, units, parent);
    if (entry.Number != NoNumber) {
      control->setObjectName(QString::number(entry.Number));
      controls_.emplace(entry.Number, control);
    }
  }
  // Enter in a field or list gives the first button's command: a barcode scanner ends the
  // serial with Enter.
  ControlAs<QPushButton>(id::Produce)->setDefault(true);
  EnterKeyGuard::Install(this, Edit(id::LocalFolder));
}

void CTavrinDlg::ConnectHandlers() {
  for (const ControlRow& entry : Template102) {
    if (auto* edit = qobject_cast<QLineEdit*>(Control(entry.Number))) {
      const int number = entry.Number;
      connect(edit, &QLineEdit::textChanged, this,
              [this, number](const QString& text) { OnFieldChanged(number, text); });
    }
  }
  connect(ControlAs<QPushButton>(id::Produce), &QPushButton::clicked, this,
          [this] { OnProduce(); });
  connect(ControlAs<QPushButton>(id::Exit), &QPushButton::clicked, this, [this] { reject(); });
  connect(ControlAs<QPushButton>(id::Browse), &QPushButton::clicked, this, [this] { OnBrowse(); });
  connect(ControlAs<QPushButton>(id::Import), &QPushButton::clicked, this, [this] { OnImport(); });
  // A list reports the operator's choice, also of the entry already chosen, and never the
  // program's own selections.
  connect(Combo(id::Model), &QComboBox::activated, this, [this](int row) { OnModelChanged(row); });
  connect(Combo(id::PrintMode), &QComboBox::activated, this,
          [this](int mode) { OnPrintModeChanged(mode); });
  connect(&captionClock_, &QTimer::timeout, this, [this] { OnCaptionClock(); });
}

// The steps are numbered as the window's initialisation orders them; step 5, the printer's
// identifiers, needs nothing here: they come with settings_.Link, fixed for the window's life.
void CTavrinDlg::InitDialog() {
  // 1. The four fixed lists.
  {
    QComboBox* models = Combo(id::Model);
    QComboBox* languages = Combo(id::DefaultLanguage);
    QComboBox* modes = Combo(id::PrintMode);
    QComboBox* fileTypes = Combo(id::FileType);
    for (const ModelRow& row : ModelTable) models->addItem(Text(row.Name));
    for (const LanguageRow& row : LanguageTable) languages->addItem(WindowText(row.Label));
    for (const std::u16string_view text : PrintModeTexts) modes->addItem(WindowText(text));
    for (const ImportFileTypeRow& row : ImportFileType) {
      fileTypes->addItem(WindowText(row.ListText));
    }
  }
  // 2. Icon, 3. caption clock, 4. caption.
  setWindowIcon(icon_);
  captionClock_.start(CaptionClockMs);
  OnCaptionClock();
  // 6. Model row 0.
  Combo(id::Model)->setCurrentIndex(0);
  form_.ModelIndex = 0;
  // 7. K1..K498, K1 chosen, disabled until the private-label model is chosen.
  {
    QComboBox* labels = Combo(id::PrivateLabel);
    QStringList entries;
    entries.reserve(PrivateLabelCount);
    for (int n = 1; n <= PrivateLabelCount; ++n) entries << QStringLiteral("K%1").arg(n);
    labels->addItems(entries);
    labels->setCurrentIndex(0);
    labels->setEnabled(false);
  }
  // 8. The start serial (its write sets SerialEdited), 9. automatic increment,
  // 10. SerialEdited.
  WriteField(id::Serial, StartSerial(clock_.Now()));
  Check(id::AutoIncrement)->setChecked(true);
  form_.SerialEdited = true;
  // 11. Device time, read from the clock again.
  WriteField(id::DeviceTime, FormatTimeText(clock_.Now()));
  // 12. Simplified Chinese only, 13. default language row 0.
  for (int row = 0; row < LanguageCount; ++row) {
    Check(LanguageCheckBox(row))->setChecked(row == 0);
  }
  Combo(id::DefaultLanguage)->setCurrentIndex(0);
  // 14. Both counters cleared, 15. splice configuration not allowed.
  Check(id::ClearPrintCount)->setChecked(true);
  Check(id::ClearChargeCount)->setChecked(true);
  Check(id::SpliceAllowed)->setChecked(false);
  // 16. Handheld mode, 17. its splice row from the default table.
  Combo(id::PrintMode)->setCurrentIndex(static_cast<int>(PrintMode::Handheld));
  form_.ShownPrintMode = PrintMode::Handheld;
  form_.Splice = DefaultSpliceTable();
  ShowSpliceRow(PrintMode::Handheld);
  // 18. The starting folder, 19. file type row 0.
  WriteField(id::LocalFolder, settings_.StartFolder);
  Combo(id::FileType)->setCurrentIndex(0);
  // 20. The focus goes to the first control, button 1.
  Control(id::Produce)->setFocus(Qt::OtherFocusReason);
}

QWidget* CTavrinDlg::Control(int number) const {
  const auto found = controls_.find(number);
  return found == controls_.end() ? nullptr : found->second;
}
QComboBox* CTavrinDlg::Combo(int number) const { return ControlAs<QComboBox>(number); }
QLineEdit* CTavrinDlg::Edit(int number) const { return ControlAs<QLineEdit>(number); }
QCheckBox* CTavrinDlg::Check(int number) const { return ControlAs<QCheckBox>(number); }

void CTavrinDlg::WriteField(int number, const std::u16string& text) {
  ShowFieldText(number, text);
  OnFieldChanged(number, Edit(number)->text());
}

void CTavrinDlg::ShowFieldText(int number, const std::u16string& text) {
  QLineEdit* edit = Edit(number);
  const QSignalBlocker blocker(edit);
  edit->setText(Text(text));
}

void CTavrinDlg::OnFieldChanged(int number, const QString& text) {
  if (number == id::Serial) {
    // Not validated here: the run checks the serial when it starts.
    form_.SerialText = text.toStdU16String();
    form_.SerialEdited = true;
  } else if (number == id::DeviceTime) {
    form_.DeviceTimeText = text.toStdU16String();
  } else if (number == id::LocalFolder) {
    form_.LocalFolder = text.toStdU16String();
  } else if (number >= FirstSpliceField && number < FirstSpliceField + SpliceColumns) {
    SpliceFieldChanged(form_, number - FirstSpliceField, text.toStdU16String());
  }
}

void CTavrinDlg::OnCaptionClock() { setWindowTitle(Translated(FormatCaption(clock_.Now()))); }

void CTavrinDlg::OnModelChanged(int row) {
  if (row < 0) return;
  form_.ModelIndex = row;
  WriteField(id::Serial, SerialOnModelChange(row, Edit(id::Serial)->text().toStdU16String()));
  // The selection stays, so an entry chosen earlier is still chosen when row 19 comes back.
  Combo(id::PrivateLabel)->setEnabled(row == PrivateLabelModelRow);
}

void CTavrinDlg::OnPrintModeChanged(int mode) {
  if (mode < 0 || mode >= PrintModeCount) return;
  // The mode first, so the fields' write-backs go to the row being shown.
  form_.ShownPrintMode = static_cast<PrintMode>(mode);
  ShowSpliceRow(form_.ShownPrintMode);
}

void CTavrinDlg::ShowSpliceRow(PrintMode mode) {
  const auto texts = SpliceRowTexts(form_.Splice, mode);
  for (int column = 0; column < SpliceColumns; ++column) {
    WriteField(FirstSpliceField + column, texts[static_cast<std::size_t>(column)]);
  }
}

void CTavrinDlg::ReadChoicesIntoForm() {
  form_.PrivateLabelIndex = Combo(id::PrivateLabel)->currentIndex();
  form_.AutoIncrement = Check(id::AutoIncrement)->isChecked();
  std::uint32_t mask = 0;
  for (int row = 0; row < LanguageCount; ++row) {
    if (Check(LanguageCheckBox(row))->isChecked()) mask |= std::uint32_t{1} << row;
  }
  form_.LanguageMask = mask;
  form_.DefaultLanguageIndex = Combo(id::DefaultLanguage)->currentIndex();
  form_.ClearPrintCount = Check(id::ClearPrintCount)->isChecked();
  form_.ClearChargeCount = Check(id::ClearChargeCount)->isChecked();
  form_.SpliceAllowed = Check(id::SpliceAllowed)->isChecked();
  form_.FileTypeIndex = Combo(id::FileType)->currentIndex();
}

ConfigurationForm CTavrinDlg::CurrentForm() {
  ReadChoicesIntoForm();
  return form_;
}

void CTavrinDlg::OnProduce() {
  if (busy_) return;
  busy_ = true;
  ReadChoicesIntoForm();
  // The run talks to the printer on the worker, so that the window keeps painting and its
  // caption clock ticking while it waits (up to the reply's bound on a silent printer).
  // Until the run has ended the window takes no input and the form, the counter, the
  // records and the locator are the run's alone; the press returns only then.
  const InputHold hold(this);
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  worker_.Start(
      [this] {
        ProductionContext context{form_,
                                  counter_,
                                  clock_,
                                  FirstPrinter(*platform_, settings_.Link),
                                  settings_.LogPath,
                                  records_.get(),
                                  settings_.Station,
                                  settings_.RecordsLocation};
        RunProduction(context, productionBridge_);
      },
      {});
  worker_.WaitUntilEnded();
  QGuiApplication::restoreOverrideCursor();
  busy_ = false;
  EndIfClosing();
}

void CTavrinDlg::ShowMessage(const std::u16string& text) {
  const OperatorsTurn turn;
  Tell(Translated(text));
}
void CTavrinDlg::ShowSummary(const std::u16string& text) {
  const OperatorsTurn turn;
  Tell(Translated(text));
}
// The run keeps the form itself; these only show what it wrote.
void CTavrinDlg::ShowSerialField(const std::u16string& text) { ShowFieldText(id::Serial, text); }
void CTavrinDlg::ShowDeviceTimeField(const std::u16string& text) {
  ShowFieldText(id::DeviceTime, text);
}
bool CTavrinDlg::AskYesNo(ProductionQuestion /*question*/, const std::u16string& text) {
  if (closing_) {
    // No, the default answer: nobody is there to give another.
    std::fprintf(stderr, "tavrin: %s: no (closing)\n", Translated(text).toLocal8Bit().constData());
    return false;
  }
  const OperatorsTurn turn;
  return seam_.AskYesNo(this, Translated(text));
}

void CTavrinDlg::OnBrowse() {
  if (busy_) return;
  busy_ = true;
  const std::optional<QString> folder =
      seam_.PickFolder(this, Translated(QString::fromUtf8(PickFolderTitle)));
  if (folder) {
    WriteField(id::LocalFolder, folder->toStdU16String());
  } else {
    Tell(Translated(QString::fromUtf8(PickFolderCancelled)));
  }
  busy_ = false;
  EndIfClosing();
}

void CTavrinDlg::OnImport() {
  if (busy_) return;
  busy_ = true;
  ReadChoicesIntoForm();
  const ImportRequest request{form_.LocalFolder, form_.FileTypeIndex};
  // The transfer runs on its own thread so the bar, the count and the caption clock stay
  // live; the window takes no input until it has ended.
  SetInputEnabled(false);
  importing_ = true;
  worker_.Start(
      [this, request] {
        RunImport(request, *platform_, settings_.Link, *importBridge_,
                  ImportRecording{records_.get(), settings_.Station, &clock_});
      },
      [this] { OnImportFinished(); });
}

void CTavrinDlg::OnImportFinished() {
  SetInputEnabled(true);
  busy_ = false;
  importing_ = false;
  EndIfClosing();
}

void CTavrinDlg::SetInputEnabled(bool enabled) {
  if (!enabled) focusBeforeImport_ = focusWidget();
  inputPanel_->setEnabled(enabled);
  if (enabled && focusBeforeImport_) focusBeforeImport_->setFocus(Qt::OtherFocusReason);
}

void CTavrinDlg::Tell(const QString& text) {
  if (closing_) {
    std::fprintf(stderr, "tavrin: %s\n", text.toLocal8Bit().constData());
    return;
  }
  seam_.ShowMessage(this, text);
}

void CTavrinDlg::CloseForSystem() {
  closing_ = true;
  if (!busy_) {
    QDialog::reject();
    return;
  }
  // The window itself is modal too; anything else on top is a box of the run or the picker.
  QWidget* box = QApplication::activeModalWidget();
  if (box != nullptr && box != this) box->close();
}

void CTavrinDlg::EndIfClosing() {
  if (closing_) QDialog::reject();
}

void CTavrinDlg::reject() {
  // A run holds the printer: the window ends only after it (its waits are bounded).
  if (busy_) return;
  QDialog::reject();
}
