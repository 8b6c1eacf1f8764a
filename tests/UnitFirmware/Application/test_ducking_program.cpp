// "Multi Priority Ducker" and "Ambient Noise Compensator 01" on simulated unit programs
// over VIDur TCP on 127.0.0.1, with "Metering Sources" stopped so that the test sends the
// meter messages itself: defaults, a restart, ducking in the "Mixer" totals with its hold
// and release, a refused priority, a compensator following a gap, and the 16-channel
// unit's priority-2 rule.
#include <gtest/gtest.h>

#include <vector>

#include "Support/UnitProgramClient.h"

namespace {

using namespace nUnitProgram;

const tBytes ANC_DEFAULTS = {1, 1, 0, 0xE4, 0x00, 0xBC, 0x00, 0, 12, 0x58, 0, 0x85, 0, 0, 51, 0};
const VX_NET_DATA_SCALE TOTAL_SEND_GAIN = 0x6000;
const VX_NET_DATA_SCALE ZONE_GAIN = 0x7100;

tBytes Level(int level) { return {UBYTE(UWORD(level) >> 8), UBYTE(level)}; }
// A gain as "Mixer" informs it (a gain word).
tBytes GainWord(int gain) { return Level(gain + 0x8000); }

class DuckingProgramTest : public cUnitProgramFixture {
protected:
  void SetUp() override {
    cUnitProgramFixture::SetUp();
    if (HasFatalFailure()) return;
    FindObjects();
  }
  void FindObjects() {
    StopMeters();
    mDucker = Find("Multi Priority Ducker");
    mANC = Find("Ambient Noise Compensator 01");
    mMixer = Find("Mixer");
    ASSERT_NE(mDucker, INVALID_HANDLE);
    ASSERT_NE(mANC, INVALID_HANDLE);
    ASSERT_NE(mMixer, INVALID_HANDLE);
  }
  // The last value informed on a method, once count informs arrived and what the unit
  // still passed on with them (one hop further, to "Mixer") has come.
  tBytes Last(VX_NET_DATA_SCALE method, size_t count) {
    if (!Spin([&] { return mClient->Count(method) >= count; })) return {};
    Settle(2);
    tBytes last;
    for (const sReceived& r : mClient->mInforms)
      if (r.mMethod == method) last = r.mPayload;
    return last;
  }

  VX_NET_DATA_SCALE mDucker = INVALID_HANDLE;
  VX_NET_DATA_SCALE mANC = INVALID_HANDLE;
  VX_NET_DATA_SCALE mMixer = INVALID_HANDLE;
};

TEST_F(DuckingProgramTest, DefaultsDuckingAndARestart) {
  tBytes status = Request(mDucker, M_ALL_GET_CURRENT_STORE).mPayload;
  ASSERT_GE(status.size(), 3u);
  const int inputs = status[1], zones = status[2];
  EXPECT_EQ(status[0], 2);
  EXPECT_EQ(inputs, 32);
  ASSERT_EQ(status.size(), size_t(3 + 6 * inputs + 2 * zones));
  EXPECT_EQ(tBytes(status.begin() + 3, status.begin() + 9), tBytes({0xD0, 0x00, 0xE2, 0x00, 0x01, 0x00}));
  EXPECT_EQ(status.back(), 255);
  EXPECT_EQ(Request(mANC, M_ALL_GET_CURRENT_STORE).mPayload, ANC_DEFAULTS);

  // Input 1 into zone 0 at 0 dB; input 0 is zone 0's priority-1 input.
  Send(mMixer, 0x7000 + 1, {0x80, 0x00});
  Send(mMixer, 0x2000 + 64 + 0, {0x80, 0x00});
  Send(mMixer, 0x5000 + 64 + 0, {1});
  Subscribe(mDucker, 4416);
  Subscribe(mDucker, 4288);
  Subscribe(mMixer, TOTAL_SEND_GAIN + 64);
  Send(mDucker, 4288, {0});
  // Refused: no input 40 on this unit; the value held is told back.
  Send(mDucker, 4288, {40});
  EXPECT_EQ(Last(4288, 1), tBytes({0}));

  Send(mDucker, 256, Level(-10240));
  EXPECT_EQ(Last(4416, 1), Level(-7680));
  EXPECT_EQ(Last(TOTAL_SEND_GAIN + 64, 1), GainWord(-7680));
  for (int k = 0; k < 16; ++k) Send(mDucker, 256, Level(-20000));
  Settle();
  EXPECT_EQ(mClient->Count(4416), 1u) << "held for 16 messages";
  for (int k = 0; k < 30; ++k) Send(mDucker, 256, Level(-20000));
  EXPECT_EQ(Last(4416, 31), Level(0));
  EXPECT_EQ(Last(TOTAL_SEND_GAIN + 64, 31), GainWord(0));
  EXPECT_EQ(mClient->Count(4416), 31u) << "1 dB a message";

  // A restart keeps the settings.
  Send(mDucker, 4160 + 3, {0x8A, 0x00});
  status = Request(mDucker, M_ALL_GET_CURRENT_STORE).mPayload;
  const tBytes anc = Request(mANC, M_ALL_GET_CURRENT_STORE).mPayload;
  RestartUnit();
  FindObjects();
  EXPECT_EQ(Request(mDucker, M_ALL_GET_CURRENT_STORE).mPayload, status);
  EXPECT_EQ(Request(mANC, M_ALL_GET_CURRENT_STORE).mPayload, anc);
}

TEST_F(DuckingProgramTest, CompensatorFollowsAGapAndStopsWhenProgrammeReturns) {
  Subscribe(mMixer, ZONE_GAIN + 0);
  Subscribe(mANC, 4108);
  Send(mANC, 4104, {1});
  // The gain link's sync: the minimum.
  EXPECT_EQ(Last(ZONE_GAIN + 0, 1), tBytes({0x58, 0x00}));
  Send(mANC, 4107, {0xD8, 0x00, 0xD8, 0x00});  // -40 dB
  for (int k = 0; k < 12; ++k) Send(mANC, 4106, Level(-20000));
  Settle();
  EXPECT_EQ(mClient->Count(4108), 0u);
  Send(mANC, 4106, Level(-20000));
  EXPECT_EQ(Last(4108, 1), tBytes({1}));
  EXPECT_EQ(Last(ZONE_GAIN + 0, 2), tBytes({0x58, 51}));
  for (int k = 0; k < 140; ++k) Send(mANC, 4106, Level(-20000));
  EXPECT_EQ(Last(ZONE_GAIN + 0, 142), tBytes({0x74, 0x00}));  // -12 dB
  Send(mANC, 4106, Level(-20000));
  Settle(2);
  EXPECT_EQ(mClient->Count(ZONE_GAIN + 0), 142u) << "at the target";
  Send(mANC, 4106, Level(-1000));
  EXPECT_EQ(Last(4108, 2), tBytes({0}));
}

TEST_F(DuckingProgramTest, ConfigurationChangesReachTheCompensators) {
  const VX_NET_DATA_SCALE configuration = Find("Mixer Configuration");
  const VX_NET_DATA_SCALE second = Find("Ambient Noise Compensator 02");
  ASSERT_NE(configuration, INVALID_HANDLE);
  ASSERT_NE(second, INVALID_HANDLE);
  Subscribe(configuration, 4096, true);
  tBytes record = Last(4096, 1);
  ASSERT_GE(record.size(), 6u);
  const size_t mixes = (record.size() - 2) / 2;  // zones, m ways, m/2 stereo, m/2 mono-sub, store

  // Zone 1's compensator enabled: the gain link's sync reaches "Mixer".
  Subscribe(mMixer, ZONE_GAIN + 1);
  Send(second, 4100, {0, 0});
  Send(second, 4104, {1});
  EXPECT_EQ(Last(ZONE_GAIN + 1, 1), tBytes({0x58, 0x00}));
  // Zone 0's compensator on the meter of zone 11.
  Send(mANC, 4096, {11});
  Send(mANC, 4097, {10});
  Send(mANC, 4104, {1});
  Subscribe(mANC, 4104);

  // Eight zones, zones 1 and 2 a stereo pair: zone 0's point is reset and switched off,
  // zone 1's compensator loses its gain link.
  record[0] = 8;
  record[1 + mixes] = 1;
  ASSERT_TRUE(ZonesChanged(record));
  EXPECT_EQ(Last(4104, 1), tBytes({0}));
  EXPECT_EQ(Request(mANC, M_ALL_GET_CURRENT_STORE).mPayload, ANC_DEFAULTS);
  const size_t before = mClient->Count(ZONE_GAIN + 1);
  Send(second, 4107, {0xD8, 0x00, 0xD8, 0x00});
  for (int k = 0; k < 20; ++k) Send(second, 4106, Level(-20000));
  ASSERT_EQ(Request(second, M_ALL_GET_CURRENT_STORE).mMethod, VX_NET_DATA_SCALE(M_REPLY_OK));
  Settle();
  for (const sReceived& r : mClient->mInforms) {
    if (r.mMethod != ZONE_GAIN + 1) continue;
    EXPECT_NE(r.mPayload, tBytes({0x58, 51})) << "a step reached the mixer";
  }
  EXPECT_LE(mClient->Count(ZONE_GAIN + 1), before + 1);
}

class SixteenChannelDuckingTest : public DuckingProgramTest {
protected:
  const char* Board() const override { return "ZMX_16"; }
};

TEST_F(SixteenChannelDuckingTest, StatusesClearPriorityTwoButTheParameterSetsIt) {
  tBytes status = Request(mDucker, M_ALL_GET_CURRENT_STORE).mPayload;
  ASSERT_GE(status.size(), 3u);
  const int inputs = status[1];
  EXPECT_EQ(inputs, 16);
  for (size_t at = 3 + 6 * size_t(inputs); at + 1 < status.size(); at += 2) {
    status[at] = 2;
    status[at + 1] = 3;
  }
  Send(mDucker, M_ALL_SET_CURRENT_STORE, status);
  const tBytes after = Request(mDucker, M_ALL_GET_CURRENT_STORE).mPayload;
  ASSERT_EQ(after.size(), status.size());
  EXPECT_EQ(after[3 + 6 * inputs], 2);
  EXPECT_EQ(after[3 + 6 * inputs + 1], 255);
  Send(mDucker, 4352 + 1, {3});
  EXPECT_EQ(Request(mDucker, M_ALL_GET_CURRENT_STORE).mPayload[3 + 6 * inputs + 3], 3);
}

}  // namespace
