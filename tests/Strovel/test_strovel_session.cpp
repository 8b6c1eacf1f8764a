// A session's network side: changing a unit's network settings, and the connection
// table after leaving a unit that ran in this process; and the main window over a
// connected unit as a user meets it. Real unit programs on this test's own loopback
// addresses at the unit port.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QPointer>
#include <QDir>
#include <QFont>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <functional>
#include <memory>

#include "EmbeddedRecallForm.h"
#include "SceneManagerBackend.h"
#include "FileLocations.h"
#include "NetworkConnection.h"
#include "PageSlot.h"
#include "PageTable.h"
#include "Projects.h"
#include "Strovel.h"
#include "StrovelTestSupport.h"
#include "Support/ConnectedPC.h"
#include "Support/TestAddresses.h"
#include "ThemeColours.h"
#include "TraceCapture.h"
#include "UnitIdentity.h"
#include "UnitList.h"
#include "UnitManager.h"
#include "UnitMirror.h"
#include "ParamHubBoolDriver.h"
#include "ParamHubUBYTEDriver.h"
#include "QtSwitchDrivers.h"
#include "UnitPage.h"
#include "UserPermissionsQuery.h"
#include "ZoneChannelBackend.h"
#include "ZonesPage.h"
#include "RegisterTypes.h"
#include "Support/QmlModule.h"

namespace {

const ::testing::Environment* const gNetworkEnvironment =
    ::testing::AddGlobalTestEnvironment(new nConnectedPC::cPCNetwork());

using nConnectedPC::ADMIN_PASSWORD;
using nConnectedPC::WaitFor;

class StrovelSessionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    sUnit = new nConnectedPC::cSimulatedUnit(nConnectedPC::ZMX_32, nTestAddresses::UniqueName(QStringLiteral("N")), 6);
    sStarted = sUnit->WaitBooted();
  }
  static void TearDownTestSuite() {
    delete sUnit;
    sUnit = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(sStarted) << sUnit->Output().constData();
    mPC.reset(new nConnectedPC::cPCSession());
    mStrovel = mPC->Shell();
    ASSERT_TRUE(mPC->WaitListed(sUnit->Name()));
  }
  void TearDown() override { mPC.reset(); }

  // The content of the unit's file of that name, wherever its data root keeps it.
  static QByteArray File(const QString& name) { return sUnit->Process().FindFile(name); }

  static nConnectedPC::cSimulatedUnit* sUnit;
  static bool sStarted;
  std::unique_ptr<nConnectedPC::cPCSession> mPC;
  cStrovel* mStrovel = nullptr;
};
nConnectedPC::cSimulatedUnit* StrovelSessionTest::sUnit = nullptr;
bool StrovelSessionTest::sStarted = false;

}  // namespace

TEST_F(StrovelSessionTest, NetworkSettingsReachTheUnitOnlyWhenTheyAreAddresses) {
  cUnitManager* unit = mPC->Connect(sUnit->Name());
  ASSERT_NE(unit, nullptr);
  cUnitIdentity* identity = unit->identity();
  const QString address = identity->connectedUnitIPAddressConfigured();
  ASSERT_FALSE(address.isEmpty());
  ASSERT_FALSE(identity->connectedUnitDHCPEnabled());
  const QString mask = identity->connectedUnitSubnet();
  const QString gateway = identity->connectedUnitGateway();

  struct sCase {
    bool dhcp;
    const char* fields[5];
    const char* fault;
  };
  const sCase refused[] = {
      {false, {"10.0.0.300", "255.255.255.0", "10.0.0.1", "", ""}, "invalid IP address"},
      {false, {"", "255.255.255.0", "10.0.0.1", "", ""}, "invalid IP address"},
      {false, {"10.0.0.5", "255.255.255.0", "", "", ""}, "invalid gateway"},
      {false, {"10.0.0.5", "mask", "10.0.0.1", "", ""}, "invalid subnet mask"},
      {false, {"10.0.0.5", "255.255.255.0", "10.0.0.1", "10.0.0.2;reboot", ""}, "invalid first DNS server"},
      {false, {"10.0.0.5", "255.255.255.0", "10.0.0.1", "", "dns.example.com"}, "invalid second DNS server"},
      {true, {"1.2.3.4 $(halt)", "", "", "", ""}, "invalid IP address"},
  };
  for (const sCase& c : refused) {
    SCOPED_TRACE(c.fields[0]);
    cTraceCapture trace;
    QSignalSpy changed(identity, &cUnitIdentity::recordChanged);
    unit->changeNetworkConfig(c.dhcp, QString::fromLatin1(c.fields[0]), QString::fromLatin1(c.fields[1]),
                              QString::fromLatin1(c.fields[2]), QString::fromLatin1(c.fields[3]),
                              QString::fromLatin1(c.fields[4]));
    EXPECT_TRUE(trace.Contains(std::string("Network settings not changed: ") + c.fault));
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(identity->connectedUnitIPAddressConfigured(), address);
    EXPECT_EQ(identity->connectedUnitDHCPEnabled(), false);
  }
  // The same settings again: nothing to send.
  {
    QSignalSpy changed(identity, &cUnitIdentity::recordChanged);
    unit->changeNetworkConfig(false, address, mask, gateway, identity->connectedUnitDNS1(),
                              identity->connectedUnitDNS2());
    EXPECT_EQ(changed.count(), 0);
  }

  // A trailing blank beyond 15 characters is cut before the address is judged.
  unit->changeNetworkConfig(false, QStringLiteral("192.168.100.200 "), QStringLiteral("255.255.0.0"),
                            QStringLiteral("192.168.0.1"), QStringLiteral("192.168.0.2"), QString());
  EXPECT_EQ(identity->connectedUnitIPAddressConfigured(), QStringLiteral("192.168.100.200"));
  ASSERT_TRUE(WaitFor([&] { return File(QStringLiteral("networking.sh")).contains("192.168.100.200"); }, 60000))
      << File(QStringLiteral("networking.sh")).constData();
  EXPECT_TRUE(File(QStringLiteral("networking.sh")).contains("255.255.0.0"));
  // The unit writes its name-server file after the interface script.
  EXPECT_TRUE(WaitFor([&] { return File(QStringLiteral("DNSSettings")).contains("nameserver 192.168.0.2"); }, 60000))
      << File(QStringLiteral("DNSSettings")).constData();

  // A new connection reads the settings back from the unit, once the first session and
  // its connection are gone.
  ASSERT_TRUE(mPC->DisconnectAll());
  ASSERT_TRUE(WaitFor([] { return cNetworkConnection::Instance()->GetNumberOfConnections() == 0; }));
  unit = mPC->Connect(sUnit->Name());
  ASSERT_NE(unit, nullptr);
  EXPECT_EQ(unit->identity()->connectedUnitIPAddressConfigured(), QStringLiteral("192.168.100.200"));
  EXPECT_EQ(unit->identity()->connectedUnitSubnet(), QStringLiteral("255.255.0.0"));
  EXPECT_EQ(unit->identity()->connectedUnitDNS1(), QStringLiteral("192.168.0.2"));

  // Back to the settings the unit had; a session not connected sends nothing.
  unit->changeNetworkConfig(false, address, mask, gateway, QString(), QString());
  ASSERT_TRUE(WaitFor([&] { return File(QStringLiteral("networking.sh")).contains(address.toLatin1()); }, 60000));
  ASSERT_TRUE(mPC->DisconnectAll());
}

// A connected unit keeps 16 characters of a new name; the session keeps the whole text.
TEST_F(StrovelSessionTest, ARenamedUnitKeepsSixteenCharactersAndTheSessionTheWholeName) {
  cUnitManager* unit = mPC->Connect(sUnit->Name());
  ASSERT_NE(unit, nullptr);
  const QString original = sUnit->Name();
  const QString longName = (QStringLiteral("R") + original + QStringLiteral("-renamed-padding-text")).left(20);
  ASSERT_EQ(longName.size(), 20);
  EXPECT_TRUE(unit->canChangeUnitName(longName.left(16)));
  unit->changeUnitName(longName);
  EXPECT_EQ(unit->unitName(), longName);
  // The unit stores the name it keeps and announces it from its next start.
  auto stored = [] { return File(QStringLiteral("UnitName.dat")); };
  EXPECT_TRUE(WaitFor([&] { return stored() == longName.left(16).toLatin1(); }, 60000)) << stored().constData();
  unit->changeUnitName(original);
  EXPECT_TRUE(WaitFor([&] { return stored() == original.toLatin1(); }, 60000)) << stored().constData();
  ASSERT_TRUE(mPC->DisconnectAll());
}

// The clock source and high-jitter mode set on one PC reach the unit and a second PC.
TEST_F(StrovelSessionTest, ClockSourceAndHighJitterReachTheUnitAndASecondPC) {
  cUnitManager* unit = mPC->Connect(sUnit->Name());
  ASSERT_NE(unit, nullptr);
  cUnitManager* other = mPC->ConnectAnother(sUnit->Name());
  ASSERT_NE(other, nullptr);
  cUnitPage* page = unit->mirror()->unitPage();
  cUnitPage* otherPage = other->mirror()->unitPage();
  ASSERT_TRUE(page->clockSourceSelectorDriver() && page->highJitterDriver());
  ASSERT_TRUE(otherPage->clockSourceSelectorDriver() && otherPage->highJitterDriver());
  const int source = page->clockSourceSelectorDriver()->value();
  const int chosen = source == 1 ? 2 : 1;
  const bool jitter = page->highJitterDriver()->value();

  page->clockSourceSelectorDriver()->setValue(UBYTE(chosen));
  page->highJitterDriver()->setValue(!jitter);
  EXPECT_TRUE(WaitFor([&] { return otherPage->clockSourceSelectorDriver()->value() == chosen; }, 60000));
  EXPECT_TRUE(WaitFor([&] { return otherPage->highJitterDriver()->value() == !jitter; }, 60000));

  otherPage->clockSourceSelectorDriver()->setValue(UBYTE(source));
  otherPage->highJitterDriver()->setValue(jitter);
  EXPECT_TRUE(WaitFor([&] { return page->clockSourceSelectorDriver()->value() == source; }, 60000));
  EXPECT_TRUE(WaitFor([&] { return page->highJitterDriver()->value() == jitter; }, 60000));
  ASSERT_TRUE(mPC->DisconnectAll());
}

// Leaving a unit that ran in this process replaces the connection table: a session whose
// connection was in the old table hears that it ended, and every session hears the new
// table's reports.
TEST_F(StrovelSessionTest, LeavingAnInProcessUnitKeepsEverySessionOnTheConnectionTable) {
  // A unit of this test alone: it is stopped at the end.
  nConnectedPC::cSimulatedUnit unitProgram(nConnectedPC::ZMX_32, nTestAddresses::UniqueName(QStringLiteral("M")), 7);
  ASSERT_TRUE(unitProgram.WaitBooted()) << unitProgram.Output().constData();
  const QString name = unitProgram.Name();
  ASSERT_TRUE(mPC->WaitListed(name));
  cTraceCapture trace;
  mStrovel->projects()->runOfflineVosker();
  ASSERT_TRUE(mPC->WaitMainConnected());
  cUnitManager* inProcess = mPC->MainUnit();
  ASSERT_TRUE(inProcess->isConnectedOffline());

  // A second session, on the network.
  std::unique_ptr<cUnitManager> other(new cUnitManager(nullptr, 77, name, QStringLiteral("Admin"), 2));
  const ULONG password = cStrovel::HashPassword(QString::fromLatin1(ADMIN_PASSWORD));
  other->ConnectToUnitWithHashedPassword(QStringLiteral("Admin"), password, false);
  ASSERT_TRUE(WaitFor([&] { return other->connectedToUnit(); }, 60000));
  ASSERT_GT(cNetworkConnection::Instance()->GetNumberOfConnections(), 0);

  inProcess->disconnectFromUnit();
  EXPECT_TRUE(trace.Contains("Disconnecting from in-app Offline unit"));
  EXPECT_EQ(cNetworkConnection::Instance()->GetNumberOfConnections(), 0);
  // Its connection went with the old table.
  ASSERT_TRUE(WaitFor([&] { return other->connectionStatus() == cUnitManager::STATUS_NOT_CONNECTED; }, 60000));
  ASSERT_TRUE(WaitFor([&] { return mStrovel->unitList()->units()->count() == 0; }));

  // On the new table it connects again, and hears the unit go.
  other->ConnectToUnitWithHashedPassword(QStringLiteral("Admin"), password, false);
  ASSERT_TRUE(WaitFor([&] { return other->connectedToUnit(); }, 60000));
  QSignalSpy disconnected(other.get(), &cUnitManager::hostDisconnected);
  EXPECT_TRUE(unitProgram.Process().Terminate());
  EXPECT_TRUE(WaitFor([&] { return other->connectionStatus() == cUnitManager::STATUS_NOT_CONNECTED; }, 60000));
  EXPECT_GE(disconnected.count(), 1);
  other.reset();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  cFileLocations::SetUnitType(ZMX_64_VOSKER);
}

// Connection ids are reused. Reports of a connection's end are queued, so one may arrive
// after a new connection took the same id: it must not end the session on the new one.
TEST_F(StrovelSessionTest, ALateReportOfAnEarlierConnectionWithTheSameIdKeepsTheSessionConnected) {
  cUnitManager* unit = mPC->Connect(sUnit->Name());
  ASSERT_NE(unit, nullptr);
  UWORD id = 0;
  ULONG generation = 0;
  ASSERT_TRUE(unit->identity()->ConnectionId(&id, &generation));
  cNetworkConnection* table = cNetworkConnection::Instance();
  ASSERT_NE(generation, 0u);
  ASSERT_EQ(table->GetConnectionGeneration(id), generation);

  QPointer<cUnitManager> session(unit);
  QSignalSpy disconnected(unit, &cUnitManager::hostDisconnected);
  emit table->ConnectionDisconnected(id, "earlier connection", false, QAbstractSocket::UnknownSocketError);
  emit table->LostComms(id, "earlier connection");
  // Both reports are queued to the session; a call queued behind them runs after them.
  bool handled = false;
  QMetaObject::invokeMethod(unit, [&handled] { handled = true; }, Qt::QueuedConnection);
  ASSERT_TRUE(WaitFor([&] { return handled; }));
  EXPECT_EQ(disconnected.count(), 0);
  ASSERT_TRUE(session) << "the unit list let the session go";
  EXPECT_TRUE(session->connectedToUnit());

  // The report of its own connection's end still ends it.
  session->disconnectFromUnit();
  EXPECT_TRUE(WaitFor([&] { return !session || !session->connectedToUnit(); }, 60000));
  EXPECT_EQ(table->GetConnectionGeneration(id), 0u);
}

namespace {

QString ClassName(const QObject* object) { return QString::fromLatin1(object->metaObject()->className()); }

// Every item below from for which match holds, depth first.
void FindItems(QQuickItem* from, const std::function<bool(QQuickItem*)>& match, QList<QQuickItem*>& found) {
  if (match(from)) found.append(from);
  for (QQuickItem* child : from->childItems()) FindItems(child, match, found);
}
QQuickItem* FindItem(QQuickItem* from, const std::function<bool(QQuickItem*)>& match) {
  QList<QQuickItem*> found;
  FindItems(from, match, found);
  return found.value(0);
}
QQuickItem* Named(QQuickItem* from, const QString& name) {
  return FindItem(from, [&](QQuickItem* item) { return item->objectName() == name; });
}
// Shown: it and every item above it visible, with a size.
bool Shown(const QQuickItem* item) { return item && item->isVisible() && item->width() > 0 && item->height() > 0; }
QRectF SceneRect(const QQuickItem* item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); }

// The main window of the program, from its own QML, with the program's style and font.
class cMainWindow {
 public:
  explicit cMainWindow(cStrovel* strovel) {
    QQuickStyle::setStyle(QStringLiteral("Material"));
    mFont = QApplication::font();
    QApplication::setFont(QFont(QStringLiteral("Arial"), 17));
    gThemeColours = new cThemeColours();
    mEngine.reset(new QQmlApplicationEngine());
    nTestQml::ShowShell(mEngine, strovel);
    AddImageProviders(mEngine.get());
    mEngine->load(QUrl::fromLocalFile(QString::fromUtf8(ZMX_QML_FOLDER) + QStringLiteral("/main.qml")));
    mWindow = mEngine->rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(mEngine->rootObjects().first());
  }
  ~cMainWindow() {
    mEngine.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete gThemeColours;
    gThemeColours = nullptr;
    QApplication::setFont(mFont);
  }
  QQuickWindow* Window() const { return mWindow; }
  QQuickItem* Content() const { return mWindow->contentItem(); }

  // The next frame is drawn: what changed before is laid out.
  bool NextFrame() {
    QSignalSpy swapped(mWindow, &QQuickWindow::frameSwapped);
    mWindow->update();
    return swapped.wait(10000);
  }
  bool Resize(int width, int height) {
    mWindow->resize(width, height);
    return nConnectedPC::WaitFor([&] { return Content()->width() == width && Content()->height() == height; }) &&
           NextFrame();
  }
  void Click(QQuickItem* item) {
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(mWindow, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
  }
  // Clicks the page's tab; false when it is not there or not enabled.
  bool OpenTab(const QString& text) {
    QQuickItem* tab = FindItem(Content(), [&](QQuickItem* item) {
      return item->inherits("QQuickTabButton") && item->property("text").toString() == text;
    });
    if (!Shown(tab) || !tab->isEnabled()) return false;
    Click(tab);
    return nConnectedPC::WaitFor([&] { return tab->property("checked").toBool(); }) && NextFrame();
  }
  // The first item of that name that is shown, once there is one.
  QQuickItem* WaitShown(const QString& name) {
    QQuickItem* found = nullptr;
    nConnectedPC::WaitFor([&] {
      found = FindItem(Content(), [&](QQuickItem* item) { return item->objectName() == name && Shown(item); });
      return found != nullptr;
    });
    return found;
  }
  bool Save(const QString& file) {
    const QImage shot = mWindow->grabWindow();
    bool saved = shot.save(QString::fromUtf8(ZMX_SHOT_FOLDER) + QStringLiteral("/") + file);
    const QString more = qEnvironmentVariable("ZMX_SCREENSHOT_DIR");
    if (!more.isEmpty()) saved = QDir().mkpath(more) && shot.save(more + QLatin1Char('/') + file) && saved;
    return saved;
  }

 private:
  QFont mFont;
  std::unique_ptr<QQmlApplicationEngine> mEngine;
  QQuickWindow* mWindow = nullptr;
};

// A strip list of the page: its view, its scroll bars.
struct sStripList {
  QQuickItem* mList = nullptr;
  QObject* mVertical = nullptr;
  QObject* mHorizontal = nullptr;
  sStripList(QQuickItem* content, const QString& name) {
    mList = Named(content, name);
    if (!mList) return;
    mVertical = Named(mList, name + QStringLiteral("VerticalBar"));
    mHorizontal = Named(mList, name + QStringLiteral("HorizontalBar"));
  }
  bool Valid() const { return mList && mVertical && mHorizontal; }
  QRectF View() const { return SceneRect(mList); }
  static bool AtEnd(QObject* bar) {
    return bar->property("position").toDouble() + bar->property("size").toDouble() >= 0.999;
  }
  void ToStart() {
    mVertical->setProperty("position", 0.0);
    mHorizontal->setProperty("position", 0.0);
  }
};

// Where the strip's number and name stay: controls beneath them are hidden.
double FrozenRight(QQuickItem* control) {
  for (QQuickItem* item = control; item; item = item->parentItem())
    if (ClassName(item).startsWith(QStringLiteral("ChannelStrip")))
      return item->mapToScene(QPointF(item->property("frozenX").toDouble() + item->property("frozenWidth").toDouble(), 0)).x();
  return -1;
}

// Scrolls the list with its bars, half a view a step, as a user would until the control
// lies inside the view and the window, right of its strip's name; empty then, otherwise
// why it cannot.
std::string ScrollTo(cMainWindow& window, sStripList& list, const QString& name) {
  const QRectF view = list.View().intersected(QRectF(QPointF(0, 0), QSizeF(window.Window()->size())));
  const double barWidth = list.mList->property("rightMargin").toDouble();
  auto step = [&](QObject* bar, bool forward) {
    const double content = list.mList->property(bar == list.mVertical ? "contentHeight" : "contentWidth").toDouble();
    const double shown = bar == list.mVertical ? view.height() : view.width();
    bar->setProperty("stepSize", content > 0 ? shown / 2 / content : 0.1);
    QMetaObject::invokeMethod(bar, forward ? "increase" : "decrease");
  };
  bool restarted = false;
  for (int tries = 0; tries < 400; ++tries) {
    window.NextFrame();
    QQuickItem* control = Named(list.mList, name);
    if (!Shown(control)) {
      // Not made: below the view, or above it once the end is reached.
      if (!list.AtEnd(list.mVertical)) {
        step(list.mVertical, true);
      } else if (!restarted) {
        restarted = true;
        list.mVertical->setProperty("position", 0.0);
      } else {
        return "not in the list";
      }
      continue;
    }
    const QRectF rect = SceneRect(control);
    const auto where = [&] {
      return " at " + std::to_string(rect.left()) + "," + std::to_string(rect.top()) + " to " +
             std::to_string(rect.right()) + "," + std::to_string(rect.bottom()) + " in " +
             std::to_string(view.left()) + "," + std::to_string(view.top()) + " to " + std::to_string(view.right()) +
             "," + std::to_string(view.bottom());
    };
    if (rect.top() < view.top() - 0.5) {
      step(list.mVertical, false);
    } else if (rect.bottom() > view.bottom() - barWidth + 0.5) {
      if (list.AtEnd(list.mVertical)) return "below the end" + where();
      step(list.mVertical, true);
    } else if (rect.left() < FrozenRight(control) - 0.5) {
      if (list.mHorizontal->property("position").toDouble() <= 0) return "beneath the name" + where();
      step(list.mHorizontal, false);
    } else if (rect.right() > view.right() - barWidth + 0.5) {
      if (list.AtEnd(list.mHorizontal)) return "beyond the end" + where();
      step(list.mHorizontal, true);
    } else {
      return std::string();
    }
  }
  return "no end of scrolling";
}

// The sliders of the list's strips inside its view that do not show what they set and
// their value; sliders counts those seen.
QStringList Unlabelled(sStripList& list, int& sliders) {
  QList<QQuickItem*> found;
  const QRectF view = list.View();
  FindItems(list.mList,
            [&](QQuickItem* item) {
              return ClassName(item).startsWith(QStringLiteral("HandleSlider")) && Shown(item) &&
                     view.contains(SceneRect(item));
            },
            found);
  QStringList faults;
  sliders = found.size();
  for (QQuickItem* slider : found) {
    QQuickItem* labelled = slider;
    while (labelled && !ClassName(labelled).startsWith(QStringLiteral("StripSlider"))) labelled = labelled->parentItem();
    if (!labelled) {
      faults.append(slider->objectName() + QStringLiteral(": no name and value"));
      continue;
    }
    auto shows = [&](const QString& text) {
      return !text.isEmpty() && FindItem(labelled, [&](QQuickItem* item) {
                                  return Shown(item) && item->property("text").toString() == text;
                                }) != nullptr;
    };
    const QString label = labelled->property("label").toString();
    const QString value = labelled->property("valueText").toString();
    if (!shows(label) || !shows(value))
      faults.append(slider->objectName() + QStringLiteral(": '") + label + QStringLiteral("' '") + value +
                    QLatin1Char('\''));
  }
  return faults;
}
// Every slider of the list's strips inside its view names what it sets and shows its
// value, once the strips just made are complete; at least atLeast of them.
void ExpectLabelledSliders(sStripList& list, const char* page, int atLeast) {
  int sliders = 0;
  QStringList faults;
  nConnectedPC::WaitFor([&] {
    faults = Unlabelled(list, sliders);
    return faults.isEmpty() && sliders >= atLeast;
  });
  EXPECT_TRUE(faults.isEmpty()) << page << ": " << faults.join(QLatin1Char(' ')).toStdString();
  EXPECT_GE(sliders, atLeast) << page;
}

// A control a user works: buttons, switches, sliders, boxes, text fields.
bool IsControl(const QQuickItem* item) {
  static const char* const KINDS[] = {"QQuickAbstractButton", "QQuickSlider",   "QQuickRangeSlider",
                                      "QQuickComboBox",       "QQuickSpinBox",  "QQuickDial",
                                      "QQuickTextInput",      "QQuickTextEdit"};
  for (const char* kind : KINDS)
    if (item->inherits(kind)) return true;
  return false;
}

// The shown scroll bars of a flickable: its own, or its scroll view's.
QList<QQuickItem*> ScrollBars(QQuickItem* flickable) {
  QList<QQuickItem*> children = flickable->childItems();
  if (flickable->parentItem() && flickable->parentItem()->inherits("QQuickScrollView"))
    children += flickable->parentItem()->childItems();
  QList<QQuickItem*> bars;
  for (QQuickItem* child : children)
    if (child->inherits("QQuickScrollBar") && Shown(child)) bars.append(child);
  return bars;
}
// What of a flickable's view its content shows: the view less its shown scroll bars.
QRectF FlickableView(QQuickItem* flickable) {
  QRectF view = SceneRect(flickable);
  for (QQuickItem* child : ScrollBars(flickable)) {
    const QRectF bar = SceneRect(child);
    if (child->property("orientation").toInt() == Qt::Vertical)
      view.setRight(std::min(view.right(), bar.left()));
    else
      view.setBottom(std::min(view.bottom(), bar.top()));
  }
  return view;
}
// A user can scroll it: it takes drags and wheels, or it has a scroll bar.
bool Scrollable(QQuickItem* flickable) {
  return flickable->property("interactive").toBool() || !ScrollBars(flickable).isEmpty();
}

// Brings the control into the page's area by scrolling the flickables it lies in, inner
// first, as far as each goes: empty then, otherwise where it stays.
std::string ScrollIntoArea(QQuickItem* control, const QRectF& area) {
  QList<QQuickItem*> flickables;
  for (QQuickItem* item = control->parentItem(); item; item = item->parentItem())
    if (item->inherits("QQuickFlickable") && Scrollable(item)) flickables.append(item);
  auto inside = [&](const QRectF& rect, const QRectF& region) {
    return rect.left() >= region.left() - 0.5 && rect.top() >= region.top() - 0.5 &&
           rect.right() <= region.right() + 0.5 && rect.bottom() <= region.bottom() + 0.5;
  };
  auto region = [&] {
    QRectF shown = area;
    for (QQuickItem* flickable : flickables) shown = shown.intersected(FlickableView(flickable));
    return shown;
  };
  for (QQuickItem* flickable : flickables) {
    if (inside(SceneRect(control), region())) break;
    const QRectF view = area.intersected(FlickableView(flickable));
    const QRectF rect = SceneRect(control);
    // One axis: how far the content moves to show [low, high] in [from, to], within its bounds.
    auto move = [&](const char* position, double low, double high, double from, double to, const char* origin,
                    const char* size, const char* viewSize, const char* before, const char* after) {
      double delta = 0;
      if (high > to) delta = high - to;
      if (low - delta < from) delta = low - from;
      const double first = flickable->property(origin).toDouble() - flickable->property(before).toDouble();
      const double last = std::max(first, flickable->property(origin).toDouble() + flickable->property(size).toDouble() +
                                              flickable->property(after).toDouble() -
                                              flickable->property(viewSize).toDouble());
      const double now = flickable->property(position).toDouble();
      flickable->setProperty(position, std::clamp(now + delta, first, last));
    };
    move("contentY", rect.top(), rect.bottom(), view.top(), view.bottom(), "originY", "contentHeight", "height",
         "topMargin", "bottomMargin");
    move("contentX", rect.left(), rect.right(), view.left(), view.right(), "originX", "contentWidth", "width",
         "leftMargin", "rightMargin");
  }
  const QRectF rect = SceneRect(control);
  const QRectF shown = region();
  if (inside(rect, shown)) return std::string();
  auto text = [](const QRectF& r) {
    return std::to_string(int(r.left())) + "," + std::to_string(int(r.top())) + " to " + std::to_string(int(r.right())) +
           "," + std::to_string(int(r.bottom()));
  };
  return ClassName(control).toStdString() + " '" + control->objectName().toStdString() + "' '" +
         control->property("text").toString().toStdString() + "' at " + text(rect) + ", shown " + text(shown) +
         (flickables.isEmpty() ? ", nothing scrolls" : "");
}

// Every shown control of the page that cannot be brought into the page's area (between the
// tab bar and the footer, inside the window) by scrolling. The page's flickables go back
// where they were.
QStringList UnreachableControls(QQuickItem* page, const QRectF& area) {
  QList<QQuickItem*> controls;
  FindItems(page, [](QQuickItem* item) { return IsControl(item) && Shown(item); }, controls);
  QList<QQuickItem*> flickables;
  FindItems(page, [](QQuickItem* item) { return item->inherits("QQuickFlickable"); }, flickables);
  QList<QPointF> positions;
  for (QQuickItem* flickable : flickables)
    positions.append(QPointF(flickable->property("contentX").toDouble(), flickable->property("contentY").toDouble()));
  QStringList faults;
  for (QQuickItem* control : controls) {
    // A control inside another (a box's text field) goes with it.
    bool nested = false;
    for (QQuickItem* item = control->parentItem(); item && item != page; item = item->parentItem())
      nested = nested || IsControl(item);
    if (nested) continue;
    const std::string fault = ScrollIntoArea(control, area);
    if (!fault.empty()) faults.append(QString::fromStdString(fault));
  }
  for (int i = 0; i < flickables.size(); ++i) {
    flickables[i]->setProperty("contentX", positions[i].x());
    flickables[i]->setProperty("contentY", positions[i].y());
  }
  return faults;
}

// Walks every page of the table at the window's opening size and at its minimum, over a
// connected unit: every shown control of a page lies inside the page's area or is
// scrolled to there.
void ExpectEveryPageReachable(nConnectedPC::cPCSession& pc, const QString& unitName) {
  nStrovelTest::cWarningCapture warnings(nStrovelTest::cWarningCapture::QML_ONLY);
  cMainWindow main(pc.Shell());
  ASSERT_NE(main.Window(), nullptr) << warnings.Take().join(QLatin1Char('\n')).toStdString();
  main.Window()->show();
  cUnitManager* unit = pc.Connect(unitName);
  ASSERT_NE(unit, nullptr) << pc.Dialogs().join(QLatin1Char('|')).toStdString();
  QQuickItem* stack = Named(main.Content(), QStringLiteral("pageStack"));
  ASSERT_NE(stack, nullptr);
  for (const QSize size : {QSize(1280, 800), QSize(1024, 768)}) {
    ASSERT_TRUE(main.Resize(size.width(), size.height()));
    for (int p = 0; p < nPageTable::PAGE_COUNT; ++p) {
      const sPageEntry& entry = nPageTable::PAGES[p];
      SCOPED_TRACE(std::string(entry.mName) + " at " + std::to_string(size.width()) + "x" +
                   std::to_string(size.height()));
      QQuickItem* tab = main.WaitShown(QString::fromLatin1(entry.mName) + QStringLiteral("Tab"));
      ASSERT_NE(tab, nullptr);
      main.Click(tab);
      // The page is live once its document is made and its slot's controls are laid out.
      QQuickItem* page = nullptr;
      ASSERT_TRUE(nConnectedPC::WaitFor([&] {
        const QList<QQuickItem*> pages = stack->childItems();
        page = p < pages.size() ? pages.at(p) : nullptr;
        if (!Shown(page) || !tab->property("checked").toBool()) return false;
        QList<QQuickItem*> made;
        FindItems(page, [](QQuickItem* item) { return IsControl(item) && Shown(item); }, made);
        return !made.isEmpty();
      })) << "the page shows no control";
      ASSERT_TRUE(main.NextFrame());
      const QRectF area = SceneRect(stack).intersected(QRectF(QPointF(0, 0), QSizeF(size)));
      EXPECT_GT(area.height(), 0);
      const QStringList faults = UnreachableControls(page, area);
      EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
      ASSERT_TRUE(main.NextFrame());
    }
  }
  ASSERT_TRUE(pc.DisconnectAll());
  const QStringList logged = warnings.Take();
  EXPECT_TRUE(logged.isEmpty()) << logged.join(QLatin1Char('\n')).toStdString();
}

class StrovelMainWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    sUnit = new nConnectedPC::cSimulatedUnit(nConnectedPC::ZMX_64, nTestAddresses::UniqueName(QStringLiteral("W")), 8);
    sStarted = sUnit->WaitBooted();
  }
  static void TearDownTestSuite() {
    delete sUnit;
    sUnit = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(sStarted) << sUnit->Output().constData();
    mPC.reset(new nConnectedPC::cPCSession());
    ASSERT_TRUE(mPC->WaitListed(sUnit->Name()));
  }
  void TearDown() override { mPC.reset(); }

  static nConnectedPC::cSimulatedUnit* sUnit;
  static bool sStarted;
  std::unique_ptr<nConnectedPC::cPCSession> mPC;
};
nConnectedPC::cSimulatedUnit* StrovelMainWindowTest::sUnit = nullptr;
bool StrovelMainWindowTest::sStarted = false;

// One part of the walk over the landed pages: a window size, and either the Unit, Inputs
// and I/O pages or a slice of the zones (each zone's buttons reached by scrolling and, at
// the opening size, its popups opened; at the minimum size those of the first, a middle
// and the last zone). Each part is a CTest entry of its own.
struct sPageWalk {
  const char* mName;
  QSize mSize;
  bool mZones;
  int mSlice;
  int mSlices;
};
const sPageWalk PAGE_WALKS[] = {
    {"opening_pages", {1280, 800}, false, 0, 1},  {"opening_zones_1", {1280, 800}, true, 0, 6},
    {"opening_zones_2", {1280, 800}, true, 1, 6}, {"opening_zones_3", {1280, 800}, true, 2, 6},
    {"opening_zones_4", {1280, 800}, true, 3, 6}, {"opening_zones_5", {1280, 800}, true, 4, 6},
    {"opening_zones_6", {1280, 800}, true, 5, 6}, {"minimum_pages", {1024, 768}, false, 0, 1},
    {"minimum_zones_1", {1024, 768}, true, 0, 2}, {"minimum_zones_2", {1024, 768}, true, 1, 2}};

class StrovelPageWalkTest : public StrovelMainWindowTest, public ::testing::WithParamInterface<sPageWalk> {};

// Unit, Inputs and I/O: the pair toggles of 64 channels in at most two rows; the strips'
// sliders say what they set and show their value; channel numbers and names stay in view
// when the strips scroll sideways.
void WalkStripPages(cMainWindow& main, const QSize& size, bool opening) {
  ASSERT_TRUE(main.OpenTab(QStringLiteral("Unit")));
  if (opening) {
    EXPECT_TRUE(main.Save(QStringLiteral("main_unit_page.png")));
  }
  ASSERT_TRUE(main.OpenTab(QStringLiteral("Inputs")));
  ASSERT_NE(main.WaitShown(QStringLiteral("channelName0")), nullptr);
  QQuickItem* firstPair = main.WaitShown(QStringLiteral("inputPair0"));
  QQuickItem* lastPair = main.WaitShown(QStringLiteral("inputPair31"));
  ASSERT_TRUE(firstPair && lastPair);
  EXPECT_LT(SceneRect(lastPair).top(), SceneRect(firstPair).bottom() + firstPair->height() + 4) << "more than two rows";
  EXPECT_LE(SceneRect(lastPair).right(), size.width());
  if (opening) {
    EXPECT_TRUE(main.Save(QStringLiteral("main_inputs_page.png")));
  }
  sStripList inputs(main.Content(), QStringLiteral("inputList"));
  ASSERT_TRUE(inputs.Valid());
  // Delay, trim, fader, mic gain, direct out and priority of the first strip at least.
  ExpectLabelledSliders(inputs, "inputs", 8);
  // Scrolled sideways, the last control of the first strip shows beside its name.
  ASSERT_EQ(ScrollTo(main, inputs, QStringLiteral("inputInsertBLevel0")), "");
  QQuickItem* name = Named(inputs.mList, QStringLiteral("channelName0"));
  ASSERT_TRUE(Shown(name));
  EXPECT_GE(SceneRect(name).left(), inputs.View().left()) << "the name scrolled out of view";
  ExpectLabelledSliders(inputs, "inputs scrolled", 1);
  inputs.ToStart();

  ASSERT_TRUE(main.OpenTab(QStringLiteral("I/O")));
  EXPECT_NE(main.WaitShown(QStringLiteral("ioGridCells")), nullptr);
  if (opening) {
    EXPECT_TRUE(main.Save(QStringLiteral("main_io_page.png")));
  }
}

// Zones [from, to) of the list: each zone's three buttons are reached by scrolling and
// open their popups (at the minimum size only the first, a middle and the last zone's).
void WalkZones(cMainWindow& main, const QList<QObject*>& zones, int from, int to, const QSize& size, bool opening) {
  ASSERT_TRUE(main.OpenTab(QStringLiteral("Zones")));
  ASSERT_NE(main.WaitShown(QStringLiteral("zoneName0")), nullptr);
  if (opening && from == 0) {
    EXPECT_TRUE(main.Save(QStringLiteral("main_zones_page.png")));
  }
  QQuickItem* zonesPage = Named(main.Content(), QStringLiteral("zonesPage"));
  ASSERT_NE(zonesPage, nullptr);
  sStripList zoneList(main.Content(), QStringLiteral("zoneList"));
  ASSERT_TRUE(zoneList.Valid());
  // Delay, fader and balance of the first zone at least.
  ExpectLabelledSliders(zoneList, "zones", 3);
  EXPECT_EQ(FindItem(zoneList.mList,
                     [](QQuickItem* item) {
                       return item->objectName().startsWith(QStringLiteral("zoneReturnAssign")) && Shown(item);
                     }),
            nullptr)
      << "returns of a card that is not fitted";
  const struct {
    const char* button;
    const char* popup;
  } buttons[] = {{"zoneEQ", "zoneEQPopup"}, {"zoneDyn", "zoneDynamicsPopup"}, {"zoneSources", "zoneSourcesPopup"}};
  for (int z = from; z < to; ++z) {
    QObject* zoneObject = zones.at(z);
    const int zone = qobject_cast<cZoneChannelBackend*>(zoneObject)->channelNumber();
    for (const auto& b : buttons) {
      const QString buttonName = QString::fromLatin1(b.button) + QString::number(zone);
      SCOPED_TRACE(buttonName.toStdString());
      ASSERT_EQ(ScrollTo(main, zoneList, buttonName), "") << "the button cannot be reached";
      QQuickItem* button = Named(zoneList.mList, buttonName);
      EXPECT_TRUE(QRectF(QPointF(0, 0), QSizeF(size)).contains(SceneRect(button)));
      if (!opening && z != 0 && z != zones.size() / 2 && z != zones.size() - 1) continue;
      QObject* popup = zonesPage->findChild<QObject*>(QString::fromLatin1(b.popup));
      ASSERT_NE(popup, nullptr);
      main.Click(button);
      ASSERT_TRUE(nConnectedPC::WaitFor([&] { return popup->property("opened").toBool(); })) << "the popup did not open";
      auto* content = popup->property("contentItem").value<QQuickItem*>();
      ASSERT_NE(content, nullptr);
      EXPECT_TRUE(nConnectedPC::WaitFor([&] { return content->property("item").value<QObject*>() != nullptr; }))
          << "the popup shows nothing";
      if (zone == 0 && opening) {
        EXPECT_TRUE(main.Save(QStringLiteral("main_") + QString::fromLatin1(b.popup) + ".png"));
      }
      QTest::keyClick(main.Window(), Qt::Key_Escape);
      ASSERT_TRUE(nConnectedPC::WaitFor([&] { return !popup->property("visible").toBool(); }));
    }
    ExpectLabelledSliders(zoneList, "zones scrolled", 1);
  }
  zoneList.ToStart();
}

}  // namespace

// At the window's opening size and at its minimum, every landed page shows without a QML
// warning, its controls reachable as a user reaches them (one part of the walk a case).
TEST_P(StrovelPageWalkTest, EveryLandedPageIsReachable) {
  const sPageWalk& walk = GetParam();
  const bool opening = walk.mSize == QSize(1280, 800);
  nStrovelTest::cWarningCapture warnings(nStrovelTest::cWarningCapture::QML_ONLY);
  cMainWindow main(mPC->Shell());
  ASSERT_NE(main.Window(), nullptr) << warnings.Take().join(QLatin1Char('\n')).toStdString();
  main.Window()->show();
  EXPECT_EQ(main.Window()->minimumSize(), QSize(1024, 768));
  EXPECT_EQ(main.Window()->size(), QSize(1280, 800));
  cUnitManager* unit = mPC->Connect(sUnit->Name());
  ASSERT_NE(unit, nullptr) << mPC->Dialogs().join(QLatin1Char('|')).toStdString();
  ASSERT_TRUE(nConnectedPC::WaitFor([&] { return unit->mirror()->zones()->numberOfZones() > 0; }));
  ASSERT_TRUE(main.Resize(walk.mSize.width(), walk.mSize.height()));
  if (walk.mZones) {
    const QList<QObject*> zones = unit->mirror()->zones()->zoneChannelBackendsNoRHS();
    EXPECT_FALSE(unit->mirror()->zones()->hasExpanderReturns()) << "no echo-canceller card is fitted";
    ASSERT_GE(zones.size(), walk.mSlices);
    const int from = int(zones.size()) * walk.mSlice / walk.mSlices;
    const int to = int(zones.size()) * (walk.mSlice + 1) / walk.mSlices;
    ASSERT_NO_FATAL_FAILURE(WalkZones(main, zones, from, to, walk.mSize, opening));
  } else {
    ASSERT_NO_FATAL_FAILURE(WalkStripPages(main, walk.mSize, opening));
  }
  ASSERT_TRUE(main.OpenTab(QStringLiteral("Unit")));
  ASSERT_TRUE(mPC->DisconnectAll());
  const QStringList logged = warnings.Take();
  EXPECT_TRUE(logged.isEmpty()) << logged.join(QLatin1Char('\n')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Walks, StrovelPageWalkTest, ::testing::ValuesIn(PAGE_WALKS),
                         [](const ::testing::TestParamInfo<sPageWalk>& info) { return info.param.mName; });

// Every page of the table over a 64-channel unit, at both sizes: each shown control
// lies in the page's area or scrolls there.
TEST_F(StrovelMainWindowTest, EveryControlOfEveryPageCanBeReached) { ExpectEveryPageReachable(*mPC, sUnit->Name()); }

// A preset's row on the presets page opens its embedded recalls: a recall of its own
// preset is refused with its text, another is added, listed and deleted.
TEST_F(StrovelMainWindowTest, EmbeddedRecallsAreAddedAndDeletedFromAPresetRow) {
  nStrovelTest::cWarningCapture warnings(nStrovelTest::cWarningCapture::QML_ONLY);
  cMainWindow main(mPC->Shell());
  ASSERT_NE(main.Window(), nullptr) << warnings.Take().join(QLatin1Char('\n')).toStdString();
  main.Window()->show();
  cUnitManager* unit = mPC->Connect(sUnit->Name());
  ASSERT_NE(unit, nullptr) << mPC->Dialogs().join(QLatin1Char('|')).toStdString();
  ASSERT_TRUE(main.OpenTab(QStringLiteral("Presets")));
  QQuickItem* button = main.WaitShown(QStringLiteral("sceneRecalls2"));
  ASSERT_NE(button, nullptr);
  main.Click(button);
  QQuickItem* host = main.WaitShown(QStringLiteral("embeddedHostScene"));
  ASSERT_NE(host, nullptr);
  // The popup that holds the host preset's box.
  QObject* popup = host;
  while (popup && popup->objectName() != QStringLiteral("embeddedRecallPopup")) popup = popup->parent();
  ASSERT_NE(popup, nullptr);
  ASSERT_TRUE(nConnectedPC::WaitFor([&] { return popup->property("opened").toBool(); }));
  cEmbeddedRecallFormBackend* form = unit->mirror()->sceneManager()->embeddedRecallBackend();
  ASSERT_TRUE(nConnectedPC::WaitFor([&] {
    cSyscallLocker lock;
    return form->Interface() && form->Interface()->IsReady();
  }));
  QQuickItem* chooser = main.WaitShown(QStringLiteral("embeddedUnitChooser"));
  QQuickItem* add = main.WaitShown(QStringLiteral("embeddedAdd"));
  ASSERT_TRUE(host && chooser && add && main.WaitShown(QStringLiteral("embeddedTargetScene")) &&
              main.WaitShown(QStringLiteral("embeddedDelay")));
  EXPECT_EQ(chooser->property("currentText").toString(), QStringLiteral("This ZMX"));
  EXPECT_EQ(host->property("value").toInt(), 3);
  form->sceneNumberDriver()->set(3);
  main.Click(add);
  QQuickItem* message = main.WaitShown(QStringLiteral("embeddedMessage"));
  ASSERT_NE(message, nullptr);
  EXPECT_TRUE(nConnectedPC::WaitFor(
      [&] { return message->property("text").toString() == QStringLiteral("This recall would create a loop."); }));

  form->sceneNumberDriver()->set(7);
  form->delayControlDriver()->set(2 * 256);
  main.Click(add);
  QQuickItem* row = main.WaitShown(QStringLiteral("embeddedRecallRow0"));
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(form->RecallRows().at(0)->mSceneName, QStringLiteral("Preset 7"));
  EXPECT_EQ(form->RecallRows().at(0)->mUnitName, QStringLiteral("Local Unit"));
  ASSERT_TRUE(main.NextFrame());
  EXPECT_TRUE(main.Save(QStringLiteral("main_embedded_recalls.png")));
  const QImage shot = main.Window()->grabWindow();
  EXPECT_GT(shot.width(), 0);
  EXPECT_NE(shot.pixel(shot.width() / 2, shot.height() / 2), shot.pixel(2, shot.height() - 2)) << "a blank shot";
  main.Click(main.WaitShown(QStringLiteral("embeddedRecallDelete0")));
  EXPECT_TRUE(nConnectedPC::WaitFor([&] { return form->RecallRows().count() == 0; }));

  QTest::keyClick(main.Window(), Qt::Key_Escape);
  ASSERT_TRUE(nConnectedPC::WaitFor([&] { return !popup->property("visible").toBool(); }));
  ASSERT_TRUE(mPC->DisconnectAll());
  const QStringList logged = warnings.Take();
  EXPECT_TRUE(logged.isEmpty()) << logged.join(QLatin1Char('\n')).toStdString();
}

// The presets page: a preset stored, named, given a MIDI string and an IP message and
// recalled from its row; a second PC instance sees each of them on the unit.
TEST_F(StrovelMainWindowTest, PresetsAreStoredNamedGivenMIDIAndIPAndRecalledFromTheirRows) {
  nStrovelTest::cWarningCapture warnings(nStrovelTest::cWarningCapture::QML_ONLY);
  cMainWindow main(mPC->Shell());
  ASSERT_NE(main.Window(), nullptr) << warnings.Take().join(QLatin1Char('\n')).toStdString();
  main.Window()->show();
  cUnitManager* unit = mPC->Connect(sUnit->Name());
  ASSERT_NE(unit, nullptr) << mPC->Dialogs().join(QLatin1Char('|')).toStdString();
  cUnitManager* other = mPC->ConnectAnother(sUnit->Name());
  ASSERT_NE(other, nullptr);
  ASSERT_TRUE(nConnectedPC::WaitFor([&] { return other->mirror()->sceneManager() != nullptr; }));
  cSceneManagerBackend* theirs = other->mirror()->sceneManager();
  cSceneBackend* preset = theirs->sceneBackends()->at(2);

  QQuickItem* tab = main.WaitShown(QStringLiteral("presetsTab"));
  ASSERT_NE(tab, nullptr);
  main.Click(tab);
  ASSERT_NE(main.WaitShown(QStringLiteral("scenesPage")), nullptr);
  QQuickItem* store = main.WaitShown(QStringLiteral("sceneStore2"));
  ASSERT_NE(store, nullptr);
  main.Click(store);
  ASSERT_TRUE(nConnectedPC::WaitFor([&] { return preset->hasData() && !preset->name().isEmpty(); }));

  QQuickItem* name = main.WaitShown(QStringLiteral("sceneName2"));
  ASSERT_NE(name, nullptr);
  main.Click(name);
  QTest::keyClick(main.Window(), Qt::Key_A, Qt::ControlModifier);
  for (QChar c : QStringLiteral("Foyer")) QTest::keyClick(main.Window(), c.toLatin1());
  QTest::keyClick(main.Window(), Qt::Key_Return);
  ASSERT_TRUE(nConnectedPC::WaitFor([&] { return preset->name() == QStringLiteral("Foyer"); }));

  main.Click(main.WaitShown(QStringLiteral("sceneMidiIp2")));
  QQuickItem* midi = main.WaitShown(QStringLiteral("midiText"));
  ASSERT_NE(midi, nullptr);
  auto type = [&](const QString& field, const QString& text) {
    QQuickItem* item = main.WaitShown(field);
    if (!item) return false;
    main.Click(item);
    QTest::keyClick(main.Window(), Qt::Key_A, Qt::ControlModifier);
    for (QChar c : text) QTest::keyClick(main.Window(), c.toLatin1());
    return item->property("text").toString() == text;
  };
  ASSERT_TRUE(type(QStringLiteral("midiText"), QStringLiteral("F0 7E F7")));
  ASSERT_TRUE(type(QStringLiteral("ipAddress"), QStringLiteral("127.0.0.1")));
  ASSERT_TRUE(type(QStringLiteral("ipPort"), QStringLiteral("4000")));
  ASSERT_TRUE(type(QStringLiteral("ipText"), QStringLiteral("on\\r")));
  ASSERT_TRUE(main.NextFrame());
  EXPECT_TRUE(main.Save(QStringLiteral("main_presets_midi_ip.png")));
  main.Click(main.WaitShown(QStringLiteral("midiIpApply")));
  ASSERT_TRUE(nConnectedPC::WaitFor([&] { return preset->hasExternalControl(); }));
  QSignalSpy ready(theirs, &cSceneManagerBackend::customMIDIAndIPReady);
  theirs->requestCustomMIDIAndIPForScene(2);
  ASSERT_TRUE(ready.count() == 1 || ready.wait(30000));
  EXPECT_EQ(theirs->customMIDIForScene(), (QList<int>{0xF0, 0x7E, 0xF7}));
  EXPECT_EQ(theirs->customIPAddressForScene(), QStringLiteral("127.0.0.1"));
  EXPECT_EQ(theirs->customIPPortForScene(), 4000);
  EXPECT_FALSE(theirs->customIPIsTCPForScene()) << "the dialog opened on the preset's empty values: UDP";
  EXPECT_EQ(theirs->customIPMessageForScene(), (QList<int>{'o', 'n', '\r'}));

  // The apply runs the MIDI job, then the IP job; the closing dialog takes clicks until it
  // is gone: recall once both are done.
  cSceneManagerBackend* ours = unit->mirror()->sceneManager();
  ASSERT_TRUE(nConnectedPC::WaitFor([&] { return ours->JobState() == cSceneManagerBackend::SCENE_JOB_IDLE; }));
  QPointer<QQuickItem> dialogField(midi);
  ASSERT_TRUE(nConnectedPC::WaitFor([&] { return !dialogField || !dialogField->isVisible(); }));
  ASSERT_TRUE(main.NextFrame());
  main.Click(main.WaitShown(QStringLiteral("sceneRecall2")));
  ASSERT_TRUE(nConnectedPC::WaitFor([&] { return theirs->lastSceneNumberRecalled() == 2; }));
  QQuickItem* last = main.WaitShown(QStringLiteral("lastRecalled"));
  ASSERT_NE(last, nullptr);
  EXPECT_TRUE(nConnectedPC::WaitFor([&] { return last->property("text").toString() == QStringLiteral("3: Foyer"); }));
  ASSERT_TRUE(main.NextFrame());
  EXPECT_TRUE(main.Save(QStringLiteral("main_presets_page.png")));
  const QImage shot = main.Window()->grabWindow();
  QSet<QRgb> colours;
  for (int x = 0; x < shot.width(); x += 5) colours.insert(shot.pixel(x, SceneRect(last).center().y()));
  EXPECT_GT(colours.size(), 3) << "a blank shot";
  // Every button of a row is in the window.
  EXPECT_LE(SceneRect(main.WaitShown(QStringLiteral("sceneRecalls2"))).right(), main.Content()->width());

  // Deleted after the question.
  main.Click(main.WaitShown(QStringLiteral("sceneDelete2")));
  QQuickItem* yes = main.WaitShown(QStringLiteral("sceneDeleteYes"));
  ASSERT_NE(yes, nullptr);
  main.Click(yes);
  ASSERT_TRUE(nConnectedPC::WaitFor([&] { return !preset->hasData(); }));

  // A user who may recall but not modify presets: the store button is disabled and a
  // press stores nothing on the unit.
  auto* query = qobject_cast<cUserPermissionsQuery*>(unit->currentUserPermissions());
  ASSERT_NE(query, nullptr);
  QList<bool> permissions;
  for (int p = 0; p < cUserProfile::NUMBER_OF_PERMISSIONS; ++p)
    permissions.append(p != cUserProfile::PRESETS_MODIFY_PERMISSION);
  query->SetPermissions(permissions);
  emit unit->currentUserPermissionsChanged();
  store = main.WaitShown(QStringLiteral("sceneStore2"));
  ASSERT_NE(store, nullptr);
  EXPECT_TRUE(nConnectedPC::WaitFor([&] { return !store->isEnabled(); }));
  EXPECT_TRUE(main.WaitShown(QStringLiteral("sceneRecall2"))->isEnabled());
  main.Click(store);
  ASSERT_TRUE(nConnectedPC::RoundTrip(sUnit->Name()));
  ASSERT_TRUE(nConnectedPC::RoundTrip(sUnit->Name()));
  EXPECT_FALSE(preset->hasData());
  EXPECT_FALSE(unit->mirror()->sceneManager()->sceneBackends()->at(2)->hasData());

  ASSERT_TRUE(mPC->DisconnectAll());
  const QStringList logged = warnings.Take();
  EXPECT_TRUE(logged.isEmpty()) << logged.join(QLatin1Char('\n')).toStdString();
}

// The same over a 32-channel unit, whose playback page shows all three channels.
TEST_F(StrovelSessionTest, EveryControlOfEveryPageCanBeReached) { ExpectEveryPageReachable(*mPC, sUnit->Name()); }

TEST(StrovelUnitManagerState, NamesAvailabilityAndUnitFacts) {
  cUnitManager unit(nullptr, 1, QStringLiteral("Hall A"), QStringLiteral("admin"), 0);
  struct sName {
    const char* text;
    bool allowed;
  };
  const sName names[] = {
      {"  Hall A  ", true}, {"Hall B", true}, {"ABCDEFGHIJKLMNOPQ", false}, {"Hall/B", false}, {"   ", false},
  };
  for (const sName& n : names)
    EXPECT_EQ(unit.canChangeUnitName(QString::fromLatin1(n.text)), n.allowed) << n.text;

  // Not connected: the whole trimmed text is kept.
  QSignalSpy renamed(&unit, &cUnitManager::unitNameChanged);
  unit.changeUnitName(QStringLiteral("  A Twenty Char Name  "));
  EXPECT_EQ(unit.unitName(), QStringLiteral("A Twenty Char Name"));
  unit.changeUnitName(QStringLiteral("A Twenty Char Name"));
  EXPECT_EQ(renamed.count(), 1);

  QSignalSpy busy(&unit, &cUnitManager::isBusyChanged);
  EXPECT_TRUE(unit.setProperty("isBusy", true));
  unit.setProperty("isBusy", true);
  EXPECT_TRUE(unit.isBusy());
  EXPECT_EQ(busy.count(), 1);

  // Each fact that differs is signalled, in order.
  QStringList order;
  QObject::connect(&unit, &cUnitManager::availableUnitVersionMismatchChanged, [&] { order << "mismatch"; });
  QObject::connect(&unit, &cUnitManager::availableUnitIsLaterVersionThanMeChanged, [&] { order << "later"; });
  QObject::connect(&unit, &cUnitManager::availableUnitVersionStringChanged, [&] { order << "version"; });
  QObject::connect(&unit, &cUnitManager::availableUnitTypeMismatchChanged, [&] { order << "typeMismatch"; });
  QObject::connect(&unit, &cUnitManager::availableUnitTypeStringChanged, [&] { order << "type"; });
  QSignalSpy ip(&unit, &cUnitManager::availableForIPConnectionChanged);
  unit.SetAvailableUnitInfo(true, false, QStringLiteral("2.1"), true, QStringLiteral("ZMX-16"));
  EXPECT_EQ(order, (QStringList{"mismatch", "version", "typeMismatch", "type"}));
  order.clear();
  unit.SetAvailableUnitInfo(true, true, QStringLiteral("2.1"), false, QStringLiteral("ZMX-16"));
  EXPECT_EQ(order, (QStringList{"later", "typeMismatch"}));
  EXPECT_TRUE(unit.availableUnitVersionMismatch());
  EXPECT_EQ(unit.availableUnitVersionString(), QStringLiteral("2.1"));
  unit.SetAvailableForConnection(true);
  EXPECT_TRUE(unit.availableForConnection());
  EXPECT_FALSE(unit.availableForIPConnection());
  EXPECT_EQ(ip.count(), 0);

  // Not connected: the restart only leaves the session as it was.
  unit.requestUnitRestart();
  EXPECT_EQ(unit.connectionStatus(), int(cUnitManager::STATUS_NOT_CONNECTED));
}
