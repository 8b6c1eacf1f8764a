// The option-card slot and expander ports of a unit on the PC: the channel status
// backend's signals and queries, the expander names and status, the slot's card and the
// multichannel digital card.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>
#include <QSignalSpy>
#include <array>
#include <memory>
#include <vector>

#include "OwnedLater.h"
#include "ChannelMapperDiscovery.h"
#include "ChannelStatusBackend.h"
#include "MADIBackend.h"
#include "ParamHub.h"
#include "PortBBackend.h"
#include "Support/TestRouter.h"
#include "TerrixStatusBackend.h"
#include "TerrixUtils.h"
#include "TraceCapture.h"

namespace {

// Socket n of the card is parameter P + n, so the channel number is simply added to this base when
// a message is sent or a driver is made.
const VX_NET_DATA_SCALE P = PARAMETER_BASE;

// Here the socket type hub is the one data source. No card and no unit expander port are set in
// the sources, and the availability test below relies on that.
class ChannelStatusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cSyscallLocker lock;
    mUnit.reset(new cRecordingObject("Unit Socket Types", 128));
    mHub = new cParamHub("U1-SV PortB Socket Type", nullptr, 128);
    // One byte driver for each parameter covers sockets 0 to 127. Number 128 therefore lies just
    // outside the hub, which the input type test uses as its first invalid channel.
    for (int n = 0; n < 128; ++n) mHub->UBYTEDriverForParam(int(P) + n);
    cChannelStatusBackend::sSources sources;
    sources.mSocketTypeHub = mHub;
    // The lambda reads mOffline at the moment of the query, so a test can switch between online
    // and offline without building the backend again.
    sources.mOfflineUnitActive = [this] { return mOffline; };
    mStatus = new cChannelStatusBackend(nullptr, sources);
  }
  // The status backend goes first because it refers to the hub. The hub is deleted through a
  // deferred delete event, which has to be asked for by type as no event loop runs here, and the
  // object that sent to it goes last.
  void TearDown() override {
    delete mStatus;
    sRegistryDeleteLater()(mHub);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    mUnit.reset();
  }
  // A socket type from the unit; queued driver updates are delivered, timers are not run.
  void SocketType(int n, UBYTE type) {
    mRouter.Send(mHub, P + VX_NET_DATA_SCALE(n), {type}, mUnit.get());
    QCoreApplication::sendPostedEvents();
  }

  cTestRouter mRouter{true};
  std::unique_ptr<cRecordingObject> mUnit;
  cParamHub* mHub = nullptr;
  cChannelStatusBackend* mStatus = nullptr;
  bool mOffline = false;
};

// Three signals follow each change at once, while the combined signal gathers a burst into one
// emission. Both halves are counted over the same 20 changes.
TEST_F(ChannelStatusTest, SocketTypeChangesGiveEachSignalButOneCombinedChange) {
  QSignalSpy sources(mStatus, &cChannelStatusBackend::audioSourcePresencesChanged);
  QSignalSpy types(mStatus, &cChannelStatusBackend::audioSourceInputTypesChanged);
  QSignalSpy outputs(mStatus, &cChannelStatusBackend::outputChannelPresencesChanged);
  QSignalSpy combined(mStatus, &cChannelStatusBackend::combinedStatusChanged);
  // k * 6 picks 20 different sockets from 0 to 114, and the types alternate between 1 and 2. A
  // socket starts at 0, so each message is a real change and none is swallowed as a repeat.
  for (int k = 0; k < 20; ++k) SocketType(k * 6, UBYTE(1 + k % 2));
  EXPECT_EQ(sources.count(), 20);
  EXPECT_EQ(types.count(), 20);
  EXPECT_EQ(outputs.count(), 20);
  // Still zero, because SocketType delivers posted events but runs no timer, and the combined
  // signal needs one.
  EXPECT_EQ(combined.count(), 0);
  // The wait runs an event loop until the signal comes, at most ten seconds. The limit is only an
  // upper bound for a slow machine, not the expected delay.
  ASSERT_TRUE(combined.wait(10000));
  EXPECT_EQ(combined.count(), 1);
  EXPECT_EQ(sources.count(), 20);
  // The fold ends with its emission: a later change starts the next one.
  SocketType(0, 2);
  // Socket 0 was given type 1 in the first pass of the loop, so type 2 is a change and starts a
  // second fold.
  ASSERT_TRUE(combined.wait(10000));
  EXPECT_EQ(combined.count(), 2);
  // A repeated value is no change.
  SocketType(0, 2);
  // 20 changes from the loop plus the one on socket 0. The repeat of type 2 adds nothing.
  EXPECT_EQ(sources.count(), 21);
}

// Online, a card source answers with the type its socket reported. Offline there is no hardware to
// ask, so card and expander sources count as type 2, and the other kinds keep their answer.
TEST_F(ChannelStatusTest, SourceInputTypeOnlineAndOffline) {
  SocketType(5, 1);
  SocketType(127, 2);
  struct sCase {
    int mType;
    int mNumber;
    int mOnline;
    int mOffline;
  };
  // Sockets 5 and 127 were given types 1 and 2 above. Socket 6 never reported and 128 is past the
  // hub, so both read 0 online. The expander source is 0 online because this fixture has no
  // expander port.
  const sCase cases[] = {
      {AUDIO_SOURCE_UNIT_ANALOGUE, 3, 2, 2},  {AUDIO_SOURCE_PORT_B, 5, 1, 2},
      {AUDIO_SOURCE_PORT_B, 127, 2, 2},        {AUDIO_SOURCE_PORT_B, 6, 0, 2},
      {AUDIO_SOURCE_PORT_B, 128, 0, 2},        {AUDIO_SOURCE_EXPANSION_PORT, 5, 0, 2},
      {AUDIO_SOURCE_NONE, 0, 0, 0},            {AUDIO_SOURCE_MIXER_OUTPUT, 5, 0, 0},
      {AUDIO_SOURCE_ZONE_OUTPUT, 1, 0, 0},     {AUDIO_SOURCE_SERIAL_IO, 0, 0, 0},
  };
  // Each source is asked in both modes in turn, which also shows that the mode is looked up afresh
  // and not remembered from the former query.
  for (const sCase& c : cases) {
    const sAudioSource source = AudioSource(eAudioSourceType(c.mType), UWORD(c.mNumber));
    mOffline = false;
    EXPECT_EQ(mStatus->SourceInputType(source), c.mOnline) << c.mType << "/" << c.mNumber;
    mOffline = true;
    EXPECT_EQ(mStatus->SourceInputType(source), c.mOffline) << c.mType << "/" << c.mNumber;
  }
}

TEST_F(ChannelStatusTest, WithoutCardOrExpanderPortOnlyTheirChannelsAreMissing) {
  using cMapper = cChannelMapperDiscovery;
  EXPECT_FALSE(mStatus->IsSourceAvailable(AudioSource(AUDIO_SOURCE_PORT_B, 0)));
  EXPECT_FALSE(mStatus->IsSourceAvailable(AudioSource(AUDIO_SOURCE_EXPANSION_PORT, 0)));
  EXPECT_TRUE(mStatus->IsSourceAvailable(AudioSource(AUDIO_SOURCE_UNIT_ANALOGUE, 0)));
  EXPECT_TRUE(mStatus->IsSourceAvailable(AudioSource(AUDIO_SOURCE_ZONE_OUTPUT, 3)));
  // Going through each patch type by number means that a type added later is checked too, and is
  // expected to be available without a card.
  for (int type = 0; type < cMapper::NUMBER_OF_PATCH_TYPES; ++type) {
    // These two patch types depend on a card or an expander port, so they are missing here. The
    // others belong to the unit itself.
    const bool port = type == cMapper::PATCH_IO_PORT_OUTPUT || type == cMapper::PATCH_ORVIX_OUTPUT;
    EXPECT_EQ(mStatus->IsPatchAvailable(type, 0), !port) << type;
    EXPECT_FALSE(mStatus->IsDigitalOutput(type, 0)) << type;
    EXPECT_FALSE(mStatus->IsOutputSRCSharedPair(type, 0)) << type;
    EXPECT_FALSE(mStatus->IsOutputSRCSharedPort(type, 0)) << type;
  }
}


// --- Display names of expander locations, positions, products and cards

TEST(TerrixUtilsTest, NamesByTable) {
  using cManager = cTerrixStatusManager;
  // The enum values are cast from plain numbers so that the test fixes the numeric code of each
  // name, not just the pairing of name and enumerator.
  const std::vector<std::pair<int, const char*>> locations = {{0, "Orvix Port"}, {1, "I/O Port 1"}, {2, "I/O Port 2"}};
  for (const auto& c : locations)
    EXPECT_EQ(TerrixUtils::GetTerrixLocationString(cManager::eTerrixLocation(c.first)), QString::fromLatin1(c.second));
  // The index in this list is the position number: expanders take 0 to 7, primary before
  // secondary, and the hubs take 8 and 9.
  const char* const devices[] = {"QV 1 Primary", "QV 1 Secondary", "QV 2 Primary", "QV 2 Secondary", "QV 3 Primary",
                                 "QV 3 Secondary", "QV 4 Primary", "QV 4 Secondary", "Primary Hub", "Secondary Hub"};
  for (int d = 0; d < 10; ++d)
    EXPECT_EQ(TerrixUtils::GetTerrixDeviceString(cManager::eTerrixDevice(d)), QString::fromLatin1(devices[d]));
  // The index is the product code from the last byte of a position record. Codes 11 to 13 have no
  // name, and neither does 255.
  const char* const products[] = {"DI32", "ZE168", "DU164",  "QV Hub", "TR2412",           "TR84",
                                  "TB168", "ZA4816", "DU012", "DA88",   "Orvix Dual Master", "Unknown",
                                  "Unknown", "Unknown"};
  for (int t = 0; t < 14; ++t) EXPECT_EQ(TerrixUtils::GetProductTypeString(t), QString::fromLatin1(products[t])) << t;
  EXPECT_EQ(TerrixUtils::GetProductTypeString(255), QStringLiteral("Unknown"));
  // Several codes share one text, for example 9 and 13. The last rows probe the gaps between the
  // known codes and the values on either side of 254, which must give the fallback text.
  const std::vector<std::pair<int, const char*>> cards = {
      {0, "Not Fitted"},         {1, "K-AIN"},          {2, "K-AOUT"},       {3, "K-DIN"},
      {4, "K-DOUT"},             {6, "Ferro Line Out"}, {7, "Ferro Mic Pre"}, {9, "ZE168 IO"},
      {13, "ZE168 IO"},          {10, "DU164 IO"},      {17, "DU164 IO"},    {11, "ZA4816 IO"},
      {16, "ZA4816 IO"},         {12, "DU012 Out"},     {15, "DU012 Out"},   {18, "DA88 Input"},
      {19, "DA88 Output"},       {20, "DA88 Input + Output"},                {26, "ZI84 IO"},
      {27, "DI2412/VU1608R IO"}, {28, "RO1608RA2 IO"},  {29, "RAROR IO"},    {254, "Rellix IO"},
      {5, "Card not recognised"},  {8, "Card not recognised"},  {14, "Card not recognised"},
      {21, "Card not recognised"}, {25, "Card not recognised"}, {30, "Card not recognised"},
      {253, "Card not recognised"}, {255, "Card not recognised"}};
  for (const auto& c : cards) EXPECT_EQ(TerrixUtils::GetIOCardString(UBYTE(c.first)), QString::fromLatin1(c.second));
  // Positions 4 to 7 are shown as 0 to 3 and the rest stay as they are: 4 becomes 0, 7 becomes 3,
  // 8 stays 8. The naming of expanders behind a hub shows the same shift.
  for (int d = 0; d < 10; ++d)
    EXPECT_EQ(int(TerrixUtils::GetDisplayDevice(cManager::eTerrixDevice(d))), d >= 4 && d <= 7 ? d - 4 : d);
  // Locations count I/O ports from 1, since 0 is the Orvix port, while the port number returned
  // counts from 0.
  EXPECT_EQ(int(TerrixUtils::GetIOPortNumberForTerrixLocation(cManager::eTerrixLocation(1))), 0);
  EXPECT_EQ(int(TerrixUtils::GetIOPortNumberForTerrixLocation(cManager::eTerrixLocation(2))), 1);
  EXPECT_EQ(TerrixUtils::GetLocationDeviceString(cManager::eTerrixLocation(1), cManager::eTerrixDevice(8)),
            QStringLiteral("I/O Port 1 Primary Hub"));
}

// A bad value must still give a usable answer, and the trace is what tells a fallback from a real
// result.
TEST(TerrixUtilsTest, OutOfRangeValuesAreTracedWithTheirFallback) {
  using cManager = cTerrixStatusManager;
  cTraceCapture trace;
  EXPECT_EQ(TerrixUtils::GetTerrixLocationString(cManager::eTerrixLocation(3)), QStringLiteral("Unknown"));
  EXPECT_TRUE(trace.Contains("Invalid Terrix Location"));
  // Location 0 is valid but is no I/O port. Its result 0 equals that of I/O Port 1, so a caller
  // can't tell the two apart by the number.
  EXPECT_EQ(int(TerrixUtils::GetIOPortNumberForTerrixLocation(cManager::eTerrixLocation(0))), 0);
  EXPECT_TRUE(trace.Contains("QV Port is not on an I/O Port"));
  EXPECT_EQ(TerrixUtils::GetTerrixDeviceString(cManager::eTerrixDevice(10)), QStringLiteral("Unknown"));
  EXPECT_TRUE(trace.Contains("Invalid Terrix Port"));
  EXPECT_TRUE(trace.Contains("Strovel/TerrixUtils"));
}

// --- Expander status: 32-byte position records from a stand-in of the port object

struct sRecord {
  // The defaults describe a healthy device without cards whose product code has no name. A test
  // sets just the fields it is about.
  int mProduct = 13;
  bool mPresent = true;
  int mUpdateState = 0;
  bool mLocked = true;
  bool mPSU1 = true;
  bool mPSU2 = true;
  // One card code for each block of eight channels, so entry 1 covers channels 8 to 15 counted
  // from the first channel of the device.
  std::array<int, 4> mCards = {0, 0, 0, 0};
  bool mThru = false;
  // For product 8 the low two bits are the sample rate code, bit 2 is switch 1 and bit 3 is switch
  // 2. A set switch bit means AES, a clear one line out.
  int mAdditional = 0;
  // Port channel at which the inputs of the device begin. With 16, its first card serves inputs 16
  // to 23.
  int mFirstInput = 0;
  int mFirstOutput = 0;
};

// Lays a record out as the port object sends it. Offsets that are not written stay 0, and a bool
// becomes a byte of 0 or 1.
tBytes RecordBytes(const sRecord& r) {
  tBytes b(32, 0);
  b[9] = r.mPresent;
  b[14] = UBYTE(r.mUpdateState);
  b[15] = r.mLocked;
  b[16] = r.mPSU1;
  b[17] = r.mPSU2;
  // The four card codes fill bytes 22 to 25.
  for (int k = 0; k < 4; ++k) b[size_t(22 + k)] = UBYTE(r.mCards[size_t(k)]);
  b[26] = r.mThru;
  b[28] = UBYTE(r.mAdditional);
  b[29] = UBYTE(r.mFirstInput);
  b[30] = UBYTE(r.mFirstOutput);
  // The product is the very last byte, so a record cut by one byte no longer says what the device
  // is.
  b[31] = UBYTE(r.mProduct);
  return b;
}

class ExpanderStatusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cSyscallLocker lock;
    mPort.reset(new cRecordingObject("Port Object", 32));
    mStatus = new cTerrixStatusBackend(nullptr, cTerrixStatusManager::TERRIX_LOCATION_UNIT,
                                       "U1-SV TERRIX BACKEND UNIT", nullptr);
  }
  void TearDown() override {
    sRegistryDeleteLater()(mStatus);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    mPort.reset();
  }
  // Replaces the whole record of position p and delivers the queued update. Deferred deletes are
  // not run here, so the device backends of the former status may still exist afterwards.
  void Position(int p, const sRecord& r) {
    mRouter.Send(mStatus, PARAMETER_BASE + VX_NET_DATA_SCALE(p), RecordBytes(r), mPort.get());
    QCoreApplication::sendPostedEvents();
  }
  // Gives null for an index outside the list, which is why the tests assert on it before they
  // read. The pointer should not be kept over a Position call, since a new status brings new
  // device backends.
  cTerrixDeviceStatusBackend* Device(int i) const {
    const QList<QObject*> list = mStatus->deviceBackends();
    return i < list.size() ? qobject_cast<cTerrixDeviceStatusBackend*>(list.at(i)) : nullptr;
  }

  cTestRouter mRouter{true};
  std::unique_ptr<cRecordingObject> mPort;
  cTerrixStatusBackend* mStatus = nullptr;
};

// With nothing connected the status still counts as good: an empty port is not an error. Callers
// need hasConnections to tell an empty port from a healthy one.
TEST_F(ExpanderStatusTest, NoneConnected) {
  EXPECT_TRUE(mStatus->deviceBackends().isEmpty());
  EXPECT_FALSE(mStatus->hasConnections());
  EXPECT_TRUE(mStatus->connectionsStatusGood());
  EXPECT_EQ(mStatus->GetInputKindLocked(AudioSource(AUDIO_SOURCE_EXPANSION_PORT, 0)), 0);
}

// A hub takes the first place in the list whatever its position number, and its presence changes
// the names of the expanders already there.
TEST_F(ExpanderStatusTest, HubFirstAndExpandersNamedBehindIt) {
  QSignalSpy changed(mStatus, &cTerrixStatusBackend::statusChanged);
  sRecord device;
  device.mProduct = 1;
  device.mThru = true;
  Position(4, device);
  ASSERT_NE(Device(0), nullptr);
  EXPECT_EQ(Device(0)->deviceType(), QStringLiteral("QV 3 Primary"));
  EXPECT_EQ(Device(0)->productType(), QStringLiteral("ZE168"));
  EXPECT_EQ(Device(0)->thruMode(), QStringLiteral("Mode: Cascade"));
  EXPECT_FALSE(Device(0)->showPSUStatus());
  // The record has both supplies set, yet this product shows none, so the presence of a supply
  // follows from the product and not from the record.
  EXPECT_FALSE(Device(0)->psu2Present());
  sRecord hub;
  hub.mProduct = 7;
  Position(8, hub);
  ASSERT_EQ(mStatus->deviceBackends().size(), 2);
  EXPECT_EQ(Device(0)->productType(), QStringLiteral("ZA4816"));
  // A hub carries no position name; its product name is enough.
  EXPECT_EQ(Device(0)->deviceType(), QString());
  EXPECT_TRUE(Device(0)->showAudioSyncLocked());
  // The same expander is still at position 4. Behind the hub it is shown as 4 - 4 = 0, which is QV
  // 1 Primary.
  EXPECT_EQ(Device(1)->deviceType(), QStringLiteral("QV 1 Primary"));
  EXPECT_GE(changed.count(), 2);
  // The device backends of the previous status go on the next turn of the event loop.
  QPointer<QObject> old = mStatus->deviceBackends().at(0);
  // A record with the present byte at 0 empties the position. The expander then falls back to the
  // name of its own position, QV 3 Primary.
  hub.mPresent = false;
  Position(8, hub);
  // Deferred deletes are left out by a plain sendPostedEvents outside an event loop, so their type
  // is named here.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(old.isNull());
  ASSERT_EQ(mStatus->deviceBackends().size(), 1);
  EXPECT_EQ(Device(0)->deviceType(), QStringLiteral("QV 3 Primary"));
}

TEST_F(ExpanderStatusTest, DeviceContentsByProduct) {
  sRecord di32;
  di32.mProduct = 0;
  di32.mCards = {1, 4, 14, 254};
  // A failed second supply is still present: psu2Present stays true below and only psu2Good turns
  // false.
  di32.mPSU2 = false;
  di32.mUpdateState = 4;
  Position(0, di32);
  ASSERT_NE(Device(0), nullptr);
  EXPECT_EQ(Device(0)->ioCardDescriptions(),
            QStringList({"K-AIN", "K-DOUT", "Card not recognised", "Rellix IO"}));
  EXPECT_TRUE(Device(0)->showPSUStatus());
  EXPECT_TRUE(Device(0)->psu2Present());
  EXPECT_TRUE(Device(0)->psu1Good());
  EXPECT_FALSE(Device(0)->psu2Good());
  EXPECT_EQ(Device(0)->updateState(), QStringLiteral("Update Waiting to Start"));
  EXPECT_EQ(Device(0)->deviceType(), QStringLiteral("QV 1 Primary"));

  sRecord du012;
  du012.mProduct = 8;
  // 0x06 is binary 0110. The low bits 10 are rate code 2, so 48k; bit 2 is set, so switch 1 is
  // AES; bit 3 is clear, so switch 2 is line out.
  du012.mAdditional = 0x06;
  Position(0, du012);
  ASSERT_EQ(mStatus->deviceBackends().size(), 1);
  EXPECT_EQ(Device(0)->additionalStatusStrings(),
            QStringList({"Switch 1 Status: AES Out", "Switch 2 Status: Line Out", "Sample Rate: 48k"}));
  EXPECT_EQ(Device(0)->thruMode(), QStringLiteral("Mode: Redundant"));
  EXPECT_TRUE(Device(0)->ioCardDescriptions().isEmpty());

  struct sCase {
    int mProduct;
    int mUpdate;
    const char* mUpdateText;
    bool mShowLock;
    const char* mThru;
    bool mNamed;
  };
  // Update codes 1 and 4 share one text, and 0 and 5 give none. Product 9 answers with a bare line
  // break as its mode, which is not the same as the empty text of the others.
  const sCase cases[] = {{1, 1, "Update Waiting to Start", true, "Mode: Redundant", true},
                         {2, 2, "Update Started", true, "Mode: Redundant", true},
                         {3, 3, "Update Complete", true, "", true},
                         {4, 5, "", false, "", false},
                         {5, 0, "", false, "", false},
                         {6, 0, "", false, "", false},
                         {7, 0, "", true, "", false},
                         {9, 0, "", true, "\n", true},
                         {13, 0, "", true, "", false}};
  for (const sCase& c : cases) {
    sRecord r;
    r.mProduct = c.mProduct;
    r.mUpdateState = c.mUpdate;
    // All switch and rate bits are set to show that products other than 8 ignore this byte: their
    // list of extra status texts stays empty.
    r.mAdditional = 0x0F;
    sRecord gone = r;  // another device at the position: it goes, then comes
    gone.mPresent = false;
    Position(0, gone);
    Position(0, r);
    ASSERT_EQ(mStatus->deviceBackends().size(), 1) << c.mProduct;
    EXPECT_EQ(Device(0)->updateState(), QString::fromLatin1(c.mUpdateText)) << c.mProduct;
    EXPECT_EQ(Device(0)->showAudioSyncLocked(), c.mShowLock) << c.mProduct;
    EXPECT_EQ(Device(0)->thruMode(), QString::fromLatin1(c.mThru)) << c.mProduct;
    EXPECT_EQ(Device(0)->deviceType(), c.mNamed ? QStringLiteral("QV 1 Primary") : QString()) << c.mProduct;
    EXPECT_FALSE(Device(0)->showPSUStatus()) << c.mProduct;
    EXPECT_TRUE(Device(0)->additionalStatusStrings().isEmpty()) << c.mProduct;
  }
}

// Each of the four rate codes is read from the low two bits while other bits of the byte are set.
TEST_F(ExpanderStatusTest, SampleRateCodes) {
  const std::vector<std::pair<int, const char*>> rates = {
      {0, "Sample Rate: 96k"}, {1, "Sample Rate: 88.2k"}, {2, "Sample Rate: 48k"}, {3, "Sample Rate: 44.1k"}};
  for (const auto& rate : rates) {
    sRecord r;
    r.mProduct = 8;
    // 0x0C sets both switch bits, so both switches read AES in each pass. Rate code 3 gives 0x0F,
    // for example, and must still be read as 44.1k.
    r.mAdditional = 0x0C | rate.first;
    Position(2, r);
    ASSERT_NE(Device(0), nullptr);
    EXPECT_EQ(Device(0)->additionalStatusStrings(),
              QStringList({"Switch 1 Status: AES Out", "Switch 2 Status: AES Out", QString::fromLatin1(rate.second)}));
  }
}

// Product 5 does not show a sync lock, so its unlocked state must not spoil the overall status.
// Product 0 shows one and does count.
TEST_F(ExpanderStatusTest, SyncLockCountsOnlyWhereItIsShown) {
  sRecord tr84;
  tr84.mProduct = 5;
  tr84.mLocked = false;
  Position(1, tr84);
  EXPECT_TRUE(mStatus->hasConnections());
  EXPECT_TRUE(mStatus->connectionsStatusGood());
  sRecord di32;
  di32.mProduct = 0;
  di32.mLocked = false;
  Position(0, di32);
  EXPECT_FALSE(mStatus->connectionsStatusGood());
  di32.mLocked = true;
  Position(0, di32);
  // Good again although the device at position 1 is still unlocked.
  EXPECT_TRUE(mStatus->connectionsStatusGood());
}

// Product 10 counts as a connection but gets no device backend. Whether something is connected
// can't be told from the list being empty.
TEST_F(ExpanderStatusTest, DualMasterAloneConnectsWithoutDevice) {
  sRecord master;
  master.mProduct = 10;
  Position(0, master);
  EXPECT_TRUE(mStatus->deviceBackends().isEmpty());
  EXPECT_TRUE(mStatus->hasConnections());
  EXPECT_TRUE(mStatus->connectionsStatusGood());
}

TEST_F(ExpanderStatusTest, InputKindOfPortsAndShortRecordDropped) {
  sRecord di32;  // four cards of eight inputs from port 16
  di32.mProduct = 0;
  di32.mCards = {1, 3, 0, 2};
  di32.mFirstInput = 16;
  Position(0, di32);
  // The numbers sit on the card borders. From 16 come eight analogue inputs of kind 2, from 24
  // eight digital ones of kind 1, then an empty slot and an output card, which both give 0. Inputs
  // 15 and 48 lie outside the device.
  const std::vector<std::pair<int, int>> kinds = {{15, 0}, {16, 2}, {23, 2}, {24, 1}, {31, 1}, {32, 0}, {40, 0},
                                                  {47, 0}, {48, 0}};
  for (const auto& k : kinds)
    EXPECT_EQ(mStatus->GetInputKindLocked(AudioSource(AUDIO_SOURCE_EXPANSION_PORT, UWORD(k.first))), k.second)
        << k.first;
  EXPECT_TRUE(mStatus->IsInputConnectedLocked(16));
  EXPECT_FALSE(mStatus->IsInputConnectedLocked(15));

  cTraceCapture trace;
  QSignalSpy changed(mStatus, &cTerrixStatusBackend::statusChanged);
  tBytes shortRecord = RecordBytes(di32);
  shortRecord.resize(31);
  // Byte 9 is the present flag. If the short record were taken, the device would vanish, so the
  // device count of 1 below proves that it was dropped and not half read.
  shortRecord[9] = 0;
  // Sent directly, because Position would build a full record again.
  mRouter.Send(mStatus, PARAMETER_BASE + 0, shortRecord, mPort.get());
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(changed.count(), 0);
  EXPECT_EQ(mStatus->deviceBackends().size(), 1);
  EXPECT_FALSE(trace.Lines().empty());
}

// --- Option-card slot: a stand-in unit with the slot's objects in this process

class PortBTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cSyscallLocker lock;
    mDiscovery.reset(new cRecordingObject("Option Card Discovery", 5));
    // The bridging parameter of this object is 0x1181, which is 0x181 above the base 0x1000, so
    // the object needs a size of at least 0x182.
    mDante.reset(new cRecordingObject("Port B Dante", 0x182));
    mWaves.reset(new cRecordingObject("Port B Waves3", 5));
    mPortB = NewPortB();
  }
  void TearDown() override {
    // A test may have deleted the backend itself and set the pointer to null.
    if (mPortB) sRegistryDeleteLater()(mPortB);
    // The backend is really deleted here, while the unit objects it was linked to still exist.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    mDiscovery.reset();
    mDante.reset();
    mWaves.reset();
  }
  static cPortBBackend* NewPortB() {
    cPortBBackend::sNaming naming;
    // Local objects get the unit prefix, while unit paths are passed on unchanged, so the backend
    // finds the recording objects of this process under their plain names.
    naming.mLocalName = [](const char* name) { return QByteArray("U1-") + name; };
    naming.mUnitPath = [](const char* object) { return QByteArray(object); };
    // SetUp already holds this lock when it calls here, so the lock has to nest. CardTable calls
    // without holding it.
    cSyscallLocker lock;
    return new cPortBBackend(naming);
  }
  // A message from a unit object to the backend, then the GUI thread's turn.
  void FromUnit(cRecordingObject* from, VX_NET_DATA_SCALE method, const tBytes& payload) {
    mRouter.Send(mPortB, method, payload, from);
    QCoreApplication::sendPostedEvents();
  }
  // The identity alone only starts the work. Links and sub-backends of the card are there once the
  // builder has run, so a test can check them right after this call.
  void Card(int id) {
    FromUnit(mDiscovery.get(), cPortBBackend::CARD_ID, {UBYTE(id)});
    RunBuilder();
  }

  cTestRouter mRouter{true};
  std::unique_ptr<cRecordingObject> mDiscovery;
  std::unique_ptr<cRecordingObject> mDante;
  std::unique_ptr<cRecordingObject> mWaves;
  cPortBBackend* mPortB = nullptr;
};

// Identity 0 means that nothing has been reported yet, and no channel is available. That differs
// from an unknown but reported identity, which the card table shows with all channels open.
TEST_F(PortBTest, BeforeAnyIdentity) {
  EXPECT_EQ(mPortB->optionCardID(), 0);
  EXPECT_EQ(mPortB->optionCardText(), QStringLiteral("Unknown"));
  EXPECT_FALSE(mPortB->optionCardPresent());
  for (int n : {0, 31, 63, 127}) {
    EXPECT_FALSE(mPortB->IsInputChannelAvailable(n));
    EXPECT_FALSE(mPortB->IsOutputChannelAvailable(n));
    EXPECT_FALSE(mPortB->IsDigitalOutput(n));
  }
  EXPECT_EQ(mPortB->terrixStatusBackend(), nullptr);
  EXPECT_EQ(mPortB->madiBackend(), nullptr);
}

TEST_F(PortBTest, LinksTheDiscoveryOneWayWithSync) {
  mPortB->LinkOptionCardDiscovery();
  RunBuilder();
  EXPECT_TRUE(Informs(mDiscovery.get(), 0x1000, mPortB, 0x1000));
  // The backend only listens to the identity, so there must be no way back by which it could
  // overwrite the unit's value.
  EXPECT_FALSE(Informs(mPortB, 0x1000, mDiscovery.get(), 0x1000));
  // Sync: the unit object is asked for its value when the link is made.
  QSignalSpy changed(mPortB, &cPortBBackend::optionCardIDChanged);
  Card(37);
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(mPortB->optionCardText(), QStringLiteral("Dante 128x128 V2"));
}

TEST_F(PortBTest, CardTable) {
  struct sCase {
    int mId;
    const char* mText;
    bool mPresent;
    const char* mKind;  // d Dante, w Waves, o Orvix, m MADI
    int mChannels;      // -1 every channel
  };
  // Present and usable are separate answers. 32 and 34 are fitted but give no channels, 63 is
  // reported yet counts as no card, and the unlisted 50 and 1 count as fitted with each channel
  // open.
  const sCase cases[] = {
      {21, "Dante 64x64 V3", true, "d", 64},
      {38, "Dante 64x64 V3", true, "d", 64},
      {22, "Dante 32x32 V3", true, "d", 32},
      {39, "Dante 32x32 V3", true, "d", 32},
      {32, "Dante 64x64 (Not supported)", true, "", 0},
      {33, "Waves", true, "w", 64},
      {34, "Dante Brooklyn II (Not supported)", true, "", 0},
      {35, "Waves V2", true, "w", 64},
      {36, "Dante 64x64 V2", true, "d", 64},
      {37, "Dante 128x128 V2", true, "d", -1},
      {40, "Orvix", true, "o", 0},
      {41, "Orvix", true, "o", 0},
      {42, "MADI", true, "m", 64},
      {63, "Unknown", false, "", 0},
      {50, "Unknown", true, "", -1},
      {1, "Unknown", true, "", -1},
  };
  for (const sCase& c : cases) {
    SCOPED_TRACE(c.mId);
    // A fresh backend for each row keeps links and sub-backends of the former card out of the
    // result. Changing cards on one backend has a test of its own below.
    sRegistryDeleteLater()(mPortB);
    mPortB = NewPortB();
    Card(c.mId);
    EXPECT_EQ(mPortB->optionCardID(), c.mId);
    EXPECT_EQ(mPortB->optionCardText(), QString::fromLatin1(c.mText));
    EXPECT_EQ(mPortB->optionCardPresent(), c.mPresent);
    const std::string kind = c.mKind;
    EXPECT_EQ(mPortB->danteCardPresent(), kind == "d");
    EXPECT_EQ(mPortB->waves3CardPresent(), kind == "w");
    EXPECT_EQ(mPortB->orvixCardPresent(), kind == "o");
    EXPECT_EQ(mPortB->madiCardPresent(), kind == "m");
    EXPECT_EQ(mPortB->terrixStatusBackend() != nullptr, kind == "o");
    EXPECT_EQ(mPortB->madiBackend() != nullptr, kind == "m");
    // Numbers are compared as one byte: 256 is channel 0.
    for (int n : {0, 31, 32, 63, 64, 127, 255, 256}) {
      const int byte = n & 0xFF;
      // For a card with 64 channels, 63 is available and 64 is not, while 256 becomes 0 and is
      // available again. 255 is open just where the table has -1.
      const bool expected = c.mChannels < 0 || byte < c.mChannels;
      EXPECT_EQ(mPortB->IsInputChannelAvailable(n), expected) << n;
      EXPECT_EQ(mPortB->IsOutputChannelAvailable(n), expected) << n;
      EXPECT_FALSE(mPortB->IsDigitalOutput(n)) << n;
    }
    const bool dante = kind == "d";
    // Bridging is linked both ways, since it can be changed from either side. The version on
    // 0x1002 comes from the card and is linked one way.
    EXPECT_EQ(Informs(mDante.get(), 0x1181, mPortB, 0x1001), dante);
    EXPECT_EQ(Informs(mPortB, 0x1001, mDante.get(), 0x1181), dante);
    EXPECT_EQ(Informs(mDante.get(), 0x1000, mPortB, 0x1002), dante);
    EXPECT_FALSE(Informs(mPortB, 0x1002, mDante.get(), 0x1000));
    const bool waves = kind == "w";
    // Waves cards use the same backend parameter 0x1001, but join it to 0x1000 of their own
    // object, again in both directions.
    EXPECT_EQ(Informs(mWaves.get(), 0x1000, mPortB, 0x1001), waves);
    EXPECT_EQ(Informs(mPortB, 0x1001, mWaves.get(), 0x1000), waves);
  }
}

TEST_F(PortBTest, BridgingAndVersionFromTheCard) {
  Card(36);
  QSignalSpy bridging(mPortB, &cPortBBackend::bridgingActiveChanged);
  QSignalSpy version(mPortB, &cPortBBackend::optionCardVersionChanged);
  FromUnit(mDante.get(), 0x1001, {1});
  EXPECT_TRUE(mPortB->bridgingActive());
  FromUnit(mDante.get(), 0x1001, {1});
  // The second message carries the value already held, so the count stays at one.
  EXPECT_EQ(bridging.count(), 1);
  FromUnit(mDante.get(), 0x1001, {0});
  EXPECT_FALSE(mPortB->bridgingActive());
  EXPECT_EQ(bridging.count(), 2);
  // The text stops at the zero byte, so the trailing x must not show up in the version.
  FromUnit(mDante.get(), 0x1002, {'4', '.', '1', 0, 'x'});
  EXPECT_EQ(mPortB->optionCardVersion(), QStringLiteral("4.1"));
  // Without its NUL the text ends with the payload.
  FromUnit(mDante.get(), 0x1002, {'4', '.', '2'});
  EXPECT_EQ(mPortB->optionCardVersion(), QStringLiteral("4.2"));
  EXPECT_EQ(version.count(), 2);

  cTraceCapture trace;
  // Empty payloads carry no value. The state before them has to stay, without a signal, and each
  // one leaves a line in the trace.
  FromUnit(mDante.get(), 0x1001, {});
  FromUnit(mDiscovery.get(), 0x1000, {});
  EXPECT_EQ(bridging.count(), 2);
  EXPECT_EQ(mPortB->optionCardID(), 36);
  EXPECT_GE(trace.Lines().size(), 2u);
}

TEST_F(PortBTest, WritingBridgingAlwaysSendsButSignalsOnlyAChange) {
  Card(37);
  QSignalSpy bridging(mPortB, &cPortBBackend::bridgingActiveChanged);
  // Messages from the linking itself came before this point, so taking the count first keeps them
  // out of the comparison.
  const size_t before = mDante->ReceivedCount();
  mPortB->setBridgingActive(true);
  Drain();
  mPortB->setBridgingActive(true);
  Drain();
  EXPECT_EQ(bridging.count(), 1);
  const std::vector<sRecordedMessage> sent = WithMethod(mDante->ReceivedSince(before), 0x1181);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].mPayload, tBytes({1}));
  EXPECT_EQ(sent[1].mPayload, tBytes({1}));
  mPortB->setBridgingActive(false);
  Drain();
  // Read again from the same starting count, so the list holds the two earlier writes and the new
  // one at index 2.
  const std::vector<sRecordedMessage> off = WithMethod(mDante->ReceivedSince(before), 0x1181);
  ASSERT_EQ(off.size(), 3u);
  EXPECT_EQ(off[2].mPayload, tBytes({0}));
}

TEST_F(PortBTest, ANewIdentityUndoesTheFormerOneAndARepeatCreatesNothing) {
  Card(37);
  ASSERT_TRUE(Informs(mDante.get(), 0x1181, mPortB, 0x1001));
  Card(40);
  // Changing from a Dante card to an Orvix card must undo all three links, or the old card object
  // could still change the bridging state or the version.
  EXPECT_FALSE(Informs(mDante.get(), 0x1181, mPortB, 0x1001));
  EXPECT_FALSE(Informs(mPortB, 0x1001, mDante.get(), 0x1181));
  EXPECT_FALSE(Informs(mDante.get(), 0x1000, mPortB, 0x1002));
  cTerrixStatusBackend* expanders = mPortB->terrixStatusBackend();
  ASSERT_NE(expanders, nullptr);
  EXPECT_TRUE(Exists("U1-SV TERRIX BACKEND PORTB"));

  QSignalSpy created(mPortB, &cPortBBackend::terrixStatusBackendChanged);
  QSignalSpy idChanged(mPortB, &cPortBBackend::optionCardIDChanged);
  Card(40);
  // The pointer itself must be unchanged: a repeated identity that built the backend anew would
  // lose the expander status gathered so far.
  EXPECT_EQ(mPortB->terrixStatusBackend(), expanders);
  EXPECT_EQ(created.count(), 0);
  EXPECT_EQ(idChanged.count(), 0);

  Card(42);
  EXPECT_EQ(mPortB->terrixStatusBackend(), nullptr);
  // The registered name is checked as well as the pointer, because a leftover object could still
  // receive messages under it.
  EXPECT_FALSE(Exists("U1-SV TERRIX BACKEND PORTB"));
  ASSERT_NE(mPortB->madiBackend(), nullptr);
  EXPECT_TRUE(Exists("U1-MADI Backend Hub"));
  // The backend's own pointer turns null at once, while the object is deleted later. The guarded
  // pointer shows that the object really goes and is not merely forgotten.
  QPointer<cMADIBackend> madi = mPortB->madiBackend();
  Card(35);
  EXPECT_EQ(mPortB->madiBackend(), nullptr);
  EXPECT_FALSE(Exists("U1-MADI Backend Hub"));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(madi.isNull());
  EXPECT_TRUE(Informs(mWaves.get(), 0x1000, mPortB, 0x1001));
}

TEST_F(PortBTest, ExpanderCardChannelsFollowItsExpanders) {
  Card(41);
  cTerrixStatusBackend* expanders = mPortB->terrixStatusBackend();
  ASSERT_NE(expanders, nullptr);
  EXPECT_EQ(int(expanders->GetHandle()), int(Handle("U1-SV TERRIX BACKEND PORTB")));
  // The card is fitted, but no expander has reported yet, so there is nothing to offer channels.
  for (int n : {0, 8, 127}) {
    EXPECT_FALSE(mPortB->IsInputChannelAvailable(n));
    EXPECT_FALSE(mPortB->IsOutputChannelAvailable(n));
  }
  QSignalSpy status(expanders, &cTerrixStatusBackend::statusChanged);
  QSignalSpy channels(mPortB, &cPortBBackend::channelStatusChanged);
  sRecord di32;  // line out on output card 1, digital out on card 2
  di32.mProduct = 0;
  // By blocks of eight: 0 to 7 are analogue inputs, 8 to 15 line outputs, 16 to 23 digital
  // outputs, and 24 to 31 are empty.
  di32.mCards = {1, 2, 4, 0};
  mRouter.Send(expanders, PARAMETER_BASE + 0, RecordBytes(di32), mDiscovery.get());
  QCoreApplication::sendPostedEvents();
  ASSERT_GE(status.count(), 1);
  // Each status change of the expanders is passed on exactly once as a channel change of the slot.
  EXPECT_EQ(channels.count(), status.count());
  EXPECT_TRUE(mPortB->IsInputChannelAvailable(0));
  EXPECT_FALSE(mPortB->IsInputChannelAvailable(8));
  EXPECT_FALSE(mPortB->IsOutputChannelAvailable(0));
  EXPECT_TRUE(mPortB->IsOutputChannelAvailable(8));
  EXPECT_FALSE(mPortB->IsDigitalOutput(8));
  EXPECT_TRUE(mPortB->IsOutputChannelAvailable(16));
  EXPECT_TRUE(mPortB->IsDigitalOutput(16));
  // Output 32 lies past the four card blocks and must answer false.
  EXPECT_FALSE(mPortB->IsDigitalOutput(32));
}

TEST_F(PortBTest, MADILinkBackendsReadTheirOwnParameters) {
  Card(42);
  cMADIBackend* madi = mPortB->madiBackend();
  ASSERT_NE(madi, nullptr);
  ASSERT_EQ(madi->LinkBackends()->count(), 2);
  cMADILinkBackend* link0 = madi->LinkBackends()->at(0);
  cMADILinkBackend* link1 = madi->LinkBackends()->at(1);
  EXPECT_EQ(link0->linkNumber(), 0);
  EXPECT_EQ(link1->linkNumber(), 1);
  // Parameter 1 is the channel count of the second link and 35 its ignore flag. The first link
  // must stay at its start values, which shows that the two do not share a parameter.
  mRouter.Send(madi->Hub(), PARAMETER_BASE + 1, {56}, mDiscovery.get());
  mRouter.Send(madi->Hub(), PARAMETER_BASE + 35, {1}, mDiscovery.get());
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(int(link1->ChannelCount()->value()), 56);
  EXPECT_TRUE(link1->IgnoreActive()->value());
  EXPECT_EQ(int(link0->ChannelCount()->value()), 0);
  EXPECT_FALSE(link0->IgnoreActive()->value());
  // Every driver of the table sits on its own parameter.
  for (const char* name : {"rxMode", "syncSourceLinkNumber", "wordClockOut", "redundant"})
    EXPECT_NE(madi->property(name).value<QObject*>(), nullptr) << name;
  int drivers = 0;
  // Adds one for each parameter that has a driver. The sum reaches PARAMETERS just when there is
  // no gap in the table.
  for (int i = 0; i < cMADIBackend::PARAMETERS; ++i) drivers += madi->Hub()->Driver(i) != nullptr;
  EXPECT_EQ(drivers, cMADIBackend::PARAMETERS);
}

// --- Channel status with the slot's card and the unit's own expander port

class ChannelStatusSourcesTest : public PortBTest {
 protected:
  void SetUp() override {
    // The base set-up comes first because it creates mPortB, which is handed to the sources below.
    PortBTest::SetUp();
    cSyscallLocker lock;
    mUnitPort.reset(new cRecordingObject("QW Net Object", 32));
    mUnitExpanders = new cTerrixStatusBackend(nullptr, cTerrixStatusManager::TERRIX_LOCATION_UNIT,
                                              "U1-SV TERRIX BACKEND UNIT", nullptr);
    mHub = new cParamHub("U1-SV PortB Socket Type", nullptr, 128);
    for (int n = 0; n < 128; ++n) mHub->UBYTEDriverForParam(int(PARAMETER_BASE) + n);
    cChannelStatusBackend::sSources sources;
    sources.mSocketTypeHub = mHub;
    sources.mPortB = mPortB;
    sources.mUnitExpanders = mUnitExpanders;
    sources.mOfflineUnitActive = [this] { return mOffline; };
    mStatus = new cChannelStatusBackend(nullptr, sources);
  }
  void TearDown() override {
    // The status backend goes before the sources it refers to. The base tear-down then runs the
    // deferred deletes for the hub and the expanders too, so mUnitPort is released after it.
    delete mStatus;
    if (mHub) sRegistryDeleteLater()(mHub);
    sRegistryDeleteLater()(mUnitExpanders);
    PortBTest::TearDown();
    mUnitPort.reset();
  }
  void UnitPosition(int p, const sRecord& r) {
    mRouter.Send(mUnitExpanders, PARAMETER_BASE + VX_NET_DATA_SCALE(p), RecordBytes(r), mUnitPort.get());
    QCoreApplication::sendPostedEvents();
  }

  std::unique_ptr<cRecordingObject> mUnitPort;
  cTerrixStatusBackend* mUnitExpanders = nullptr;
  cParamHub* mHub = nullptr;
  cChannelStatusBackend* mStatus = nullptr;
  bool mOffline = false;
};

TEST_F(ChannelStatusSourcesTest, QueriesAskTheCardAndTheUnitsExpanderPort) {
  using cMapper = cChannelMapperDiscovery;
  sRecord di32;  // inputs 0-7 analogue, 8-15 line outputs, 16-23 digital outputs
  di32.mProduct = 0;
  di32.mCards = {1, 2, 4, 0};
  UnitPosition(0, di32);
  // Identity 22 is a card of 32 channels, so 31 and 32 below are the last valid number and the
  // first invalid one.
  Card(22);
  struct sSource {
    int mType;
    int mNumber;
    bool mAvailable;
    int mInputType;
  };
  // Card input 31 is available but has type 0, as no socket type was sent: availability comes from
  // the card and type from the hub. Expander inputs take both from the fitted card, so input 8 on
  // a line output card is neither available nor typed.
  const sSource sources[] = {{AUDIO_SOURCE_PORT_B, 31, true, 0},       {AUDIO_SOURCE_PORT_B, 32, false, 0},
                             {AUDIO_SOURCE_EXPANSION_PORT, 0, true, 2}, {AUDIO_SOURCE_EXPANSION_PORT, 7, true, 2},
                             {AUDIO_SOURCE_EXPANSION_PORT, 8, false, 0}, {AUDIO_SOURCE_EXPANSION_PORT, 40, false, 0},
                             {AUDIO_SOURCE_UNIT_ANALOGUE, 11, true, 2}, {AUDIO_SOURCE_MIXER_OUTPUT, 3, true, 0}};
  for (const sSource& s : sources) {
    const sAudioSource source = AudioSource(eAudioSourceType(s.mType), UWORD(s.mNumber));
    EXPECT_EQ(mStatus->IsSourceAvailable(source), s.mAvailable) << s.mType << "/" << s.mNumber;
    EXPECT_EQ(mStatus->SourceInputType(source), s.mInputType) << s.mType << "/" << s.mNumber;
  }
  struct sPatch {
    int mType;
    int mNumber;
    bool mAvailable;
    bool mDigital;
  };
  const sPatch patches[] = {{cMapper::PATCH_IO_PORT_OUTPUT, 31, true, false},
                            {cMapper::PATCH_IO_PORT_OUTPUT, 32, false, false},
                            {cMapper::PATCH_ORVIX_OUTPUT, 0, false, false},
                            {cMapper::PATCH_ORVIX_OUTPUT, 8, true, false},
                            {cMapper::PATCH_ORVIX_OUTPUT, 16, true, true},
                            {cMapper::PATCH_ORVIX_OUTPUT, 300, false, false},
                            {cMapper::PATCH_LOCAL_OUTPUT, 3, true, false}};
  for (const sPatch& p : patches) {
    EXPECT_EQ(mStatus->IsPatchAvailable(p.mType, p.mNumber), p.mAvailable) << p.mType << "/" << p.mNumber;
    EXPECT_EQ(mStatus->IsDigitalOutput(p.mType, p.mNumber), p.mDigital) << p.mType << "/" << p.mNumber;
    // In these cases a shared converter pair goes with a digital output, so one expected value
    // serves both queries.
    EXPECT_EQ(mStatus->IsOutputSRCSharedPair(p.mType, p.mNumber), p.mDigital) << p.mType << "/" << p.mNumber;
    EXPECT_FALSE(mStatus->IsOutputSRCSharedPort(p.mType, p.mNumber));
  }
  mOffline = true;
  // Online this number gave 0, since that block holds outputs. Offline the fitted cards are not
  // consulted and type 2 is assumed.
  EXPECT_EQ(mStatus->SourceInputType(AudioSource(AUDIO_SOURCE_EXPANSION_PORT, 8)), 2);
}

TEST_F(ChannelStatusSourcesTest, DigitalOutputsOfAnExpanderCard) {
  using cMapper = cChannelMapperDiscovery;
  Card(40);
  ASSERT_NE(mPortB->terrixStatusBackend(), nullptr);
  // Before the expander reports, the same output is not digital. The card identity alone decides
  // nothing here.
  EXPECT_FALSE(mStatus->IsDigitalOutput(cMapper::PATCH_IO_PORT_OUTPUT, 16));
  sRecord di32;
  di32.mProduct = 0;
  di32.mCards = {1, 2, 4, 0};
  mRouter.Send(mPortB->terrixStatusBackend(), PARAMETER_BASE + 0, RecordBytes(di32), mDiscovery.get());
  QCoreApplication::sendPostedEvents();
  EXPECT_TRUE(mStatus->IsPatchAvailable(cMapper::PATCH_IO_PORT_OUTPUT, 16));
  EXPECT_TRUE(mStatus->IsDigitalOutput(cMapper::PATCH_IO_PORT_OUTPUT, 16));
  // Output 17 is the second half of the pair 16 and 17, so the pair check is seen to hold for an
  // odd number as well.
  EXPECT_TRUE(mStatus->IsOutputSRCSharedPair(cMapper::PATCH_IO_PORT_OUTPUT, 17));
  EXPECT_FALSE(mStatus->IsDigitalOutput(cMapper::PATCH_IO_PORT_OUTPUT, 8));
  EXPECT_TRUE(mStatus->IsSourceAvailable(AudioSource(AUDIO_SOURCE_PORT_B, 0)));
  EXPECT_FALSE(mStatus->IsSourceAvailable(AudioSource(AUDIO_SOURCE_PORT_B, 8)));
}

TEST_F(ChannelStatusSourcesTest, EverySourceReachesEachSignal) {
  QSignalSpy sources(mStatus, &cChannelStatusBackend::audioSourcePresencesChanged);
  QSignalSpy types(mStatus, &cChannelStatusBackend::audioSourceInputTypesChanged);
  QSignalSpy outputs(mStatus, &cChannelStatusBackend::outputChannelPresencesChanged);
  QSignalSpy combined(mStatus, &cChannelStatusBackend::combinedStatusChanged);
  sRecord device;
  device.mProduct = 1;
  UnitPosition(3, device);
  // The number of signals from one record is not fixed here, so the count is taken as a base and
  // the card must add exactly one to it.
  const int fromUnit = sources.count();
  EXPECT_GE(fromUnit, 1);
  Card(33);
  EXPECT_EQ(sources.count(), fromUnit + 1);
  EXPECT_EQ(types.count(), sources.count());
  EXPECT_EQ(outputs.count(), sources.count());
  // The expander change and the card change happened without timers running, so both fall into one
  // fold and give one emission.
  ASSERT_TRUE(combined.wait(10000));
  EXPECT_EQ(combined.count(), 1);
}

TEST_F(ChannelStatusSourcesTest, SourcesGoneAtTeardownAnswerAsAbsent) {
  Card(37);
  // Identity 37 opens each channel, so 100 is available as long as the card backend lives.
  EXPECT_TRUE(mStatus->IsSourceAvailable(AudioSource(AUDIO_SOURCE_PORT_B, 100)));
  sRegistryDeleteLater()(mPortB);
  // Set to null so that the tear-down does not delete it a second time. The same goes for the hub
  // below.
  mPortB = nullptr;
  sRegistryDeleteLater()(mHub);
  mHub = nullptr;
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // The status backend outlives both sources here. It has to notice that they are gone and answer
  // as if no card were fitted, rather than reach for a deleted object.
  EXPECT_FALSE(mStatus->IsSourceAvailable(AudioSource(AUDIO_SOURCE_PORT_B, 100)));
  EXPECT_FALSE(mStatus->IsPatchAvailable(cChannelMapperDiscovery::PATCH_IO_PORT_OUTPUT, 0));
  EXPECT_EQ(mStatus->SourceInputType(AudioSource(AUDIO_SOURCE_PORT_B, 0)), 0);
}

}  // namespace
