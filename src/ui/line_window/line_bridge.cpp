#include "ui/line_window/line_bridge.h"

#include "ui/shared/gui_thread.h"

namespace tavrin::ui {

void LineBridge::Show(const LineEvent& event) {
  PostToGui(context_, [shown = shown_, event] { shown(event); });
}

}  // namespace tavrin::ui
