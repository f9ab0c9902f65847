#include "ui/line_window/line_tiles.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

#include "ui/shared/run_texts.h"
#include "ui/shared/shown_text.h"

namespace tavrin::ui {

namespace {

constexpr int TileColumns = 4;
constexpr QSize TileSize{230, 150};

QString Q(const std::string& utf8) { return QString::fromStdString(utf8); }

QLabel* NewLabel(const char* name, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(QLatin1String(name));
  return label;
}

// A failed run's text in the window's language; the system's reason that may follow it in
// brackets stays as it came, its control characters escaped.
QString FailureText(const std::string& message) {
  const QString text = ShownText(message);
  const qsizetype reason = text.lastIndexOf(QStringLiteral(" ("));
  if (reason > 0 && text.endsWith(u')')) return Translated(text.left(reason)) + text.mid(reason);
  return Translated(text);
}

}  // namespace

LineTile::LineTile(int slot, const std::string& port, QWidget* parent)
    : QFrame(parent),
      number_(NewLabel("slot", this)),
      port_(NewLabel("port", this)),
      state_(NewLabel("state", this)),
      serial_(NewLabel("serial", this)),
      note_(NewLabel("note", this)),
      time_(NewLabel("time", this)),
      yield_(NewLabel("yield", this)) {
  shown_.Slot = slot;
  shown_.Port = port;
  setFrameShape(QFrame::Box);
  setAutoFillBackground(true);
  setFixedSize(TileSize);
  QFont big = number_->font();
  big.setPointSizeF(big.pointSizeF() * 1.4);
  big.setBold(true);
  number_->setFont(big);
  QFont bold = state_->font();
  bold.setPointSizeF(bold.pointSizeF() * 1.2);
  bold.setBold(true);
  state_->setFont(bold);
  note_->setWordWrap(true);
  note_->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  auto* top = new QHBoxLayout;
  top->addWidget(number_);
  top->addStretch();
  top->addWidget(port_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(state_);
  layout->addWidget(serial_);
  layout->addWidget(note_, 1);
  layout->addWidget(time_);
  layout->addWidget(yield_);
  Redraw();
}

void LineTile::Apply(const LineEvent& event) {
  tavrin::ui::Apply(shown_, event);
  Redraw();
}

void LineTile::Redraw() {
  const SlotStateLook& look = LookOf(shown_.State);
  QPalette colours = palette();
  colours.setColor(QPalette::Window, QColor(look.Background));
  colours.setColor(QPalette::WindowText, QColor(look.Foreground));
  setPalette(colours);

  number_->setText(LineText(QT_TRANSLATE_NOOP("Line", "工位 %1")).arg(shown_.Slot));
  port_->setText(LineText(QT_TRANSLATE_NOOP("Line", "端口 %1")).arg(ShownText(shown_.Port)));
  state_->setText(LineText(look.Text));
  // A failed run's serial is not the printer's: it is in the tooltip, not on the tile;
  // unless the printer may hold it, which the operator must check.
  const bool serialShown =
      !shown_.Serial.empty() && (shown_.State != SlotState::Failed || shown_.Unconfirmed);
  serial_->setText(
      serialShown ? LineText(QT_TRANSLATE_NOOP("Line", "序列号 %1")).arg(ShownText(shown_.Serial))
                  : QString());
  QString note =
      shown_.State == SlotState::Failed ? FailureText(shown_.Message) : LineText(look.Note);
  if (shown_.State == SlotState::Failed && shown_.Unconfirmed) {
    note += u'\n' + LineText(QT_TRANSLATE_NOOP("Line", "设备可能已写入该序列号，请检查该设备"));
  }
  note_->setText(note);
  QString when = Q(shown_.Time);
  if (!shown_.Present && shown_.State != SlotState::Waiting) {
    when = (when.isEmpty() ? QString() : when + QStringLiteral("  ")) +
           LineText(QT_TRANSLATE_NOOP("Line", "设备已拔出"));
  }
  time_->setText(when);
  yield_->setText(LineText(QT_TRANSLATE_NOOP("Line", "本批次：成功 %1，失败 %2"))
                      .arg(shown_.Passed)
                      .arg(shown_.Failed));

  QStringList tip;
  if (!shown_.Instance.empty())
    tip << LineText(QT_TRANSLATE_NOOP("Line", "设备 %1")).arg(ShownText(shown_.Instance));
  if (!shown_.Serial.empty()) {
    tip << (serialShown ? serial_->text()
                        : LineText(QT_TRANSLATE_NOOP("Line", "未配置成功的序列号：%1"))
                              .arg(ShownText(shown_.Serial)));
  }
  if (!shown_.Message.empty()) tip << FailureText(shown_.Message);
  setToolTip(tip.join(u'\n'));
}

LineTiles::LineTiles(const std::vector<LineSlot>& table, QWidget* parent)
    : QWidget(parent),
      grid_(new QGridLayout),
      empty_(new QLabel(LineText(QT_TRANSLATE_NOOP("Line", "请插入设备：每台设备插入后自动配置")),
                        this)),
      apart_(new QGroupBox(LineText(QT_TRANSLATE_NOOP("Line", "未列入工位表的设备")), this)),
      apartList_(new QListWidget(apart_)) {
  empty_->setObjectName(QStringLiteral("empty"));
  apartList_->setObjectName(QStringLiteral("notListed"));
  apartList_->setMaximumHeight(90);
  auto* apartLayout = new QVBoxLayout(apart_);
  apartLayout->addWidget(apartList_);
  apart_->hide();

  grid_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(empty_);
  layout->addLayout(grid_);
  layout->addStretch(1);
  layout->addWidget(apart_);
  for (const LineSlot& slot : table)
    tiles_[slot.Number] = new LineTile(slot.Number, slot.UsbPort, this);
  Place();
}

void LineTiles::Apply(const LineEvent& event) {
  if (event.Slot > 0) {
    TileFor(event.Slot, event.Port)->Apply(event);
    return;
  }
  // A printer on a port the table does not list: shown while it is there.
  const QString port = Q(event.Port);
  if (event.Kind != LineEventKind::Excluded && event.Kind != LineEventKind::Left) return;
  for (int row = apartList_->count() - 1; row >= 0; --row) {
    if (apartList_->item(row)->data(Qt::UserRole).toString() == port)
      delete apartList_->takeItem(row);
  }
  if (event.Kind == LineEventKind::Excluded) {
    auto* item = new QListWidgetItem(
        LineText(QT_TRANSLATE_NOOP("Line", "端口 %1：%2  %3"))
            .arg(ShownText(event.Port), LineText(LookOf(SlotState::Excluded).Text), Q(event.Time)));
    item->setData(Qt::UserRole, port);
    item->setToolTip(LineText(LookOf(SlotState::Excluded).Note));
    apartList_->addItem(item);
  }
  apart_->setVisible(apartList_->count() > 0);
}

LineTile* LineTiles::Tile(int slot) const {
  const auto found = tiles_.find(slot);
  return found == tiles_.end() ? nullptr : found->second;
}

std::vector<LineTile*> LineTiles::Tiles() const {
  std::vector<LineTile*> tiles;
  for (const auto& [slot, tile] : tiles_) tiles.push_back(tile);
  return tiles;
}

QStringList LineTiles::NotListed() const {
  QStringList entries;
  for (int row = 0; row < apartList_->count(); ++row) entries << apartList_->item(row)->text();
  return entries;
}

LineTile* LineTiles::TileFor(int slot, const std::string& port) {
  if (LineTile* tile = Tile(slot)) return tile;
  auto* tile = new LineTile(slot, port, this);
  tiles_[slot] = tile;
  Place();
  return tile;
}

void LineTiles::Place() {
  // In slot order, whatever order the slots first showed a printer in.
  for (const auto& [slot, tile] : tiles_) grid_->removeWidget(tile);
  int at = 0;
  for (const auto& [slot, tile] : tiles_) {
    grid_->addWidget(tile, at / TileColumns, at % TileColumns);
    ++at;
  }
  empty_->setVisible(tiles_.empty());
}

}  // namespace tavrin::ui
