#pragma once
// What a slot of the line window shows: the state the station's last event on it left, and
// how each state reads and looks, one row of one table a state.

#include <QColor>
#include <QString>
#include <array>
#include <string>

#include "production/line_station.h"

namespace tavrin::ui {

// The translator's context of the line window's own texts.
inline constexpr char LineTextContext[] = "Line";

enum class SlotState {
  Waiting,
  Configuring,
  Passed,
  Failed,
  Skipped,
  Excluded,
  Duplicate,
  NotRecorded,  // configured, its record kept on the station until the records take it
};

struct SlotStateLook {
  SlotState State;
  const char* Text;  // the state's name, in the source language
  const char* Note;  // what it means for the operator; empty when the state says it all
  QRgb Background;
  QRgb Foreground;
};

extern const std::array<SlotStateLook, 8> SlotStateLooks;
const SlotStateLook& LookOf(SlotState state);

// A slot as its tile shows it.
struct SlotShown {
  int Slot = 0;
  std::string Port;
  SlotState State = SlotState::Waiting;
  std::string Serial;   // about to be sent, given, or given earlier in this batch
  std::string Message;  // a failed run's own text, as the run wrote it
  std::string Instance;
  std::string Time;
  bool Present = false;      // a printer is plugged on the slot now
  bool Unconfirmed = false;  // the failed run's printer may hold its serial
  int Passed = 0;            // the slot's runs in this batch that configured a printer
  int Failed = 0;            // and those that failed
};

// The slot after `event`, an event of this slot.
void Apply(SlotShown& slot, const LineEvent& event);

// A line text in the window's language.
QString LineText(const char* source);

}  // namespace tavrin::ui
