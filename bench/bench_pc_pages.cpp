// ZMXStrovel's main window over a simulated ZMX-64 (a unit program on 127.0.0.83, on a data
// root of its own), each figure beside its reference in the same run:
// - connecting from the Unit page until the unit's first page (Inputs) is live, beside the
//   session alone connecting without a window;
// - the longest the GUI thread waits on the registry lock while connecting and
//   disconnecting, beside a few seconds of the window with no unit;
// - resident memory after connecting, after opening every page and then the inputs' EQ
//   popup once, beside the program with its window and no unit.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QFont>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "BasicSwitchImageFactory.h"
#include "DrawingUtility.h"
#include "FontManager.h"
#include "MachineLoad.h"
#include "RegisterTypes.h"
#include "Strovel.h"
#include "Syscall.h"
#include "ThemeColours.h"
#include "UISettings.h"
#include "UnitList.h"
#include "UnitManager.h"
#include "UnitProgramBench.h"

namespace {

const char* const ADDRESS = "127.0.0.83";
using nUnitProgramBench::PASSWORD;
using nUnitProgramBench::WaitFor;
using tClock = std::chrono::steady_clock;

double Seconds(tClock::time_point from, tClock::time_point to = tClock::now()) {
  return std::chrono::duration<double>(to - from).count();
}

// Resident set size of this process in MB (VmRSS).
double ResidentMB() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return 0.0;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
  return 0.0;
}

// The unit program and the PC's network side, once for every benchmark.
struct sUnitAndNetwork {
  sUnitAndNetwork() : mUnit("BenchPages", ADDRESS) {
    if (!mUnit.mBooted) return;
    mNetwork.reset(new nUnitProgramBench::sPCNetwork());
    mStarted = true;
  }
  nUnitProgramBench::sUnitProgram mUnit;
  std::unique_ptr<nUnitProgramBench::sPCNetwork> mNetwork;
  bool mStarted = false;
};
sUnitAndNetwork* gUnit = nullptr;

QQuickItem* FindItem(QQuickItem* from, const std::function<bool(QQuickItem*)>& match) {
  if (!from) return nullptr;
  if (match(from)) return from;
  for (QQuickItem* child : from->childItems())
    if (QQuickItem* found = FindItem(child, match)) return found;
  return nullptr;
}
bool Shown(const QQuickItem* item) { return item && item->isVisible() && item->width() > 0 && item->height() > 0; }

// The program's main window as ZMXStrovel makes it, over the shell.
class cWindow {
 public:
  explicit cWindow(cStrovel& strovel) {
    QFont font(QStringLiteral("Arial"), 17, -1, false);
    font.setCapitalization(QFont::MixedCase);
    QApplication::setFont(font);
    // The style holds for the process once a document imports the controls.
    if (QQuickStyle::name() != QStringLiteral("Material")) QQuickStyle::setStyle(QStringLiteral("Material"));
    cFontManager::Init(1.0f);
    gSwitchImageFactory = new cBasicSwitchImageFactory();
    gUISettings = new cUISettings();
    gDrawingUtility = new cDrawingUtility();
    gThemeColours = new cThemeColours();
    mEngine.reset(new QQmlApplicationEngine());
    mEngine->addImportPath(QStringLiteral("qrc:/"));
    cStrovel::ShowIn(mEngine.get(), &strovel);
    AddImageProviders(mEngine.get());
    mEngine->load(QUrl(QStringLiteral("qrc:/ZMXStrovel/main.qml")));
    mWindow = mEngine->rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(mEngine->rootObjects().first());
    if (mWindow) mWindow->show();
  }
  ~cWindow() {
    mEngine.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete gThemeColours;
    gThemeColours = nullptr;
    delete gDrawingUtility;
    gDrawingUtility = nullptr;
    delete gUISettings;
    gUISettings = nullptr;
    cSwitchImageFactory::DeleteInstance();
    delete gSwitchImageFactory;
    gSwitchImageFactory = nullptr;
    cFontManager::DeleteInstance();
  }
  cWindow(const cWindow&) = delete;
  cWindow& operator=(const cWindow&) = delete;

  QQuickWindow* Window() const { return mWindow; }
  QQuickItem* Shown(const QString& name) const {
    return FindItem(mWindow->contentItem(), [&](QQuickItem* item) { return item->objectName() == name && ::Shown(item); });
  }
  QQuickItem* WaitShown(const QString& name, int timeoutMs = 60000) const {
    QQuickItem* found = nullptr;
    WaitFor([&] { return (found = Shown(name)) != nullptr; }, timeoutMs);
    return found;
  }
  // Scrolls every flickable the item lies in until it lies inside their views.
  static void Reveal(QQuickItem* item) {
    for (QQuickItem* above = item->parentItem(); above; above = above->parentItem()) {
      if (!above->inherits("QQuickFlickable")) continue;
      const QRectF view = above->mapRectToScene(QRectF(0, 0, above->width(), above->height()));
      const QRectF rect = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
      const auto shift = [](double low, double high, double viewLow, double viewHigh) {
        if (high - low > viewHigh - viewLow || low < viewLow) return low - viewLow;
        return high > viewHigh ? high - viewHigh : 0.0;
      };
      above->setProperty("contentX", above->property("contentX").toDouble() +
                                         shift(rect.left(), rect.right(), view.left(), view.right()));
      above->setProperty("contentY", above->property("contentY").toDouble() +
                                         shift(rect.top(), rect.bottom(), view.top(), view.bottom()));
    }
  }
  void Click(QQuickItem* item) {
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(mWindow, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
  }
  // The next frame is drawn.
  bool NextFrame() {
    bool swapped = false;
    const QMetaObject::Connection connection =
        QObject::connect(mWindow, &QQuickWindow::frameSwapped, [&swapped] { swapped = true; });
    mWindow->update();
    const bool drawn = WaitFor([&] { return swapped; }, 10000);
    QObject::disconnect(connection);
    return drawn;
  }
  // Clicks the page's tab once it is enabled; true once the page shows its live item and
  // a frame is drawn.
  bool OpenPage(const QString& page, const QString& live) {
    QQuickItem* tab = WaitShown(page + QStringLiteral("Tab"));
    if (!tab || !WaitFor([&] { return tab->isEnabled(); }, 60000)) return false;
    Click(tab);
    return WaitShown(live) != nullptr && NextFrame();
  }

 private:
  std::unique_ptr<QQmlApplicationEngine> mEngine;
  QQuickWindow* mWindow = nullptr;
};

// An item each page of the table shows once it is live.
struct sLivePage {
  const char* mPage;
  const char* mLive;
};
const sLivePage LIVE_PAGES[] = {
    {"unit", "usersButton"},           {"inputs", "channelName0"},   {"ioGrid", "ioGridCells"},
    {"zones", "zoneName0"},            {"playback", "playbackPage"}, {"controllers", "controllersPage"},
    {"clock", "clockPage"},            {"devices", "devicesPage"},   {"presets", "scenesPage"},
    {"events", "eventsPage"}};

bool Connect(cStrovel& strovel) {
  strovel.unitList()->connectToUnit(QString::fromLatin1(ADDRESS), QStringLiteral("Admin"), QString::fromLatin1(PASSWORD));
  return WaitFor([&] { return strovel.unitList()->mainUnit() && strovel.unitList()->mainUnit()->connectedToUnit(); },
                 120000);
}
// Disconnects; true once the unit manager is gone and the unit has let the connection go.
bool Disconnect(cStrovel& strovel) {
  QPointer<cUnitManager> unit = strovel.unitList()->mainUnit();
  strovel.unitList()->disconnectFromUnits();
  const bool gone = WaitFor([&] { return unit.isNull(); }, 60000);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return gone;
}
// The unit drops the old connection before the next login.
void LetTheUnitForget() { WaitFor([] { return false; }, 300); }

bool Started(benchmark::State& state) {
  if (gUnit && gUnit->mStarted) return true;
  state.SkipWithError("no unit program");
  return false;
}

// Reference: the session alone, no window, until it is connected (every channel's first
// values in).
void BM_SessionConnect64(benchmark::State& state) {
  if (!Started(state)) return;
  cStrovel strovel;
  for (auto _ : state) {
    const auto start = tClock::now();
    if (!Connect(strovel)) return state.SkipWithError("not connected");
    state.SetIterationTime(Seconds(start));
    state.PauseTiming();
    if (!Disconnect(strovel)) return state.SkipWithError("unit manager not deleted");
    LetTheUnitForget();
    state.ResumeTiming();
  }
  ReportMachineLoad(state);
}
BENCHMARK(BM_SessionConnect64)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// The main window on the Unit page: connect, then (as soon as its tab is enabled) the
// Inputs page until it shows its first strip. Counters: the session connected, the tab
// enabled, the page live (the iteration's time).
void BM_ConnectUntilFirstPageLive64(benchmark::State& state) {
  if (!Started(state)) return;
  cStrovel strovel;
  cWindow window(strovel);
  if (!window.Window() || !window.WaitShown(QStringLiteral("unitTab"))) return state.SkipWithError("no window");
  double connected = 0, enabled = 0, live = 0;
  for (auto _ : state) {
    const auto start = tClock::now();
    strovel.unitList()->connectToUnit(QString::fromLatin1(ADDRESS), QStringLiteral("Admin"),
                                      QString::fromLatin1(PASSWORD));
    QQuickItem* tab = window.WaitShown(QStringLiteral("inputsTab"));
    if (!tab) return state.SkipWithError("no Inputs tab");
    tClock::time_point connectedAt{};
    const auto noteConnected = [&] {
      if (connectedAt == tClock::time_point{} && strovel.unitList()->mainUnit() &&
          strovel.unitList()->mainUnit()->connectedToUnit())
        connectedAt = tClock::now();
      return connectedAt != tClock::time_point{};
    };
    if (!WaitFor(
            [&] {
              noteConnected();
              return tab->isEnabled();
            },
            120000))
      return state.SkipWithError("the Inputs tab was never enabled");
    const auto enabledAt = tClock::now();
    window.Click(tab);
    if (!WaitFor(
            [&] {
              noteConnected();
              return window.Shown(QStringLiteral("channelName0")) != nullptr;
            },
            120000) ||
        !window.NextFrame())
      return state.SkipWithError("the page never went live");
    const auto liveAt = tClock::now();
    if (!WaitFor(noteConnected, 120000)) return state.SkipWithError("not connected");
    connected += Seconds(start, connectedAt);
    enabled += Seconds(start, enabledAt);
    live += Seconds(start, liveAt);
    state.SetIterationTime(Seconds(start, liveAt));
    state.PauseTiming();
    QQuickItem* unitTab = window.WaitShown(QStringLiteral("unitTab"));
    if (unitTab) window.Click(unitTab);
    if (!Disconnect(strovel)) return state.SkipWithError("unit manager not deleted");
    LetTheUnitForget();
    state.ResumeTiming();
  }
  const double n = double(state.iterations());
  state.counters["connected_s"] = connected / n;
  state.counters["tab_enabled_s"] = enabled / n;
  state.counters["page_live_s"] = live / n;
  ReportMachineLoad(state);
}
BENCHMARK(BM_ConnectUntilFirstPageLive64)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// On the GUI thread, as often as its event loop comes round: takes the registry lock and
// lets it go, keeping the longest wait for it and the longest time between two takes (the
// GUI thread busy elsewhere).
class cLockProbe {
 public:
  cLockProbe() {
    mTimer.setTimerType(Qt::PreciseTimer);
    mTimer.setInterval(1);
    QObject::connect(&mTimer, &QTimer::timeout, [this] { Take(); });
  }
  void Start() {
    mLongestWait = mLongestGap = 0;
    mTakes = 0;
    mLast = tClock::now();
    mTimer.start();
  }
  void Stop() { mTimer.stop(); }
  double LongestWaitMs() const { return mLongestWait * 1000; }
  double LongestGapMs() const { return mLongestGap * 1000; }
  long Takes() const { return mTakes; }

 private:
  void Take() {
    const auto asked = tClock::now();
    { cSyscallLocker lock; }
    const auto taken = tClock::now();
    mLongestWait = std::max(mLongestWait, Seconds(asked, taken));
    mLongestGap = std::max(mLongestGap, Seconds(mLast, asked));
    mLast = taken;
    ++mTakes;
  }
  QTimer mTimer;
  double mLongestWait = 0, mLongestGap = 0;
  long mTakes = 0;
  tClock::time_point mLast;
};

// The main window on the Unit page: connecting until the Inputs page is live, then
// disconnecting (the page shown) until the unit manager is gone, with the probe on the
// GUI thread; beside it (idle_…) three seconds of the window before, with no unit.
void BM_RegistryLockWaitOnTheGUIThread64(benchmark::State& state) {
  if (!Started(state)) return;
  cStrovel strovel;
  cWindow window(strovel);
  if (!window.Window() || !window.WaitShown(QStringLiteral("unitTab")) || !window.NextFrame())
    return state.SkipWithError("no window");
  cLockProbe probe;
  // The reference: three seconds of the window with no unit.
  probe.Start();
  WaitFor([] { return false; }, 3000);
  probe.Stop();
  const double idleWait = probe.LongestWaitMs(), idleGap = probe.LongestGapMs();
  double connectWait = 0, connectGap = 0, disconnectWait = 0, disconnectGap = 0;
  for (auto _ : state) {
    probe.Start();
    const auto start = tClock::now();
    if (!Connect(strovel) || !window.OpenPage(QStringLiteral("inputs"), QStringLiteral("channelName0")))
      return state.SkipWithError("the page never went live");
    connectWait = std::max(connectWait, probe.LongestWaitMs());
    connectGap = std::max(connectGap, probe.LongestGapMs());
    // The Inputs page stays shown: the disconnect takes it down.
    probe.Start();
    if (!Disconnect(strovel)) return state.SkipWithError("unit manager not deleted");
    disconnectWait = std::max(disconnectWait, probe.LongestWaitMs());
    disconnectGap = std::max(disconnectGap, probe.LongestGapMs());
    state.SetIterationTime(Seconds(start));
    probe.Stop();
    state.PauseTiming();
    LetTheUnitForget();
    state.ResumeTiming();
  }
  state.counters["connect_wait_ms"] = connectWait;
  state.counters["disconnect_wait_ms"] = disconnectWait;
  state.counters["idle_wait_ms"] = idleWait;
  state.counters["connect_gui_gap_ms"] = connectGap;
  state.counters["disconnect_gui_gap_ms"] = disconnectGap;
  state.counters["idle_gui_gap_ms"] = idleGap;
  ReportMachineLoad(state);
}
BENCHMARK(BM_RegistryLockWaitOnTheGUIThread64)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// Resident memory (MB): the program with its window and no unit (the reference),
// connected, every page of the table opened once, the inputs' EQ popup open once, and
// closed again.
void BM_ResidentPagesAndEQPopup64(benchmark::State& state) {
  if (!Started(state)) return;
  for (auto _ : state) {
    cStrovel strovel;
    cWindow window(strovel);
    if (!window.Window() || !window.WaitShown(QStringLiteral("unitTab")) || !window.NextFrame())
      return state.SkipWithError("no window");
    const double alone = ResidentMB();
    if (!Connect(strovel)) return state.SkipWithError("not connected");
    if (!window.NextFrame()) return state.SkipWithError("no frame");
    const double connected = ResidentMB();
    for (const sLivePage& page : LIVE_PAGES)
      if (!window.OpenPage(QString::fromLatin1(page.mPage), QString::fromLatin1(page.mLive)))
        return state.SkipWithError((std::string(page.mPage) + " never went live").c_str());
    const double pages = ResidentMB();
    if (!window.OpenPage(QStringLiteral("inputs"), QStringLiteral("channelName0")))
      return state.SkipWithError("inputs never went live");
    QQuickItem* eq = window.WaitShown(QStringLiteral("channelEQ0"));
    QObject* popup = window.Window()->findChild<QObject*>(QStringLiteral("inputEQPopup"));
    if (!eq || !popup) return state.SkipWithError("no EQ button or popup");
    cWindow::Reveal(eq);
    if (!window.NextFrame()) return state.SkipWithError("no frame");
    window.Click(eq);
    if (!WaitFor([&] { return popup->property("opened").toBool(); }, 60000) ||
        !window.WaitShown(QStringLiteral("inputEQPage")) || !window.NextFrame())
      return state.SkipWithError("the EQ popup did not open");
    const double eqOpen = ResidentMB();
    QMetaObject::invokeMethod(popup, "close");
    if (!WaitFor([&] { return !popup->property("visible").toBool(); }, 60000) || !window.NextFrame())
      return state.SkipWithError("the EQ popup did not close");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const double eqClosed = ResidentMB();
    state.counters["rss_window_no_unit_MB"] = alone;
    state.counters["rss_connected_MB"] = connected;
    state.counters["rss_every_page_MB"] = pages;
    state.counters["rss_eq_popup_open_MB"] = eqOpen;
    state.counters["rss_eq_popup_closed_MB"] = eqClosed;
    state.PauseTiming();
    if (!Disconnect(strovel)) return state.SkipWithError("unit manager not deleted");
    state.ResumeTiming();
  }
  ReportMachineLoad(state);
}
BENCHMARK(BM_ResidentPagesAndEQPopup64)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir home;
  qputenv("HOME", home.path().toLocal8Bit());
  qputenv("TMPDIR", home.path().toLocal8Bit());
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  {
    sUnitAndNetwork unit;
    gUnit = &unit;
    benchmark::RunSpecifiedBenchmarks();
    gUnit = nullptr;
  }
  benchmark::Shutdown();
  return 0;
}
