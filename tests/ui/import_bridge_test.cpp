// The import's view calls, made on the transfer's thread, arrive on the GUI thread in the
// order they were made, and a message holds the transfer until it has been shown.

#include "ui/main_window/import_bridge.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QThread>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace tavrin::ui::testing {
namespace {

TEST(ImportBridge, CarriesCallsToTheGuiThreadInOrder) {
  QObject context;
  std::vector<std::string> seen;
  // Set on the GUI thread and read on the worker, hence atomic; seen needs no lock, as its
  // callbacks run on the GUI thread alone.
  std::atomic<bool> messageShown{false};
  std::atomic<bool> workerSawMessageShown{false};
  const QThread* gui = QThread::currentThread();
  ImportBridge bridge(ImportTarget{
      &context,
      [&](const QString& text) {
        EXPECT_EQ(QThread::currentThread(), gui);
        seen.push_back("count " + text.toStdString());
      },
      [&](int percent) {
        EXPECT_EQ(QThread::currentThread(), gui);
        seen.push_back("bar " + std::to_string(percent));
      },
      [&](const QString& text) {
        EXPECT_EQ(QThread::currentThread(), gui);
        seen.push_back("message " + text.toStdString());
        messageShown = true;
      },
  });
  std::atomic<bool> done{false};
  std::thread worker([&] {
    bridge.SetCountLabel(u"0");
    // Three steps, 0, 50 and 100, which must arrive between the two counts.
    for (int p = 0; p <= 100; p += 50) bridge.SetProgress(p);
    bridge.SetCountLabel(u"1");
    bridge.ShowMessage(u"done 1");
    // Read straight after ShowMessage returns: had the call only been queued, the message might
    // not have been shown yet and this could be false.
    workerSawMessageShown = messageShown.load();
    done = true;
  });
  QElapsedTimer timer;
  timer.start();
  // The GUI thread has to keep handling events here, since ShowMessage holds the worker until its
  // callback has run on this thread; joining first would leave each waiting for the other.
  while (!done && timer.elapsed() < 10000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  worker.join();
  // One more pass, so that a call still queued when done was set is in seen before the comparison.
  QCoreApplication::processEvents();
  EXPECT_TRUE(workerSawMessageShown);
  const std::vector<std::string> expected{"count 0", "bar 0",   "bar 50",
                                          "bar 100", "count 1", "message done 1"};
  EXPECT_EQ(seen, expected);
}

// No events are processed in this test, so seen is filled only if each call runs its callback
// before returning; a queued one would be absent.
TEST(ImportBridge, CallsOnTheGuiThreadRunDirectly) {
  QObject context;
  std::vector<std::string> seen;
  ImportBridge bridge(ImportTarget{&context,
                                   [&](const QString& t) { seen.push_back(t.toStdString()); },
                                   [&](int p) { seen.push_back(std::to_string(p)); },
                                   [&](const QString& t) { seen.push_back(t.toStdString()); }});
  bridge.SetCountLabel(u"3");
  bridge.SetProgress(40);
  bridge.ShowMessage(u"ok");
  EXPECT_EQ(seen, (std::vector<std::string>{"3", "40", "ok"}));
}

}  // namespace
}  // namespace tavrin::ui::testing
