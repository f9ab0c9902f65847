#include "ui/line_window/line_header.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "core/catalogue.h"
#include "ui/line_window/line_states.h"
#include "ui/main_window/control_factory.h"

namespace tavrin::ui {

namespace {

// Between the entries of a list of names.
constexpr char ListSeparator[] = QT_TRANSLATE_NOOP("Line", "、");

QString Q(std::u16string_view text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

QString LanguagesOf(std::uint32_t mask) {
  QStringList names;
  for (int row = 0; row < LanguageCount; ++row) {
    if ((mask & (1u << row)) != 0) {
      names << WindowText(LanguageTable[static_cast<std::size_t>(row)].Label);
    }
  }
  return names.join(LineText(ListSeparator));
}

QString CountsCleared(const ConfigurationForm& form) {
  QStringList counts;
  if (form.ClearPrintCount) counts << LineText(QT_TRANSLATE_NOOP("Line", "打印次数"));
  if (form.ClearChargeCount) counts << LineText(QT_TRANSLATE_NOOP("Line", "充电次数"));
  if (counts.isEmpty()) return LineText(QT_TRANSLATE_NOOP("Line", "不清除"));
  return counts.join(LineText(ListSeparator));
}

// A value label that tests and the operator read; its name says which.
QLabel* Value(const char* name, const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QLatin1String(name));
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

QLabel* Counter(const char* name, QWidget* parent) {
  QLabel* label = Value(name, {}, parent);
  QFont font = label->font();
  font.setPointSizeF(font.pointSizeF() * 1.3);
  font.setBold(true);
  label->setFont(font);
  return label;
}

}  // namespace

LineHeader::LineHeader(const ConfigurationForm& form, QWidget* parent)
    : QWidget(parent),
      next_(Counter("nextSerial", this)),
      configured_(Counter("configured", this)),
      failed_(Counter("failed", this)),
      skipped_(Counter("skipped", this)) {
  auto* settings = new QGroupBox(LineText(QT_TRANSLATE_NOOP("Line", "本批次设置")), this);
  auto* grid = new QGridLayout(settings);
  struct Row {
    const char* Label;
    QLabel* Shown;
  };
  const Row rows[] = {
      {QT_TRANSLATE_NOOP("Line", "设备型号"), Value("model", Q(ProductName(form)), settings)},
      {QT_TRANSLATE_NOOP("Line", "起始序列号"), Value("firstSerial", Q(form.SerialText), settings)},
      {QT_TRANSLATE_NOOP("Line", "设备支持语言"),
       Value("languages", LanguagesOf(form.LanguageMask), settings)},
      {QT_TRANSLATE_NOOP("Line", "设备默认语言"),
       Value(
           "defaultLanguage",
           WindowText(LanguageTable.at(static_cast<std::size_t>(form.DefaultLanguageIndex)).Label),
           settings)},
      {QT_TRANSLATE_NOOP("Line", "设备计数清除"),
       Value("countsCleared", CountsCleared(form), settings)},
      {QT_TRANSLATE_NOOP("Line", "拼接默认参数"),
       Value("splice",
             LineText(form.SpliceAllowed ? QT_TRANSLATE_NOOP("Line", "允许配置")
                                         : QT_TRANSLATE_NOOP("Line", "不配置")),
             settings)},
  };
  // Two columns of label and value, the rows taken in reading order.
  int at = 0;
  for (const Row& row : rows) {
    const int line = at / 2;
    const int column = (at % 2) * 2;
    grid->addWidget(new QLabel(LineText(row.Label), settings), line, column);
    grid->addWidget(row.Shown, line, column + 1);
    ++at;
  }
  grid->setColumnStretch(1, 1);
  grid->setColumnStretch(3, 1);

  auto* progress = new QGroupBox(LineText(QT_TRANSLATE_NOOP("Line", "本批次进度")), this);
  auto* counts = new QGridLayout(progress);
  counts->addWidget(new QLabel(LineText(QT_TRANSLATE_NOOP("Line", "下一个序列号")), progress), 0,
                    0);
  counts->addWidget(next_, 0, 1, 1, 3);
  counts->addWidget(configured_, 1, 0);
  counts->addWidget(failed_, 1, 1);
  counts->addWidget(skipped_, 1, 2);

  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(settings, 3);
  layout->addWidget(progress, 2);
  ShowNextSerial(form.SerialText);
  ShowCounts();
}

void LineHeader::ShowNextSerial(const std::u16string& serial) {
  next_->setText(serial.empty() ? LineText(QT_TRANSLATE_NOOP("Line", "已用完")) : Q(serial));
}

void LineHeader::Count(const LineEvent& event) {
  switch (event.Kind) {
    case LineEventKind::Configured:
    case LineEventKind::NotRecorded:  // configured: its record follows from the outbox
      ++configuredCount_;
      break;
    case LineEventKind::Failed:
      ++failedCount_;
      break;
    case LineEventKind::Skipped:
      ++skippedCount_;
      break;
    default:
      return;
  }
  ShowCounts();
}

void LineHeader::ShowCounts() {
  configured_->setText(LineText(QT_TRANSLATE_NOOP("Line", "配置成功 %1")).arg(configuredCount_));
  failed_->setText(LineText(QT_TRANSLATE_NOOP("Line", "配置失败 %1")).arg(failedCount_));
  skipped_->setText(LineText(QT_TRANSLATE_NOOP("Line", "已配置跳过 %1")).arg(skippedCount_));
}

}  // namespace tavrin::ui
