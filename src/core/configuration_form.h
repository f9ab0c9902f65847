#pragma once
// Everything the operator sets on the main window, one field per input. The window keeps
// it in step with its controls; the runs and the command-line twin read and write it.

#include <cstdint>
#include <string>

#include "core/catalogue.h"
#include "core/clock.h"

namespace tavrin {

struct ConfigurationForm {
  int ModelIndex = 0;
  int PrivateLabelIndex = 0;  // -1 when the private-label list has no selected entry
  std::u16string SerialText;
  bool AutoIncrement = true;
  bool SerialEdited = true;
  std::u16string DeviceTimeText;
  std::uint32_t LanguageMask = 1;
  int DefaultLanguageIndex = 0;
  bool ClearPrintCount = true;
  bool ClearChargeCount = true;
  bool SpliceAllowed = false;
  PrintMode ShownPrintMode = PrintMode::Handheld;
  SpliceTable Splice = DefaultSpliceTable();
  std::u16string LocalFolder;
  int FileTypeIndex = 0;
};

// The start-up values: the start serial and device time from `now`, `localFolder` as the
// platform's starting folder ("D:\" on Windows).
ConfigurationForm StartupForm(const LocalTime& now, std::u16string localFolder);

// The product name of a run: the model's name, or "ODM_K%d" with PrivateLabelIndex + 1 for
// the private-label row (ODM_K0 when no entry is selected).
std::u16string ProductName(const ConfigurationForm& form);

}  // namespace tavrin
