// "Chromatic Meter" and "level Sensing Soft Switch Manager" on a simulated 32-channel unit
// program over VIDur TCP on 127.0.0.1, with "Metering Sources" stopped so that the test
// sends the meter levels itself.
#include <gtest/gtest.h>

#include <vector>

#include "Support/UnitProgramClient.h"

namespace {

using namespace nUnitProgram;

class LevelSensingProgramTest : public cUnitProgramFixture {
protected:
  // The informs of one method since before, waited for until there are count.
  std::vector<tBytes> Informs(VX_NET_DATA_SCALE method, size_t before, size_t count) {
    Spin([&] { return mClient->Count(method) >= before + count; });
    std::vector<tBytes> out;
    size_t seen = 0;
    for (const sReceived& r : mClient->mInforms)
      if (r.mMethod == method && seen++ >= before) out.push_back(r.mPayload);
    return out;
  }
};

const tBytes DEFAULT_STEPS = {1,    0xFA, 0x00, 255, 102, 0,  2, 0xF1, 0x00, 210, 159, 0,   2,   0xDA, 0x00, 0,
                              210, 0,    2,    0xC6, 0x00, 0, 153, 99, 2,    0xBC, 0x00, 0, 153, 99,   2};

TEST_F(LevelSensingProgramTest, ChromaticMeterColoursOverTCP) {
  StopMeters();
  const VX_NET_DATA_SCALE meter = Find("Chromatic Meter");
  ASSERT_NE(meter, INVALID_HANDLE);
  EXPECT_EQ(Request(meter, M_ALL_GET_CURRENT_STORE).mPayload, DEFAULT_STEPS);
  Subscribe(meter, 4111);
  size_t before = mClient->Count(4111);
  Send(meter, 256, {0xFE, 0x00});  // -2 dB
  Send(meter, 256, {0xF6, 0x00});  // -10 dB
  Send(meter, 256, {0xBB, 0xFF});  // below the last threshold
  EXPECT_EQ(Informs(4111, before, 3), (std::vector<tBytes>{{255, 0, 0}, {179, 135, 0}, {0, 0, 0}}));

  // A new threshold takes effect at once; 12 brings back the steps.
  Send(meter, 4096, {0x7D, 0x80});  // step 0 from -2.5 dB
  before = mClient->Count(4111);
  Send(meter, 256, {0xFD, 0x00});  // -3 dB: now step 1
  EXPECT_EQ(Informs(4111, before, 1), (std::vector<tBytes>{{200, 151, 0}}));
  Send(meter, M_ALL_COPY_DEFAULT_TO_CURRENT_STORE);
  EXPECT_EQ(Request(meter, M_ALL_GET_CURRENT_STORE).mPayload, DEFAULT_STEPS);
}

TEST_F(LevelSensingProgramTest, MeterLEDSwitchesTheEntryOverTCP) {
  StopMeters();
  const VX_NET_DATA_SCALE manager = Find("level Sensing Soft Switch Manager");
  const VX_NET_DATA_SCALE led = Find("Level Sensing Mgr Soft LED 01 - Type = 08");
  ASSERT_NE(manager, INVALID_HANDLE);
  ASSERT_NE(led, INVALID_HANDLE);
  // The default LED setting of entry 1: meter type 2, channel 0, -18 dB, -30 dB, hold 50.
  Subscribe(manager, 4116, true);
  const std::vector<tBytes> setting = Informs(4116, 0, 1);
  ASSERT_EQ(setting.size(), 1u);
  EXPECT_EQ(setting[0].at(0), 8);

  Subscribe(manager, 4126);
  // One connection keeps its order: any answer to a later request means 4126 is taken.
  ASSERT_NE(Request(manager, M_ALL_GET_CURRENT_STORE).mMethod, VX_NET_DATA_SCALE(0));
  // Off, whatever the last real level left (51 silent levels outlast the hold), then on:
  // the state the client hears last becomes 1.
  for (int k = 0; k < 51; ++k) Send(led, 4097, {0xC0, 0x00});
  Send(led, 4097, {0xEE, 0x00});  // -18 dB
  ASSERT_TRUE(Spin([&] { return mClient->Last(4126) == tBytes{1}; }));
  const size_t on = mClient->Count(4126);
  Send(led, 4097, {0xE1, 0x00});  // -31 dB: armed
  for (int k = 0; k < 49; ++k) Send(led, 4097, {0xE7, 0x00});  // -25 dB
  // The LED passes its state to the manager, which informs: two hops.
  Settle(2);
  EXPECT_EQ(mClient->Count(4126), on) << "held for 50 messages";
  Send(led, 4097, {0xE7, 0x00});
  EXPECT_EQ(Informs(4126, on, 1), (std::vector<tBytes>{{0}}));
  Settle(2);
  EXPECT_EQ(mClient->Count(4126), on + 1) << "off once";
}

}  // namespace
