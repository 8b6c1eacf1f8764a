// The PC side of a simulated ZMX-64 (a unit program on 127.0.0.81): logging in until every
// channel's objects are made and their first values are in, then disconnecting until every
// object of the unit is gone; and the PC's resident memory with two such units connected
// (127.0.0.81 and 127.0.0.82) and its window made. The unit programs run once for all
// iterations.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFont>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <chrono>
#include <memory>

#include "BasicSwitchImageFactory.h"
#include "DrawingUtility.h"
#include "FontManager.h"
#include "QMLFactoryImageProvider.h"
#include "ThemeColours.h"
#include "UISettings.h"
#include "Strovel.h"
#include "Syscall.h"
#include "UnitManager.h"
#include "FoundUnits.h"
#include "InputsPage.h"
#include "OfflineRunner.h"
#include "ProjectUnit.h"
#include "Projects.h"
#include "RecentLists.h"
#include "SocketHubs.h"
#include "TextChecks.h"
#include "UnitIdentity.h"
#include "UnitList.h"
#include "UnitLogin.h"
#include "UnitMirror.h"
#include "UnitPage.h"
#include "UnitProgramBench.h"
#include "ZonesPage.h"
#include "OwnedLater.h"

namespace {

const char* const ADDRESS = "127.0.0.81";
const char* const SECOND_ADDRESS = "127.0.0.82";
using nUnitProgramBench::PASSWORD;
using nUnitProgramBench::WaitFor;

// The unit programs and the PC's network side.
struct sUnitAndNetwork {
  sUnitAndNetwork() : mUnit("BenchConnect", ADDRESS), mSecondUnit("BenchConnect2", SECOND_ADDRESS) {
    if (!mUnit.mBooted || !mSecondUnit.mBooted) return;
    mNetwork.reset(new nUnitProgramBench::sPCNetwork());
    mStarted = true;
  }

  nUnitProgramBench::sUnitProgram mUnit;
  nUnitProgramBench::sUnitProgram mSecondUnit;
  std::unique_ptr<nUnitProgramBench::sPCNetwork> mNetwork;
  bool mStarted = false;
};

sUnitAndNetwork* gUnit = nullptr;

double Seconds(std::chrono::steady_clock::time_point from) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// One iteration: log in until connected (every channel's first values in), then disconnect
// until the unit's objects are all deleted. Manual time is the sum; the counters split it.
void BM_ConnectAndTearDown64(benchmark::State& state) {
  if (gUnit == nullptr || !gUnit->mStarted) {
    state.SkipWithError("no unit program");
    return;
  }
  cStrovel strovel;
  double connectSum = 0.0;
  double teardownSum = 0.0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    strovel.unitList()->connectToUnit(QString::fromLatin1(ADDRESS), QStringLiteral("Admin"), QString::fromLatin1(PASSWORD));
    if (!WaitFor([&] { return strovel.unitList()->mainUnit() && strovel.unitList()->mainUnit()->connectedToUnit(); }, 120000)) {
      state.SkipWithError("not connected");
      return;
    }
    const double connect = Seconds(start);
    QPointer<cUnitManager> unit = strovel.unitList()->mainUnit();
    const auto teardownStart = std::chrono::steady_clock::now();
    strovel.unitList()->disconnectFromUnits();
    if (!WaitFor([&] { return unit.isNull(); }, 60000)) {
      state.SkipWithError("unit manager not deleted");
      return;
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const double teardown = Seconds(teardownStart);
    connectSum += connect;
    teardownSum += teardown;
    state.SetIterationTime(connect + teardown);
    // The unit drops the old connection before the next login.
    state.PauseTiming();
    WaitFor([] { return false; }, 300);
    state.ResumeTiming();
  }
  state.counters["connect_s"] = connectSum / double(state.iterations());
  state.counters["teardown_s"] = teardownSum / double(state.iterations());
}
BENCHMARK(BM_ConnectAndTearDown64)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// Resident set size of this process in MB (VmRSS).
double ResidentMB() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return 0.0;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
  return 0.0;
}

// The window of the program with its pages, as ZMXStrovel makes it, on the QML documents
// of the source tree.
class cWindow {
 public:
  explicit cWindow(cStrovel& strovel) {
    QFont font(QStringLiteral("Arial"), 17, -1, false);
    font.setCapitalization(QFont::MixedCase);
    QApplication::setFont(font);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    cFontManager::Init(1.0f);
    gSwitchImageFactory = new cBasicSwitchImageFactory();
    gUISettings = new cUISettings();
    gDrawingUtility = new cDrawingUtility();
    gThemeColours = new cThemeColours();
    mEngine.reset(new QQmlApplicationEngine());
    mEngine->addImportPath(QStringLiteral("qrc:/"));
    cStrovel::ShowIn(mEngine.get(), &strovel);
    mEngine->addImageProvider(QStringLiteral("graphicsfactory"), new cQMLFactoryImageProvider());
    mEngine->load(QUrl::fromLocalFile(QStringLiteral(ZMX_QML_FOLDER "/main.qml")));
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
  QQuickWindow* Window() const {
    return mEngine->rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(mEngine->rootObjects().first());
  }
  // Items of the window's scene.
  QList<QQuickItem*> Items() const {
    QList<QQuickItem*> items;
    QQuickWindow* window = Window();
    if (window == nullptr) return items;
    QList<QQuickItem*> stack{window->contentItem()};
    while (!stack.isEmpty()) {
      QQuickItem* item = stack.takeLast();
      items.append(item);
      stack += item->childItems();
    }
    return items;
  }
  // Every page loader of the window holds its page.
  bool PagesMade() const {
    int pages = 0;
    for (QQuickItem* item : Items()) {
      if (!item->property("page").isValid() || !item->inherits("QQuickLoader")) continue;
      if (item->property("status").toInt() != 1 || item->property("item").value<QObject*>() == nullptr) return false;
      ++pages;
    }
    return pages > 0;
  }

 private:
  std::unique_ptr<QQmlApplicationEngine> mEngine;
};

// Resident memory with two ZMX-64 units connected, one the main unit and one a second
// session as in a project: before any unit, connected, and with the window and its pages
// made for the main unit (counters in MB).
void BM_ResidentWithTwoUnits64(benchmark::State& state) {
  if (gUnit == nullptr || !gUnit->mStarted) {
    state.SkipWithError("no unit programs");
    return;
  }
  for (auto _ : state) {
    const double start = ResidentMB();
    cStrovel strovel;
    strovel.unitList()->connectToUnit(QString::fromLatin1(ADDRESS), QStringLiteral("Admin"), QString::fromLatin1(PASSWORD));
    auto* second = new cUnitManager(&strovel, strovel.unitList()->NextUniqueId(), QString::fromLatin1(SECOND_ADDRESS),
                                    QStringLiteral("Admin"), 0);
    strovel.unitList()->AddUnitManager(second, false);
    second->ConnectToUnitWithHashedPassword(QStringLiteral("Admin"), cStrovel::HashPassword(QString::fromLatin1(PASSWORD)),
                                            false);
    QPointer<cUnitManager> secondUnit(second);
    if (!WaitFor([&] {
          return strovel.unitList()->mainUnit() && strovel.unitList()->mainUnit()->connectedToUnit() &&
                 secondUnit && secondUnit->connectedToUnit();
        }, 180000)) {
      state.SkipWithError("not connected");
      return;
    }
    const double connected = ResidentMB();
    double window = 0.0;
    int items = 0;
    {
      cWindow view(strovel);
      if (!WaitFor([&] { return view.PagesMade() && view.Window()->isExposed(); }, 60000)) {
        state.SkipWithError("no window");
        return;
      }
      // The first frames are drawn.
      int frames = 0;
      QObject::connect(view.Window(), &QQuickWindow::frameSwapped, [&frames] { ++frames; });
      WaitFor([&] { return frames >= 2; }, 10000);
      window = ResidentMB();
      items = int(view.Items().size());
    }
    QList<QPointer<cUnitManager>> units;
    for (cUnitManager* unit : strovel.unitList()->units()->toList()) units.append(unit);
    strovel.unitList()->disconnectFromUnits();
    WaitFor([&] {
      for (const QPointer<cUnitManager>& unit : units)
        if (unit) return false;
      return true;
    }, 60000);
    state.counters["rss_start_MB"] = start;
    state.counters["rss_connected_MB"] = connected;
    state.counters["rss_window_MB"] = window;
    state.counters["window_items"] = items;
  }
}
BENCHMARK(BM_ResidentWithTwoUnits64)->Iterations(1)->Unit(benchmark::kMillisecond);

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
