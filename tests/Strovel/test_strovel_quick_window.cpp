// QML items in a real window with the hardware scene graph: the click thief driven with
// the mouse, the clip meter's covered band sampled on screen, and the inputs page's clip
// meters moved by levels injected on a simulated unit over TCP.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QMutex>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "InputChannelBackend.h"
#include "InputsPage.h"
#include "NetObject.h"
#include "ParamHub.h"
#include "QMLFactoryImageProvider.h"
#include "QtMeterDrivers.h"
#include "RegisterTypes.h"
#include "SimulatedMeteringDriver.h"
#include "Support/ConnectedPC.h"
#include "Support/TestAddresses.h"
#include "Syscall.h"
#include "ThemeColours.h"
#include "UnitManager.h"
#include "UnitMirror.h"
#include "Support/QmlModule.h"

namespace {

// Registered during static initialisation, before the tests start. GoogleTest takes ownership of
// the environment, so it must not be deleted here; it is set up before the first test and torn
// down after the last.
const ::testing::Environment* const gNetworkEnvironment =
    ::testing::AddGlobalTestEnvironment(new nConnectedPC::cPCNetwork());

using nConnectedPC::WaitFor;

// Screenshots go to the folder named in the environment variable, or to the system's temporary
// folder when that is unset or empty.
QString ShotFolder() {
  const QByteArray folder = qgetenv("ZMX_SCREEN_FOLDER");
  return folder.isEmpty() ? QDir::tempPath() : QString::fromLocal8Bit(folder);
}

// Depth first through the visual children, returning the first match. Items made by a Repeater or
// a view are found this way even where their QObject parent is another object. A null root gives
// null, so a view without a root can be passed in.
QQuickItem* FindItem(QQuickItem* root, const QString& name) {
  if (!root) return nullptr;
  if (root->objectName() == name) return root;
  for (QQuickItem* child : root->childItems())
    if (QQuickItem* found = FindItem(child, name)) return found;
  return nullptr;
}

// A view of a QML text with the program's types and image provider; ready once shown and
// drawn.
struct sView {
  QQuickView view;
  explicit sView(const QByteArray& document, const QSize& size) {
    RegisterTypes();
    // The engine takes ownership of the provider and deletes it.
    view.engine()->addImageProvider(QStringLiteral("graphicsfactory"), new cQMLFactoryImageProvider());
    nTestQml::UseModule(view.engine());
    view.resize(size);
    QQmlComponent component(view.engine());
    // The URL makes relative paths in the text resolve against the program's QML folder. No file
    // is read from it, because the text itself is given.
    component.setData(document, QUrl::fromLocalFile(QString::fromUtf8(ZMX_QML_FOLDER) + QStringLiteral("/test.qml")));
    mRoot = qobject_cast<QQuickItem*>(component.create());
    // The component ends with this constructor, so its messages are copied for the test to print
    // when Shown() fails.
    mErrors = component.errorString();
    if (!mRoot) return;
    // Two parents with separate jobs: the QObject parent deletes the root together with the
    // window, and the parent item places it in the scene so that it is drawn.
    mRoot->setParent(view.contentItem());
    mRoot->setParentItem(view.contentItem());
  }
  bool Shown() {
    // A text that did not load, or whose root is not an item, fails here, and the caller prints
    // mErrors.
    if (!mRoot) return false;
    view.show();
    return QTest::qWaitForWindowExposed(&view) && NextFrame();
  }
  bool NextFrame() {
    // The spy must exist before the update is requested, or a quick frame could be missed.
    // update() asks for a frame even if nothing in the scene changed; the wait ends after ten
    // seconds at the latest.
    QSignalSpy swapped(&view, &QQuickWindow::frameSwapped);
    view.update();
    return swapped.wait(10000);
  }
  QQuickItem* Item(const QString& name) { return FindItem(mRoot, name); }
  QPoint Centre(QQuickItem* item) const {
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
  }
  QQuickItem* mRoot = nullptr;
  QString mErrors;
};

}  // namespace

// --- Click thief

TEST(QuickWindow, ThiefStealsWhatItIsAskedTo) {
  // The offscreen platform would not exercise the real window and scene graph, so the test fails
  // there instead of passing without meaning.
  ASSERT_NE(QGuiApplication::platformName(), QStringLiteral("offscreen"));
  struct sCase {
    bool stealRightClick;
    bool stealDoubleClick;
    int childDoubles;   // double clicks the child sees
    int childRights;    // right presses the child sees
    int thiefDoubles;
    int thiefRights;
  };
  // The first case leaves the thief's properties unset and so pins the defaults: double clicks are
  // stolen and right clicks reach the child. The second swaps both.
  for (const sCase& c : {sCase{false, true, 0, 1, 1, 0}, sCase{true, false, 1, 0, 0, 1}}) {
    SCOPED_TRACE(c.stealRightClick ? "right only" : "defaults");
    // The two property lines are spliced in between the raw strings for the second case. The
    // MouseArea is a child of the thief, so its handlers reach the counters through parent.parent,
    // the thief's own through parent.
    sView view(QByteArray(R"(
import QtQuick
import ZMXStrovel
Rectangle {
    width: 200; height: 200; color: "#202024"
    property int doubles: 0
    property int rights: 0
    property int thiefDoubles: 0
    property int thiefRights: 0
    DoubleClickThief {
        objectName: "thief"
        anchors.fill: parent
)") + (c.stealRightClick ? "        stealRightClick: true\n        stealDoubleClick: false\n" : "") + R"(
        onDoubleClicked: parent.thiefDoubles++
        onRightMouseClicked: parent.thiefRights++
        MouseArea {
            objectName: "child"
            anchors.fill: parent
            acceptedButtons: Qt.LeftButton | Qt.RightButton
            onDoubleClicked: parent.parent.doubles++
            onPressed: (mouse) => { if (mouse.button === Qt.RightButton) parent.parent.rights++ }
        }
    }
})",
               QSize(200, 200));
    ASSERT_TRUE(view.Shown()) << view.mErrors.toStdString();
    QQuickItem* child = view.Item(QStringLiteral("child"));
    QQuickItem* thief = view.Item(QStringLiteral("thief"));
    ASSERT_TRUE(child && thief);
    EXPECT_EQ(thief->property("stealDoubleClick").toBool(), c.stealDoubleClick);
    // The string form of the signal is used because the item is known here just as a QQuickItem.
    // It counts the signal itself, beside the QML handler's counter.
    QSignalSpy thiefRights(thief, SIGNAL(rightMouseClicked()));
    const QPoint at = view.Centre(child);
    QTest::mouseDClick(&view.view, Qt::LeftButton, Qt::NoModifier, at);
    // From the centre (100, 100) this lands on (100, 120), still inside the child.
    QTest::mouseClick(&view.view, Qt::RightButton, Qt::NoModifier, at + QPoint(0, 20));
    ASSERT_TRUE(view.NextFrame());
    EXPECT_EQ(view.mRoot->property("doubles").toInt(), c.childDoubles);
    EXPECT_EQ(view.mRoot->property("rights").toInt(), c.childRights);
    EXPECT_EQ(view.mRoot->property("thiefDoubles").toInt(), c.thiefDoubles);
    EXPECT_EQ(view.mRoot->property("thiefRights").toInt(), c.thiefRights);
    EXPECT_EQ(thiefRights.count(), c.thiefRights);
  }
}

// --- Clip meter

namespace {

// The meter and, beside it, the same artwork uncovered.
const char* const METER_DOCUMENT = R"(
import QtQuick
import ZMXStrovel
Rectangle {
    width: 120; height: 260; color: Qt.rgba(200 / 255, 200 / 255, 200 / 255, 1)
    property alias value: meter.value
    ClipMeter {
        id: meter
        objectName: "meter"
        x: 20; y: 20; width: 12; height: 200
        bottomOfMeter: -7680; topOfMeter: 0
    }
    Image {
        objectName: "reference"
        x: 60; y: 20; width: 12; height: 200
        sourceSize: Qt.size(12, 200)
        source: "image://graphicsfactory/METER_STYLE_DEFAULT Min:**-3072** Max:**4608**_ACTIVE"
    }
})";

// Sum of the three colour channels, from 0 to 765; alpha is left out.
int Channels(QRgb pixel) { return qRed(pixel) + qGreen(pixel) + qBlue(pixel); }

}  // namespace

// The covered band ends at (1 - value) × height: above it the artwork at 30 % brightness,
// below it unchanged; the top corners stay rounded at every level.
TEST(QuickWindow, ClipMeterCoversTheArtworkAboveTheLevel) {
  ASSERT_NE(QGuiApplication::platformName(), QStringLiteral("offscreen"));
  sView view(METER_DOCUMENT, QSize(120, 260));
  ASSERT_TRUE(view.Shown()) << view.mErrors.toStdString();
  QQuickItem* meter = view.Item(QStringLiteral("meter"));
  ASSERT_NE(meter, nullptr);
  // Status 1 is Image.Ready. Both pictures have to be loaded before a grab, or the comparison
  // would read empty areas. clipMeterArtwork is not named in the document above, so the name has
  // to come from ClipMeter itself.
  ASSERT_TRUE(WaitFor([&] {
    return view.Item(QStringLiteral("clipMeterArtwork"))->property("status").toInt() == 1 &&
           view.Item(QStringLiteral("reference"))->property("status").toInt() == 1;
  }));
  for (const double value : {0.0, 0.5, 1.0}) {
    SCOPED_TRACE(value);
    view.mRoot->setProperty("value", value);
    ASSERT_TRUE(view.NextFrame());
    const QImage shot = view.view.grabWindow();
    shot.save(ShotFolder() + QStringLiteral("/clip_meter_%1.png").arg(int(value * 100)));
    // The number of covered rows from the top: 200 at value 0, 100 at 0.5 and 0 at 1.
    const int band = int((1.0 - value) * 200);
    // The offsets repeat the x and y of the two items in the document and must change with them.
    // Scene positions serve as image pixels here, which needs a device pixel ratio of 1.
    auto meterAt = [&](int x, int y) { return shot.pixel(20 + x, 20 + y); };
    auto referenceAt = [&](int x, int y) { return shot.pixel(60 + x, 20 + y); };
    for (int y = 3; y < 197; ++y) {
      // Leaves out the row at the band's end and one on either side, where the soft edge mixes
      // covered and uncovered. At 0.5 these are rows 99 to 101.
      if (y > band - 2 && y < band + 2) continue;
      const QRgb reference = referenceAt(6, y);
      const QRgb seen = meterAt(6, y);
      if (y < band) {
        EXPECT_NEAR(qRed(seen), 0.3 * qRed(reference), 4) << y;
        EXPECT_NEAR(qGreen(seen), 0.3 * qGreen(reference), 4) << y;
        EXPECT_NEAR(qBlue(seen), 0.3 * qBlue(reference), 4) << y;
      } else {
        EXPECT_EQ(seen, reference) << y;
      }
    }
    // A corner pixel of the covered top row is darkened less than the row's middle (the
    // cover is cut round there); uncovered, it is the artwork's.
    auto kept = [&](int x) { return double(Channels(meterAt(x, 0))) / Channels(referenceAt(x, 0)); };
    for (const int x : {0, 11}) {
      if (value < 1.0) {
        // The middle column keeps about 0.3 of its brightness, so a corner has to keep more than
        // about 0.35 to count as rounded. Columns 0 and 11 are the outermost of the 12.
        EXPECT_GT(kept(x), kept(6) + 0.05) << x;
      } else {
        EXPECT_EQ(meterAt(x, 0), referenceAt(x, 0)) << x;
      }
    }
  }
}

// --- The inputs page's clip meters over TCP

namespace {

// Sets raw meter words of a unit's simulated board through its "DSP Simulator".
class cMeterInjector : public cNetObject {
 public:
  cMeterInjector() : cNetObject("Clip Meter Level Injector", 0) {}
  ~cMeterInjector() override {
    // Unregisters before the mutex and the reply list are destroyed, so that no message is
    // delivered to an object already half gone.
    cSyscallLocker lock;
    Unregister();
  }
  void EntrypointMessage(cVIDurMessage& message) override {
    // Keeps replies and drops other messages. The payload is copied into the record, so it does
    // not depend on the message's buffer. The mutex guards the list against the test reading it in
    // Request.
    if (message.mMethod != M_REPLY_OK && message.mMethod != M_REPLY_FAIL) return;
    QMutexLocker locker(&mMutex);
    mReplies.push_back({message.mMethod, message.mConnectionId,
                        std::vector<UBYTE>(message.GetDataBuffer(), message.GetDataBuffer() + message.GetLength())});
  }
  // Asks for the handle of the object with this path, sent as Latin-1 text with a closing zero
  // byte. It has to succeed before Set is called, which uses the connection and handle stored
  // here.
  bool Find(const QString& simulatorPath) {
    const QByteArray path = simulatorPath.toLatin1();
    std::vector<UBYTE> payload(path.begin(), path.end());
    payload.push_back(0);
    const sReply r = Request(LOCAL_CONNECTION_ID, 0, M_REG_FIND_OBJECT, payload);
    if (r.mMethod != M_REPLY_OK || r.mPayload.size() != 4) return false;
    mConnection = r.mConnectionId;
    // The handle arrives with its highest byte first: bytes 0, 1, 2, 3 give 0x00010203.
    mSimulator = ULONG(r.mPayload[0]) << 24 | ULONG(r.mPayload[1]) << 16 | ULONG(r.mPayload[2]) << 8 | r.mPayload[3];
    return true;
  }
  // One raw meter word at index (method 259).
  bool Set(int index, UWORD value) {
    // Index and value are sent as two bytes each, the high one first: 12000 is 0x2EE0 and goes out
    // as 0x2E, 0xE0.
    return Request(mConnection, mSimulator, 259,
                   {UBYTE(index >> 8), UBYTE(index), UBYTE(value >> 8), UBYTE(value)})
               .mMethod == M_REPLY_OK;
  }

 private:
  struct sReply {
    VX_NET_DATA_SCALE mMethod;
    UWORD mConnectionId;
    std::vector<UBYTE> mPayload;
  };
  // Turns the asynchronous messages into a blocking call. The first reply that arrives after
  // sending is taken as the answer, with no matching by request, so an injector must have one
  // request open at a time.
  sReply Request(UWORD connection, VX_NET_DATA_SCALE destination, VX_NET_DATA_SCALE method,
                 const std::vector<UBYTE>& payload) {
    size_t before;
    {
      QMutexLocker locker(&mMutex);
      // Read before sending, since a fast reply would otherwise already be counted and the wait
      // would look for one more. The lock ends with this block: EntrypointMessage takes the same
      // mutex, which is not recursive.
      before = mReplies.size();
    }
    cVIDurMessage m(VX_NET_DATA_SCALE(payload.size()));
    for (size_t k = 0; k < payload.size(); ++k) m.SetDataBufferUBYTE(payload[k], VX_NET_DATA_SCALE(k));
    m.mConnectionId = connection;
    m.mDestination = destination;
    // Names this object as the sender, so that the reply comes back to its EntrypointMessage.
    m.mSource = GetHandle();
    m.mMethod = method;
    {
      cSyscallLocker lock;
      SyscallSendMessage(m);
    }
    // Keeps these zero values if no reply arrives before WaitFor gives up.
    sReply reply{0, 0, {}};
    WaitFor([&] {
      QMutexLocker locker(&mMutex);
      if (mReplies.size() <= before) return false;
      reply = mReplies[before];
      return true;
    });
    return reply;
  }

  QMutex mMutex;
  std::vector<sReply> mReplies;
  UWORD mConnection = 0;
  VX_NET_DATA_SCALE mSimulator = 0;
};

// The strongest channel instead of the sum, so a lit part in one pure colour counts as bright as a
// white one.
int Brightest(QRgb pixel) { return std::max({qRed(pixel), qGreen(pixel), qBlue(pixel)}); }

}  // namespace

// A steady level on input 2's post-fader metering point moves that strip's clip meter
// alone, to its driver's normalised level; the uncovered part runs from the strip's left.
TEST(QuickWindow, InjectedLevelsMoveOneInputsClipMeter) {
  ASSERT_NE(QGuiApplication::platformName(), QStringLiteral("offscreen"));
  nConnectedPC::cSimulatedUnit unit(nConnectedPC::ZMX_32, nTestAddresses::UniqueName(QStringLiteral("M")), 61);
  ASSERT_TRUE(unit.WaitBooted()) << unit.Output().constData();
  nConnectedPC::cPCSession pc;
  cUnitManager* manager = pc.Connect(unit.Address());
  ASSERT_NE(manager, nullptr) << pc.Dialogs().join(QLatin1Char('|')).toStdString();
  // Counted from zero: index 1 is input 2, and its meter is inputMeter1 below.
  auto* strip = qobject_cast<cInputChannelBackend*>(manager->mirror()->inputs()->inputChannelBackend(1));
  ASSERT_NE(strip, nullptr);
  // The fader at 0 dB, so the post-fader point carries the level.
  auto* fader = qobject_cast<cParamHubCCDriver*>(strip->level());
  ASSERT_NE(fader, nullptr);
  fader->setValueUWORD(0x8000);
  std::unique_ptr<cMeterInjector> injector;
  {
    cSyscallLocker lock;
    // Created under the syscall lock, as its destructor also takes the lock to unregister.
    // Declared after the unit and the session, it is destroyed before both.
    injector.reset(new cMeterInjector());
  }
  ASSERT_TRUE(injector->Find(manager->mirror()->Naming().UnitPath("DSP Simulator")));

  // Set before the page is loaded and deleted after the inner block has destroyed the view, so the
  // colours outlive the QML that may use them.
  gThemeColours = new cThemeColours();
  {
    RegisterTypes();
    QQuickView view;
    view.engine()->addImageProvider(QStringLiteral("graphicsfactory"), new cQMLFactoryImageProvider());
    nTestQml::ShowShell(view.engine(), pc.Shell());
    // Initial properties apply when the root object is created, so they have to be given before
    // setSource.
    view.setInitialProperties({{QStringLiteral("unit"), QVariant::fromValue<QObject*>(manager)},
                               {QStringLiteral("model"), QVariant::fromValue<QObject*>(manager->mirror()->inputs())}});
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(1400, 600);
    view.setSource(QUrl::fromLocalFile(QString::fromUtf8(ZMX_QML_FOLDER) + QStringLiteral("/Pages/Inputs/InputsForm.qml")));
    ASSERT_EQ(view.status(), QQuickView::Ready) << view.errors().value(0).toString().toStdString();
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    std::vector<QQuickItem*> meters(3, nullptr);
    // The strips may appear some time after the window, so the search is repeated until all three
    // meters exist and the layout has given the middle one a width.
    ASSERT_TRUE(WaitFor([&] {
      for (int n = 0; n < 3; ++n) meters[n] = FindItem(view.rootObject(), QStringLiteral("inputMeter%1").arg(n));
      return meters[0] && meters[1] && meters[2] && meters[1]->width() > 0;
    }));
    cQtSignalSlotMeterDriver* driver = strip->meterPostFaderDriver();
    int shot = 0;
    double before = 0.0;
    // The levels have to rise: the wait below asks for a driver value above the previous one, so
    // an equal or lower level would run into the time limit.
    for (const UWORD level : {UWORD(12000), UWORD(20000)}) {
      SCOPED_TRACE(level);
      ASSERT_TRUE(injector->Set(cSimulatedMeteringDriver::InputIndex(5, 1), level));
      // The driver's level has risen and the meter shows it.
      ASSERT_TRUE(WaitFor([&] {
        // Both conditions are needed. The first shows that the new level has come through the
        // unit, the second that the QML property has followed the driver.
        return driver->value() > before && meters[1]->property("value").toDouble() == double(driver->value());
      })) << driver->value();
      const double value = driver->value();
      before = value;
      EXPECT_EQ(meters[0]->property("value").toDouble(), 0.0);
      EXPECT_EQ(meters[2]->property("value").toDouble(), 0.0);

      // A frame finished after the value changed is awaited, so the grabbed picture belongs to
      // this level.
      QSignalSpy swapped(&view, &QQuickWindow::frameSwapped);
      view.update();
      ASSERT_TRUE(swapped.wait(10000));
      const QImage image = view.grabWindow();
      image.save(ShotFolder() + QStringLiteral("/inputs_clip_meter_%1.png").arg(++shot));
      // Along the middle of the strip's 80 × 12 cell: lit up to the level, dark after it.
      QQuickItem* cell = meters[1]->parentItem();
      const QPointF left = cell->mapToScene(QPointF(0, cell->height() / 2));
      // The expected end of the lit part in scene pixels: a value of 0.5 on a cell 80 wide lies 40
      // to the right of its left edge.
      const int edge = int(left.x() + value * cell->width());
      // Keeps both probes, 4 pixels either side of the edge, inside the cell. For a width of 80
      // the value has to lie between 0.075 and 0.925.
      ASSERT_GT(value * cell->width(), 6.0);
      ASSERT_LT(value * cell->width(), cell->width() - 6.0);
      // The thresholds leave a gap around the soft edge. At 30 % brightness even a full channel of
      // 255 falls to about 77, below the limit of 90 for the dark side.
      EXPECT_GT(Brightest(image.pixel(edge - 4, int(left.y()))), 150) << value;
      EXPECT_LT(Brightest(image.pixel(edge + 4, int(left.y()))), 90) << value;
    }
  }
  delete gThemeColours;
  gThemeColours = nullptr;
}
