// Firmware update of an expander against the bridge model, with small images injected
// through the firmware folder loader.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <map>

#include "Support/FakeIPController.h"
#include "TerrixTestSupport.h"
#include "TraceCapture.h"

namespace {

// Runs expander firmware updates from start to finish on a simulated bridge and judges them by the
// messages written to it, the update states and the logged events. sImages puts made-up images
// into a temporary folder and builds the firmware table from it; that table goes into the rig,
// which starts an update when a found expander reports another version than its record.
// sUpdateWatch then drives time tick by tick until a condition holds, while DataWritten and
// EndsWritten pick the image data and the end messages out of what the bridge received.
const char* const FAILED = "event: Terrix Device Update Failed.";

// Bytes run 3, 10, 17 and so on modulo 256. The pattern repeats only after 256 bytes, so
// neighbouring 16-byte chunks differ and a swapped or shifted chunk shows up.
QByteArray Image(int size) {
  QByteArray image(size, 0);
  for (int i = 0; i < size; ++i) image[i] = static_cast<char>(i * 7 + 3);
  return image;
}

// A firmware folder with images written by the test, and a table reading it.
struct sImages {
  QTemporaryDir mDir;
  // A fatal assertion needs a void function and leaves only Write, not the calling test.
  void Write(const char* name, const QByteArray& bytes) { ASSERT_TRUE(WriteAll(mDir.filePath(name), bytes)); }
  std::shared_ptr<cTerrixFirmwareTable> Table(std::vector<sTerrixFirmwareRecord> records) {
    return std::make_shared<cTerrixFirmwareTable>(std::move(records), mDir.path());
  }
};

struct sDataMessage {
  ULONG address;
  std::vector<UBYTE> bytes;
};

// A data message has 25 bytes: the command in byte 3, 0 in byte 4 for data, the address in bytes 6
// to 8 with the high byte first (08 00 10 is 0x80010) and 16 image bytes from byte 9. Retries are
// kept, so an address can occur more than once.
std::vector<sDataMessage> DataWritten(sTerrixRig& rig, UBYTE device) {
  std::vector<sDataMessage> data;
  for (const std::vector<UBYTE>& m : rig.mBridge.WrittenMessages())
    if (m.size() == 25 && m[3] == ZOZER_UPDATE_DATA && m[1] == device && m[4] == 0)
      data.push_back({(ULONG(m[6]) << 16) | (ULONG(m[7]) << 8) | m[8], std::vector<UBYTE>(m.begin() + 9, m.end())});
  return data;
}

// The end of an image uses the same command as its data, told apart by 1 instead of 0 in byte 4.
size_t EndsWritten(sTerrixRig& rig, UBYTE device) {
  size_t n = 0;
  for (const std::vector<UBYTE>& m : rig.mBridge.WrittenMessages())
    if (m.size() == 25 && m[0] == 24 && m[3] == ZOZER_UPDATE_DATA && m[1] == device && m[4] == 1) ++n;
  return n;
}

// Ticks the link and publishes the port object's changes as the unit does, noting each
// new update state of the position.
struct sUpdateWatch {
  sTerrixRig& mRig;
  UBYTE mPosition;
  // Starts with 0 so that back() is valid on the first tick and only a departure from 0 is noted.
  std::vector<ULONG> mStates{0};
  void Tick() {
    mRig.Tick();
    // Sampled once after the link's tick, so a state that comes and goes within one tick is not
    // recorded.
    const ULONG state = mRig.Manager().GetDeviceDetails(mPosition).mUpdateState;
    if (state != mStates.back()) mStates.push_back(state);
    mRig.mDriver.GetTerrixNetObject()->ActionTick();
  }
  template <typename F>
  bool Until(F condition, int maxTicks) {
    // The condition runs before each tick and once more after the last, up to maxTicks + 1 times.
    // That matters for conditions that count their own calls.
    for (int i = 0; i < maxTicks; ++i) {
      if (condition()) return true;
      Tick();
    }
    return condition();
  }
};

// After the file name come the size in bytes, the time-out in milliseconds, the start address and
// the version. The version must differ from the one the test's expander reports, or no update
// starts.
const sTerrixFirmwareRecord QV1608_RECORD = {4, TESSOR_PRODUCT_QV1608, "QV-1608.bin", 100, 200000, 0x80000, {'4', '6'}};

TEST(TerrixUpdateTest, ImageIsSentAndTheDeviceComesBackWithItsNewVersion) {
  sImages images;
  images.Write("QV-1608.bin", Image(100));
  sTerrixRig rig(images.Table({QV1608_RECORD}));
  cRecordingEventLogger events;
  cSimulatedTerrixBridge::sExpander e = Expander(0xA1B2C3D4, 4, 0, {1, 1}, 0x31, 0x32);
  // The model reports this version once updated. It equals the record's, otherwise the device
  // would be found outdated again.
  e.mVersionAfterUpdate[0] = '4';
  e.mVersionAfterUpdate[1] = '6';
  const size_t index = rig.mBridge.AddExpander(e);
  sUpdateWatch watch{rig, 0};

  ASSERT_TRUE(watch.Until([&] { return rig.Manager().GetUpdateState() != 0; }, 200));
  for (const std::string& event : events.Events())  // not set up while its firmware differs
    EXPECT_EQ(std::string::npos, event.find("Setting up")) << event;
  const size_t discoveries = rig.mBridge.CountWritten(ZOZER_DISCOVERY);
  ASSERT_TRUE(watch.Until([&] { return EndsWritten(rig, 0) == 1; }, 400));
  EXPECT_EQ(discoveries, rig.mBridge.CountWritten(ZOZER_DISCOVERY));  // suspended while the image goes out
  // 100 bytes make six full chunks (96 bytes) and a seventh with the last 4.
  EXPECT_EQ(7u, rig.Manager().AcknowledgedChunks());

  const QByteArray image = Image(100);
  // Keyed by address, so a repeated chunk counts once and the loop below meets the chunks in
  // rising order, 0x80000 to 0x80060.
  std::map<ULONG, std::vector<UBYTE>> chunks;
  for (const sDataMessage& d : DataWritten(rig, 0)) chunks[d.address] = d.bytes;
  ASSERT_EQ(7u, chunks.size());
  ULONG offset = 0;
  for (const auto& chunk : chunks) {
    EXPECT_EQ(0x80000 + offset, chunk.first);
    // Past the image's end the chunk must be filled with zeros: in the seventh chunk, bytes 4 to
    // 15.
    for (size_t i = 0; i < 16; ++i)
      EXPECT_EQ(offset + i < 100 ? UBYTE(image[int(offset + i)]) : 0, chunk.second[i]) << offset + i;
    offset += 16;
  }
  EXPECT_EQ(1u, rig.mBridge.CountWritten(ZOZER_ENTER_UPDATE_MODE, 0));
  EXPECT_EQ(0u, rig.mBridge.CountWritten(ZOZER_ENTER_UPDATE_MODE_48K));

  // Reset on the end's confirmation, found again with the new version and set up.
  ASSERT_TRUE(watch.Until([&] { return events.Count("event: Setting up device ID: 0 which is a Device1  QV-1608, MAC "
                                                    "Address: 00:02:A1:B2:C3:D4") == 1; },
                          400));
  // The closing 0 shows that the position was released for normal use after the update.
  EXPECT_EQ((std::vector<ULONG>{0, 1, 2, 3, 0}), watch.mStates);
  EXPECT_GE(rig.mBridge.CountWritten(ZOZER_SOFT_RESET, 0), 1u);
  EXPECT_EQ('4', rig.mBridge.GetExpander(index).mVersion[0]);
  EXPECT_EQ(sDiscoveredZozerDevice::PRESENT, rig.State(0));
  EXPECT_EQ(0, events.Count(FAILED));
  // The condition is never true, so this simply lets 100 ticks pass in which a second update could
  // start.
  watch.Until([] { return false; }, 100);
  EXPECT_EQ(1u, rig.mBridge.CountWritten(ZOZER_ENTER_UPDATE_MODE, 0));  // the new version needs none
}

TEST(TerrixUpdateTest, TerrixUpdateIsCancelledAtTheFirstUnansweredData) {
  sImages images;
  images.Write("QV-1608.bin", Image(100));
  sTerrixRig rig(images.Table({QV1608_RECORD}));
  cRecordingEventLogger events;
  cSimulatedTerrixBridge::sExpander e = Expander(0xB1, 4, 0, {1, 1}, 0x31, 0x32);
  // The second chunk: the first is still confirmed, so the failure falls in the middle of the
  // transfer.
  e.mUnansweredDataAddress = 0x80010;
  rig.mBridge.AddExpander(e);
  sUpdateWatch watch{rig, 0};
  ASSERT_TRUE(watch.Until([&] { return events.Count(FAILED) == 1; }, 1000));
  // The position is emptied, yet its details keep the failed state 4, while the manager's own
  // state is back at 0 and free for another update.
  EXPECT_EQ(4u, rig.Manager().GetDeviceDetails(0).mUpdateState);
  EXPECT_EQ(sDiscoveredZozerDevice::EMPTY, rig.State(0));
  EXPECT_EQ(0u, rig.Manager().GetUpdateState());
  size_t unanswered = 0;
  for (const sDataMessage& d : DataWritten(rig, 0)) unanswered += d.address == 0x80010;
  EXPECT_EQ(8u, unanswered);  // sent, then its seven retries
  // No end message may follow an incomplete image, but the device is still reset to leave update
  // mode.
  EXPECT_EQ(0u, EndsWritten(rig, 0));
  EXPECT_GE(rig.mBridge.CountWritten(ZOZER_SOFT_RESET, 0), 1u);
}

TEST(TerrixUpdateTest, RellixUpdateOutlivesItsUnansweredEnterMessage) {
  // Long enough (about 1900 ticks) that the unanswered "Enter Update Mode 48k" runs out
  // of retries (about 1500 ticks after it was sent) while the data flows.
  const int size = 300000;
  sImages images;
  images.Write("HMT.bin", Image(size));
  sTerrixRig rig(images.Table({{1, TESSOR_PRODUCT_TR84, "HMT.bin", ULONG(size), 80000, 0x40000, {0x01, 0x35}}}));
  cRecordingEventLogger events;
  cSimulatedTerrixBridge::sExpander e = Expander(0xC1, 1, 0, {}, 0x01, 0x34);
  e.mConfirmsEnter48k = false;
  rig.mBridge.AddExpander(e);
  sUpdateWatch watch{rig, 0};
  // Latched on each check, so the result does not depend on the flag still being set when the
  // update ends.
  bool failedOnce = false;
  ASSERT_TRUE(watch.Until([&] { return rig.Manager().GetUpdateState() != 0; }, 200));
  int ticks = 0;
  // The result of Until is not tested; if the limit were reached, the checks below on the end
  // message and the chunk count would fail.
  watch.Until(
      [&] {
        ++ticks;
        failedOnce = failedOnce || rig.Manager().GetDeviceDetails(0).mUpdateFailedOnce;
        return rig.Manager().GetUpdateState() == 0;
      },
      20000);
  EXPECT_EQ(1u, EndsWritten(rig, 0));
  EXPECT_TRUE(failedOnce);
  EXPECT_EQ(0, events.Count(FAILED));
  // Rounded up to whole chunks: 300000 / 16 gives 18750 with nothing left over.
  EXPECT_EQ(size_t((size + 15) / 16), rig.Manager().AcknowledgedChunks());
  // More than the 1500 or so ticks of the retries, which proves the update was still running when
  // they ran out.
  EXPECT_GT(ticks, 1600);
  const std::vector<std::vector<UBYTE>> written = rig.mBridge.WrittenMessages();
  std::vector<UBYTE> enters;
  for (const std::vector<UBYTE>& m : written)
    if (m[3] == ZOZER_ENTER_UPDATE_MODE || m[3] == ZOZER_ENTER_UPDATE_MODE_48K) enters.push_back(m[3]);
  ASSERT_GE(enters.size(), 2u);
  EXPECT_EQ(ZOZER_ENTER_UPDATE_MODE_48K, enters[0]);
  // The plain enter message follows the first 48k one directly, ahead of any 48k retry. Later
  // entries may be retries, hence only the first two are compared.
  EXPECT_EQ(ZOZER_ENTER_UPDATE_MODE, enters[1]);
}

TEST(TerrixUpdateTest, UpdateTimesOut) {
  sImages images;
  images.Write("QV-1608.bin", Image(100));
  sTerrixFirmwareRecord record = QV1608_RECORD;
  // Changed on a copy, so the shared record keeps its long time-out for the other tests.
  record.mTimeout = 2000;
  sTerrixRig rig(images.Table({record}));
  cRecordingEventLogger events;
  cSimulatedTerrixBridge::sExpander e = Expander(0xD1, 4, 0, {1, 1}, 0x31, 0x32);
  e.mUnansweredDataAddress = 0x80000;  // retried for 6 s: the 2 s time-out comes first
  rig.mBridge.AddExpander(e);
  sUpdateWatch watch{rig, 0};
  ASSERT_TRUE(watch.Until([&] { return rig.Manager().GetUpdateState() != 0; }, 200));
  int ticks = 0;
  // The comma operator counts every check and yields the comparison, so ticks measures the time
  // from the update's start to its failure.
  ASSERT_TRUE(watch.Until([&] { return ++ticks, events.Count(FAILED) == 1; }, 400));
  // 2000 ms at 20 ms per tick are 100 ticks; the upper bound leaves a few ticks for noticing and
  // reporting it.
  EXPECT_GE(ticks, 100);
  EXPECT_LE(ticks, 103);
  EXPECT_EQ(4u, rig.Manager().GetDeviceDetails(0).mUpdateState);
  EXPECT_EQ(sDiscoveredZozerDevice::EMPTY, rig.State(0));
}

TEST(TerrixUpdateTest, MissingOrWrongSizeImageLeavesTheBoardWithoutRecord) {
  sImages folder;  // the compiled records over a folder of the test's
  // The compiled record asks for 446160 bytes, so this image misses by one, while the QV-88 image
  // below has exactly its record's size.
  folder.Write("QV-1608.bin", Image(446159));
  folder.Write("QV-88.bin", Image(279584));
  cTraceCapture traces;
  cTerrixFirmwareTable table(cTerrixFirmwareTable::DefaultRecords(), folder.mDir.path());
  EXPECT_EQ(nullptr, table.Find(4, TESSOR_PRODUCT_QV1608));  // one byte short
  EXPECT_TRUE(traces.Contains("QV-1608.bin has 446159 bytes, not 446160"));
  EXPECT_EQ(nullptr, table.Find(1, TESSOR_PRODUCT_QV32));  // no file
  EXPECT_EQ(nullptr, table.Find(84, TESSOR_PRODUCT_QV1608));  // no record of that product type
  const sTerrixFirmware* qv88 = table.Find(84, TESSOR_PRODUCT_QV88);
  ASSERT_NE(nullptr, qv88);
  EXPECT_EQ(279584u, qv88->mImage->size());
  EXPECT_EQ(0u, qv88->mRecord.mStartAddress);
  EXPECT_EQ('6', qv88->mRecord.mVersion[0]);
  EXPECT_EQ('5', qv88->mRecord.mVersion[1]);

  // A board without record is set up with the firmware it has, whatever its version.
  sImages images;
  sTerrixRig rig(images.Table({QV1608_RECORD}));  // the folder holds no image
  cRecordingEventLogger events;
  cTraceCapture discovery;
  rig.AddAndDiscover(Expander(0xE1, 4, 0, {1, 1}, 0x31, 0x32), 0);
  // Gives the link time to set the board up, or to start an update if it wrongly wanted one.
  rig.Tick(60);
  EXPECT_TRUE(discovery.Contains("Updating of QV-1608 devices is not supported."));
  EXPECT_EQ(0u, rig.mBridge.CountWritten(ZOZER_ENTER_UPDATE_MODE));
  EXPECT_EQ(1, events.Count("event: Setting up device ID: 0 which is a Device1  QV-1608, MAC Address: 00:02:00:00:00:E1"));
}

TEST(TerrixUpdateTest, ResettingAStateOtherThanCompleteIsRefused) {
  sTerrixRig rig;
  rig.AddAndDiscover(Expander(0xF1, 4, 0, {1, 1}), 0);
  // Capturing starts after discovery, so the count of one belongs to the reset request alone. The
  // position has been through no update at this point.
  cTraceCapture traces;
  rig.Manager().ResetUpdateState(0);
  EXPECT_EQ(1, traces.Count("Attempting to reset from invalid update state"));
}

}  // namespace
