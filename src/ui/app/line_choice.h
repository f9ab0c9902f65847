#pragma once
// `tavrin --line` without FILE, as the line station's desktop entry starts it without a
// file: the profile is chosen in a file dialog, which starts where the stations' profiles
// are kept.

#include <QString>
#include <optional>
#include <string>

#include "ui/line_window/line_batch.h"
#include "ui/shared/dialog_seam.h"

namespace tavrin::ui {

// Where the Debian package keeps the line stations' profiles (tavrin-line@NAME.service).
inline constexpr char LineProfilesFolder[] = "/etc/tavrin/line";

// The folder the dialog starts in: `profiles` when it is a folder, else the working folder.
QString LineProfileStart(const QString& profiles);

// What came of the choice: the batch of the profile chosen, or why there is none.
struct LineChoice {
  std::optional<LineBatch> Batch;
  bool Cancelled = false;
  std::string Refused;  // the profile's own mistake ("FILE:LINE: key ...: why")
};

// Asks for a profile through `seam`, starting in LineProfileStart(profiles), and reads it.
LineChoice ChooseLineBatch(DialogSeam& seam, const QString& profiles);

}  // namespace tavrin::ui
