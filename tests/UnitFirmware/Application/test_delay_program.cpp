// Input and zone delays and "Delay Settings" on a simulated 32-channel unit program, over
// VIDur TCP on 127.0.0.1: default statuses, the amounts the "DSP Simulator" read-back
// shows as processor FDSP_DELAY_UNIT (address = delay line), and the sync of the
// intermediate. The ticks an amount takes are counted in process (DelayTest).
#include <gtest/gtest.h>

#include <vector>

#include "Support/UnitProgramClient.h"

namespace {

using namespace nUnitProgram;

class DelayProgramTest : public cUnitProgramFixture {
protected:
  // The writes of the delay unit since the log was cleared.
  std::vector<sLogEntry> DelayWrites() { return Log(FDSP_DELAY_UNIT); }
};

TEST_F(DelayProgramTest, InputAndZoneDelaysOverTCP) {
  ASSERT_NE(Simulator(), INVALID_HANDLE);
  const VX_NET_DATA_SCALE delay = Find("Delay, Input Channel 01");
  const VX_NET_DATA_SCALE intermediate = Find("Delay, Input Channel 01 - Intermediate");
  ASSERT_NE(delay, INVALID_HANDLE);
  ASSERT_NE(intermediate, INVALID_HANDLE);

  const sReceived status = Request(delay, M_ALL_GET_CURRENT_STORE);
  ASSERT_EQ(status.mMethod, VX_NET_DATA_SCALE(M_REPLY_OK));
  EXPECT_EQ(status.mPayload, tBytes({1, 0, 0, 1}));
  EXPECT_EQ(ImageWord(FDSP_DELAY_UNIT, 0), 0u) << "written at start-up, bypassed";

  // Bypass off and an amount through the intermediate: written once when both arrive
  // within two ticks (on a loaded machine the second may come later and write again).
  ClearLog();
  Send(intermediate, 4097, {0});
  Send(intermediate, 4096, {0x01, 0xE0});
  ASSERT_TRUE(Spin([&] {
    const std::vector<sLogEntry> log = DelayWrites();
    return !log.empty() && log.back().mWords == std::vector<ULONG>{480};
  }));
  // Past a countdown the amount could still have restarted.
  ASSERT_TRUE(TicksPassed(3));
  std::vector<sLogEntry> writes = DelayWrites();
  ASSERT_GE(writes.size(), 1u);
  ASSERT_LE(writes.size(), 2u);
  for (const sLogEntry& w : writes) EXPECT_EQ(w.mAddress, 0);
  EXPECT_EQ(writes.back().mWords, std::vector<ULONG>{480});

  // Mute while changing on the DSP object: the mute flag alone writes nothing, the next
  // amount is written.
  Send(delay, 4098, {1});
  ClearLog();
  Send(intermediate, 4096, {0x03, 0xC0});
  ASSERT_TRUE(Spin([&] { return !DelayWrites().empty(); }));
  writes = DelayWrites();
  EXPECT_EQ(writes[0].mWords, std::vector<ULONG>{960});
  Send(delay, 4098, {0});

  // Bypass writes 0, clearing it writes the amount back.
  Send(intermediate, 4097, {1});
  ASSERT_TRUE(Spin([&] { return ImageWord(FDSP_DELAY_UNIT, 0) == 0; }));
  Send(intermediate, 4097, {0});
  ASSERT_TRUE(Spin([&] { return ImageWord(FDSP_DELAY_UNIT, 0) == 960; }));

  // A client linking with sync hears the amount.
  Subscribe(intermediate, 4096, true);
  ASSERT_TRUE(Spin([&] { return mClient->Count(4096) > 0; }));
  EXPECT_EQ(mClient->mInforms.back().mPayload, tBytes({0x03, 0xC0}));

  // Zone 04 writes line 67.
  const VX_NET_DATA_SCALE zone = Find("Delay, ZoneChannel 04 - Intermediate");
  ASSERT_NE(zone, INVALID_HANDLE);
  Send(zone, 4097, {0});
  Send(zone, 4096, {0x12, 0x34});
  ASSERT_TRUE(Spin([&] { return ImageWord(FDSP_DELAY_UNIT, 67) == 0x1234; }));
  const sReceived zoneStatus = Request(Find("Mix Delay, Zone 04"), M_ALL_GET_CURRENT_STORE);
  EXPECT_EQ(zoneStatus.mPayload, tBytes({1, 0x12, 0x34, 0}));
}

TEST_F(DelayProgramTest, DelaySettingsOverTCP) {
  const VX_NET_DATA_SCALE settings = Find("Delay Settings");
  ASSERT_NE(settings, INVALID_HANDLE);
  const tBytes defaults{1, 0, 0, 0, 0x94, 0x00};
  EXPECT_EQ(Request(settings, M_ALL_GET_CURRENT_STORE).mPayload, defaults);
  Subscribe(settings, 4099, true);
  ASSERT_TRUE(Spin([&] { return mClient->Count(4099) > 0; }));
  EXPECT_EQ(mClient->mInforms.back().mPayload, tBytes({0x94, 0x00}));
  for (VX_NET_DATA_SCALE m : {4096, 4097, 4098}) Subscribe(settings, m);

  // 14 changes nothing; 10 informs all four.
  const tBytes changed{1, 1, 2, 3, 0x12, 0x34};
  Send(settings, M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED, changed);
  EXPECT_EQ(Request(settings, M_ALL_GET_CURRENT_STORE).mPayload, defaults);
  const size_t before = mClient->mInforms.size();
  Send(settings, M_ALL_SET_CURRENT_STORE, changed);
  ASSERT_TRUE(Spin([&] { return mClient->mInforms.size() >= before + 4; }));
  std::vector<VX_NET_DATA_SCALE> informed;
  for (size_t k = before; k < mClient->mInforms.size(); ++k) informed.push_back(mClient->mInforms[k].mMethod);
  EXPECT_EQ(informed, (std::vector<VX_NET_DATA_SCALE>{4096, 4097, 4098, 4099}));
  EXPECT_EQ(Request(settings, M_ALL_GET_CURRENT_STORE).mPayload, changed);
}

}  // namespace
