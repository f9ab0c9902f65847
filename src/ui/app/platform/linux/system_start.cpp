#include "ui/app/system_start.h"

#include <QDir>

namespace tavrin::ui {

// The desktop sessions here have no restart service a program registers with.
void RegisterForRestart() {}

std::u16string DefaultStartFolder() {
  return QDir::toNativeSeparators(QDir::homePath()).toStdU16String();
}

}  // namespace tavrin::ui
