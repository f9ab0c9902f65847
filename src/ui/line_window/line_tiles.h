#pragma once
// The line window's slots: one tile a slot, in slot order, and apart from them the printers
// on ports that the profile's slot table does not list.

#include <QFrame>
#include <QWidget>
#include <map>
#include <string>
#include <vector>

#include "production/line_station.h"
#include "ui/line_window/line_states.h"

class QGridLayout;
class QGroupBox;
class QLabel;
class QListWidget;

namespace tavrin::ui {

// One slot: its number, its port, its state in the state's colours, the serial and the time.
class LineTile final : public QFrame {
 public:
  LineTile(int slot, const std::string& port, QWidget* parent);
  void Apply(const LineEvent& event);
  const SlotShown& Shown() const { return shown_; }

 private:
  void Redraw();

  SlotShown shown_;
  QLabel* number_;
  QLabel* port_;
  QLabel* state_;
  QLabel* serial_;
  QLabel* note_;
  QLabel* time_;
  QLabel* yield_;  // the slot's runs in this batch that passed and that failed
};

class LineTiles final : public QWidget {
 public:
  // With a slot table its slots are there from the start; without one a tile comes with the
  // first event of each slot.
  LineTiles(const std::vector<LineSlot>& table, QWidget* parent);

  // An event of a slot, or of a printer on a port the table does not list (slot 0).
  void Apply(const LineEvent& event);

  LineTile* Tile(int slot) const;  // null when the slot has none
  std::vector<LineTile*> Tiles() const;
  // The entries of the printers not listed, one a port, as they read.
  QStringList NotListed() const;

 private:
  LineTile* TileFor(int slot, const std::string& port);
  void Place();

  std::map<int, LineTile*> tiles_;
  QGridLayout* grid_;
  QLabel* empty_;
  QGroupBox* apart_;
  QListWidget* apartList_;
};

}  // namespace tavrin::ui
