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
inline constexpr int NoNumber = -1;

struct ControlRow {
  int Number;  // the control's number, NoNumber for the fixed labels
  ControlKind Kind;
  std::string_view Text;  // UTF-8
  int X, Y, W, H;         // dialog units; for lists h is the height of the open list
};

inline constexpr int ControlCount = 80;
extern const std::array<ControlRow, ControlCount> Template102;

// The window's client area in dialog units.
inline constexpr int DialogWidthDu = 512;
inline constexpr int DialogHeightDu = 366;

// Numbers of the controls the window's handlers and runs address.
namespace id {
inline constexpr int Produce = 1;
inline constexpr int Exit = 2;
inline constexpr int Browse = 3;
inline constexpr int Import = 4;
inline constexpr int Model = 1000;
inline constexpr int Serial = 1001;
inline constexpr int AutoIncrement = 1002;
inline constexpr int DeviceTime = 1003;
inline constexpr int DefaultLanguage = 1004;
inline constexpr int ClearPrintCount = 1005;
inline constexpr int ClearChargeCount = 1006;
inline constexpr int SpliceAllowed = 1019;
inline constexpr int PrintMode = 1020;
inline constexpr int LocalFolder = 1028;
inline constexpr int FileType = 1029;
inline constexpr int Progress = 1059;
inline constexpr int Count = 1060;
inline constexpr int PrivateLabel = 1061;
}  // namespace id

// One language check box per language row and one splice field per splice column, numbered
// in row and column order.
inline constexpr int FirstLanguageCheckBox = 1030;
inline constexpr int FirstSpliceField = 1007;
constexpr int LanguageCheckBox(int row) { return FirstLanguageCheckBox + row; }

// True for the kinds that take input; labels and the progress bar never take the focus.
bool TakesInput(ControlKind kind);

}  // namespace tavrin::ui
