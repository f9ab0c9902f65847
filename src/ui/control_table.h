#pragma once
// Template 102: every control of the main window in template order (which is also the Tab
// order), with its place in dialog units. The window is built from this table alone.

#include <array>
#include <string_view>

namespace tavrin::ui {

enum class ControlKind {
  DefaultButton,      // push button drawn in the default-button style
  Button,             // plain push button
  Label,              // left-aligned static text
  CentredLabel,       // centred static text
  DropDownList,       // choose only, no typing
  DropDownBoxTyping,  // edit part and list
  CapitalsField,      // single-line text field, typed letters become capitals
  ReadOnlyField,      // single-line text field the operator can select but not change
  TextField,          // plain single-line text field
  CheckBox,
  ProgressBar,
};

// Labels without a number of their own.
inline constexpr int kNoNumber = -1;

struct ControlSpec {
  int number;  // the control's number, kNoNumber for the fixed labels
  ControlKind kind;
  std::string_view text;  // UTF-8
  int x, y, w, h;         // dialog units; for lists h is the height of the open list
};

inline constexpr int kControlCount = 80;
extern const std::array<ControlSpec, kControlCount> kTemplate102;

// The window's client area in dialog units.
inline constexpr int kDialogWidthDu = 512;
inline constexpr int kDialogHeightDu = 366;

// Numbers of the controls the window's handlers and runs address.
namespace id {
inline constexpr int kProduce = 1;
inline constexpr int kExit = 2;
inline constexpr int kBrowse = 3;
inline constexpr int kImport = 4;
inline constexpr int kModel = 1000;
inline constexpr int kSerial = 1001;
inline constexpr int kAutoIncrement = 1002;
inline constexpr int kDeviceTime = 1003;
inline constexpr int kDefaultLanguage = 1004;
inline constexpr int kClearPrintCount = 1005;
inline constexpr int kClearChargeCount = 1006;
inline constexpr int kSpliceAllowed = 1019;
inline constexpr int kPrintMode = 1020;
inline constexpr int kLocalFolder = 1028;
inline constexpr int kFileType = 1029;
inline constexpr int kProgress = 1059;
inline constexpr int kCount = 1060;
inline constexpr int kPrivateLabel = 1061;
}  // namespace id

// One language check box per language row and one splice field per splice column, numbered
// in row and column order.
inline constexpr int kFirstLanguageCheckBox = 1030;
inline constexpr int kFirstSpliceField = 1007;
constexpr int LanguageCheckBox(int row) { return kFirstLanguageCheckBox + row; }
constexpr int LanguageRowOfCheckBox(int number) { return number - kFirstLanguageCheckBox; }

// True for the kinds that take input; labels and the progress bar never take the focus.
bool TakesInput(ControlKind kind);

}  // namespace tavrin::ui
