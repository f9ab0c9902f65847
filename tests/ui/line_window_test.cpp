// The line station window before any printer comes: the batch's settings in its head, the
// slots of the profile's table waiting from the start, and the window in English with
// --lang en. What its tiles make of the station's events, one sequence a row.

#include <QGroupBox>
#include <memory>
#include <string>
#include <vector>

#include "in_english.h"
#include "line_window_fixture.h"
#include "records/records.h"
#include "ui/shared/window_language.h"

namespace tavrin::ui::testing {
namespace {

// The expected texts are UTF-8 literals; converting them here lets them be compared with what the
// labels return.
QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

// The slots are out of order on purpose: neither the file's order (12, 1, 2) nor a sort as text
// (1, 12, 2) gives the numeric order 1, 2, 12. The string ends inside the `[slots]` table, so a
// test that adds a key such as `batch` must put it in front; after it, TOML would take the key for
// a slot.
constexpr char SlotTable[] =
    "serial = \"E823050001\"\n"
    "[slots]\n"
    "12 = \"2-1\"\n"
    "1 = \"1-1.1\"\n"
    "2 = \"1-1.2\"\n";

// One profile and the text that one label of the head must show for it.
struct HeadRow {
  const char* Name;
  const char* Profile;
  const char* Label;  // the value label
  const char* Shown;
};

void PrintTo(const HeadRow& row, std::ostream* out) { *out << row.Name; }

// LineWindowTest is already a GoogleTest fixture, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class LineHead : public LineWindowTest, public ::testing::WithParamInterface<HeadRow> {};

// The window is shown but no printer can be found, so the counts stay at 0 and the next serial is
// still the first one. The keep keys work in reverse: `keep-charge-count = true` takes the charge
// count off the list of counts cleared, and with both kept the label says that none is cleared.
TEST_P(LineHead, ShowsTheBatchAsTheProfileGivesIt) {
  Start(Batch(GetParam().Profile), NoPrinterLink());
  EXPECT_EQ(Header(GetParam().Label), Q(GetParam().Shown));
}

// clang-format off
const HeadRow HeadRows[] = {
    {"Model", "model = \"K24\"\nserial = \"E823050001\"\n", "model", "K24"},
    {"PrivateLabel", "model = \"ODM_CUSTOM\"\nprivate-label = 5\nserial = \"E823050001\"\n", "model", "ODM_K5"},
    {"FirstSerial", "serial = \"E823050007\"\n", "firstSerial", "E823050007"},
    {"NextSerialBeforeAnyPrinter", "serial = \"E823050007\"\n", "nextSerial", "E823050007"},
    {"Languages", "serial = \"E823050001\"\nlanguages = \"Chinese,English,German\"\n", "languages", "简体中文、英语、德语"},
    {"DefaultLanguage", "serial = \"E823050001\"\nlanguages = \"Chinese,English\"\ndefault-language = \"English\"\n", "defaultLanguage", "英语"},
    {"BothCountsCleared", "serial = \"E823050001\"\n", "countsCleared", "打印次数、充电次数"},
    {"ChargesKept", "serial = \"E823050001\"\nkeep-charge-count = true\n", "countsCleared", "打印次数"},
    {"NoCountCleared", "serial = \"E823050001\"\nkeep-print-count = true\nkeep-charge-count = true\n", "countsCleared", "不清除"},
    {"SpliceOff", "serial = \"E823050001\"\n", "splice", "不配置"},
    {"SpliceOn", "serial = \"E823050001\"\nsplice = true\n", "splice", "允许配置"},
    {"NothingConfiguredYet", "serial = \"E823050001\"\n", "configured", "配置成功 0"},
    {"NothingFailedYet", "serial = \"E823050001\"\n", "failed", "配置失败 0"},
    {"NothingSkippedYet", "serial = \"E823050001\"\n", "skipped", "已配置跳过 0"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Profiles, LineHead, ::testing::ValuesIn(HeadRows),
                         [](const auto& row) { return std::string(row.param.Name); });

TEST_F(LineWindowTest, TheSlotTablesSlotsWaitFromTheStartInSlotOrder) {
  Start(Batch(SlotTable), NoPrinterLink());
  std::vector<int> numbers;
  // Collects the numbers in the order the window holds its tiles, which is the order being tested.
  for (const LineTile* tile : window_->Tiles().Tiles()) numbers.push_back(tile->Shown().Slot);
  EXPECT_EQ(numbers, (std::vector<int>{1, 2, 12}));
  EXPECT_EQ(Text(Tile(12), "slot"), Q("工位 12"));
  EXPECT_EQ(Text(Tile(12), "port"), Q("端口 2-1"));
  for (int slot : {1, 2, 12}) {
    EXPECT_EQ(State(slot), Q("等待")) << slot;
    EXPECT_EQ(Text(Tile(slot), "note"), Q("插入设备后自动配置")) << slot;
    // An empty text also proves that the label exists, since a missing one would read "(none)".
    EXPECT_EQ(Text(Tile(slot), "serial"), "") << slot;
  }
  // The hint to plug in a printer is found even while hidden; with a slot table there are tiles to
  // look at, so it must not be visible.
  const auto* empty = window_->findChild<QLabel*>(QStringLiteral("empty"));
  ASSERT_NE(empty, nullptr);
  EXPECT_FALSE(empty->isVisible());
  EXPECT_TRUE(window_->Tiles().NotListed().isEmpty());
  EXPECT_TRUE(window_->windowTitle().startsWith(Q("产线配置 - ")));
  EXPECT_TRUE(window_->windowTitle().endsWith(Q("line.toml")));
}

TEST_F(LineWindowTest, WithoutASlotTableTheWindowWaitsForPrinters) {
  Start(Batch("serial = \"E823050001\"\n"), NoPrinterLink());
  // Without a table no slot is known in advance, so there are no tiles yet and the hint takes
  // their place.
  EXPECT_TRUE(window_->Tiles().Tiles().empty());
  const auto* empty = window_->findChild<QLabel*>(QStringLiteral("empty"));
  ASSERT_NE(empty, nullptr);
  EXPECT_TRUE(empty->isVisible());
  EXPECT_EQ(empty->text(), Q("请插入设备：每台设备插入后自动配置"));
}

TEST_F(LineWindowTest, ClosingStopsTheStationAndThenTheWindowGoes) {
  Start(Batch(SlotTable), NoPrinterLink());
  EXPECT_TRUE(window_->StationRunning());
  window_->close();
  // Closing does not have to hide the window at once: the station stops first, and waiting here
  // serves the events that let it finish. Only then is it checked that nothing runs any more.
  ASSERT_TRUE(WaitUntil([&] { return !window_->isVisible(); }));
  EXPECT_FALSE(window_->StationRunning());
  // The override cursor belongs to the whole application, so one left behind would carry over into
  // later tests in this process.
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

using EnglishLineWindow = InEnglish<LineWindowTest>;

TEST_F(EnglishLineWindow, EveryTextOfTheWindowIsEnglish) {
  // `languages` goes before the slot table to stay a top-level key; two languages make the head
  // show a translated list.
  Start(Batch(std::string("languages = \"Chinese,English\"\n") + SlotTable), NoPrinterLink());
  EXPECT_TRUE(window_->windowTitle().startsWith("Line station - "))
      << window_->windowTitle().toStdString();
  // findChildren searches the whole tree, hidden widgets included, so the head, the tiles and the
  // banner are all covered without naming their labels.
  for (const QLabel* label : window_->findChildren<QLabel*>()) {
    EXPECT_FALSE(HasChinese(label->text())) << label->text().toStdString();
  }
  for (const QGroupBox* box : window_->findChildren<QGroupBox*>()) {
    EXPECT_FALSE(HasChinese(box->title())) << box->title().toStdString();
  }
  EXPECT_EQ(Text(Tile(1), "slot"), "Slot 1");
  EXPECT_EQ(Text(Tile(1), "port"), "Port 1-1.1");
  EXPECT_EQ(State(1), "Waiting");
  EXPECT_EQ(Header("languages"), "Chinese, English");
  EXPECT_EQ(Header("countsCleared"), "print count, charge count");
  EXPECT_EQ(Header("configured"), "Configured 0");
  EXPECT_EQ(Header("skipped"), "Skipped 0");
}

// Records that hold one configured run of batch WO-1 at line-1, the window's station.
std::string RecordsOfBatchWo1(const std::filesystem::path& folder) {
  // The test must pass this same location to Start, and call this first, so that the window finds
  // the run when its station starts.
  const std::string location = (folder / "TavrinRecords.db").string();
  std::string error;
  const std::unique_ptr<records::Records> records = records::OpenRecords(location, error);
  EXPECT_NE(records, nullptr) << error;
  records::RunRecord run;
  // The same station name the fixture gives the window's settings, and below the same batch name
  // as in the tests' profiles.
  run.Station = "line-1";
  run.Serial = "E823050001";
  run.Outcome = "success";
  run.Batch = "WO-1";
  // EXPECT_NE above does not end the function, and the ASSERT macros cannot be used in one that
  // returns a value, so the pointer is tested again before use. The records are closed when the
  // function returns, before a window opens them.
  EXPECT_TRUE(records && records->RecordRun(run, 0));
  return location;
}

QString BannerWhenShown(const LineWindow& window) {
  const auto* banner = window.findChild<QLabel*>(QStringLiteral("banner"));
  // The banner comes only after the station has looked at its records, so events are served for up
  // to 30 seconds. If it never shows, the returned "(hidden)" makes the caller's comparison fail
  // with a readable text.
  const bool shown = QTest::qWaitFor([&] { return banner->isVisible(); }, 30000);
  return shown ? banner->text() : QStringLiteral("(hidden)");
}

TEST_F(LineWindowTest, AResumedBatchSaysHowManyWereConfiguredEarlier) {
  const std::string records = RecordsOfBatchWo1(Folder());
  Start(Batch(std::string("batch = \"WO-1\"\n") + SlotTable), NoPrinterLink(), records);
  // The one run stored beforehand is the 1 in the text.
  EXPECT_EQ(BannerWhenShown(*window_), Q("批次继续：之前已配置 1 台"));
}

// The batch last started with model K99: the banner names the change.
TEST_F(LineWindowTest, AChangedSettingOfTheBatchIsShownInTheBanner) {
  const std::string location = (Folder() / "TavrinRecords.db").string();
  {
    // The inner block closes these records before the window opens the same file.
    std::string error;
    const std::unique_ptr<records::Records> records = records::OpenRecords(location, error);
    ASSERT_NE(records, nullptr) << error;
    // Only the model is stored as the batch's earlier settings. The serial of the new profile
    // therefore has nothing to be compared with, and the banner gives its old value as "(none)".
    ASSERT_TRUE(records->RecordBatchSettings("line-1", "WO-1", "model = K99\n", "t"));
  }
  Start(Batch(std::string("batch = \"WO-1\"\nmodel = \"K20\"\n") + SlotTable), NoPrinterLink(),
        location);
  const QString banner = BannerWhenShown(*window_);
  // Only the beginning is compared, which leaves room for further settings that differ from the
  // stored ones.
  EXPECT_TRUE(banner.startsWith(Q("批次设置已更改：model K99 -> K20; serial (none) -> E823050001")))
      << banner.toStdString();
}

TEST_F(EnglishLineWindow, AResumedBatchSaysHowManyWereConfiguredEarlier) {
  const std::string records = RecordsOfBatchWo1(Folder());
  Start(Batch(std::string("batch = \"WO-1\"\n") + SlotTable), NoPrinterLink(), records);
  EXPECT_EQ(BannerWhenShown(*window_), QStringLiteral("batch resumed: 1 configured earlier"));
}

// What the tiles show after the station told them a sequence of events.
struct TileRow {
  const char* Name;
  // Applied in this order; only what the tile shows after the last one is checked.
  std::vector<LineEvent> Events;
  const char* State;
  // The whole text of the label, prefix included; empty when the tile must not claim a serial for
  // the printer.
  const char* Serial;
  const char* Note;
  // Whether the time line must end with the words for an unplugged printer.
  bool Unplugged;
};

// An event for slot 3 on port 1-1.3, always with the same printer and time, so tests look at
// Tile(3) or change fields of the returned copy. The values are given by position and must follow
// the order of LineEvent's fields; the Outcome stays empty unless a test sets it.
LineEvent Event(LineEventKind kind, const char* serial = "", const char* message = "") {
  return {kind,
          3,
          "1-1.3",
          "USB\\VID_1209&PID_0001\\PRN-3",
          serial,
          message,
          {},
          {},
          "2023-05-30 09:15:02"};
}

void PrintTo(const TileRow& row, std::ostream* out) { *out << row.Name; }

using K = LineEventKind;

class TileEvents : public ::testing::TestWithParam<TileRow> {};

TEST_P(TileEvents, ShowTheStateTheLastOneLeft) {
  // No slot table and no parent: the tile for slot 3 comes into being with the first event. The
  // events go straight to the tiles, without a window or a station.
  LineTiles tiles({}, nullptr);
  for (const LineEvent& event : GetParam().Events) tiles.Apply(event);
  const LineTile* tile = tiles.Tile(3);
  ASSERT_NE(tile, nullptr);
  EXPECT_EQ(LabelText(tile, "slot"), Q("工位 3"));
  EXPECT_EQ(LabelText(tile, "port"), Q("端口 1-1.3"));
  EXPECT_EQ(LabelText(tile, "state"), Q(GetParam().State));
  EXPECT_EQ(LabelText(tile, "serial"), Q(GetParam().Serial));
  // A run's failure reason is shown as the event brings it, while the English messages of Skipped
  // and Duplicate events appear in the window's language.
  EXPECT_EQ(LabelText(tile, "note"), Q(GetParam().Note));
  // Left keeps the state and marks only the time. What follows decides whether the mark stays: in
  // UnpluggedDuringItsRun the late Failed is the end of a run whose printer has gone, so it stays;
  // in NextPrinterAfterAFailure a Configuring means that a printer is there again, so it goes.
  EXPECT_EQ(LabelText(tile, "time"),
            Q(GetParam().Unplugged ? "2023-05-30 09:15:02  设备已拔出" : "2023-05-30 09:15:02"));
}

// clang-format off
const TileRow TileRows[] = {
    {"Configuring", {Event(K::Configuring, "E823050003")}, "配置中", "序列号 E823050003", "", false},
    {"Configured", {Event(K::Configuring, "E823050003"), Event(K::Configured, "E823050003")},
     "配置成功", "序列号 E823050003", "", false},
    {"ConfiguredThenUnplugged", {Event(K::Configuring, "E823050003"), Event(K::Configured, "E823050003"), Event(K::Left)},
     "配置成功", "序列号 E823050003", "", true},
    // A failed run's serial is not the printer's.
    {"Refused", {Event(K::Configuring, "E823050003"), Event(K::Failed, "E823050003", "设备命令执行失败")},
     "配置失败", "", "设备命令执行失败", false},
    // Pulled during its run: the run's end comes after the printer has gone.
    {"UnpluggedDuringItsRun", {Event(K::Configuring, "E823050003"), Event(K::Left), Event(K::Failed, "E823050003", "设备命令返回失败")},
     "配置失败", "", "设备命令返回失败", true},
    {"OpenRefusedWithTheSystemsReason", {Event(K::Configuring, "E823050003"), Event(K::Failed, "E823050003", "设备打开失败 (Permission denied)")},
     "配置失败", "", "设备打开失败 (Permission denied)", false},
    {"ReplugOfAConfiguredPrinter", {Event(K::Configuring, "E823050003"), Event(K::Configured, "E823050003"), Event(K::Left), Event(K::Skipped, "E823050003", "configured earlier in this batch")},
     "已配置", "序列号 E823050003", "本批次已配置过，不再配置", false},
    {"SameUsbSerialAsAnother", {Event(K::Duplicate, "", "another printer with the same USB serial is present: neither is configured")},
     "USB序列号重复", "", "另一台USB序列号相同的设备也已插入，两台都不配置", false},
    {"NextPrinterAfterAFailure", {Event(K::Failed, "E823050003", "设备命令执行失败"), Event(K::Left), Event(K::Configuring, "E823050004")},
     "配置中", "序列号 E823050004", "", false},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Sequences, TileEvents, ::testing::ValuesIn(TileRows),
                         [](const auto& row) { return std::string(row.param.Name); });

// The printer's identity and the serial in the tooltip; a failed run's serial is not said to
// be the printer's.
TEST(TileTooltip, SaysWhichPrinterAndWhetherTheSerialWasGiven) {
  // Two runs on one slot: the first succeeds, the second fails with another serial. The tooltip
  // must then drop E823050003 and name E823050004 as a serial that was not given.
  LineTiles tiles({}, nullptr);
  tiles.Apply(Event(K::Configuring, "E823050003"));
  tiles.Apply(Event(K::Configured, "E823050003"));
  EXPECT_EQ(tiles.Tile(3)->toolTip(), Q("设备 USB\\VID_1209&PID_0001\\PRN-3\n序列号 E823050003"));
  tiles.Apply(Event(K::Left));
  tiles.Apply(Event(K::Configuring, "E823050004"));
  tiles.Apply(Event(K::Failed, "E823050004", "设备命令执行失败"));
  EXPECT_EQ(tiles.Tile(3)->toolTip(),
            Q("设备 USB\\VID_1209&PID_0001\\PRN-3\n未配置成功的序列号：E823050004\n"
              "设备命令执行失败"));
}

// A USB serial, port or system message with control characters is shown escaped, on the
// tile and in its tooltip: none of them breaks a line or reaches the display as it came.
// A slot counts its runs of the batch, and a run whose printer may hold its serial keeps
// that serial on the tile with what to do.
TEST(TileText, CountsTheSlotsRunsAndNamesAHeldSerial) {
  LineTiles tiles({}, nullptr);
  // A run counts when it ends, not when it starts: four events here make two runs, one success and
  // one failure.
  tiles.Apply(Event(K::Configuring, "E823050001"));
  tiles.Apply(Event(K::Configured, "E823050001"));
  tiles.Apply(Event(K::Configuring, "E823050002"));
  LineEvent lost = Event(K::Failed, "E823050002", "设备命令返回失败");
  // This outcome makes the difference from the Refused row above: there a Failed event without it
  // clears the serial, while here the printer may hold E823050002, so the tile keeps it and the
  // note gains a second line.
  lost.Outcome = "unconfirmed";
  tiles.Apply(lost);
  const LineTile* tile = tiles.Tile(3);
  ASSERT_NE(tile, nullptr);
  EXPECT_EQ(LabelText(tile, "yield"), Q("本批次：成功 1，失败 1"));
  EXPECT_EQ(LabelText(tile, "serial"), Q("序列号 E823050002"));
  EXPECT_EQ(LabelText(tile, "note"), Q("设备命令返回失败\n设备可能已写入该序列号，请检查该设备"));
}

TEST(TileText, ShowsControlCharactersEscaped) {
  LineTiles tiles({}, nullptr);
  LineEvent configuring = Event(K::Configuring, "E823050003");
  // A line break in the port would split the label in two; it must come out as a backslash and an
  // n.
  configuring.Port = "1-1\n2";
  configuring.Instance = "USB\\VID_1209&PID_0001\\PRN\x1b[31m\a";
  tiles.Apply(configuring);
  // A copy, so the failure has the same altered port and instance as the start of the run.
  LineEvent failed = configuring;
  failed.Kind = K::Failed;
  failed.Message = "设备打开失败 (bad\r\tname)";
  tiles.Apply(failed);
  const LineTile* tile = tiles.Tile(3);
  ASSERT_NE(tile, nullptr);
  EXPECT_EQ(LabelText(tile, "port"), Q("端口 1-1\\n2"));
  EXPECT_EQ(LabelText(tile, "note"), Q("设备打开失败 (bad\\r\\tname)"));
  // The line breaks between the parts of the tooltip are real ones; those that came with the event
  // are spelled out. Line feed, carriage return and tab get their short names, other control
  // characters \x and two capital hex digits, as \x1B. The backslashes already in the instance are
  // not doubled.
  EXPECT_EQ(tile->toolTip(),
            Q("设备 USB\\VID_1209&PID_0001\\PRN\\x1B[31m\\x07\n未配置成功的序列号：E823050003\n"
              "设备打开失败 (bad\\r\\tname)"));

  // 0x85 cannot stand alone in UTF-8 and 0x7F is the delete character; both must appear as hex.
  // The tile pointer from before is still good, because the slot's tile is updated in place.
  LineEvent next = Event(K::Configuring, "E82305\x85\x7f");
  tiles.Apply(next);
  EXPECT_EQ(LabelText(tile, "serial"), Q("序列号 E82305\\x85\\x7F"));
}

TEST(TileColours, EveryStateLooksDifferent) {
  LineTiles tiles({}, nullptr);
  std::vector<QColor> seen;
  int slot = 0;
  for (LineEventKind kind : {K::Configuring, K::Configured, K::Failed, K::Skipped, K::Duplicate}) {
    LineEvent event = Event(kind, "E823050003");
    // A slot for each kind, 1 to 5, so that no event paints over the tile of another.
    event.Slot = ++slot;
    tiles.Apply(event);
    const QColor colour = tiles.Tile(slot)->palette().color(QPalette::Window);
    // Comparing with the colours seen so far covers each pair once.
    for (const QColor& other : seen) EXPECT_NE(colour, other) << LineEventName(kind);
    seen.push_back(colour);
  }
  // No event leads to the waiting state, so it takes a tile from a slot table that has had none.
  LineTiles waiting({{1, "1-1"}}, nullptr);
  for (const QColor& other : seen) {
    EXPECT_NE(waiting.Tile(1)->palette().color(QPalette::Window), other);
  }
}

TEST(NotListed, APrinterOnAPortTheTableDoesNotListIsShownApartWhileItIsThere) {
  LineTiles tiles({{1, "1-1"}}, nullptr);
  LineEvent excluded = Event(K::Excluded, "", "port 1-9 is not in the profile's slot table");
  // A port outside the table has no slot, which the event says with 0; the entry is then known by
  // its port.
  excluded.Slot = 0;
  excluded.Port = "1-9";
  tiles.Apply(excluded);
  EXPECT_EQ(tiles.NotListed(), QStringList{Q("端口 1-9：未列入  2023-05-30 09:15:02")});
  // The table's own slot keeps its single tile and goes on waiting: the stranger neither adds a
  // tile nor touches this one.
  EXPECT_EQ(tiles.Tiles().size(), 1u);
  EXPECT_EQ(tiles.Tile(1)->Shown().State, SlotState::Waiting);

  // The same port and slot 0 again, now as a departure, which must take the entry off the list.
  LineEvent left = excluded;
  left.Kind = K::Left;
  tiles.Apply(left);
  EXPECT_TRUE(tiles.NotListed().isEmpty());
}

}  // namespace
}  // namespace tavrin::ui::testing
