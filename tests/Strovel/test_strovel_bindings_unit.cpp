// The library bindings against a real 16-channel unit program on this test's own loopback
// address: the meter hub on "Metering Sources" with levels injected through "DSP
// Simulator", the plain mixer-configuration discovery object, a string driver on an input
// name, and the QML check page in a real window.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QMutex>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "MeterHub.h"
#include "MixerConfigurationDiscovery.h"
#include "QMLControlBackends.h"
#include "QtContinuousControllerDriver.h"
#include "QtStringDriver.h"
#include "QtSwitchDrivers.h"
#include "Support/ConnectedPC.h"
#include "Support/RecordingObject.h"
#include "Support/TestAddresses.h"
#include "UnitManager.h"
#include "UnitMirror.h"

namespace {

// Runs during static initialisation, so the environment is registered before main starts the
// tests. Google Test owns the object and deletes it itself; the pointer is kept only so that the
// call has something to initialise.
const ::testing::Environment* const gNetworkEnvironment =
    ::testing::AddGlobalTestEnvironment(new nConnectedPC::cPCNetwork());

using nConnectedPC::WaitFor;

const char* const INPUT_NAMES = "Input Channel Name Colour Manager";
const char* const METERING_SOURCES = "Metering Sources";
const char* const MIXER_CONFIGURATION = "Mixer Configuration";

// A VIDur client of one unit object in this process: linked to the object's parameters
// (its own method 4096 + k hears unit parameter k of the list), it records what the unit
// sends, sets those parameters, and sends requests to any object of the unit.
class cUnitClient : public cNetObject {
 public:
  // The position in the list matters: entry k is heard on this client's own method 4096 + k,
  // whatever unit parameter it names. A single link to unit parameter 4097 therefore arrives as
  // method 4096.
  struct sLink {
    VX_NET_DATA_SCALE mUnitParameter;
    bool mSync, mBidirect, mDatagram;
  };
  // The base gets its parameter count from the argument, because mLinks is not yet constructed at
  // that point. The links are only queued here, so a test waits for LinksDone() before it relies
  // on them.
  cUnitClient(const char* name, const QByteArray& objectPath, const std::vector<sLink>& links)
      : cNetObject(name, VX_NET_DATA_SCALE(links.size())), mPath(objectPath), mLinks(links) {
    Queue(false);
  }
  // Unregistering happens in this destructor, under the syscall lock, while the mutex and the
  // vectors that EntrypointMessage uses still exist. Left to the base destructor, they would
  // already be gone.
  ~cUnitClient() override {
    cSyscallLocker lock;
    Unregister();
  }
  void Queue(bool remove) {
    for (size_t k = 0; k < mLinks.size(); ++k)
      QueueParameterLink(mPath.constData(), mLinks[k].mUnitParameter, GetName(), VX_NET_DATA_SCALE(4096 + k),
                         mLinks[k].mSync, mLinks[k].mBidirect, mLinks[k].mDatagram, remove);
  }
  // Sorts incoming messages three ways: replies go to mReplies for Ask, linked parameters go to
  // mMessages for All and Last, and everything else goes to the base class.
  void EntrypointMessage(cVIDurMessage& message) override {
    QMutexLocker lock(&mMutex);
    if (message.mMethod == M_REPLY_OK || message.mMethod == M_REPLY_FAIL) {
      mReplies.push_back(sRecordedMessage::From(message));
      return;
    }
    if (message.mMethod < 4096 || message.mMethod >= 4096 + mLinks.size()) {
      // QMutex is not recursive by default, so the lock is dropped first; base handling that came
      // back into a method of this class would otherwise deadlock.
      lock.unlock();
      cNetObject::EntrypointMessage(message);
      return;
    }
    sRecordedMessage recorded = sRecordedMessage::From(message);
    // Recorded under the unit's number, not this client's, so that tests ask with the numbers they
    // linked. With links {4096, 4097}, own method 4097 has index 1 and is stored as unit parameter
    // 4097; with the single link {4097}, own method 4096 is stored as 4097.
    recorded.mMethod = mLinks[message.mMethod - 4096].mUnitParameter;
    mMessages.push_back(recorded);
  }
  // Returns copies taken under the lock, oldest first, so the caller can go through them while
  // further messages arrive. Nothing is ever removed, so a growing size means a new message.
  std::vector<tBytes> All(VX_NET_DATA_SCALE unitParameter) {
    QMutexLocker lock(&mMutex);
    std::vector<tBytes> out;
    for (const sRecordedMessage& m : mMessages)
      if (m.mMethod == unitParameter) out.push_back(m.mPayload);
    return out;
  }
  // An empty result means that nothing has been heard yet; FirstWord turns that into its
  // out-of-range value.
  tBytes Last(VX_NET_DATA_SCALE unitParameter) {
    const std::vector<tBytes> all = All(unitParameter);
    return all.empty() ? tBytes() : all.back();
  }
  // Sets the client's own parameter, and the link carries the change to the unit, so the link must
  // have been made with mBidirect.
  void Send(VX_NET_DATA_SCALE unitParameter, const tBytes& payload) {
    size_t k = 0;
    while (k < mLinks.size() && mLinks[k].mUnitParameter != unitParameter) ++k;
    // A fatal assertion leaves only this function: for a parameter without a link the test is
    // marked failed but goes on after the call.
    ASSERT_LT(k, mLinks.size());
    cSyscallLocker lock;
    InformOwnBytes(VX_NET_DATA_SCALE(4096 + k), payload.data(), VX_NET_DATA_SCALE(payload.size()));
  }
  // A request to the unit object at path; the method of its reply (0: none).
  VX_NET_DATA_SCALE Request(const QByteArray& path, VX_NET_DATA_SCALE method, const tBytes& payload) {
    // Two steps: the path, sent with a closing zero, is first resolved to a handle, then the real
    // request goes to that handle. A failed or unanswered search ends the call with 0.
    tBytes find(path.begin(), path.end());
    find.push_back(0);
    const sRecordedMessage found = Ask(LOCAL_CONNECTION_ID, 0, M_REG_FIND_OBJECT, find);
    if (found.mMethod != M_REPLY_OK || found.mPayload.size() != 4) return 0;
    // The handle comes as four bytes, highest first: 00 01 02 03 gives 0x00010203.
    const VX_NET_DATA_SCALE handle = VX_NET_DATA_SCALE(found.mPayload[0]) << 24 |
                                     VX_NET_DATA_SCALE(found.mPayload[1]) << 16 |
                                     VX_NET_DATA_SCALE(found.mPayload[2]) << 8 | found.mPayload[3];
    // The connection is taken from the reply to the search, not assumed to be LOCAL_CONNECTION_ID,
    // because the handle was given by whoever answered there.
    return Ask(found.mConnectionId, handle, method, payload).mMethod;
  }

 private:
  // Sends one request and waits for its answer. Replies are matched by arrival order only, so
  // requests on one client must be made one after the other.
  sRecordedMessage Ask(UWORD connection, VX_NET_DATA_SCALE destination, VX_NET_DATA_SCALE method,
                       const tBytes& payload) {
    size_t before;
    {
      QMutexLocker lock(&mMutex);
      // Counted before sending: a reply may arrive before the wait begins, and it would be missed
      // if the count were taken afterwards. With 3 replies stored, the answer is the one at index
      // 3.
      before = mReplies.size();
    }
    {
      cVIDurMessage m = MakeMessage(connection, destination, GetHandle(), method, payload);
      // The syscall lock covers the send alone. It is released before the wait, so that it cannot
      // hold up the delivery of the reply being waited for.
      cSyscallLocker lock;
      SyscallSendMessage(m);
    }
    // Stays zeroed if the wait runs out, which callers see as method 0.
    sRecordedMessage reply{};
    WaitFor([&] {
      QMutexLocker lock(&mMutex);
      if (mReplies.size() <= before) return false;
      reply = mReplies[before];
      return true;
    });
    return reply;
  }

  QByteArray mPath;
  std::vector<sLink> mLinks;
  // Guards mMessages and mReplies, which are filled by message delivery and read by the test.
  // mPath and mLinks need no guard, as they do not change after construction.
  QMutex mMutex;
  std::vector<sRecordedMessage> mMessages;
  std::vector<sRecordedMessage> mReplies;
};

// Reports of the discovery object, in order, on the syscall thread.
class cReportingDiscovery : public cMixerConfigurationDiscovery {
 public:
  using cMixerConfigurationDiscovery::cMixerConfigurationDiscovery;
  std::vector<std::string> Reports() {
    QMutexLocker lock(&mMutex);
    return mReports;
  }

 protected:
  // to_string promotes the UBYTE to int, so the report holds digits and not a character: from 0 to
  // 8 it reads "zones 0>8".
  void ZoneCountChanged(UBYTE previous, UBYTE now) override {
    Add("zones " + std::to_string(previous) + ">" + std::to_string(now));
  }
  void InputStereoPairChanged(UBYTE pair) override { Add("input " + std::to_string(pair)); }
  void ZoneStereoPairChanged(UBYTE pair) override { Add("pair " + std::to_string(pair)); }
  void XOverWaysChanged() override { Add("ways"); }

 private:
  void Add(const std::string& report) {
    QMutexLocker lock(&mMutex);
    mReports.push_back(report);
  }
  QMutex mMutex;
  std::vector<std::string> mReports;
};

// Builds a network object with the syscall lock held throughout its constructor. The lock ends on
// return, so destruction is not covered by it.
template <class tObject, class... tArgs>
std::unique_ptr<tObject> Make(tArgs&&... args) {
  cSyscallLocker lock;
  return std::make_unique<tObject>(std::forward<tArgs>(args)...);
}

// Reads a signed 16-bit word, high byte first: B8 00 gives -18432 and 28 00 gives 10240. Too short
// a payload gives -99999, which no word can hold and which lies below the meter floor, so a wait
// for a level above the floor simply goes on.
int FirstWord(const tBytes& bytes, size_t element = 0) {
  if (bytes.size() < 2 * element + 2) return -99999;
  return SWORD(UWORD(bytes[2 * element] << 8 | bytes[2 * element + 1]));
}

// One unit program and one PC session for every test of the program.
class BindingsOnAUnit : public ::testing::Test {
 protected:
  // The order is fixed: the unit must have booted before the session connects to it by name. If
  // either step fails, sManager stays null and SetUp skips the tests.
  static void SetUpTestSuite() {
    sUnit = new nConnectedPC::cSimulatedUnit(nConnectedPC::ZMX_16, nTestAddresses::UniqueName(QStringLiteral("B")),
                                             71);
    ASSERT_TRUE(sUnit->WaitBooted()) << sUnit->Output().constData();
    sPC = new nConnectedPC::cPCSession();
    sManager = sPC->Connect(sUnit->Name());
    ASSERT_NE(sManager, nullptr) << qPrintable(sPC->Dialogs().join('\n'));
  }
  static void TearDownTestSuite() {
    // The session goes before the unit it is connected to. sManager came from the session and is
    // only cleared, never deleted here.
    delete sPC;
    sPC = nullptr;
    sManager = nullptr;
    delete sUnit;
    sUnit = nullptr;
  }
  void SetUp() override {
    if (!sManager) {
      GTEST_SKIP() << "no unit";
    }
  }
  // Needs a connected sManager. The bytes are returned by value, so constData() on the result
  // holds only until the end of the calling expression.
  static QByteArray Path(const char* object) { return sManager->mirror()->Naming().UnitPath(object).toLatin1(); }

  static nConnectedPC::cSimulatedUnit* sUnit;
  static nConnectedPC::cPCSession* sPC;
  static cUnitManager* sManager;
};

nConnectedPC::cSimulatedUnit* BindingsOnAUnit::sUnit = nullptr;
nConnectedPC::cPCSession* BindingsOnAUnit::sPC = nullptr;
cUnitManager* BindingsOnAUnit::sManager = nullptr;

// Raw meter words of the simulated board: the first input's metering point.
const UWORD INPUT_1_METER = 64;

// The payload is two words, high byte first: meter 64 and raw level 0x2000 are sent as 00 40 20
// 00. Any reply other than M_REPLY_OK, or none, gives false.
bool InjectLevel(cUnitClient& client, const QByteArray& simulator, UWORD raw) {
  return client.Request(simulator, 259, {UBYTE(INPUT_1_METER >> 8), UBYTE(INPUT_1_METER), UBYTE(raw >> 8),
                                         UBYTE(raw)}) == VX_NET_DATA_SCALE(M_REPLY_OK);
}

// A client beside the hub hears the same arrays; the hub's driver shows their first element
// after its ballistics, and stops following once unlinked.
TEST_F(BindingsOnAUnit, MeterHubFollowsInjectedLevelsUntilUnlinked) {
  const int inputs = sManager->mirror()->unitNumberOfInputs();
  const int mixes = sManager->mirror()->unitNumberOfMixes();
  ASSERT_EQ(inputs, 16);
  ASSERT_EQ(mixes, 16);
  auto hub = Make<cMeterHub>(sManager);
  // Sizes count elements, not bytes: the 80 here are five levels for each of 16 inputs, and they
  // match the 160 payload bytes checked on the client below.
  EXPECT_EQ(hub->Lookup(4097)->Size(), 80);
  EXPECT_EQ(hub->Lookup(4098)->Size(), 64);
  EXPECT_EQ(hub->Lookup(4099)->Size(), 160);
  EXPECT_EQ(hub->Lookup(4103)->Size(), 70);
  // Created before the hub is linked, so it is there for the first array. The range -18432 to 0 is
  // the one that value() later maps to 0 to 1.
  cMeterHubDriver* driver = hub->CreateMeterDriver(1, 0, -18432, 0, true);
  ASSERT_NE(driver, nullptr);
  auto client = Make<cUnitClient>("Hub Test Levels Client", Path(METERING_SOURCES),
                                  std::vector<cUnitClient::sLink>{{4097, false, false, true}});
  const QByteArray simulator = Path("DSP Simulator");
  hub->LinkToMeteringSources();
  ASSERT_TRUE(nConnectedPC::LinksDone());
  ASSERT_TRUE(WaitFor([&] { return !client->All(4097).empty(); })) << "the client's arrays";
  ASSERT_EQ(client->Last(4097).size(), 160u) << "five levels of each of 16 inputs";

  // Element 0 after every array the hub takes, on the syscall thread as it publishes.
  QMutex historyMutex;
  std::vector<QPair<GAIN, GAIN>> history;
  cMeterHubLookup* lookup = hub->Lookup(4097);
  // The direct connection runs the lambda in the emitting thread, once per array and before the
  // next one. A queued call would read the level later and could miss single ballistic steps,
  // which the checks below count.
  QObject::connect(lookup, &cMeterHubLookup::meteringProcessedThreadTransitionSignal, lookup, [&] {
    const QPair<GAIN, GAIN> now = lookup->GetLevelAndPeak(0);
    QMutexLocker lock(&historyMutex);
    history.push_back(now);
  }, Qt::DirectConnection);
  const auto taken = [&] {
    QMutexLocker lock(&historyMutex);
    return history;
  };

  // A high level: the client sees it, the hub's driver rises to it by at most 40 dB a
  // message.
  ASSERT_TRUE(InjectLevel(*client, simulator, 0x2000));
  int high = 0;
  ASSERT_TRUE(WaitFor([&] {
    high = FirstWord(client->Last(4097));
    // Arrays sent before the injection still hold the floor, so the first value above it is taken
    // as the new steady level.
    return high > -18432;
  }));
  ASSERT_TRUE(WaitFor([&] { return driver->gainValue() == high; })) << driver->gainValue() << " " << high;
  EXPECT_EQ(driver->gainPeak(), high);
  EXPECT_EQ(driver->RawLevel(), high);
  // The range is 18432 wide, so a level of -9216 would give 0.5.
  EXPECT_FLOAT_EQ(driver->value(), float(high + 18432) / 18432.0f);
  std::vector<QPair<GAIN, GAIN>> rise = taken();
  ASSERT_GE(rise.size(), 2u);
  // Levels have 256 steps per dB: 40 dB is 10240, and the fall of 1.5 dB used further down is 384.
  for (size_t k = 1; k < rise.size(); ++k) EXPECT_LE(rise[k].first - rise[k - 1].first, 10240) << k;

  // A low level: the arrays drop at once; the hub falls by 1.5 dB a message and releases
  // the held peak to the current level.
  const size_t before = taken().size();
  ASSERT_TRUE(InjectLevel(*client, simulator, 0x0010));
  int low = 0;
  ASSERT_TRUE(WaitFor([&] {
    low = FirstWord(client->Last(4097));
    return low < high;
  }));
  // The client's raw value may lie below the driver's range, where the driver stops at -18432.
  const int floored = std::max(low, -18432);
  // 384 * 30 is 11520, or 45 dB. So long a fall takes more than 30 messages and outlasts the 25
  // that the peak hold is checked over.
  ASSERT_LT(floored, high - 384 * 30) << "a drop the ballistics take many messages over";
  ASSERT_TRUE(WaitFor([&] { return driver->gainValue() == floored; }));
  const std::vector<QPair<GAIN, GAIN>> all = taken();
  // Skips arrays that still show the high level; afterwards first is the index of the first
  // falling one.
  size_t first = before;
  while (first < all.size() && all[first].first == high) ++first;
  ASSERT_LT(first + 25, all.size());
  size_t held = 0;  // the hold ran on through the steady level: released within 25 messages
  while (first + held < all.size() && all[first + held].second == high) ++held;
  EXPECT_LE(held, 24u);
  // Ends with the entry that reaches the floor. From a high of -5000 the levels would run -5384,
  // -5768 and so on. The released peak goes straight to the new input level, not to the displayed
  // level that is still falling.
  for (size_t k = first; k < all.size() && all[k - 1].first > floored; ++k) {
    EXPECT_EQ(all[k].first, std::max(floored, all[k - 1].first - 384)) << k - first;
    EXPECT_EQ(all[k].second, k - first < held ? high : floored) << k - first;
  }
  EXPECT_EQ(driver->gainPeak(), floored);

  // Unlinked: the client goes on hearing the unit, the hub keeps its last values.
  hub->UnlinkFromMeteringSources();
  ASSERT_TRUE(nConnectedPC::LinksDone());
  // The round trip comes before the counts are read, so that an array already under way at the
  // unlink is not taken for a later one.
  ASSERT_TRUE(nConnectedPC::RoundTrip(sUnit->Address()));
  const size_t stopped = taken().size();
  const GAIN kept = driver->gainValue();
  const GAIN keptRaw = driver->RawLevel();
  const size_t heard = client->All(4097).size();
  ASSERT_TRUE(InjectLevel(*client, simulator, 0x2000));
  // Waiting for more than five further arrays shows that the unit is still sending, so an
  // unchanged hub can only come from the unlink.
  ASSERT_TRUE(WaitFor([&] { return FirstWord(client->Last(4097)) == high && client->All(4097).size() > heard + 5; }));
  ASSERT_TRUE(nConnectedPC::RoundTrip(sUnit->Address()));
  EXPECT_EQ(driver->gainValue(), kept);
  EXPECT_EQ(driver->RawLevel(), keptRaw);
  EXPECT_EQ(taken().size(), stopped) << "no array after the unlink";
  // The unit is shared by the whole suite, so the input is set back for the tests that follow.
  ASSERT_TRUE(InjectLevel(*client, simulator, 0));
  client.reset();
  hub.reset();
  // Deletions posted with deleteLater are carried out only when asked for explicitly, as the test
  // does not return to an event loop.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Linked with sync both ways to the name of input 1: the unit's name shows, a text set here
// reaches a second client, and the client's text comes back.
TEST_F(BindingsOnAUnit, StringDriverOnAnInputName) {
  auto client = Make<cUnitClient>("Name Test Client", Path(INPUT_NAMES),
                                  std::vector<cUnitClient::sLink>{{4096, true, true, false}});
  ASSERT_TRUE(nConnectedPC::LinksDone());
  // Nothing has been set yet: the first message is the current name, delivered because the link
  // asks for sync.
  ASSERT_TRUE(WaitFor([&] { return !client->All(4096).empty(); }));
  const QString unitName = cStringNetObject::TextOfPayload(client->Last(4096).data(),
                                                          VX_NET_DATA_SCALE(client->Last(4096).size()));
  ASSERT_FALSE(unitName.isEmpty());

  cQtSignalSlotStringDriver driver("Test Input Name");
  // The link finds the driver by the name it was constructed with, so the two strings must match.
  QueueParameterLink(Path(INPUT_NAMES).constData(), 4096, "Test Input Name", 4096, true, true);
  ASSERT_TRUE(nConnectedPC::LinksDone());
  ASSERT_TRUE(WaitFor([&] { return driver.value() == unitName; })) << driver.value().toStdString();

  // The two escaped bytes are one accented letter in UTF-8, so the comparison also covers the
  // conversion of text outside ASCII.
  const QString text = QString::fromUtf8("Caf\xC3\xA9 Stage");
  const size_t before = client->All(4096).size();
  driver.SetValue(text);
  ASSERT_TRUE(WaitFor([&] { return client->All(4096).size() > before; }));
  const tBytes heard = client->Last(4096);
  EXPECT_EQ(cStringNetObject::TextOfPayload(heard.data(), VX_NET_DATA_SCALE(heard.size())), text);

  client->Send(4096, {'L', 'e', 'c', 't', 'e', 'r', 'n', 0});
  ASSERT_TRUE(WaitFor([&] { return driver.value() == QStringLiteral("Lectern"); }));
  // Puts the original name back and waits until the second client has heard it, so the shared unit
  // has it before the test ends.
  driver.SetValue(unitName);
  ASSERT_TRUE(WaitFor([&] {
    const tBytes last = client->Last(4096);
    return cStringNetObject::TextOfPayload(last.data(), VX_NET_DATA_SCALE(last.size())) == unitName;
  }));
}

// What the display shows of the view, saved to be looked at.
void Save(QQuickView& view, const char* name) {
  // The folder is not created here, so one named in the variable must exist or the save fails the
  // test. The name "driven" gives bindings_driven.png.
  const QString folder = qEnvironmentVariable("ZMX_SCREEN_FOLDER");
  const QString file = (folder.isEmpty() ? QDir::tempPath() : folder) + QStringLiteral("/bindings_%1.png").arg(name);
  EXPECT_TRUE(view.grabWindow().save(file));
  std::printf("screenshot: %s\n", qPrintable(file));
}

// Items of the visual tree by name, in tree order (delegates are not QObject children).
void Collect(QQuickItem* item, const QString& objectName, QList<QQuickItem*>& found) {
  // The item itself comes before its children, so results follow the tree from the top and bars[0]
  // is the first meter.
  if (item->objectName() == objectName) found.append(item);
  for (QQuickItem* child : item->childItems()) Collect(child, objectName, found);
}

QList<QQuickItem*> Items(QQuickView& view, const char* objectName) {
  QList<QQuickItem*> found;
  Collect(view.rootObject(), QString::fromLatin1(objectName), found);
  return found;
}

// The check page in a real window: typing, choosing and dragging reach the unit; injected
// levels move the meter bars.
TEST_F(BindingsOnAUnit, CheckPageDrivesTheUnit) {
  ASSERT_NE(QGuiApplication::platformName(), QStringLiteral("offscreen")) << "run with --on-display";
  const QByteArray attenuator = Path("Digital Attenuator Input Channel 02");
  // These three clients watch the unit independently of the drivers behind the page, so a change
  // they hear has really passed through the unit.
  auto names = Make<cUnitClient>("Page Names Client", Path(INPUT_NAMES),
                                 std::vector<cUnitClient::sLink>{{4097, true, true, false}});
  auto gain = Make<cUnitClient>("Page Gain Client", attenuator,
                                std::vector<cUnitClient::sLink>{{4096, true, true, false}, {4097, true, true, false}});
  auto levels = Make<cUnitClient>("Page Levels Client", Path(METERING_SOURCES),
                                  std::vector<cUnitClient::sLink>{{4097, false, false, true}});

  cQtSignalSlotStringDriver name("Page Input Name");
  QueueParameterLink(Path(INPUT_NAMES).constData(), 4097, "Page Input Name", 4096, true, true);
  // The length is given because the first byte is zero; without it the array would end there and
  // be empty. Each byte is the network value of the entry at the same position, so "Inverted" is
  // 1.
  cQMLListBoxBackend polarity("Page Polarity", {QStringLiteral("Normal"), QStringLiteral("Inverted")},
                              QByteArray("\x00\x01", 2), cControlData(), nullptr);
  polarity.Driver()->Link(attenuator.constData(), 4097, false, true, true);
  // 0x8000 lies in the middle of this range: (0x8000 - 0x6800) / (0x9800 - 0x6800) is 0.5, the
  // zeroValue checked below.
  cQMLContinuousControllerBackend level("Page Gain", cControlData(), 0x6800, 0x9800, false);
  level.Link(attenuator.constData(), 4096, false, true);
  auto hub = Make<cMeterHub>(sManager);
  QList<QObject*> meters;
  for (int type = 1; type <= 4; ++type) meters.append(hub->CreateMeterDriver(type, 0, -18432, 0, true));
  hub->LinkToMeteringSources();
  ASSERT_TRUE(nConnectedPC::LinksDone());
  // The page is created only after the unit's values have arrived, so the text field can be
  // compared with the name straight away.
  ASSERT_TRUE(WaitFor([&] { return !name.value().isEmpty() && !gain->Last(4096).empty(); }));
  EXPECT_DOUBLE_EQ(level.zeroValue(), 0.5);

  {
    // The inner block destroys the window and its QML objects before the drivers and the hub that
    // they point to.
    QQuickView view;
    // Initial properties are applied while the root object is created, so they must be set before
    // setSource. They are passed as plain QObject pointers, not as pointers to the derived
    // classes.
    view.setInitialProperties({{QStringLiteral("textDriver"), QVariant::fromValue<QObject*>(&name)},
                               {QStringLiteral("listBackend"), QVariant::fromValue<QObject*>(&polarity)},
                               {QStringLiteral("levelBackend"), QVariant::fromValue<QObject*>(&level)},
                               {QStringLiteral("meters"), QVariant::fromValue(meters)}});
    view.setSource(QUrl::fromLocalFile(QString::fromUtf8(ZMX_TEST_QML_FOLDER) + QStringLiteral("/BindingsPage.qml")));
    ASSERT_EQ(view.status(), QQuickView::Ready) << view.errors().value(0).toString().toStdString();
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QQuickItem* field = view.rootObject()->findChild<QQuickItem*>(QStringLiteral("nameField"));
    QQuickItem* combo = view.rootObject()->findChild<QQuickItem*>(QStringLiteral("choiceBox"));
    QQuickItem* slider = view.rootObject()->findChild<QQuickItem*>(QStringLiteral("levelSlider"));
    ASSERT_TRUE(field && combo && slider);
    EXPECT_EQ(field->property("text").toString(), name.value()) << "the unit's name shows";

    // Typed into the text field: the unit's name changes.
    const QPoint fieldCentre = field->mapToScene(QPointF(field->width() / 2, field->height() / 2)).toPoint();
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, fieldCentre);
    // Selects the old name, so that the typed text replaces it instead of being added to it.
    QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);
    for (const QChar c : QStringLiteral("Pulpit")) QTest::keyClick(&view, c.toLatin1());
    QTest::keyClick(&view, Qt::Key_Return);
    ASSERT_TRUE(WaitFor([&] {
      const tBytes last = names->Last(4097);
      return cStringNetObject::TextOfPayload(last.data(), VX_NET_DATA_SCALE(last.size())) ==
             QStringLiteral("Pulpit");
    })) << name.value().toStdString();

    // Chosen in the combo box: polarity inverted on the unit.
    const QPoint comboCentre = combo->mapToScene(QPointF(combo->width() / 2, combo->height() / 2)).toPoint();
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, comboCentre);
    // The keys must wait for the open popup, which has to be there to receive them. One step down
    // reaches "Inverted" only because the polarity starts at "Normal".
    ASSERT_TRUE(WaitFor([&] { return combo->property("popup").value<QObject*>()->property("opened").toBool(); }));
    QTest::keyClick(&view, Qt::Key_Down);
    QTest::keyClick(&view, Qt::Key_Return);
    ASSERT_TRUE(WaitFor([&] { return gain->Last(4097) == tBytes{1}; }));
    EXPECT_EQ(polarity.currentDescription(), QStringLiteral("Inverted"));

    // The slider dragged to the right: the gain on the unit follows.
    const int before = FirstWord(gain->Last(4096)) & 0xFFFF;
    // A point on the handle, from the slider's own geometry: with padding 6, position 0.5 and
    // width 200, x is 106. The press must land there for the drag to start from the present value.
    const QPointF handle(slider->property("leftPadding").toDouble() +
                             slider->property("visualPosition").toDouble() * slider->property("availableWidth").toDouble(),
                         slider->height() / 2);
    const QPoint from = slider->mapToScene(handle).toPoint();
    QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, from);
    // Several small moves make a drag that the slider can follow; a single jump would test less of
    // the path.
    for (int dx = 10; dx <= 80; dx += 10) QTest::mouseMove(&view, from + QPoint(dx, 0));
    QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, from + QPoint(80, 0));
    ASSERT_GT(level.networkValue(), before) << "the drag moved the backend";
    // Read after the release, when the value is final, so the unit is compared with the end of the
    // drag and not with a step on the way.
    const int dragged = level.networkValue();
    ASSERT_TRUE(WaitFor([&] { return (FirstWord(gain->Last(4096)) & 0xFFFF) == dragged; }));

    // A level on input 1 moves the first meter bar only as far as its driver says.
    const QList<QQuickItem*> bars = Items(view, "meterBar");
    ASSERT_EQ(bars.size(), 4);
    ASSERT_TRUE(InjectLevel(*levels, Path("DSP Simulator"), 0x2000));
    auto* first = qobject_cast<cMeterHubDriver*>(meters[0]);
    ASSERT_TRUE(WaitFor([&] { return first->gainValue() > -18432 && first->gainValue() == FirstWord(levels->Last(4097)); }));
    // The bar is 300 pixels high at value 1. It is waited for because the page follows the driver
    // with a delay; the later check for over 100 pixels means a level above -12288.
    ASSERT_TRUE(WaitFor([&] { return qAbs(bars[0]->height() - 300.0 * first->value()) < 0.5; }));
    EXPECT_GT(bars[0]->height(), 100.0);
    Save(view, "driven");
    ASSERT_TRUE(InjectLevel(*levels, Path("DSP Simulator"), 0));
  }
  // The unit back as it was.
  gain->Send(4097, {0});
  names->Send(4097, {'I', 'n', 'p', 'u', 't', ' ', '2', 0});
  // Lets both changes reach the unit before the objects are taken down.
  ASSERT_TRUE(nConnectedPC::RoundTrip(sUnit->Address()));
  levels.reset();
  hub.reset();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Last: the zone layout changed by a client is reported once per changed value.
TEST_F(BindingsOnAUnit, DiscoveryReportsAZoneLayoutChangeOnce) {
  // This test leaves its layout on the shared unit, so a test placed after it would find eight
  // zones.
  const int inputs = sManager->mirror()->unitNumberOfInputs();
  const int mixes = sManager->mirror()->unitNumberOfMixes();
  auto discovery = Make<cReportingDiscovery>(sManager->mirror()->Naming().Host().constData(),
                                             "Test Mixer Configuration Copy", UBYTE(inputs), UBYTE(mixes));
  auto client = Make<cUnitClient>("Layout Test Client", Path(MIXER_CONFIGURATION),
                                  std::vector<cUnitClient::sLink>{{4096, true, true, false}});
  ASSERT_TRUE(nConnectedPC::LinksDone());
  // The discovery object starts with 0 zones, so a non-zero count shows that its first
  // configuration has arrived.
  ASSERT_TRUE(WaitFor([&] { return !client->All(4096).empty() && discovery->GetZonesInUse() != 0; }));
  const int zones = discovery->GetZonesInUse();
  // Reports from the first sync are kept apart here and cut off the front later, leaving only
  // those caused by the change.
  const std::vector<std::string> synced = discovery->Reports();
  ASSERT_FALSE(synced.empty());
  EXPECT_EQ(synced.front(), "zones 0>" + std::to_string(zones)) << "the zone count first";

  // 8 zones, the first pair stereo, zone 2 with two ways; the store flag last.
  tBytes layout{8};
  // With 16 mixes the whole message has 34 bytes: the zone count, 16 bytes of ways, two blocks of
  // 8 pair bytes and the flag. Zones and pairs are counted from 0.
  for (int z = 0; z < mixes; ++z) layout.push_back(z == 2 ? 2 : 0);
  for (int p = 0; p < mixes / 2; ++p) layout.push_back(p == 0 ? 1 : 0);
  for (int p = 0; p < mixes / 2; ++p) layout.push_back(0);
  layout.push_back(1);
  client->Send(4096, layout);
  ASSERT_TRUE(WaitFor([&] { return discovery->GetZonesInUse() == 8 && discovery->GetXOverWays(2) == 2; }, 60000));
  // The manager must have finished with the new layout before the reports are read, or a late one
  // would be missed. Both waits get 60 seconds.
  ASSERT_TRUE(WaitFor([&] { return !sManager->isBusy(); }, 60000));
  ASSERT_TRUE(nConnectedPC::RoundTrip(sUnit->Address()));
  std::vector<std::string> changes = discovery->Reports();
  changes.erase(changes.begin(), changes.begin() + long(synced.size()));
  // Order and number both count: a repeated report fails as well. The list holds only if the
  // layout before differed in all three values; from 4 zones the first entry would be "zones 4>8".
  const std::vector<std::string> expected = {"zones " + std::to_string(zones) + ">8", "ways", "pair 0"};
  EXPECT_EQ(changes, expected);
  EXPECT_TRUE(discovery->IsZonePairStereo(0));
  EXPECT_EQ(discovery->GetXOverWays(2), 2);
}

}  // namespace
