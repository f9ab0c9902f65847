/*
 * Names the station after the computer, turned from UTF-16 into UTF-8, or "station" when Windows
 * gives no name.
 */
#include <windows.h>

#include "core/text.h"
#include "records/records.h"

namespace tavrin::records {

std::string DefaultStation() {
  wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  if (!GetComputerNameW(name, &size) || size == 0) return "station";
  std::u16string wide;
  for (DWORD i = 0; i < size; ++i) wide.push_back(static_cast<char16_t>(name[i]));
  return ToUtf8(wide);
}

}  // namespace tavrin::records
