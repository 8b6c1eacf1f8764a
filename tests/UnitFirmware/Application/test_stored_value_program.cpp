// What a client shows is what the unit took: on a simulated 32-channel unit program, over
// VIDur TCP on 127.0.0.1, a client that sets a value the unit clamps hears the value the
// unit stored, as every other client does; a value taken as sent is not echoed to its
// sender. (A refused patch of the channel mapper: ChannelMapperProgramTest.)
#include <gtest/gtest.h>

#include <vector>

#include "InputStages/AnalogueInput.h"
#include "ProcessingBlocks/ParametricEqIntermediate.h"
#include "Support/UnitProgramClient.h"

namespace {

using namespace nUnitProgram;

tBytes Gain(double dB) {
  const UWORD word = UWORD(0x8000 + int(dB * 256));
  return {UBYTE(word >> 8), UBYTE(word)};
}

class StoredValueProgramTest : public cUnitProgramFixture {
protected:
  void SetUp() override {
    cUnitProgramFixture::SetUp();
    cSyscallLocker lock;
    mSecond.reset(new cClient("Second Client"));
  }
  void TearDown() override {
    mSecond.reset();
    cUnitProgramFixture::TearDown();
  }
  // Both clients listen to method of object.
  void ListenBoth(VX_NET_DATA_SCALE object, VX_NET_DATA_SCALE method) {
    Subscribe(object, method);
    Subscribe(object, method, false, mSecond.get());
  }
  // Waits until the sender has heard sender informs of method and the second client second.
  bool WaitFor(VX_NET_DATA_SCALE method, size_t sender, size_t second) {
    return Spin([&] { return mClient->Count(method) == sender && mSecond->Count(method) == second; });
  }
  std::vector<tBytes> Heard(cClient& client, VX_NET_DATA_SCALE method) {
    std::vector<tBytes> out;
    for (const sReceived& r : client.mInforms)
      if (r.mMethod == method) out.push_back(r.mPayload);
    return out;
  }

  tOwned<cClient> mSecond;
};

TEST_F(StoredValueProgramTest, APEQBandGainBeyondItsRangeComesBackAsTheGainTheBandTook) {
  const VX_NET_DATA_SCALE peq = Find("Parametric EQ, Input Channel 01 - Intermediate");
  ASSERT_NE(peq, INVALID_HANDLE);
  const VX_NET_DATA_SCALE gain = cParametricEqIntermediate::METHOD_GAIN;  // band 1
  ListenBoth(peq, gain);

  Send(peq, gain, Gain(20));
  ASSERT_TRUE(WaitFor(gain, 1, 1));
  EXPECT_EQ(mClient->Last(gain), Gain(15));
  EXPECT_EQ(mSecond->Last(gain), Gain(15));

  // A gain in range reaches the second client only; the next clamped one both again (the
  // connection keeps the order, so no echo of the one in range can still be on its way).
  Send(peq, gain, Gain(10));
  Send(peq, gain, Gain(-24));
  ASSERT_TRUE(WaitFor(gain, 2, 3));
  EXPECT_EQ(Heard(*mClient, gain), (std::vector<tBytes>{Gain(15), Gain(-15)}));
  EXPECT_EQ(Heard(*mSecond, gain), (std::vector<tBytes>{Gain(15), Gain(10), Gain(-15)}));
  // A new subscriber is synced with the same.
  tOwned<cClient> late;
  {
    cSyscallLocker lock;
    late.reset(new cClient("Late Client"));
  }
  Subscribe(peq, gain, true, late.get());
  ASSERT_TRUE(Spin([&] { return late->Count(gain) == 1; }));
  EXPECT_EQ(late->Last(gain), Gain(-15));
}

TEST_F(StoredValueProgramTest, APreampGainBeyondItsRangeComesBackAsTheGainTheUnitUses) {
  const VX_NET_DATA_SCALE preamp = Find("Unit Analogue Input, Number 01");
  ASSERT_NE(preamp, INVALID_HANDLE);
  const VX_NET_DATA_SCALE gain = cAnalogueInput::METHOD_GAIN;
  ListenBoth(preamp, gain);

  Send(preamp, gain, Gain(70));
  ASSERT_TRUE(WaitFor(gain, 1, 1));
  EXPECT_EQ(mClient->Last(gain), Gain(60));
  EXPECT_EQ(mSecond->Last(gain), Gain(60));

  Send(preamp, gain, Gain(30));
  Send(preamp, gain, Gain(61));
  ASSERT_TRUE(WaitFor(gain, 2, 3));
  EXPECT_EQ(Heard(*mClient, gain), (std::vector<tBytes>{Gain(60), Gain(60)}));
  EXPECT_EQ(Heard(*mSecond, gain), (std::vector<tBytes>{Gain(60), Gain(30), Gain(60)}));
}

}  // namespace
