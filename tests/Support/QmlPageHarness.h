#pragma once
// The QML side of a page test: the program's own module "ZMXStrovel" (its documents as the
// program loads them, from qrc:/ZMXStrovel), either the whole main window or one page of
// the page table made through its page slot as the main window makes it; and a unit
// program shared by the cases of a test suite, with a fresh PC for each case.
//
// A window collects every QML warning and TypeError while it lives and fails the case
// with them when it goes (its page and popups gone too); NoWarnings() checks on the way.
//
// Needs ZMX_VOSKER_UNIT_PROGRAM and ZMX_BRINDEL_UNIT_PROGRAM (ConnectedPC.h).
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <functional>
#include <memory>

#include "PageTable.h"
#include "RegisterTypes.h"
#include "Strovel.h"
#include "StrovelTestSupport.h"
#include "Support/ConnectedPC.h"
#include "Support/QmlModule.h"
#include "Support/TestAddresses.h"
#include "Support/WaitFor.h"
#include "ThemeColours.h"

namespace nQmlHarness {

// Every item below from for which match holds, depth first.
inline void FindItems(QQuickItem* from, const std::function<bool(QQuickItem*)>& match, QList<QQuickItem*>& found) {
  if (!from) return;
  if (match(from)) found.append(from);
  for (QQuickItem* child : from->childItems()) FindItems(child, match, found);
}
inline QQuickItem* FindItem(QQuickItem* from, const std::function<bool(QQuickItem*)>& match) {
  QList<QQuickItem*> found;
  FindItems(from, match, found);
  return found.value(0);
}
// Shown: visible (so every item above it too), with a size.
inline bool Shown(const QQuickItem* item) { return item && item->isVisible() && item->width() > 0 && item->height() > 0; }
inline QRectF SceneRect(const QQuickItem* item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); }
// Colours of a sample of the image: a blank window has one.
inline int Colours(const QImage& image) {
  QSet<QRgb> colours;
  for (int y = 0; y < image.height(); y += 7)
    for (int x = 0; x < image.width(); x += 7) colours.insert(image.pixel(x, y));
  return int(colours.size());
}

// One page of the table in a window of its own, made as the main window makes it: a page
// that needs a unit for the shell's main unit while there is one, through the unit's slot
// of the page (Components/PageSlotLoader.qml); any other page from its document alone.
// %1: the page's name.
constexpr const char* PAGE_WINDOW = R"(
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import ZMXStrovel

ApplicationWindow {
    width: 1280
    height: 800
    visible: true
    font: Qt.application.font
    Material.theme: Material.Light
    Material.primary: Theme.formBackgroundColour
    Material.accent: Theme.tftActiveColour
    color: Theme.mainThemeColour

    readonly property var entry: {
        const pages = Strovel.pages
        for (let i = 0; i < pages.length; ++i)
            if (pages[i].name === "%1")
                return pages[i]
        return null
    }

    Loader {
        id: page
        objectName: "harnessPage"
        anchors.fill: parent
        readonly property var unit: Strovel.unitList.mainUnit
        property var shownUnit: null
        function reload() {
            if (!entry.needsUnit) {
                source = Qt.resolvedUrl(entry.document)
            } else if (!Strovel.unitList.hasMainUnit) {
                shownUnit = null
                source = ""
            } else if (unit !== shownUnit || status !== Loader.Ready) {
                shownUnit = unit
                setSource(Qt.resolvedUrl("Components/PageSlotLoader.qml"), {
                              "slot": unit.mirror.pageSlot(entry.name),
                              "document": Qt.resolvedUrl(entry.document),
                              "properties": { "unit": unit }
                          })
            }
        }
        onUnitChanged: reload()
        Component.onCompleted: reload()
    }
}
)";

class cWindow {
 public:
  // The program's main window (main.qml).
  static std::unique_ptr<cWindow> Main(cStrovel* strovel) { return std::unique_ptr<cWindow>(new cWindow(strovel, QString())); }
  // The page of the table of that name alone; no window when the table has no such page.
  static std::unique_ptr<cWindow> Page(cStrovel* strovel, const QString& name) {
    EXPECT_NE(nPageTable::Find(name), nullptr) << name.toStdString() << " is not a page of the table";
    return std::unique_ptr<cWindow>(nPageTable::Find(name) ? new cWindow(strovel, name) : nullptr);
  }

  ~cWindow() {
    mEngine.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete gThemeColours;
    gThemeColours = nullptr;
    QApplication::setFont(mFont);
    const QStringList logged = mWarnings.Take();
    if (!logged.isEmpty()) ADD_FAILURE() << "QML warnings:\n" << logged.join(QLatin1Char('\n')).toStdString();
  }
  cWindow(const cWindow&) = delete;
  cWindow& operator=(const cWindow&) = delete;

  // Null when the document did not load (the warnings say why).
  QQuickWindow* Window() const { return mWindow; }
  QQuickItem* Content() const { return mWindow->contentItem(); }

  // No QML warning or TypeError since the window was made or the last check.
  ::testing::AssertionResult NoWarnings() {
    const QStringList logged = mWarnings.Take();
    if (logged.isEmpty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "QML warnings:\n" << logged.join(QLatin1Char('\n')).toStdString();
  }

  // The first item of that name, shown or not; null when there is none now.
  QQuickItem* Find(const QString& name) const {
    return FindItem(Content(), [&](QQuickItem* item) { return item->objectName() == name; });
  }
  // A popup, dialog or other object of the window of that name; null when there is none now.
  QObject* Object(const QString& name) const { return mWindow->findChild<QObject*>(name); }
  // The first shown item for which match holds, once there is one; null on timeout.
  QQuickItem* WaitShown(const std::function<bool(QQuickItem*)>& match, int timeoutMs = 30000) {
    QQuickItem* found = nullptr;
    nTestWait::WaitFor(
        [&] {
          found = FindItem(Content(), [&](QQuickItem* item) { return match(item) && Shown(item); });
          return found != nullptr;
        },
        timeoutMs);
    return found;
  }
  QQuickItem* WaitShown(const QString& name, int timeoutMs = 30000) {
    return WaitShown([&](QQuickItem* item) { return item->objectName() == name; }, timeoutMs);
  }

  // Scrolls every flickable the item lies in until it lies inside their views.
  void Reveal(QQuickItem* item) {
    for (QQuickItem* above = item->parentItem(); above; above = above->parentItem()) {
      if (!above->inherits("QQuickFlickable")) continue;
      const QRectF view = SceneRect(above);
      const QRectF rect = SceneRect(item);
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
  // Clicks the shown item of that name, scrolled into view; false when none is shown and
  // enabled.
  bool ClickShown(const QString& name) {
    QQuickItem* item = WaitShown(name);
    if (!item || !item->isEnabled()) return false;
    Reveal(item);
    if (!NextFrame()) return false;
    Click(item);
    return true;
  }
  // Chooses the entry text of a shown combo box as a user's choice does.
  bool Choose(const QString& name, const QString& text) {
    QQuickItem* combo = WaitShown(name);
    if (!combo) return false;
    const int index = combo->property("model").toStringList().indexOf(text);
    if (index < 0) return false;
    combo->setProperty("currentIndex", index);
    return QMetaObject::invokeMethod(combo, "activated", Q_ARG(int, index));
  }

  // The main window: clicks the tab of the page of the table of that name and waits until
  // it is current. A page window shows its page already.
  bool OpenPage(const QString& name) {
    if (!mPage.isEmpty()) return name == mPage;
    QQuickItem* tab = WaitShown(name + QStringLiteral("Tab"));
    if (!tab || !tab->isEnabled()) return false;
    Click(tab);
    return nTestWait::WaitFor([&] { return tab->property("checked").toBool(); }) && NextFrame();
  }

  // The next frame is drawn: what changed before is laid out.
  bool NextFrame() {
    QSignalSpy swapped(mWindow, &QQuickWindow::frameSwapped);
    mWindow->update();
    return swapped.wait(10000);
  }
  bool Resize(int width, int height) {
    mWindow->resize(width, height);
    return nTestWait::WaitFor([&] { return Content()->width() == width && Content()->height() == height; }) &&
           NextFrame();
  }
  // Saved beside the test program and, when ZMX_SCREENSHOT_DIR names a folder, there too.
  QImage Save(const QString& file) {
    const QImage shot = mWindow->grabWindow();
    shot.save(QCoreApplication::applicationDirPath() + QLatin1Char('/') + file);
    const QString more = qEnvironmentVariable("ZMX_SCREENSHOT_DIR");
    if (!more.isEmpty() && QDir().mkpath(more)) shot.save(more + QLatin1Char('/') + file);
    return shot;
  }

 private:
  cWindow(cStrovel* strovel, const QString& page)
      : mWarnings(nStrovelTest::cWarningCapture::QML_ONLY), mPage(page), mFont(QApplication::font()) {
    // The style holds for the process once a document imports the controls.
    if (QQuickStyle::name() != QStringLiteral("Material")) QQuickStyle::setStyle(QStringLiteral("Material"));
    QApplication::setFont(QFont(QStringLiteral("Arial"), 17));
    gThemeColours = new cThemeColours();
    mEngine.reset(new QQmlApplicationEngine());
    nTestQml::ShowShell(mEngine, strovel);
    AddImageProviders(mEngine.get());
    if (page.isEmpty())
      mEngine->load(QUrl(QStringLiteral("qrc:/ZMXStrovel/main.qml")));
    else
      mEngine->loadData(QString::fromLatin1(PAGE_WINDOW).arg(page).toUtf8(),
                        QUrl(QStringLiteral("qrc:/ZMXStrovel/PageHarness.qml")));
    mWindow = mEngine->rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(mEngine->rootObjects().first());
    if (mWindow) mWindow->show();
  }

  nStrovelTest::cWarningCapture mWarnings;
  const QString mPage;
  const QFont mFont;
  std::unique_ptr<QQmlApplicationEngine> mEngine;
  QQuickWindow* mWindow = nullptr;
};

// A test suite's unit program, shared by its cases, with a fresh PC session for each case.
// tSuite (the fixture deriving from this) names the unit: BOARD, HOST (its address is
// nTestAddresses::Host(HOST)), PREFIX of its unique name; it may hide Prepare, which runs
// once the unit has booted.
template <class tSuite>
class tUnitTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { StartUnit(); }
  static void TearDownTestSuite() { sUnit.reset(); }
  static bool Prepare() { return true; }
  // A fresh unit program under the suite's name, after a case ended the last one.
  static bool StartUnit() {
    if (sName.isEmpty()) sName = nTestAddresses::UniqueName(QString::fromLatin1(tSuite::PREFIX));
    sUnit.reset();
    sUnit.reset(new nConnectedPC::cSimulatedUnit(tSuite::BOARD, sName, tSuite::HOST));
    sStarted = sUnit->WaitBooted() && tSuite::Prepare();
    return sStarted;
  }
  void SetUp() override {
    if (sUnit && !sUnit->Running()) StartUnit();
    ASSERT_TRUE(sStarted) << (sUnit ? sUnit->Output().constData() : "no unit");
    mPC.reset(new nConnectedPC::cPCSession());
    ASSERT_TRUE(mPC->WaitListed(sName));
  }
  void TearDown() override { mPC.reset(); }

  // The PC's main unit, connected as Admin; null when it did not connect.
  cUnitManager* Connect() { return mPC->Connect(sName); }

  static inline std::unique_ptr<nConnectedPC::cSimulatedUnit> sUnit;
  static inline QString sName;
  static inline bool sStarted = false;
  std::unique_ptr<nConnectedPC::cPCSession> mPC;
};

}  // namespace nQmlHarness
