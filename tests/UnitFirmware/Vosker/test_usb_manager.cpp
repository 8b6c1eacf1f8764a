// The board-controller link: opening and version check, port pins, the controller
// firmware frames and the bounded reply wait.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include "Support/VoskerLink.h"
#include "TraceCapture.h"

namespace {

// Tests the link manager at two levels. With StartBoard a model answers the requests, which suits
// complete exchanges; with StartPeer the test holds the other end and writes the reply bytes
// itself, so replies can be short, late or out of range. Replies written that way go in before the
// call that reads them, because that call blocks the test until it has an answer or times out.
class USBManager : public cVoskerLinkFixture {};

TEST_F(USBManager, OpeningChecksTheControllerVersion) {
  const struct {
    const char* mName;
    QByteArray mProfile;
    bool mFailed;
    // A version that differs is traced but still runs; a reply that is no version fails as "USB
    // Failed", and a device that cannot be opened leaves "Unknown". The reply is 12 bytes, so
    // "Version 1.3X" fills it without a terminator and the manager has to supply one.
    const char* mVersion;
    std::vector<std::string> mTraces;
  } cases[] = {
      {"expected version", "{}", false, "Version 1.3", {}},
      {"older version runs", R"({"controllerVersion":"Version 1.2"})", false, "Version 1.2",
       {"Device version is Version 1.2, when it should be Version 1.3. System update required."}},
      {"not a version", R"({"controllerVersion":"Bogus"})", true, "USB Failed",
       {"Failed to get Version = /dev/vx_mix_rack - Bogus"}},
      {"twelve characters keep a terminator", R"({"controllerVersion":"Version 1.3X"})", false, "Version 1.3X",
       {"Device version is Version 1.3X, when it should be"}},
      {"device absent", R"({"missingDevices":["/dev/vx_mix_rack"]})", true, "Unknown",
       {"Unable to open /dev/vx_mix_rack", "Error 2 - No such file or directory"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mName);
    cTraceCapture traces;
    StartBoard(c.mProfile);
    EXPECT_EQ(c.mFailed, mManager->mFailed);
    EXPECT_STREQ(c.mVersion, mManager->mVersion);
    EXPECT_STREQ(DEVICE, mManager->mDeviceName);
    // A case without listed traces must produce no error trace at all.
    EXPECT_EQ(c.mTraces.empty(), !traces.Contains("ERROR: "));
    for (const std::string& text : c.mTraces) EXPECT_TRUE(traces.Contains(text)) << text;
    Stop();
  }
  // Nothing is ever created in place of the device.
  EXPECT_EQ(0u, nHardwareDevice::RealOpenCount());
}

TEST_F(USBManager, WithoutADeviceNameNothingIsTouched) {
  // A null name means no device: the link stays unopened, yet this does not count as a failure.
  cUSBManager manager(nullptr, "Version 1.3", mLock);
  EXPECT_STREQ("Dummy", manager.mDeviceName);
  EXPECT_STREQ("Unknown", manager.mVersion);
  EXPECT_FALSE(manager.mFailed);
  EXPECT_EQ(nullptr, manager.mFile.get());
  EXPECT_FALSE(manager.USBGetPortPin(72));
  // There is no link to write to, so the call has to return without using it.
  manager.USBSetPortPin(17, true);
  std::FILE* image = std::tmpfile();
  ASSERT_NE(nullptr, image);
  std::fputs("image", image);
  EXPECT_FALSE(manager.UpdateFirmware(image));
  std::fclose(image);
}

TEST_F(USBManager, SlowShortVersionReplyIsAFailedVersion) {
  StartPeer();
  // Nine of the twelve reply bytes: the manager waits for the rest until its timeout and must not
  // accept the part it got.
  PeerWrite({'V', 'e', 'r', 's', 'i', 'o', 'n', ' ', '1'});
  cTraceCapture traces;
  cUSBManager manager(DEVICE, "Version 1.3", mLock);
  EXPECT_EQ((tBytes{0x00, 0x03, 0x01}), PeerRead());
  EXPECT_TRUE(manager.mFailed);
  EXPECT_STREQ("USB Failed", manager.mVersion);
  EXPECT_TRUE(traces.Contains("/dev/vx_mix_rack - Rx timeout"));
  EXPECT_TRUE(traces.Contains("Failed to get Version = /dev/vx_mix_rack"));
}

TEST_F(USBManager, PortPinsGoThroughTheController) {
  StartBoard();
  const ULONG from = mBoard->GetFrameCount() + 1;
  mManager->USBSetPortPin(17, true);
  mManager->USBSetPortPin(18, false);
  // Set on the model's side, so that a true reading can come only from the board and not from
  // something the manager remembers.
  mBoard->SetPinLevel(72, true);
  EXPECT_TRUE(mManager->USBGetPortPin(72));
  EXPECT_TRUE(mManager->USBGetPortPin(17));
  EXPECT_FALSE(mManager->USBGetPortPin(18));
  EXPECT_TRUE(mBoard->GetPinLevel(17));
  // Two sets and three gets make five frames. Command 0x0B sets a pin and carries its level; 0x0A
  // reads one and has no level byte.
  const auto frames = WaitForFrames(from, 5);
  ASSERT_EQ(5u, frames.size());
  EXPECT_EQ((tBytes{0x00, 0x05, 0x0B, 17, 1}), Head(frames[0], 5));
  EXPECT_EQ((tBytes{0x00, 0x05, 0x0B, 18, 0}), Head(frames[1], 5));
  EXPECT_EQ((tBytes{0x00, 0x04, 0x0A, 72}), Head(frames[2], 4));
}

TEST_F(USBManager, PortPinReplyAboveOneReadsTrue) {
  StartPeer();
  PeerWrite({'V', 'e', 'r', 's', 'i', 'o', 'n', ' ', '1', '.', '3', 0});
  cUSBManager manager(DEVICE, "Version 1.3", mLock);
  ASSERT_FALSE(manager.mFailed);
  // Takes the version request off the link.
  PeerRead();
  PeerWrite({2});
  cTraceCapture traces;
  EXPECT_TRUE(manager.USBGetPortPin(72));
  EXPECT_TRUE(traces.Contains("Bad conversion to boolean for UBYTE with value 0x2"));
}

TEST_F(USBManager, FirmwareImageFrames) {
  StartBoard();
  // The first frame has a 16-byte header and later ones 8 bytes. So 496 image bytes fill the first
  // 512-byte frame, the 497th needs a second of 8 + 1 = 9, and 1000 bytes are 496 + 504, two full
  // frames. An empty image sends nothing and still succeeds.
  const struct {
    size_t mSize;
    std::vector<UWORD> mFrames;
  } cases[] = {{496, {512}}, {497, {512, 9}}, {1000, {512, 512}}, {0, {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mSize);
    std::FILE* image = std::tmpfile();
    ASSERT_NE(nullptr, image);
    ULONG imageSum = 0;
    for (size_t i = 0; i < c.mSize; ++i) {
      std::fputc(int((i * 7 + 3) & 0xFF), image);
      imageSum += ULONG((i * 7 + 3) & 0xFF);
    }
    const ULONG from = mBoard->GetFrameCount() + 1;
    // Writing has left the file position at the end of the image, so UpdateFirmware must go back
    // to the start to read it.
    EXPECT_TRUE(mManager->UpdateFirmware(image));
    std::fclose(image);
    // The model acknowledges only frames whose sum is right.
    const auto frames = WaitForFrames(from, c.mFrames.size(), 500);
    EXPECT_EQ(c.mFrames, Lengths(frames));
    if (frames.empty()) continue;
    const ULONG size = ULONG(c.mSize);
    // Bytes 0-1 are the frame length, byte 2 the command and byte 3 the frame number, which starts
    // at 0.
    EXPECT_EQ((tBytes{UBYTE(c.mFrames[0] >> 8), UBYTE(c.mFrames[0]), 12, 0}), Head(frames[0], 4));
    // Bytes 8-15 of the first frame describe the whole image: its size, then the sum of its bytes,
    // both high byte first. The sizes used fit in 16 bits, so the upper two bytes are zero.
    EXPECT_EQ((tBytes{0, 0, UBYTE(size >> 8), UBYTE(size), UBYTE(imageSum >> 24), UBYTE(imageSum >> 16),
                      UBYTE(imageSum >> 8), UBYTE(imageSum)}),
              tBytes(frames[0].mBytes + 8, frames[0].mBytes + 16));
    if (frames.size() > 1) {
      EXPECT_EQ(1, frames[1].mBytes[3]);
    }
  }
}

TEST_F(USBManager, RefusedFirmwareFrameIsResentBoundedly) {
  // Three refusals and the accepted send make 4 frames. With 100 refusals the manager gives up
  // after sending the frame 10 times.
  const struct {
    ULONG mRejects;
    bool mDone;
    size_t mFrames;
  } cases[] = {{3, true, 4}, {100, false, 10}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mRejects);
    StartBoard(QByteArray(R"({"rejectFrames":)") + QByteArray::number(int(c.mRejects)) + "}");
    std::FILE* image = std::tmpfile();
    ASSERT_NE(nullptr, image);
    // Eight bytes fit in one frame, so further frames are resends of it.
    std::fputs("firmware", image);
    cTraceCapture traces;
    const ULONG from = mBoard->GetFrameCount() + 1;
    EXPECT_EQ(c.mDone, mManager->UpdateFirmware(image));
    std::fclose(image);
    EXPECT_EQ(c.mFrames, WaitForFrames(from, c.mFrames, 500).size());
    EXPECT_EQ(!c.mDone, traces.Contains("Controller firmware frame rejected"));
    Stop();
  }
}

// A silent controller costs one bounded wait, then reads fail at once but for one short
// probe per tick; its late replies are skipped, never taken for later ones.
TEST_F(USBManager, SlowSilentControllerNeverStallsNorShiftsReplies) {
  // The version request is the first frame, so the model still answers one pin read before it
  // stalls.
  StartBoard(R"({"stallAfterFrames":2})");
  ASSERT_FALSE(mManager->mFailed);
  mBoard->SetPinLevel(30, true);
  EXPECT_TRUE(mManager->USBGetPortPin(30));  // frame 2: answered, then the model stalls
  cTraceCapture traces;
  typedef std::chrono::steady_clock tClock;
  tClock::time_point start = tClock::now();
  EXPECT_FALSE(mManager->USBGetPortPin(30));
  const auto firstMiss = tClock::now() - start;
  EXPECT_GE(firstMiss, std::chrono::milliseconds(cUSBLinkStream::REPLY_TIMEOUT_MS - 100));
  EXPECT_LT(firstMiss, std::chrono::seconds(5));
  EXPECT_EQ(1, traces.Count("/dev/vx_mix_rack - Rx timeout"));
  EXPECT_TRUE(mManager->mFile->IsSilent());

  start = tClock::now();
  // A hundred reads get at most five probes, one for each tick. If they all waited for the full
  // timeout, the two-second limit below would be passed.
  for (int tick = 0; tick < 5; ++tick) {
    mManager->mFile->AllowProbe();
    for (int i = 0; i < 20; ++i) EXPECT_FALSE(mManager->USBGetPortPin(30));
  }
  EXPECT_LT(tClock::now() - start, std::chrono::seconds(2));
  // Reads that fail while the link is known to be silent add no further timeout trace.
  EXPECT_EQ(1, traces.Count("Rx timeout"));

  // The model takes the backlog and answers it; only the new request's reply counts.
  mBoard->SetPinLevel(31, false);
  mBoard->Stall(0);
  mManager->mFile->AllowProbe();
  // The results are ignored because the link may still be working through old replies. The limit
  // of 50 ends the loop if it never recovers.
  for (int i = 0; i < 50 && mManager->mFile->IsSilent(); ++i) {
    mManager->mFile->AllowProbe();
    mManager->USBGetPortPin(31);
  }
  EXPECT_FALSE(mManager->mFile->IsSilent());
  // Pin 31 is low and pin 30 high, so replies shifted by one request would swap the two answers.
  for (int i = 0; i < 4; ++i) {
    EXPECT_FALSE(mManager->USBGetPortPin(31));
    EXPECT_TRUE(mManager->USBGetPortPin(30));
  }
}

TEST_F(USBManager, SlowLateReplyIsSkippedOnABareLink) {
  StartPeer();
  PeerWrite({'V', 'e', 'r', 's', 'i', 'o', 'n', ' ', '1', '.', '3', 0});
  cUSBManager manager(DEVICE, "Version 1.3", mLock);
  PeerRead();
  EXPECT_FALSE(manager.USBGetPortPin(1));  // times out
  PeerWrite({1});                           // its late reply
  PeerWrite({0});                           // the reply of the next request, sent early
  // Taking the late 1 as this request's answer would give true.
  EXPECT_FALSE(manager.USBGetPortPin(2));
  PeerWrite({1});
  manager.mFile->AllowProbe();
  // The 0 meant for pin 2 must not be taken here, as that would read false.
  EXPECT_TRUE(manager.USBGetPortPin(3));
  // The three requests all went out, the second one too although the link had just timed out. That
  // is why each of them still has a reply to be accounted for.
  EXPECT_EQ((tBytes{0, 4, 0x0A, 1, 0, 4, 0x0A, 2, 0, 4, 0x0A, 3}), PeerRead());
}

}  // namespace
