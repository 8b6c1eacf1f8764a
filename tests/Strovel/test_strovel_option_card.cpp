// The option-card slot and expander ports of a unit on the PC: the channel status
// backend's signals and queries.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <memory>

#include "ChannelMapperDiscovery.h"
#include "ChannelStatusBackend.h"
#include "ParamHub.h"
#include "Support/TestRouter.h"

namespace {

const VX_NET_DATA_SCALE P = PARAMETER_BASE;

class ChannelStatusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cSyscallLocker lock;
    mUnit.reset(new cRecordingObject("Unit Socket Types", 128));
    mHub = new cParamHub("U1-SV PortB Socket Type", nullptr, 128);
    for (int n = 0; n < 128; ++n) mHub->UBYTEDriverForParam(int(P) + n);
    cChannelStatusBackend::sSources sources;
    sources.mSocketTypeHub = mHub;
    sources.mOfflineUnitActive = [this] { return mOffline; };
    mStatus = new cChannelStatusBackend(nullptr, sources);
  }
  void TearDown() override {
    delete mStatus;
    mHub->DeleteHub();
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

TEST_F(ChannelStatusTest, SocketTypeChangesGiveEachSignalButOneCombinedChange) {
  QSignalSpy sources(mStatus, &cChannelStatusBackend::audioSourcePresencesChanged);
  QSignalSpy types(mStatus, &cChannelStatusBackend::audioSourceInputTypesChanged);
  QSignalSpy outputs(mStatus, &cChannelStatusBackend::outputChannelPresencesChanged);
  QSignalSpy combined(mStatus, &cChannelStatusBackend::combinedStatusChanged);
  for (int k = 0; k < 20; ++k) SocketType(k * 6, UBYTE(1 + k % 2));
  EXPECT_EQ(sources.count(), 20);
  EXPECT_EQ(types.count(), 20);
  EXPECT_EQ(outputs.count(), 20);
  EXPECT_EQ(combined.count(), 0);
  ASSERT_TRUE(combined.wait(10000));
  EXPECT_EQ(combined.count(), 1);
  EXPECT_EQ(sources.count(), 20);
  // The fold ends with its emission: a later change starts the next one.
  SocketType(0, 2);
  ASSERT_TRUE(combined.wait(10000));
  EXPECT_EQ(combined.count(), 2);
  // A repeated value is no change.
  SocketType(0, 2);
  EXPECT_EQ(sources.count(), 21);
}

TEST_F(ChannelStatusTest, SourceInputTypeOnlineAndOffline) {
  SocketType(5, 1);
  SocketType(127, 2);
  struct sCase {
    int mType;
    int mNumber;
    int mOnline;
    int mOffline;
  };
  const sCase cases[] = {
      {AUDIO_SOURCE_UNIT_ANALOGUE, 3, 2, 2},  {AUDIO_SOURCE_PORT_B, 5, 1, 2},
      {AUDIO_SOURCE_PORT_B, 127, 2, 2},        {AUDIO_SOURCE_PORT_B, 6, 0, 2},
      {AUDIO_SOURCE_PORT_B, 128, 0, 2},        {AUDIO_SOURCE_EXPANSION_PORT, 5, 0, 2},
      {AUDIO_SOURCE_NONE, 0, 0, 0},            {AUDIO_SOURCE_MIXER_OUTPUT, 5, 0, 0},
      {AUDIO_SOURCE_ZONE_OUTPUT, 1, 0, 0},     {AUDIO_SOURCE_SERIAL_IO, 0, 0, 0},
  };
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
  for (int type = 0; type < cMapper::NUMBER_OF_PATCH_TYPES; ++type) {
    const bool port = type == cMapper::PATCH_IO_PORT_OUTPUT || type == cMapper::PATCH_ORVIX_OUTPUT;
    EXPECT_EQ(mStatus->IsPatchAvailable(type, 0), !port) << type;
    EXPECT_FALSE(mStatus->IsDigitalOutput(type, 0)) << type;
    EXPECT_FALSE(mStatus->IsOutputSRCSharedPair(type, 0)) << type;
    EXPECT_FALSE(mStatus->IsOutputSRCSharedPort(type, 0)) << type;
  }
}

}  // namespace
