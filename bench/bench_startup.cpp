// Cold start of the main window against a bare dialog of the same size.
//
// Each sample is a fresh process (this program started again with --child), timed from its
// entry to the first paint of its window, so both pay the same toolkit start-up and only
// the window's own work differs. The two kinds alternate; the medians are compared.
//
//   bench_startup [--runs N]    (default 15; offscreen platform unless QT_QPA_PLATFORM is set)

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QProcess>
#include <QStringList>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "ui/app/system_start.h"
#include "ui/main_window/control_table.h"
#include "ui/main_window/dialog_units.h"
#include "ui/main_window/tavrin_dlg.h"
#include "ui/shared/dialog_font.h"
#include "ui/shared/dialog_seam.h"

namespace {

using Clock = std::chrono::steady_clock;

// Ends the event loop at the window's first paint.
class FirstPaint final : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && !Painted) {
      Painted = true;
      QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    }
    return QObject::eventFilter(watched, event);
  }
  bool Painted = false;
};

// Child: start the toolkit, show one window, print the microseconds to its first paint.
int RunChild(int argc, char** argv, const Clock::time_point entry, bool mainWindow) {
  QApplication app(argc, argv);
  FirstPaint probe;
  std::unique_ptr<QDialog> window;
  tavrin::SystemClock clock;
  tavrin::ui::NativeDialogSeam seam;
  if (mainWindow) {
    tavrin::ui::WindowSettings settings;
    settings.StartFolder = tavrin::ui::DefaultStartFolder();
    window = std::make_unique<CTavrinDlg>(clock, seam, settings);
  } else {
    window = std::make_unique<QDialog>();
    window->setFont(tavrin::ui::DialogFont());
    const tavrin::ui::DialogBaseUnits units = tavrin::ui::BaseUnitsOf(window->font());
    window->setFixedSize(units.ToPixels(tavrin::ui::DialogWidthDu, tavrin::ui::DialogHeightDu));
  }
  window->installEventFilter(&probe);
  window->show();
  QTimer::singleShot(30000, &app, &QCoreApplication::quit);  // never hang
  app.exec();
  if (!probe.Painted) return 1;
  const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - entry);
  std::printf("%lld\n", static_cast<long long>(elapsed.count()));
  return 0;
}

std::optional<double> Sample(const QString& self, const char* kind) {
  QProcess child;
  child.start(self, {QStringLiteral("--child"), QString::fromLatin1(kind)});
  if (!child.waitForFinished(60000) || child.exitCode() != 0) return std::nullopt;
  bool ok = false;
  const double micros = QString::fromLatin1(child.readAllStandardOutput()).trimmed().toDouble(&ok);
  if (!ok) return std::nullopt;
  return micros / 1000.0;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  const Clock::time_point entry = Clock::now();
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  if (argc == 3 && std::strcmp(argv[1], "--child") == 0) {
    int childArgc = 1;
    return RunChild(childArgc, argv, entry, std::strcmp(argv[2], "window") == 0);
  }
  int runs = 15;
  if (argc == 3 && std::strcmp(argv[1], "--runs") == 0) runs = std::max(1, std::atoi(argv[2]));

  QCoreApplication app(argc, argv);
  const QString self = QCoreApplication::applicationFilePath();
  std::vector<double> bare, window;
  for (int i = 0; i < runs; ++i) {
    // Alternate which kind goes first, so neither profits from the other's warm caches.
    const char* order[2] = {i % 2 ? "bare" : "window", i % 2 ? "window" : "bare"};
    for (const char* kind : order) {
      const std::optional<double> ms = Sample(self, kind);
      if (!ms) {
        std::fprintf(stderr, "bench_startup: a %s sample failed\n", kind);
        return 1;
      }
      (std::strcmp(kind, "bare") == 0 ? bare : window).push_back(*ms);
    }
  }
  const double bareMs = Median(bare);
  const double windowMs = Median(window);
  std::printf("platform            %s\n", std::getenv("QT_QPA_PLATFORM"));
  std::printf("runs                %d each\n", runs);
  std::printf("bare QDialog        %.1f ms (median, process entry to first paint)\n", bareMs);
  std::printf("main window         %.1f ms (median, process entry to first paint)\n", windowMs);
  std::printf("ratio               %.2f (goal <= 1.30)\n", windowMs / bareMs);
  return 0;
}
