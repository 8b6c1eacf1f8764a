// An input channel's mic pre: the adapters' writes reach this channel's hub and, on the
// left half of a stereo pair only, the right half's; the gain is clamped by the hub
// driver; values from the unit reach QML as the adapters' signals.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <memory>

#include "MicPreHub.h"
#include "ParamHub.h"
#include "Support/TestRouter.h"

namespace {

// Checks how mic pre values travel between the adapters, a channel's own hub and its stereo
// partner. Two hubs are built, and only the left one can name a partner, through a function that
// reads a flag the tests set. Writes go in as properties and are read back from the hub drivers of
// both channels. The other direction starts at the test router and is expected to come out as
// adapter signals.
class MicPreHubTest : public ::testing::Test {
 protected:
  // The partner function runs later than this, so it may refer to mRight before that hub exists,
  // and a test can change mPaired at will.
  void SetUp() override {
    // Channel 1 is the left half while mPaired; channel 2 never names a partner.
    mLeft.reset(new cMicPreHub(&mLeftBackend, cMicPreHub::LocalName(0).constData(),
                               [this] { return mPaired ? mRight.get() : nullptr; }));
    mRight.reset(new cMicPreHub(&mRightBackend, cMicPreHub::LocalName(1).constData(), nullptr));
  }
  void TearDown() override {
    mLeft.reset();
    mRight.reset();
    // Carries out pending deleteLater() calls while the router and both backends still exist.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // Members are destroyed in reverse order, so the router, declared first, outlives the others.
  cTestRouter mRouter;
  QObject mLeftBackend;
  QObject mRightBackend;
  bool mPaired = false;
  std::unique_ptr<cMicPreHub> mLeft;
  std::unique_ptr<cMicPreHub> mRight;
};

TEST_F(MicPreHubTest, HubIsNamedPerChannelWithSixParameters) {
  // LocalName() counts channels from 0, the hub's name from 1.
  EXPECT_STREQ(mLeft->Hub()->GetName(), "SV Input MicPreHub 01");
  EXPECT_STREQ(mRight->Hub()->GetName(), "SV Input MicPreHub 02");
  EXPECT_EQ(mLeft->Hub()->ParameterCount(), 6);
  EXPECT_FALSE(mLeft->Hub()->IsLinked());
  EXPECT_EQ(mLeft->micPreGainDriver()->parent(), &mLeftBackend);
  EXPECT_EQ(mLeft->micPreGainDriver()->min(), 0x8500);
  EXPECT_EQ(mLeft->micPreGainDriver()->max(), 0xBC00);
  EXPECT_FALSE(mLeft->micPreGainDriver()->zeroAtMin());
}

TEST_F(MicPreHubTest, WritesFollowTheStereoRule) {
  const struct {
    const char* what;
    bool paired;
    bool fromLeft;
    bool partnerFollows;
  } cases[] = {
      {"left half", true, true, true},
      {"mono channel", false, true, false},
      {"right half", true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    mPaired = c.paired;
    cMicPreHub* writer = c.fromLeft ? mLeft.get() : mRight.get();
    cMicPreHub* other = c.fromLeft ? mRight.get() : mLeft.get();
    // The hubs keep their values from row to row, so a partner that must not follow is compared
    // with what it held just before the write.
    const bool phantomBefore = other->PhantomDriver()->value();
    const bool padBefore = other->PadDriver()->value();
    const int gainBefore = other->GainDriver()->valueUWORD();

    // Toggling makes the write a real change, whatever earlier rows left behind.
    writer->micPre48VDriver()->setProperty("value", !writer->PhantomDriver()->value());
    writer->micPrePadDriver()->setProperty("value", !writer->PadDriver()->value());
    // Both values lie inside the range, so clamping plays no part: a hub at 0x9000 gets 0xA000,
    // any other gets 0x9000.
    const int gain = writer->GainDriver()->valueUWORD() == 0x9000 ? 0xA000 : 0x9000;
    writer->micPreGainDriver()->setProperty("networkValue", gain);

    EXPECT_EQ(writer->micPre48VDriver()->value(), writer->PhantomDriver()->value());
    EXPECT_EQ(writer->GainDriver()->valueUWORD(), gain);
    if (c.partnerFollows) {
      EXPECT_EQ(other->PhantomDriver()->value(), writer->PhantomDriver()->value());
      EXPECT_EQ(other->PadDriver()->value(), writer->PadDriver()->value());
      EXPECT_EQ(other->GainDriver()->valueUWORD(), gain);
    } else {
      EXPECT_EQ(other->PhantomDriver()->value(), phantomBefore);
      EXPECT_EQ(other->PadDriver()->value(), padBefore);
      EXPECT_EQ(other->GainDriver()->valueUWORD(), gainBefore);
    }
  }
}

TEST_F(MicPreHubTest, GainOutsideTheRangeIsClampedByTheHubDriverAndReadBackClamped) {
  const struct {
    // With a range of 0x8500 to 0xBC00, 0x8000 is raised to the minimum, 0xC000 lowered to the
    // maximum and 0x9A00 kept.
    int written, read;
  } cases[] = {{0x8000, 0x8500}, {0xC000, 0xBC00}, {0x9A00, 0x9A00}};
  mPaired = true;
  for (const auto& c : cases) {
    QSignalSpy changed(mLeft->micPreGainDriver(), &cAdaptingCCDriver::networkValueChanged);
    mLeft->micPreGainDriver()->setProperty("networkValue", c.written);
    EXPECT_EQ(mLeft->micPreGainDriver()->property("valueUWORD").toInt(), c.read) << std::hex << c.written;
    // The partner ends up with the clamped value, not the one written.
    EXPECT_EQ(mRight->micPreGainDriver()->networkValue(), c.read);
    // A clamped write must signal too, so that a listener can read back the value really in force.
    EXPECT_GE(changed.count(), 1);
  }
}

TEST_F(MicPreHubTest, ValuesFromTheUnitReachQmlAsTheAdaptersSignals) {
  QSignalSpy phantom(mLeft->micPre48VDriver(), &cAdaptingBoolDriver::valueChanged);
  QSignalSpy gain(mLeft->micPreGainDriver(), &cAdaptingCCDriver::networkValueChanged);
  mRouter.Send(mLeft->Hub(), cMicPreHub::PHANTOM_ID, Byte(1));
  mRouter.Send(mLeft->Hub(), cMicPreHub::GAIN_ID, Word(0xA400));
  QCoreApplication::processEvents();
  EXPECT_TRUE(mLeft->micPre48VDriver()->value());
  // An exact count: one value from the unit must not be announced twice.
  EXPECT_EQ(phantom.count(), 1);
  EXPECT_EQ(mLeft->micPreGainDriver()->networkValue(), 0xA400);
  EXPECT_EQ(gain.count(), 1);
  EXPECT_FALSE(mRight->PhantomDriver()->value()) << "a value from the unit is not passed to the partner";
}

}  // namespace
