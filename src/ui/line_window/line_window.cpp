#include "ui/line_window/line_window.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "production/line_ports.h"
#include "production/production_outcome.h"
#include "records/files.h"
#include "ui/line_window/line_bridge.h"
#include "ui/line_window/line_header.h"
#include "ui/line_window/line_states.h"
#include "ui/line_window/line_tiles.h"
#include "ui/shared/dialog_font.h"
#include "ui/shared/gui_thread.h"
#include "ui/shared/run_texts.h"
#include "ui/shared/shown_text.h"

namespace tavrin::ui {

namespace {

QString PathText(const std::filesystem::path& path) {
  return QString::fromStdString(records::Utf8OfPath(path));
}

// A label that tests and the operator read, by its name.
QLabel* Named(const char* name, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(QLatin1String(name));
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

}  // namespace

LineWindow::LineWindow(LineWindowSettings settings, const Clock& clock, QWidget* parent)
    : QWidget(parent), settings_(std::move(settings)), clock_(clock) {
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
  // Where this station writes, in full, so that one started in the wrong folder is seen.
  places_ = Named("places", this);
  std::error_code unknown;
  std::filesystem::path log = std::filesystem::absolute(settings_.LogPath, unknown);
  if (unknown) log = settings_.LogPath;
  const QString kept =
      settings_.RecordsLocation == records::NoRecords
          ? LineText(QT_TRANSLATE_NOOP("Line", "不保存"))
          : QString::fromStdString(records::ShownLocation(settings_.RecordsLocation));
  places_->setText(
      LineText(QT_TRANSLATE_NOOP("Line", "生产日志：%1\n生产记录：%2")).arg(PathText(log), kept));
  notice_ = Named("systemNotice", this);
  notice_->hide();
  if (const auto theirs = SystemRecordsElsewhere(log.parent_path(), settings_.SystemFolder)) {
    notice_->setText(
        LineText(QT_TRANSLATE_NOOP("Line",
                                   "注意：系统工位文件夹 %1 有自己的生产记录（%2），本工位的序列号"
                                   "与其分开计数"))
            .arg(PathText(settings_.SystemFolder), PathText(*theirs)));
    QPalette colours = notice_->palette();
    colours.setColor(QPalette::WindowText, QColor(0xA0, 0x17, 0x22));
    notice_->setPalette(colours);
    notice_->show();
  }
  // The printers present before the line configures any: a listing sends nothing.
  ports_ = Named("ports", this);
  auto* list = new QPushButton(LineText(QT_TRANSLATE_NOOP("Line", "列出端口")), this);
  list->setObjectName(QStringLiteral("listPorts"));
  connect(list, &QPushButton::clicked, this, [this] { ListPorts(); });
  start_ = new QPushButton(LineText(QT_TRANSLATE_NOOP("Line", "开始配置")), this);
  start_->setObjectName(QStringLiteral("startLine"));
  connect(start_, &QPushButton::clicked, this, [this] { StartStation(); });
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(list);
  buttons->addWidget(start_);
  buttons->addStretch(1);
  tiles_ = new LineTiles(settings_.Batch.Slots, nullptr);
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setWidget(tiles_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(header_);
  layout->addWidget(places_);
  layout->addWidget(notice_);
  layout->addLayout(buttons);
  layout->addWidget(ports_);
  layout->addWidget(banner_);
  layout->addWidget(scroll, 1);
  resize(1000, 680);
  if (settings_.ListFirst) {
    ListPorts();
    return;
  }
  start_->hide();
  StartStation();
}

void LineWindow::StartStation() {
  if (started_) return;
  started_ = true;
  start_->hide();

  LineSettings line;
  line.Form = settings_.Batch.Form;
  line.Slots = settings_.Batch.Slots;
  line.Link = settings_.Link;
  line.LogPath = settings_.LogPath;
  line.Station = settings_.Station;
  line.Batch = settings_.Batch.Batch;
  line.Lease = settings_.Batch.Lease;
  // Records that cannot be reached pause the line at its first printer.
  line.OpenRecords = LineRecords(settings_.RecordsLocation, settings_.LogPath, settings_.Station);
  bridge_ = std::make_unique<LineBridge>(this, [this](const LineEvent& event) { Show(event); });
  station_ = std::make_unique<LineStation>(std::move(line), *bridge_, clock_);
  runner_ = std::jthread(
      [this, lister = SystemPrinterLister(settings_.Link)](const std::stop_token& stop) {
        station_->Run(stop, lister);
        PostToGui(this, [this] { StationEnded(); });
      });
}

void LineWindow::ListPorts() {
  const std::unique_ptr<LocatorPlatform> platform = MakeLocatorPlatform(settings_.Link);
  const std::vector<PortListing> listed =
      ListLinePorts(LocateEveryPrinter(*platform, settings_.Link), settings_.Batch.Slots);
  QStringList lines;
  for (const PortListing& printer : listed) {
    QString where;
    if (printer.Slot != 0) {
      where = LineText(QT_TRANSLATE_NOOP("Line", "槽位 %1")).arg(printer.Slot);
    } else if (!settings_.Batch.Slots.empty()) {
      where = LineText(QT_TRANSLATE_NOOP("Line", "不在槽位表中"));
    }
    lines << QStringLiteral("%1  %2  %3")
                 .arg(ShownText(printer.Port), ShownText(printer.Instance), where)
                 .trimmed();
  }
  ports_->setText(lines.isEmpty() ? LineText(QT_TRANSLATE_NOOP("Line", "未发现打印机"))
                                  : lines.join(u'\n'));
}

LineWindow::~LineWindow() {
  // Gone without being closed (the application quitting): the runs end first all the same.
  runner_.request_stop();
  if (runner_.joinable()) runner_.join();
  if (stopping_ && !stationEnded_) QGuiApplication::restoreOverrideCursor();
}

void LineWindow::closeEvent(QCloseEvent* event) {
  if (stationEnded_ || !started_) {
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
    case LineEventKind::RecordsCreated:
      places_->setText(places_->text() + u'\n' +
                       LineText(QT_TRANSLATE_NOOP("Line", "本工位新建了生产记录：%1"))
                           .arg(ShownText(event.Path)));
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
