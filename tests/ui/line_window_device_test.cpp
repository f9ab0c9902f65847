// The line station window on printers the simulator plugs and unplugs under its device root,
// found by the real Linux locator and watch and configured by the real production run: the
// tiles, the counts, the banner of a paused line and a close during a run.

#include <QGuiApplication>
#include <QPushButton>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "in_english.h"
#include "line_window_fixture.h"
#include "support/simulator.h"
#include "ui/shared/window_language.h"

namespace tavrin::ui::testing {
namespace {

using tavrin::testing::PrinterState;
using tavrin::testing::SimulatorProcess;

QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

constexpr char TwoSlots[] =
    "serial = \"E823050001\"\n"
    "[slots]\n"
    "1 = \"1-1\"\n"
    "2 = \"1-2\"\n";

class LineWindowDeviceTest : public LineWindowTest {
 protected:
  void Start(const std::string& profile, std::string records = "none",
             const std::function<void(LineWindowSettings&)>& adjust = {}) {
    LineWindowTest::Start(Batch(profile), simulator_->LinkSettings(), std::move(records), adjust);
  }

  // A printer with USB serial `serial` in USB port `port`, plugged on the simulator now.
  void Plug(const std::string& name, const std::string& serial, const std::string& port,
            std::vector<std::string> faults = {}) {
    std::vector<std::string> options = {"--serial", serial, "--usb-port", port};
    options.insert(options.end(), faults.begin(), faults.end());
    simulator_->Plug(name, options);
  }

  // The serial in each text frame the printer `name` received.
  std::vector<std::string> SerialsSentTo(const std::string& name) const {
    std::vector<std::string> serials;
    for (const auto& frame : PrinterState(simulator_->stateDir() / name).TextFrames()) {
      const std::string text(frame.begin(), frame.end());
      const std::size_t at = text.find("serial number=");
      serials.push_back(at == std::string::npos ? "" : text.substr(at + 14, 10));
    }
    return serials;
  }

  bool WaitForState(int slot, const char* state) {
    const bool reached =
        WaitUntil([&] { return Tile(slot) != nullptr && State(slot) == Q(state); });
    EXPECT_TRUE(reached) << "slot " << slot << " shows " << State(slot).toStdString();
    return reached;
  }

  void TearDown() override { window_.reset(); }

  std::unique_ptr<SimulatorProcess> simulator_ = SimulatorProcess::WithControl();
};

TEST_F(LineWindowDeviceTest, TwoPrintersPluggedBothPassWithSerialsOfTheirOwn) {
  Start("serial = \"E823050001\"\n");
  Plug("a", "PRN-A", "1-1");
  Plug("b", "PRN-B", "1-2");
  ASSERT_TRUE(WaitForState(1, "配置成功"));
  ASSERT_TRUE(WaitForState(2, "配置成功"));

  // Slots numbered as their ports first showed a printer; each tile says what its printer got.
  std::set<QString> shown;
  for (int slot : {1, 2}) {
    const std::string port = Tile(slot)->Shown().Port;
    const std::string name = port == "1-1" ? "a" : "b";
    const std::vector<std::string> sent = SerialsSentTo(name);
    ASSERT_EQ(sent.size(), 1u) << name;
    EXPECT_EQ(Text(Tile(slot), "serial"), Q("序列号 ") + QString::fromStdString(sent[0]));
    EXPECT_EQ(Text(Tile(slot), "time"), "2023-05-30 09:15:02");
    shown.insert(Text(Tile(slot), "serial"));
  }
  EXPECT_EQ(shown, (std::set<QString>{Q("序列号 E823050001"), Q("序列号 E823050002")}));
  EXPECT_EQ(Header("configured"), Q("配置成功 2"));
  EXPECT_EQ(Header("failed"), Q("配置失败 0"));
  EXPECT_EQ(Header("nextSerial"), "E823050003");
}

// Listing first: every printer present with its port, its instance and its slot, or that
// the slot table does not list it; nothing is sent until the operator starts the line.
TEST_F(LineWindowDeviceTest, ListingFirstShowsThePortsAndSlotsAndSendsNothing) {
  Start(TwoSlots, "none", [](LineWindowSettings& settings) { settings.ListFirst = true; });
  const auto* ports = window_->findChild<QLabel*>(QStringLiteral("ports"));
  auto* list = window_->findChild<QPushButton*>(QStringLiteral("listPorts"));
  auto* start = window_->findChild<QPushButton*>(QStringLiteral("startLine"));
  ASSERT_NE(ports, nullptr);
  ASSERT_NE(list, nullptr);
  ASSERT_NE(start, nullptr);
  EXPECT_EQ(ports->text(), Q("未发现打印机"));
  EXPECT_TRUE(Text(window_.get(), "places").endsWith(Q("\n生产记录：不保存")))
      << Text(window_.get(), "places").toStdString();
  EXPECT_TRUE(start->isVisible());
  Plug("a", "PRN-A", "1-1");
  Plug("c", "PRN-C", "1-3");
  ASSERT_TRUE(WaitUntil([&] {
    list->click();
    return ports->text().count(u'\n') == 1;
  })) << ports->text().toStdString();
  EXPECT_TRUE(ports->text().contains(Q("1-1  USB\\VID_1209&PID_0001\\PRN-A  槽位 1")))
      << ports->text().toStdString();
  EXPECT_TRUE(ports->text().contains(Q("1-3  USB\\VID_1209&PID_0001\\PRN-C  不在槽位表中")))
      << ports->text().toStdString();
  // Longer than a printer takes to settle: a started line would have sent its frame.
  QTest::qWait(800);
  EXPECT_FALSE(window_->StationStarted());
  EXPECT_TRUE(SerialsSentTo("a").empty());
  EXPECT_TRUE(SerialsSentTo("c").empty());
  EXPECT_FALSE(std::filesystem::exists(Folder() / "TavrinLog.txt"));

  start->click();
  EXPECT_FALSE(start->isVisible());
  ASSERT_TRUE(WaitForState(1, "配置成功"));
  EXPECT_EQ(SerialsSentTo("a"), std::vector<std::string>({"E823050001"}));
  EXPECT_TRUE(SerialsSentTo("c").empty());
}

// Where the log and the records are, in full; the system's station folder with records of
// its own beside them; and the records this station's first run made, said once.
TEST_F(LineWindowDeviceTest, ThePathsTheSystemsRecordsAndANewRecordsFileAreShown) {
  const std::filesystem::path system = Folder() / "system";
  std::filesystem::create_directories(system);
  std::ofstream(system / "TavrinRecords.db") << "";
  const std::string records = (Folder() / "line.db").string();
  Start(TwoSlots, records, [&](LineWindowSettings& settings) { settings.SystemFolder = system; });
  const auto* places = window_->findChild<QLabel*>(QStringLiteral("places"));
  const auto* notice = window_->findChild<QLabel*>(QStringLiteral("systemNotice"));
  ASSERT_NE(places, nullptr);
  ASSERT_NE(notice, nullptr);
  const QString shown = Q("生产日志：") +
                        QString::fromStdString((Folder() / "TavrinLog.txt").string()) +
                        Q("\n生产记录：") + QString::fromStdString(records);
  EXPECT_TRUE(places->text().startsWith(shown)) << places->text().toStdString();
  EXPECT_TRUE(notice->isVisible());
  EXPECT_EQ(notice->text(), Q("注意：系统工位文件夹 ") + QString::fromStdString(system.string()) +
                                Q(" 有自己的生产记录（") +
                                QString::fromStdString((system / "TavrinRecords.db").string()) +
                                Q("），本工位的序列号与其分开计数"));
  ASSERT_TRUE(WaitUntil([&] { return places->text().count(Q("本工位新建了生产记录")) == 1; }))
      << places->text().toStdString();
  EXPECT_TRUE(
      places->text().endsWith(Q("\n本工位新建了生产记录：") + QString::fromStdString(records)));
  Plug("a", "PRN-A", "1-1");
  ASSERT_TRUE(WaitForState(1, "配置成功"));
  EXPECT_EQ(places->text().count(Q("本工位新建了生产记录")), 1);
}

// The batch's last serial given: a banner with the reason, and the next printer waits.
TEST_F(LineWindowDeviceTest, TheLastSerialGivenShowsTheBannerWithTheReason) {
  Start("serial = \"E823059999\"\n[slots]\n1 = \"1-1\"\n2 = \"1-2\"\n",
        (Folder() / "line.db").string());
  const auto* banner = window_->findChild<QLabel*>(QStringLiteral("banner"));
  ASSERT_NE(banner, nullptr);
  Plug("a", "PRN-A", "1-1");
  ASSERT_TRUE(WaitForState(1, "配置成功"));
  Plug("b", "PRN-B", "1-2");
  ASSERT_TRUE(WaitUntil([&] { return banner->isVisible(); }));
  EXPECT_EQ(banner->text(), Q("序列号编码已达上限9999，请重新设置"));
  EXPECT_EQ(Header("nextSerial"), Q("已用完"));
  EXPECT_TRUE(SerialsSentTo("b").empty());
}

TEST_F(LineWindowDeviceTest, ARefusingPrinterFailsOnItsTileAndTheOtherTakesTheSerial) {
  Start(TwoSlots);
  Plug("refusing", "PRN-R", "1-1", {"--refuse-frame", "1"});
  ASSERT_TRUE(WaitForState(1, "配置失败"));
  EXPECT_EQ(Text(Tile(1), "note"), Q("设备命令执行失败"));
  EXPECT_EQ(State(2), Q("等待"));
  EXPECT_EQ(Header("failed"), Q("配置失败 1"));
  EXPECT_EQ(Header("nextSerial"), "E823050001") << "the refused serial is handed back";

  Plug("good", "PRN-G", "1-2");
  ASSERT_TRUE(WaitForState(2, "配置成功"));
  EXPECT_EQ(Text(Tile(2), "serial"), Q("序列号 E823050001"));
  EXPECT_EQ(SerialsSentTo("good"), std::vector<std::string>{"E823050001"});
  EXPECT_EQ(State(1), Q("配置失败"));
  EXPECT_EQ(Header("configured"), Q("配置成功 1"));
  EXPECT_EQ(Header("failed"), Q("配置失败 1"));
}

TEST_F(LineWindowDeviceTest, AReplugOfAConfiguredPrinterShowsAlreadyConfigured) {
  Start(TwoSlots);
  Plug("first", "PRN-1", "1-1");
  ASSERT_TRUE(WaitForState(1, "配置成功"));
  simulator_->Unplug("first");
  ASSERT_TRUE(WaitUntil([&] { return !Tile(1)->Shown().Present; }));
  EXPECT_TRUE(Text(Tile(1), "time").endsWith(Q("设备已拔出")));
  EXPECT_EQ(State(1), Q("配置成功"));

  Plug("first", "PRN-1", "1-1");
  ASSERT_TRUE(WaitForState(1, "已配置"));
  EXPECT_EQ(Text(Tile(1), "serial"), Q("序列号 E823050001"));
  EXPECT_EQ(Text(Tile(1), "note"), Q("本批次已配置过，不再配置"));
  EXPECT_EQ(Header("skipped"), Q("已配置跳过 1"));
  EXPECT_EQ(Header("configured"), Q("配置成功 1"));
  EXPECT_EQ(Header("nextSerial"), "E823050002");
  // The one frame it ever received is the first plug's.
  EXPECT_EQ(SerialsSentTo("first"), std::vector<std::string>{"E823050001"});
}

TEST_F(LineWindowDeviceTest, APortTheSlotTableDoesNotListIsShownApart) {
  Start(TwoSlots);
  Plug("other", "PRN-O", "1-5");
  ASSERT_TRUE(WaitUntil([&] { return !window_->Tiles().NotListed().isEmpty(); }));
  EXPECT_EQ(window_->Tiles().NotListed(), QStringList{Q("端口 1-5：未列入  2023-05-30 09:15:02")});
  EXPECT_EQ(window_->Tiles().Tiles().size(), 2u);
  EXPECT_EQ(State(1), Q("等待"));
  EXPECT_EQ(State(2), Q("等待"));
  simulator_->Unplug("other");
  ASSERT_TRUE(WaitUntil([&] { return window_->Tiles().NotListed().isEmpty(); }));
  EXPECT_TRUE(SerialsSentTo("other").empty());
}

TEST_F(LineWindowDeviceTest, TwoPrintersWithOneUsbSerialAreShownAndLeftAlone) {
  Start(TwoSlots);
  Plug("a", "TWIN", "1-1");
  Plug("b", "TWIN", "1-2");
  ASSERT_TRUE(WaitForState(1, "USB序列号重复"));
  ASSERT_TRUE(WaitForState(2, "USB序列号重复"));
  EXPECT_EQ(Text(Tile(1), "note"), Q("另一台USB序列号相同的设备也已插入，两台都不配置"));
  EXPECT_TRUE(SerialsSentTo("a").empty());
  EXPECT_TRUE(SerialsSentTo("b").empty());
}

// Records that cannot be reached: the banner says so with where they are, the printer waits,
// and the line goes on by itself once they are back.
TEST_F(LineWindowDeviceTest, UnreachableRecordsShowTheBannerUntilTheyAreBack) {
  const std::filesystem::path records = Folder() / "records-folder";
  const std::string location = (records / "TavrinRecords.db").string();
  Start(TwoSlots, location);
  const auto* banner = window_->findChild<QLabel*>(QStringLiteral("banner"));
  ASSERT_NE(banner, nullptr);
  EXPECT_FALSE(banner->isVisible());
  Plug("a", "PRN-A", "1-1");
  ASSERT_TRUE(WaitUntil([&] { return banner->isVisible(); }));
  EXPECT_TRUE(banner->text().startsWith(Q("生产记录不可用，产线已暂停\n生产记录数据库：")))
      << banner->text().toStdString();
  EXPECT_TRUE(banner->text().contains(QString::fromStdString(location)))
      << banner->text().toStdString();
  EXPECT_FALSE(banner->text().contains(Q("仍要配置吗"))) << "nobody is asked on a line";
  EXPECT_NE(State(1), Q("配置成功"));

  std::filesystem::create_directory(records);
  ASSERT_TRUE(WaitForState(1, "配置成功"));
  EXPECT_FALSE(banner->isVisible());
  EXPECT_EQ(SerialsSentTo("a"), std::vector<std::string>{"E823050001"});
}

// Closing while a printer is slow to answer: the window stays, busy, until that run has
// ended, and its tile shows how it ended.
TEST_F(LineWindowDeviceTest, ClosingWaitsForTheRunInProgressWithTheBusyCursor) {
  Start(TwoSlots);
  Plug("slow", "PRN-S", "1-1", {"--late-frame", "1", "--late-ms", "1500"});
  ASSERT_TRUE(WaitForState(1, "配置中"));
  window_->close();
  EXPECT_TRUE(window_->isVisible());
  ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
  const auto* banner = window_->findChild<QLabel*>(QStringLiteral("banner"));
  ASSERT_NE(banner, nullptr);
  EXPECT_EQ(banner->text(), Q("正在停止产线，等待进行中的配置结束……"));
  // Then which run it waits for.
  EXPECT_TRUE(WaitUntil([&] {
    return banner->text() == Q("正在停止产线，等待进行中的配置结束……\nstopping: waiting for slot 1 "
                               "(serial E823050001)");
  })) << banner->text().toStdString();

  ASSERT_TRUE(WaitUntil([&] { return !window_->isVisible(); }));
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_FALSE(window_->StationRunning());
  EXPECT_EQ(State(1), Q("配置成功"));
  EXPECT_EQ(SerialsSentTo("slow"), std::vector<std::string>{"E823050001"});
}

using EnglishLineDeviceTest = InEnglish<LineWindowDeviceTest>;

TEST_F(EnglishLineDeviceTest, TheTilesSpeakEnglishWithTheRunsOwnReason) {
  Start(TwoSlots);
  Plug("refusing", "PRN-R", "1-1", {"--refuse-frame", "1"});
  Plug("good", "PRN-G", "1-2");
  ASSERT_TRUE(WaitForState(1, "Failed"));
  ASSERT_TRUE(WaitForState(2, "Configured"));
  EXPECT_EQ(Text(Tile(1), "note"), "The printer refused the command");
  EXPECT_TRUE(Text(Tile(2), "serial").startsWith("Serial E82305000"));
  EXPECT_EQ(Header("configured"), "Configured 1");
  EXPECT_EQ(Header("failed"), "Failed 1");
}

}  // namespace
}  // namespace tavrin::ui::testing
