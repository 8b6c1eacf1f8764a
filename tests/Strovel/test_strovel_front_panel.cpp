// The front panel of a 32/16-channel unit on the PC: its drivers and links per unit type,
// the screen's pixel blocks and frames, and the QML item that paints them.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <memory>
#include <string>
#include <vector>

#include "FrontPanelBackend.h"
#include "FrontPanelScreen.h"
#include "Support/TestRouter.h"
#include "TraceCapture.h"

namespace {

// This is the number of an object's first parameter: DatagramOf subtracts PARAMETER_BASE, so
// kSwitchValue is inform list 0.
const VX_NET_DATA_SCALE kSwitchValue = PARAMETER_BASE;
const QRgb kBlack = qRgb(0, 0, 0);

// The datagram flag of the link source -> destination, or -1 without the link.
int DatagramOf(const std::string& source, VX_NET_DATA_SCALE parameter, const std::string& destination) {
  cNetObject* from = Object(source);
  cNetObject* to = Object(destination);
  if (!from || !to) return -1;
  // The lock is held for the whole walk, because the loop follows raw mNext pointers through a
  // list that belongs to the source object.
  cSyscallLocker lock;
  // An entry matches on the destination's handle and on the same parameter number at both ends. So
  // 4115 -> 4115 is found, while a link from 4099 to kSwitchValue would give -1 here.
  for (const sInformListEntry* e = from->GetInformList(parameter - PARAMETER_BASE); e; e = e->mNext)
    if (e->mHandle == to->GetHandle() && e->mMethod == parameter) return e->mDatagram;
  return -1;
}

// A block message: x, y, w, h, then the pixels column by column.
tBytes Block(int x, int y, int w, int h, const std::vector<QRgb>& pixels) {
  // Each header value must fit in one byte. The pixel count is not compared with w * h, so a case
  // can send a header and pixels that disagree. Four pixels make 4 + 4 * 3 = 16 bytes.
  tBytes bytes = {UBYTE(x), UBYTE(y), UBYTE(w), UBYTE(h)};
  for (QRgb p : pixels) {
    bytes.push_back(UBYTE(qRed(p)));
    bytes.push_back(UBYTE(qGreen(p)));
    bytes.push_back(UBYTE(qBlue(p)));
  }
  return bytes;
}

// The payload is taken by value, so the caller's bytes stay whole. It must not be empty, which
// holds for a result of Block with its four header bytes.
tBytes WithoutLast(tBytes bytes) {
  bytes.pop_back();
  return bytes;
}

class FrontPanelTest : public ::testing::Test {
protected:
  FrontPanelTest() : mRouter(true) {}
  // Runs while mRouter still exists, as members are destroyed after TearDown. No event loop runs
  // in these tests, so objects waiting for deleteLater go only when the deferred deletes are sent
  // by hand.
  void TearDown() override {
    if (mBackend) mBackend->ReleaseDrivers();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  // The fixture keeps one backend pointer. A test that makes several must call Release between
  // them, because TearDown releases just the last one.
  cFrontPanelBackend* Make(int switches, int unitType = 1) {
    cFrontPanelBackend::sUnit unit;
    unit.mSwitches = switches;
    unit.mUnitType = unitType;
    mBackend = cFrontPanelBackend::Make(unit);
    return mBackend;
  }
  // Needs a backend from Make. The pointer is cleared so that TearDown does not release the same
  // backend a second time.
  void Release() {
    mBackend->ReleaseDrivers();
    mBackend = nullptr;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  void Send(VX_NET_DATA_SCALE method, const tBytes& payload) { mRouter.Send(mBackend, method, payload); }

  cTestRouter mRouter;
  cFrontPanelBackend* mBackend = nullptr;
};

// ---------------------------------------------------------------- drivers and links

TEST_F(FrontPanelTest, KeysLEDsAndScreenLinkedPerUnitType) {
  // The unit's objects are created under their network names before the backend is made, so the
  // links have partners to connect to.
  cRecordingObject panel("Unit Front Panel", 61);
  std::vector<std::unique_ptr<cRecordingObject>> unitObjects;
  for (const char* key : {"Up", "Down", "Select"})
    unitObjects.emplace_back(new cRecordingObject(("Unit Front Panel " + std::string(key) + " Switch").c_str(), 1));
  // The unit's LED names are padded to two digits, as in "LED 01", while the local ones checked
  // below are not, as in "LED 1".
  for (int i = 1; i <= 8; ++i)
    unitObjects.emplace_back(new cRecordingObject(QString::asprintf("Unit Front Panel LED %02d", i).toLatin1().constData(), 1));

  for (int switches : {8, 4, 0}) {
    SCOPED_TRACE(switches);
    // Counted anew on each pass, after the unit's objects exist, so the difference is what the
    // backend adds.
    const int before = CountObjects();
    cFrontPanelBackend* backend = Make(switches, 7);
    RunBuilder();
    EXPECT_EQ(backend->title(), QStringLiteral("Front Panel"));
    EXPECT_EQ(backend->ipcType(), int(nStrovelControllers::FRONT_PANEL_TYPE));
    EXPECT_EQ(backend->connectedUnitType(), 7);
    EXPECT_EQ(backend->SwitchList()->count(), switches);
    EXPECT_EQ(backend->LEDList()->count(), switches);
    // The backend itself, the keys Up, Down and Select, and one switch and one LED per channel: 20
    // new objects for 8 switches, 12 for 4 and 4 for none.
    EXPECT_EQ(CountObjects(), before + 1 + 3 + 2 * switches);
    EXPECT_EQ(backend->GetNumberOfParameters(), 61);
    for (const char* key : {"Up", "Down", "Select"}) {
      const std::string unitName = "Unit Front Panel " + std::string(key) + " Switch";
      const std::string local = "SV Front Panel Switch " + std::string(key);
      EXPECT_TRUE(Informs(unitName, kSwitchValue, local, kSwitchValue)) << key;
      EXPECT_TRUE(Informs(local, kSwitchValue, unitName, kSwitchValue)) << key;
    }
    for (int i = 0; i < 8; ++i) {
      const std::string key = "SV Front Panel Switch " + std::to_string(i + 1);
      const std::string led = "SV Front Panel LED " + std::to_string(i + 1);
      const std::string unitLED = QString::asprintf("Unit Front Panel LED %02d", i + 1).toStdString();
      // With 4 switches, keys 1 to 4 must exist and keys 5 to 8 must not. The link checks below
      // are then skipped for the missing ones.
      EXPECT_EQ(Exists(key), i < switches) << key;
      if (i >= switches) continue;
      EXPECT_EQ(backend->SwitchList()->at(i)->netObjectName().toStdString(), key);
      // Switch i + 1 is tied to one parameter of the panel object, 4099 to 4106 for eight
      // switches, while an LED is tied to the first parameter of a unit object of its own.
      EXPECT_TRUE(Informs("Unit Front Panel", VX_NET_DATA_SCALE(4099 + i), key, kSwitchValue)) << key;
      EXPECT_TRUE(Informs(key, kSwitchValue, "Unit Front Panel", VX_NET_DATA_SCALE(4099 + i))) << key;
      EXPECT_TRUE(Informs(unitLED, kSwitchValue, led, kSwitchValue)) << led;
      EXPECT_TRUE(Informs(led, kSwitchValue, unitLED, kSwitchValue)) << led;
    }
    // The screen travels as datagrams, one way.
    EXPECT_EQ(DatagramOf("Unit Front Panel", 4115, "SV Front Panel"), 1);
    EXPECT_EQ(DatagramOf("Unit Front Panel", 4116, "SV Front Panel"), 1);
    EXPECT_FALSE(Informs("SV Front Panel", 4116, "Unit Front Panel", 4116));

    Release();
    EXPECT_EQ(CountObjects(), before) << "release takes every network object";
  }
}

TEST_F(FrontPanelTest, ClosingWindowRunsTheRemoval) {
  Make(4);
  int removals = 0;
  // The closer just counts, so the backend is still there for TearDown to release. The call on the
  // next line goes by name on the same thread, so it has finished before the count is checked.
  mBackend->SetCloser([&removals] { ++removals; });
  QMetaObject::invokeMethod(mBackend, "closingWindow");
  EXPECT_EQ(removals, 1);
}

// ---------------------------------------------------------------- screen blocks

TEST_F(FrontPanelTest, BlocksDrawIntoTheWorkingImageAndShowAtTheFrameEnd) {
  Make(8);
  QSignalSpy changed(mBackend, &cFrontPanelBackend::screenChanged);
  const QRgb a = qRgb(255, 0, 0), b = qRgb(0, 255, 0), c = qRgb(0, 0, 255), d = qRgb(10, 20, 30);
  struct sPixel {
    int mX, mY;
    QRgb mColour;
  };
  struct sCase {
    const char* mWhat;
    VX_NET_DATA_SCALE mMethod;
    tBytes mPayload;
    int mFrames;                   // screenChanged so far
    std::vector<sPixel> mShown;    // pixels of the shown image after the message
    // Null means that no trace with the word "dropped" may appear.
    const char* mTrace;
  };
  // The rows run in order on one backend and build on each other: the image keeps its pixels and
  // mFrames is a running total. A 4115 draws without showing; a 4116 draws and then shows. Pixels
  // go down each column first, so a and b land at (2,3) and (2,4), c and d at (3,3) and (3,4). The
  // short block needs 4 + 2 * 2 * 3 = 16 bytes and has 15, so it neither draws nor adds a frame.
  const std::vector<sCase> cases = {
      {"a block in progress is not shown", 4115, Block(2, 3, 2, 2, {a, b, c, d}), 0,
       {{2, 3, kBlack}, {3, 4, kBlack}}, nullptr},
      {"an empty last block shows the frame", 4116, Block(0, 0, 0, 5, {}), 1,
       {{2, 3, a}, {2, 4, b}, {3, 3, c}, {3, 4, d}, {4, 3, kBlack}, {2, 5, kBlack}}, nullptr},
      {"w = 0 changes nothing", 4115, Block(2, 3, 0, 2, {}), 1, {{2, 3, a}}, nullptr},
      {"the frame shows again", 4116, Block(0, 0, 0, 0, {}), 2, {{2, 3, a}, {3, 4, d}}, nullptr},
      // Column 159 rows 127 and 128, column 160 rows 127 and 128: only the first is inside.
      {"pixels outside are skipped", 4116, Block(159, 127, 2, 2, {b, a, a, a}), 3,
       {{159, 127, b}, {158, 127, kBlack}, {159, 126, kBlack}}, nullptr},
      {"a block wholly outside", 4116, Block(200, 0, 1, 1, {c}), 4, {{159, 0, kBlack}}, nullptr},
      {"a block shorter than its pixels is dropped whole", 4116,
       WithoutLast(Block(0, 0, 2, 2, {c, c, c, c})), 4,
       {{0, 0, kBlack}, {0, 1, kBlack}}, "Front panel block 4116 dropped: 15 bytes, 16 needed"},
      {"a header cut short", 4116, {0, 0, 0}, 4, {}, "Front panel block 4116 dropped: 3 bytes"},
      {"a last block drawn and shown", 4116, Block(0, 0, 1, 2, {c, d}), 5, {{0, 0, c}, {0, 1, d}, {1, 0, kBlack}},
       nullptr},
  };
  for (const sCase& k : cases) {
    SCOPED_TRACE(k.mWhat);
    // A new capture for each row keeps the traces of one message out of the count for the next.
    cTraceCapture capture;
    Send(k.mMethod, k.mPayload);
    EXPECT_EQ(changed.count(), k.mFrames);
    const QImage shown = mBackend->GetScreen();
    ASSERT_EQ(shown.size(), QSize(160, 128));
    for (const sPixel& p : k.mShown)
      EXPECT_EQ(shown.pixel(p.mX, p.mY), p.mColour) << p.mX << "," << p.mY;
    if (k.mTrace) {
      EXPECT_EQ(capture.Count(k.mTrace), 1);
    } else {
      EXPECT_EQ(capture.Count("dropped"), 0);
    }
  }
}

// ---------------------------------------------------------------- the QML item

TEST_F(FrontPanelTest, ScreenItemFollowsItsBackendScaled) {
  Make(0);
  cFrontPanelScreen item;
  item.setSize(QSizeF(320, 256));
  QSignalSpy backendChanged(&item, &cFrontPanelScreen::backendChanged);
  QObject stranger;
  item.setBackend(&stranger);
  EXPECT_EQ(item.backend(), nullptr) << "only a front-panel backend is kept";
  item.setBackend(mBackend);
  EXPECT_EQ(item.backend(), mBackend);
  // The total covers both setBackend calls, including the one with the refused object.
  EXPECT_EQ(backendChanged.count(), 2);
  EXPECT_EQ(item.Image().size(), QSize(320, 256));

  const QRgb red = qRgb(200, 0, 0);
  Send(4116, Block(1, 2, 1, 1, {red}));
  // Delivers what the message queued for the item, as no event loop runs here to do it.
  QCoreApplication::sendPostedEvents();
  const QImage image = item.Image();
  ASSERT_EQ(image.size(), QSize(320, 256));
  // The item is twice the screen's size, so screen pixel (1,2) covers x 2 to 3 and y 4 to 5. The
  // points (4,4) and (2,6) below belong to the next column and the next row and stay black.
  for (const auto& [x, y] : std::vector<std::pair<int, int>>{{2, 4}, {3, 5}}) EXPECT_EQ(image.pixel(x, y), red);
  EXPECT_EQ(image.pixel(4, 4), kBlack);
  EXPECT_EQ(image.pixel(2, 6), kBlack);

  // A backend let go no longer reaches the item.
  item.setBackend(nullptr);
  // The backend still receives and shows this block, but the item keeps the red it had.
  Send(4116, Block(1, 2, 1, 1, {qRgb(0, 0, 9)}));
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(item.Image().pixel(2, 4), red);
}

}  // namespace
