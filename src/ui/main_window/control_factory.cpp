#include "ui/main_window/control_factory.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>
#include <string>

#include "core/text.h"
#include "ui/main_window/capitals_validator.h"
#include "ui/main_window/wheel_guard.h"

namespace tavrin::ui {

namespace {

constexpr int ClosedListHeightDu = 14;  // a list's height when it is not open
constexpr int ListItemHeightDu = 8;

bool IsList(ControlKind kind) {
  return kind == ControlKind::DropDownList || kind == ControlKind::DropDownBoxTyping;
}

QWidget* NewWidget(const ControlRow& entry, QWidget* parent) {
  const QString text = WindowText(entry.Text);
  switch (entry.Kind) {
    case ControlKind::DefaultButton:
    case ControlKind::Button:
      return new QPushButton(text, parent);
    case ControlKind::Label:
    case ControlKind::CentredLabel: {
      auto* label = new QLabel(text, parent);
      label->setAlignment(
          (entry.Kind == ControlKind::CentredLabel ? Qt::AlignHCenter : Qt::AlignLeft) |
          Qt::AlignTop);
      label->setAttribute(Qt::WA_TransparentForMouseEvents);
      return label;
    }
    case ControlKind::DropDownList:
    case ControlKind::DropDownBoxTyping: {
      auto* combo = new QComboBox(parent);
      if (entry.Kind == ControlKind::DropDownBoxTyping) {
        combo->setEditable(true);
        // Typed text is never read and must never grow the list.
        combo->setInsertPolicy(QComboBox::NoInsert);
      }
      combo->setMaxVisibleItems(std::max(1, (entry.H - ClosedListHeightDu) / ListItemHeightDu));
      WheelGuard::Install(combo);
      return combo;
    }
    case ControlKind::CapitalsField:
    case ControlKind::ReadOnlyField:
    case ControlKind::TextField: {
      auto* edit = new QLineEdit(parent);
      if (entry.Kind == ControlKind::CapitalsField) edit->setValidator(new CapitalsValidator(edit));
      if (entry.Kind == ControlKind::ReadOnlyField) edit->setReadOnly(true);
      return edit;
    }
    case ControlKind::CheckBox:
      return new QCheckBox(text, parent);
    case ControlKind::ProgressBar: {
      auto* bar = new QProgressBar(parent);
      bar->setRange(0, 100);
      bar->setValue(0);
      bar->setTextVisible(false);
      return bar;
    }
  }
  return nullptr;
}

}  // namespace

QString WindowText(std::string_view source) {
  if (source.empty()) return {};
  return QCoreApplication::translate("Window", std::string(source).c_str());
}
QString WindowText(std::u16string_view source) { return WindowText(ToUtf8(source)); }

QWidget* MakeControl(const ControlRow& entry, const DialogBaseUnits& units, QWidget* parent) {
  QWidget* control = NewWidget(entry, parent);
  QRect place = units.ToPixels(entry.X, entry.Y, entry.W, entry.H);
  if (IsList(entry.Kind)) place.setHeight(units.ToPixelsY(ClosedListHeightDu));
  control->setGeometry(place);
  return control;
}

}  // namespace tavrin::ui
