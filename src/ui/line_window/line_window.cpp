#include "ui/line_window/line_window.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "production/production_outcome.h"
#include "ui/line_window/line_bridge.h"
#include "ui/line_window/line_header.h"
#include "ui/line_window/line_states.h"
#include "ui/line_window/line_tiles.h"
#include "ui/shared/dialog_font.h"
#include "ui/shared/gui_thread.h"
#include "ui/shared/run_texts.h"
#include "ui/shared/shown_text.h"

namespace tavrin::ui {

LineWindow::LineWindow(LineWindowSettings settings, const Clock& clock, QWidget* parent)
    : QWidget(parent), settings_(std::move(settings)) {
  if (settings_.Station.empty()) settings_.Station = records::DefaultStation();
  setWindowTitle(LineText(QT_TRANSLATE_NOOP("Line", "产线配置 - %1"))
                     .arg(QString::fromStdString(settings_.Batch.ProfileName)));
  setFont(DialogFont());

  header_ = new LineHeader(settings_.Batch.Form, this);
  banner_ = new QLabel(this);
  banner_->setObjectName(QStringLiteral("banner"));
  banner_->setWordWrap(true);
  banner_->setAutoFillBackground(true);
  banner_->setMargin(8);
  QFont bold = banner_->font();
  bold.setPointSizeF(bold.pointSizeF() * 1.2);
  bold.setBold(true);
  banner_->setFont(bold);
  banner_->hide();
  tiles_ = new LineTiles(settings_.Batch.Slots, nullptr);
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setWidget(tiles_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(header_);
  layout->addWidget(banner_);
  layout->addWidget(scroll, 1);
  resize(1000, 680);

  LineSettings line;
  line.Form = settings_.Batch.Form;
  line.Slots = settings_.Batch.Slots;
  line.Link = settings_.Link;
  line.LogPath = settings_.LogPath;
  line.Station = settings_.Station;
  line.Batch = settings_.Batch.Batch;
  // Records that cannot be reached pause the line at its first printer.
  line.OpenRecords = LineRecords(settings_.RecordsLocation, settings_.LogPath, settings_.Station);
  bridge_ = std::make_unique<LineBridge>(this, [this](const LineEvent& event) { Show(event); });
  station_ = std::make_unique<LineStation>(std::move(line), *bridge_, clock);
  runner_ = std::jthread(
      [this, lister = SystemPrinterLister(settings_.Link)](const std::stop_token& stop) {
        station_->Run(stop, lister);
        PostToGui(this, [this] { StationEnded(); });
      });
}

LineWindow::~LineWindow() {
  // Gone without being closed (the application quitting): the runs end first all the same.
  runner_.request_stop();
  if (runner_.joinable()) runner_.join();
  if (stopping_ && !stationEnded_) QGuiApplication::restoreOverrideCursor();
}

void LineWindow::closeEvent(QCloseEvent* event) {
  if (stationEnded_) {
    event->accept();
    return;
  }
  event->ignore();
  if (stopping_) return;
  stopping_ = true;
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  stoppingText_ = LineText(QT_TRANSLATE_NOOP("Line", "正在停止产线，等待进行中的配置结束……"));
  ShowBanner(stoppingText_, false);
  runner_.request_stop();
}

void LineWindow::StationEnded() {
  stationEnded_ = true;
  if (!stopping_) return;
  QGuiApplication::restoreOverrideCursor();
  close();
}

void LineWindow::Show(const LineEvent& event) {
  switch (event.Kind) {
    case LineEventKind::Paused:
      if (!stopping_) {
        ShowBanner(LineText(QT_TRANSLATE_NOOP("Line", "生产记录不可用，产线已暂停")) + u'\n' +
                       Translated(ShownText(event.Reason)),
                   true);
      }
      break;
    case LineEventKind::Exhausted:
    case LineEventKind::Unfinished:
      // Printers to check before the line goes on: said until the operator closes it.
      if (!stopping_) ShowBanner(ShownText(event.Message), true);
      break;
    case LineEventKind::Stopping:
      // Which runs the closing waits for: "stopping: waiting for slot N (serial ...)".
      stoppingText_ += u'\n' + ShownText("stopping: " + event.Message);
      ShowBanner(stoppingText_, false);
      break;
    case LineEventKind::Resumed:
      if (!stopping_) banner_->hide();
      break;
    case LineEventKind::BatchResumed:
      if (!stopping_) {
        ShowBanner(
            LineText(QT_TRANSLATE_NOOP("Line", "批次继续：之前已配置 %1 台")).arg(event.Count),
            false);
      }
      break;
    case LineEventKind::BatchChanged:
      if (!stopping_) {
        ShowBanner(
            LineText(QT_TRANSLATE_NOOP("Line", "批次设置已更改：%1")).arg(ShownText(event.Reason)),
            false);
      }
      break;
    default:
      tiles_->Apply(event);
      header_->Count(event);
      break;
  }
  header_->ShowNextSerial(station_->NextSerial());
}

void LineWindow::ShowBanner(const QString& text, bool alarm) {
  QPalette colours = banner_->palette();
  colours.setColor(QPalette::Window, alarm ? QColor(0xA0, 0x17, 0x22) : QColor(0xFF, 0xF3, 0xCD));
  colours.setColor(QPalette::WindowText, alarm ? QColor(Qt::white) : QColor(0x66, 0x4D, 0x03));
  banner_->setPalette(colours);
  banner_->setText(text);
  banner_->show();
}

QStringList LineWindowTexts() {
  QStringList texts;
  for (const SlotStateLook& look : SlotStateLooks)
    texts << LineText(look.Text) << LineText(look.Note);
  return texts;
}

}  // namespace tavrin::ui
