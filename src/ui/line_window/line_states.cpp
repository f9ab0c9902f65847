#include "ui/line_window/line_states.h"

#include <QCoreApplication>
#include <algorithm>

#include "records/records.h"

namespace tavrin::ui {

// clang-format off
const std::array<SlotStateLook, 8> SlotStateLooks = {{
    {SlotState::Waiting, QT_TRANSLATE_NOOP("Line", "等待"),
     QT_TRANSLATE_NOOP("Line", "插入设备后自动配置"), qRgb(0xEE, 0xEE, 0xEE), qRgb(0x55, 0x55, 0x55)},
    {SlotState::Configuring, QT_TRANSLATE_NOOP("Line", "配置中"),
     "", qRgb(0xD6, 0xE9, 0xFB), qRgb(0x0B, 0x4F, 0x8A)},
    {SlotState::Passed, QT_TRANSLATE_NOOP("Line", "配置成功"),
     "", qRgb(0xD4, 0xED, 0xDA), qRgb(0x1E, 0x6B, 0x30)},
    {SlotState::Failed, QT_TRANSLATE_NOOP("Line", "配置失败"),
     "", qRgb(0xF8, 0xD7, 0xDA), qRgb(0xA0, 0x17, 0x22)},
    {SlotState::Skipped, QT_TRANSLATE_NOOP("Line", "已配置"),
     QT_TRANSLATE_NOOP("Line", "本批次已配置过，不再配置"), qRgb(0xDF, 0xEC, 0xEE), qRgb(0x2F, 0x5D, 0x62)},
    {SlotState::Excluded, QT_TRANSLATE_NOOP("Line", "未列入"),
     QT_TRANSLATE_NOOP("Line", "端口不在工位表中，不配置"), qRgb(0xE4, 0xE4, 0xE4), qRgb(0x66, 0x66, 0x66)},
    {SlotState::Duplicate, QT_TRANSLATE_NOOP("Line", "USB序列号重复"),
     QT_TRANSLATE_NOOP("Line", "另一台USB序列号相同的设备也已插入，两台都不配置"), qRgb(0xFD, 0xE5, 0xC8), qRgb(0x9A, 0x4B, 0x00)},
    {SlotState::NotRecorded, QT_TRANSLATE_NOOP("Line", "已配置，未记录"),
     QT_TRANSLATE_NOOP("Line", "记录保存在本工位，生产记录恢复后自动写入"), qRgb(0xFF, 0xF3, 0xCD), qRgb(0x66, 0x4D, 0x03)},
}};
// clang-format on

const SlotStateLook& LookOf(SlotState state) {
  return *std::find_if(SlotStateLooks.begin(), SlotStateLooks.end(),
                       [state](const SlotStateLook& look) { return look.State == state; });
}

void Apply(SlotShown& slot, const LineEvent& event) {
  if (!event.Port.empty()) slot.Port = event.Port;
  // The events of a printer's arrival say it is there; a run's end says nothing of that, as
  // it may come after the printer has left.
  auto arrived = [&](SlotState state) {
    slot.State = state;
    slot.Present = true;
    slot.Instance = event.Instance;
    slot.Message.clear();
    slot.Time = event.Time;
  };
  switch (event.Kind) {
    case LineEventKind::Configuring:
      arrived(SlotState::Configuring);
      slot.Serial = event.Serial;
      return;
    case LineEventKind::Skipped:
      arrived(SlotState::Skipped);
      slot.Serial = event.Serial;  // the one it was given earlier
      return;
    case LineEventKind::Duplicate:
      arrived(SlotState::Duplicate);
      slot.Serial.clear();
      return;
    case LineEventKind::Excluded:
      arrived(SlotState::Excluded);
      slot.Serial.clear();
      return;
    case LineEventKind::Configured:
      ++slot.Passed;
      slot.State = SlotState::Passed;
      slot.Serial = event.Serial;
      slot.Message.clear();
      slot.Time = event.Time;
      return;
    case LineEventKind::Failed:
      ++slot.Failed;
      slot.Unconfirmed = event.Outcome == records::UnconfirmedOutcome;
      slot.State = SlotState::Failed;
      slot.Serial = event.Serial;  // handed back, or kept for this printer alone
      slot.Message = event.Message;
      slot.Time = event.Time;
      return;
    case LineEventKind::Left:
      slot.Present = false;
      return;
    case LineEventKind::NotRecorded:
      ++slot.Passed;
      slot.State = SlotState::NotRecorded;
      slot.Serial = event.Serial;
      slot.Message.clear();
      slot.Time = event.Time;
      return;
    case LineEventKind::Recorded:
      // The records have it now: the run the tile shows is done as any other.
      if (slot.State == SlotState::NotRecorded && slot.Serial == event.Serial) {
        slot.State = SlotState::Passed;
      }
      return;
    case LineEventKind::Stopped:
      // Nothing was sent: the serial went back to the station.
      slot.State = SlotState::Waiting;
      slot.Serial.clear();
      slot.Time = event.Time;
      return;
    case LineEventKind::Unfinished:  // the station's, shown in the banner
    case LineEventKind::Exhausted:
    case LineEventKind::BatchResumed:  // the station's, shown in the banner
    case LineEventKind::BatchChanged:
    case LineEventKind::Stopping:  // shown in the banner while the window closes
    case LineEventKind::Paused:
    case LineEventKind::Resumed:
      return;  // the station's, not a slot's
  }
}

QString LineText(const char* source) {
  return QCoreApplication::translate(LineTextContext, source);
}

}  // namespace tavrin::ui
