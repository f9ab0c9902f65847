// The window's handlers that need no printer: model change, private-label list, capitals,
// splice fields and print modes, folder picker, closing.

#include <QApplication>
#include <QWheelEvent>

#include "window_fixture.h"

namespace tavrin::ui::testing {
namespace {

// Drives a freshly shown window with simulated keys, clicks and wheel steps, then compares what
// the controls show with what CurrentForm() returns. SetUp starts the window with settings that
// find no printer, so a production run or import begun here ends in the not-connected message.
// Dialog answers are queued in seam_ before the click that needs them, and the messages and picker
// titles it recorded are checked afterwards. Parameterized suites derive from this fixture, so
// their cases also begin from the default state: clock at 14:05:09, model row 0, serial
// E823050001.
class HandlerTest : public WindowTest {
 protected:
  void SetUp() override { StartWindow(); }
};

// The expected serial is "E8", then whatever the old text has in its third to sixth characters,
// then counter 0001. "E823050042" keeps "2305" and gives E823050001; "XY2306" loses its "XY" and
// gives E823060001; "ABC" has only "C" to keep and gives E8C0001; an empty field gives E80001.
struct ModelChangeCase {
  const char* SerialBefore;
  int ModelRow;
  const char* SerialAfter;
};

class ModelChangeTest : public HandlerTest,
                        public ::testing::WithParamInterface<ModelChangeCase> {};

TEST_P(ModelChangeTest, RecomposesTheSerialWithCounterOne) {
  const ModelChangeCase& c = GetParam();
  TypeInto(id::Serial, c.SerialBefore);
  ChooseEntry(id::Model, c.ModelRow);
  EXPECT_EQ(Edit(id::Serial)->text(), c.SerialAfter);
  EXPECT_TRUE(window_->SerialEdited());
  // The form must hold the recomposed text as well as the field, because the form is what the next
  // run reads.
  EXPECT_EQ(window_->CurrentForm().SerialText, QString(c.SerialAfter).toStdU16String());
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Serials, ModelChangeTest, ::testing::Values(
    ModelChangeCase{"E823050042", 3, "E823050001"},
    ModelChangeCase{"E823050042", 19, "E823050001"},
    ModelChangeCase{"ABC", 7, "E8C0001"},
    ModelChangeCase{"", 1, "E80001"},
    ModelChangeCase{"XY2306", 4, "E823060001"}),
    [](const ::testing::TestParamInfo<ModelChangeCase>& param) {
      // The index keeps the names unique even if two cases share a row; the second case becomes
      // "Case1Row19". Test names may hold only letters and digits here, so the serials themselves,
      // one of them empty, are left out.
      return "Case" + std::to_string(param.index) + "Row" + std::to_string(param.param.ModelRow);
    });
// clang-format on

// The list reports the operator's choice even when it is the entry already shown, so
// choosing the same model again restarts the counter, and choosing the same print mode again
// shows its stored row afresh.
TEST_F(HandlerTest, ChoosingTheChosenModelAgainRestartsTheCounter) {
  TypeInto(id::Serial, "E823050042");
  // Row 0 is already current after the start, so the index does not change; a handler tied to
  // index changes alone would leave 0042 standing.
  ChooseEntry(id::Model, 0);
  EXPECT_EQ(Edit(id::Serial)->text(), "E823050001");
  EXPECT_TRUE(window_->SerialEdited());
}

TEST_F(HandlerTest, ChoosingTheShownPrintModeAgainShowsItsStoredRow) {
  // Field 1007 is the first splice column. The number is read up to the first character that is no
  // digit, so "12AB" is stored as 12, and showing the row afresh drops the letters from the field.
  TypeInto(1007, "12ab");
  EXPECT_EQ(Edit(1007)->text(), "12AB");
  ChooseEntry(id::PrintMode, 0);
  EXPECT_EQ(Edit(1007)->text(), "12");
  EXPECT_EQ(window_->CurrentForm().Splice[0][0], 12);
}

// Row 19 is the model row that opens the private-label list. Leaving it only disables the list:
// the index stays at 6, so coming back needs no second choice.
TEST_F(HandlerTest, PrivateLabelListFollowsRow19AndKeepsItsChoice) {
  QComboBox* labels = Combo(id::PrivateLabel);
  ChooseEntry(id::Model, 19);
  EXPECT_TRUE(labels->isEnabled());
  labels->setCurrentIndex(6);  // K7
  ChooseEntry(id::Model, 5);
  EXPECT_FALSE(labels->isEnabled());
  EXPECT_EQ(labels->currentText(), "K7");
  ChooseEntry(id::Model, 19);
  EXPECT_TRUE(labels->isEnabled());
  EXPECT_EQ(labels->currentIndex(), 6);
  EXPECT_EQ(window_->CurrentForm().PrivateLabelIndex, 6);
}

// An editable QComboBox by default adds unknown text to its list when Return is pressed. Here the
// 498 entries must stay as they are, and the current index must still point at one of them instead
// of becoming -1.
TEST_F(HandlerTest, TypingInThePrivateLabelBoxNeverGrowsTheList) {
  ChooseEntry(id::Model, 19);
  QComboBox* labels = Combo(id::PrivateLabel);
  labels->setFocus();
  labels->lineEdit()->selectAll();
  QTest::keyClicks(labels->lineEdit(), "K999");
  QTest::keyClick(labels->lineEdit(), Qt::Key_Return);
  EXPECT_EQ(labels->count(), 498);
  EXPECT_GE(labels->currentIndex(), 0);
}

class CapitalsTest : public HandlerTest, public ::testing::WithParamInterface<int> {};

TEST_P(CapitalsTest, TypedLettersBecomeCapitals) {
  TypeInto(GetParam(), "e8");
  EXPECT_EQ(Edit(GetParam())->text(), "E8");
}

// The serial field, then the first, sixth and last of the twelve splice fields, 1007 to 1018.
INSTANTIATE_TEST_SUITE_P(Fields, CapitalsTest, ::testing::Values(id::Serial, 1007, 1012, 1018));

TEST_F(HandlerTest, OtherFieldsKeepTheLettersAsTyped) {
  TypeInto(id::LocalFolder, "/tmp/e8");
  EXPECT_EQ(Edit(id::LocalFolder)->text(), "/tmp/e8");
  TypeInto(id::DeviceTime, "e8");  // read-only: nothing changes
  EXPECT_EQ(Edit(id::DeviceTime)->text(), "2023-05-30 14:05:09");
}

// Neither the space nor the length of four is objected to while typing; the length is checked only
// when a run starts.
TEST_F(HandlerTest, TypedSerialIsKeptUnvalidated) {
  TypeInto(id::Serial, "e8 x");
  EXPECT_EQ(Edit(id::Serial)->text(), "E8 X");
  EXPECT_EQ(window_->CurrentForm().SerialText, u"E8 X");
  EXPECT_TRUE(seam_.Messages.empty());
}

TEST_F(HandlerTest, SpliceValueOfModeZeroSurvivesASwitchToModeOneAndBack) {
  TypeInto(1008, "25");
  // Field 1008 is column 1, as the columns count from field 1007. The value goes into the row of
  // the print mode on show, here mode 0.
  EXPECT_EQ(window_->CurrentForm().Splice[0][1], 25);
  ChooseEntry(id::PrintMode, 1);
  EXPECT_EQ(SpliceFieldTexts().join(' '), "0 18 18 18 0 282 568 854 854 568 282 0");
  ChooseEntry(id::PrintMode, 0);
  EXPECT_EQ(Edit(1008)->text(), "25");
  const ConfigurationForm form = window_->CurrentForm();
  EXPECT_EQ(form.Splice[0][1], 25);
  EXPECT_EQ(form.Splice[1][1], 18);
  // Modes 1 and 2 still hold their default of 18, so the 25 typed under mode 0 reached no other
  // row.
  EXPECT_EQ(form.Splice[2][1], 18);
}

TEST_F(HandlerTest, SpliceFieldsStoreEveryKeystroke) {
  ChooseEntry(id::PrintMode, 2);
  // Field 1015 is column 8 (1015 - 1007). The keys that follow build up "-5" from the emptied
  // field, and each intermediate text is stored at once: empty and a lone minus both count as 0,
  // then "-5" as -5.
  TypeInto(1015, "");
  EXPECT_EQ(window_->CurrentForm().Splice[2][8], 0);
  QTest::keyClick(Edit(1015), Qt::Key_Minus);
  EXPECT_EQ(window_->CurrentForm().Splice[2][8], 0);
  QTest::keyClick(Edit(1015), Qt::Key_5);
  EXPECT_EQ(window_->CurrentForm().Splice[2][8], -5);
  TypeInto(1015, "4x2");
  EXPECT_EQ(Edit(1015)->text(), "4X2");
  // Reading stops at the X, so the 2 behind it is ignored: "4X2" gives 4, not 42.
  EXPECT_EQ(window_->CurrentForm().Splice[2][8], 4);
  EXPECT_EQ(window_->CurrentForm().Splice[0][8], 854);  // other modes untouched
}

TEST_F(HandlerTest, AllowConfigurationChangesNoSpliceValue) {
  // A copy taken before the click, so that the whole table can be compared and not just the fields
  // on show.
  const SpliceTable before = window_->CurrentForm().Splice;
  Check(id::SpliceAllowed)->click();
  EXPECT_TRUE(Edit(1007)->isEnabled());
  EXPECT_FALSE(Edit(1007)->isReadOnly());
  EXPECT_EQ(window_->CurrentForm().Splice, before);
  EXPECT_TRUE(window_->CurrentForm().SpliceAllowed);
}

TEST_F(HandlerTest, LanguageBoxesMakeTheMask) {
  // Box 1030 is the only one checked at the start. With it off and 1058 on, the mask holds a
  // single bit, 28, which is 1058 - 1030: 1 << 28 is 0x10000000.
  Check(1030)->click();  // off
  Check(1058)->click();
  EXPECT_EQ(window_->CurrentForm().LanguageMask, 0x10000000u);
  for (int row = 0; row < LanguageCount; ++row) Check(LanguageCheckBox(row))->setChecked(true);
  EXPECT_EQ(window_->CurrentForm().LanguageMask, AllLanguagesMask);
  // Box 1051 is row 21 (1051 - 1030). The check boxes and the default-language list must keep the
  // same order, or a bit in the mask would stand for another language than the one the list shows
  // in that row.
  EXPECT_EQ(Check(1051)->text(), Combo(id::DefaultLanguage)->itemText(21));
}

// What the operator does to a control reaches the form the next run reads, whether the
// control has a handler of its own or is read when the run starts.
TEST_F(HandlerTest, TheFormFollowsWhatTheOperatorDoes) {
  TypeInto(id::LocalFolder, "/srv/typed");
  ChooseEntry(id::Model, 5);
  ChooseEntry(id::PrintMode, 2);
  ChooseEntry(id::FileType, 3);
  ChooseEntry(id::DefaultLanguage, 4);
  Check(id::AutoIncrement)->click();
  Check(id::ClearChargeCount)->click();
  const ConfigurationForm form = window_->CurrentForm();
  EXPECT_EQ(form.LocalFolder, u"/srv/typed");
  EXPECT_EQ(form.ModelIndex, 5);
  // Compared with the field and not with a fixed text, since choosing the model has recomposed the
  // serial.
  EXPECT_EQ(form.SerialText, Edit(id::Serial)->text().toStdU16String());
  EXPECT_EQ(form.ShownPrintMode, PrintMode::FixedSpeed);
  EXPECT_EQ(form.FileTypeIndex, 3);
  EXPECT_EQ(form.DefaultLanguageIndex, 4);
  EXPECT_FALSE(form.AutoIncrement);
  // This box was not clicked and stays on, while its neighbour, also on at the start, went off
  // with one click; a mix-up of the two would show here.
  EXPECT_TRUE(form.ClearPrintCount);
  EXPECT_FALSE(form.ClearChargeCount);
  EXPECT_EQ(form.DeviceTimeText, Edit(id::DeviceTime)->text().toStdU16String());
}

TEST_F(HandlerTest, FolderPickerWritesTheChosenFolder) {
  seam_.FolderAnswers.push_back(QString("/srv/jobs"));
  QTest::mouseClick(Button(id::Browse), Qt::LeftButton);
  ASSERT_EQ(seam_.PickerTitles.size(), 1u);
  EXPECT_EQ(seam_.PickerTitles[0], QString::fromUtf8("请选择文件目录"));
  EXPECT_EQ(Edit(id::LocalFolder)->text(), "/srv/jobs");
  EXPECT_TRUE(seam_.Messages.empty());
}

TEST_F(HandlerTest, CancelledFolderPickerKeepsTheFieldAndSaysSo) {
  // An empty optional is the operator cancelling the picker. The field then keeps the start
  // folder, /tmp.
  seam_.FolderAnswers.push_back(std::nullopt);
  QTest::mouseClick(Button(id::Browse), Qt::LeftButton);
  EXPECT_EQ(Edit(id::LocalFolder)->text(), "/tmp");
  ASSERT_EQ(seam_.Messages.size(), 1u);
  EXPECT_EQ(seam_.Messages[0], QString::fromUtf8("请选择文件目录!"));
}

TEST_F(HandlerTest, ProductionRunWithoutPrinterRestoresNothingAndSaysSo) {
  QTest::mouseClick(Button(id::Produce), Qt::LeftButton);
  ASSERT_EQ(seam_.Messages.size(), 1u);
  EXPECT_EQ(seam_.Messages[0], QString::fromUtf8("设备未连接，或PID/VID不正确"));
  // The first run sends the serial shown, so nothing was advanced and nothing restored.
  EXPECT_EQ(Edit(id::Serial)->text(), "E823050001");
  EXPECT_EQ(window_->Counter().Current(), 1);
  // A failed run leaves the flag as it was at the press: the next run sends this serial.
  EXPECT_TRUE(window_->SerialEdited());
}

// The serial has eight characters where the default has ten. The clock is moved first so that a
// device time refreshed by the run would show; the field keeps the start time, and the message is
// about the length and not the missing printer, so the length check comes before both.
TEST_F(HandlerTest, ProductionRunRefusesAShortSerialBeforeAnythingElse) {
  TypeInto(id::Serial, "E8230500");
  clock_.Set({2024, 2, 3, 4, 5, 6});
  QTest::mouseClick(Button(id::Produce), Qt::LeftButton);
  ASSERT_EQ(seam_.Messages.size(), 1u);
  EXPECT_EQ(seam_.Messages[0], QString::fromUtf8("序列号长度错误，请重新输入"));
  EXPECT_EQ(Edit(id::DeviceTime)->text(), "2023-05-30 14:05:09");
  EXPECT_TRUE(window_->SerialEdited());
}

// What a run shows in the serial and device time fields is already in the form the run
// holds: showing it must not run the fields' change handling, which would write the form
// (and set SerialEdited) a second time.
TEST_F(HandlerTest, TheRunsFieldTextsOnlyShow) {
  const ConfigurationForm before = window_->CurrentForm();
  // A text unlike the one in the form, so that a write through the change handling could not go
  // unnoticed.
  window_->ShowSerialField(u"E899999999");
  window_->ShowDeviceTimeField(u"2000-01-01 00:00:00");
  EXPECT_EQ(Edit(id::Serial)->text(), "E899999999");
  EXPECT_EQ(Edit(id::DeviceTime)->text(), "2000-01-01 00:00:00");
  const ConfigurationForm after = window_->CurrentForm();
  EXPECT_EQ(after.SerialText, before.SerialText);
  EXPECT_EQ(after.DeviceTimeText, before.DeviceTimeText);
}

TEST_F(HandlerTest, ImportWithoutPrinterSaysSoAndGivesInputBack) {
  QTest::mouseClick(Button(id::Import), Qt::LeftButton);
  // The import ends through the event loop, so the test must keep events running until then;
  // checking right after the click could come too early.
  QTRY_VERIFY_WITH_TIMEOUT(!window_->ImportRunning(), 10000);
  ASSERT_EQ(seam_.Messages.size(), 1u);
  EXPECT_EQ(seam_.Messages[0], QString::fromUtf8("设备未连接，或PID/VID不正确"));
  EXPECT_EQ(Get<QLabel>(id::Count)->text(), "0");
  EXPECT_TRUE(Button(id::Produce)->isEnabled());
  // With model row 0 this list was disabled before the import. Giving input back must restore the
  // earlier state of the controls, not enable them all.
  EXPECT_FALSE(Combo(id::PrivateLabel)->isEnabled());  // its own state comes back too
}

enum class CloseBy { EscapeKey, ExitButton, CloseBox };

class CloseTest : public HandlerTest, public ::testing::WithParamInterface<CloseBy> {};

TEST_P(CloseTest, EndsTheWindowAtOnceWithNothingSaved) {
  // An unsaved change, so that the new window at the end can show whether anything was carried
  // over. It also puts the focus in this field, which is where the Escape key is sent.
  TypeInto(1008, "25");
  switch (GetParam()) {
    case CloseBy::EscapeKey:
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
      break;
    case CloseBy::ExitButton:
      QTest::mouseClick(Button(id::Exit), Qt::LeftButton);
      break;
    case CloseBy::CloseBox:
      window_->close();
      break;
  }
  EXPECT_FALSE(window_->isVisible());
  EXPECT_EQ(window_->result(), QDialog::Rejected);
  EXPECT_TRUE(seam_.Messages.empty());
  // A new start begins from the defaults again.
  StartWindow();
  // The default of mode 0, not the 25 typed into the window that was closed.
  EXPECT_EQ(Edit(1008)->text(), "18");
}

INSTANTIATE_TEST_SUITE_P(Ways, CloseTest,
                         ::testing::Values(CloseBy::EscapeKey, CloseBy::ExitButton,
                                           CloseBy::CloseBox),
                         [](const ::testing::TestParamInfo<CloseBy>& param) -> std::string {
                           switch (param.param) {
                             case CloseBy::EscapeKey:
                               return "EscapeKey";
                             case CloseBy::ExitButton:
                               return "ExitButton";
                             case CloseBy::CloseBox:
                               return "CloseBox";
                           }
                           // Reached by none of the three listed values; it gives the function a
                           // result on the path past the switch.
                           return "Unknown";
                         });

// Enter after a scanned serial runs button 1 in the same step; Enter after typing a folder
// must not configure a printer.
struct EnterCase {
  int Field;
  // Qt reports the main Enter key as Key_Return and the keypad's as Key_Enter, so both need a case
  // of their own.
  Qt::Key Key;
  bool RunsButton1;
};

class EnterTest : public HandlerTest, public ::testing::WithParamInterface<EnterCase> {};

TEST_P(EnterTest, RunsTheFirstButtonOnlyFromTheSerialField) {
  const EnterCase& c = GetParam();
  const QString serialBefore = Edit(id::Serial)->text();
  // The serial is typed again unchanged, as a scanner would send it, so the later comparison with
  // serialBefore holds in both kinds of case.
  TypeInto(c.Field, c.Field == id::Serial ? serialBefore : QString("/tmp"));
  QTest::keyClick(Edit(c.Field), c.Key);
  if (c.RunsButton1) {
    // The production run ran and found no printer.
    ASSERT_EQ(seam_.Messages.size(), 1u);
    EXPECT_EQ(seam_.Messages[0], QString::fromUtf16(production_messages::NotConnected));
  } else {
    EXPECT_TRUE(seam_.Messages.empty());
    EXPECT_EQ(Edit(id::LocalFolder)->text(), "/tmp");
    EXPECT_TRUE(Edit(id::LocalFolder)->hasFocus());
  }
  EXPECT_EQ(Edit(id::Serial)->text(), serialBefore);
  EXPECT_EQ(window_->Counter().Current(), 1);
  // Enter in a QDialog can press a default button and so end the dialog; here the window has to
  // stay open whichever field had the key.
  EXPECT_TRUE(window_->isVisible());
}

INSTANTIATE_TEST_SUITE_P(Keys, EnterTest,
                         ::testing::Values(EnterCase{id::Serial, Qt::Key_Return, true},
                                           EnterCase{id::Serial, Qt::Key_Enter, true},
                                           EnterCase{id::LocalFolder, Qt::Key_Return, false},
                                           EnterCase{id::LocalFolder, Qt::Key_Enter, false}),
                         [](const ::testing::TestParamInfo<EnterCase>& param) {
                           return std::string(param.param.Field == id::Serial ? "Serial"
                                                                              : "Folder") +
                                  (param.param.Key == Qt::Key_Return ? "Return" : "KeypadEnter");
                         });

// A wheel passing over a list must not choose another model: that would restart the counter
// and hand the next printer a serial already given out.
void Wheel(QWidget* widget) {
  // An angle delta of -120 is one wheel notch towards the operator, which moves a list one entry
  // down.
  const QPointF centre(widget->width() / 2.0, widget->height() / 2.0);
  QWheelEvent event(centre, widget->mapToGlobal(centre), QPoint(), QPoint(0, -120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(widget, &event);
}

TEST_F(HandlerTest, WheelOverTheModelListChangesNothingWithoutFocus) {
  // Counter 0042 makes an unwanted model choice visible, as that would turn it into 0001. Typing
  // also leaves the focus in the serial field, away from the list.
  TypeInto(id::Serial, "E823050042");
  ASSERT_TRUE(Edit(id::Serial)->hasFocus());
  Wheel(Combo(id::Model));
  EXPECT_EQ(Combo(id::Model)->currentIndex(), 0);
  EXPECT_EQ(Edit(id::Serial)->text(), "E823050042");
}

// With the focus on the list a notch is a deliberate choice: row 0 becomes row 1, and the serial
// is recomposed just as after a click on an entry.
TEST_F(HandlerTest, WheelOverTheFocusedModelListChoosesTheNextModel) {
  TypeInto(id::Serial, "E823050042");
  Combo(id::Model)->setFocus();
  ASSERT_TRUE(Combo(id::Model)->hasFocus());
  Wheel(Combo(id::Model));
  EXPECT_EQ(Combo(id::Model)->currentIndex(), 1);
  EXPECT_EQ(Edit(id::Serial)->text(), "E823050001");
}

}  // namespace
}  // namespace tavrin::ui::testing
