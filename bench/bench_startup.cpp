// Cold start of the main window against a bare dialog of the same size.
//
// Each sample is a fresh process (this program started again with --child), timed from its
// entry to the first paint of its window, so both pay the same toolkit start-up and only
// the window's own work differs. The two kinds alternate; the medians are compared.
//
//   bench_startup [--runs N]    (default 15)
//
// On Qt's offscreen platform, and beside it on X11 when a display is there (run it under
// xvfb-run for one); QT_QPA_PLATFORM set names the one platform to measure instead.

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QProcess>
#include <QProcessEnvironment>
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

std::optional<double> Sample(const QString& self, const QString& platform, const char* kind) {
  QProcess child;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
  child.setProcessEnvironment(environment);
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

struct Figures {
  double BareMs = 0;
  double WindowMs = 0;
};

std::optional<Figures> Measure(const QString& self, const QString& platform, int runs) {
  std::vector<double> bare, window;
  for (int i = 0; i < runs; ++i) {
    // Alternate which kind goes first, so neither profits from the other's warm caches.
    const char* order[2] = {i % 2 ? "bare" : "window", i % 2 ? "window" : "bare"};
    for (const char* kind : order) {
      const std::optional<double> ms = Sample(self, platform, kind);
      if (!ms) {
        std::fprintf(stderr, "bench_startup: a %s sample failed on %s\n", kind,
                     platform.toLocal8Bit().constData());
        return std::nullopt;
      }
      (std::strcmp(kind, "bare") == 0 ? bare : window).push_back(*ms);
    }
  }
  return Figures{Median(bare), Median(window)};
}

}  // namespace

int main(int argc, char** argv) {
  const Clock::time_point entry = Clock::now();
  if (argc == 3 && std::strcmp(argv[1], "--child") == 0) {
    int childArgc = 1;
    return RunChild(childArgc, argv, entry, std::strcmp(argv[2], "window") == 0);
  }
  int runs = 15;
  if (argc == 3 && std::strcmp(argv[1], "--runs") == 0) runs = std::max(1, std::atoi(argv[2]));

  QStringList platforms;
  const char* chosen = std::getenv("QT_QPA_PLATFORM");
  if (chosen != nullptr) {
    platforms << QString::fromLocal8Bit(chosen);
  } else {
    platforms << QStringLiteral("offscreen");
    if (std::getenv("DISPLAY") != nullptr) platforms << QStringLiteral("xcb");
  }
  // The parent itself shows nothing.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QCoreApplication app(argc, argv);
  const QString self = QCoreApplication::applicationFilePath();
  std::printf("runs %d of each kind; median, process entry to first paint\n", runs);
  for (const QString& platform : platforms) {
    const std::optional<Figures> figures = Measure(self, platform, runs);
    if (!figures) return 1;
    std::printf("%-10s bare QDialog %6.1f ms | main window %6.1f ms | ratio %.2f (goal <= 1.30)\n",
                platform.toLocal8Bit().constData(), figures->BareMs, figures->WindowMs,
                figures->WindowMs / figures->BareMs);
    std::fflush(stdout);
  }
  if (chosen == nullptr && platforms.size() == 1) {
    std::printf("no display: run under xvfb-run for the X11 figure\n");
  }
  return 0;
}
