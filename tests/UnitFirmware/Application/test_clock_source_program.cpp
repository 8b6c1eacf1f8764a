// BrindelUnit over VIDur TCP on 127.0.0.1: "Audio Clock Source" and "PLL Locked" start at
// their defaults, a source reaches another subscriber and survives a restart, refused
// sources and bad status blocks are logged, "PLL Locked" refuses writes.
#include <gtest/gtest.h>

#include "Support/UnitProgramClient.h"

namespace {

using namespace nUnitProgram;

class ClockSourceProgramTest : public cUnitProgramFixture {
protected:
  tBytes SyncValue(VX_NET_DATA_SCALE object, VX_NET_DATA_SCALE method) {
    const size_t before = mClient->mInforms.size();
    Subscribe(object, method, true);
    for (size_t k = before;; ++k) {
      if (!Spin([&] { return mClient->mInforms.size() > k; })) return {};
      if (mClient->mInforms[k].mMethod == method) return mClient->mInforms[k].mPayload;
    }
  }
  bool EventLogContains(const char* text) {
    return Spin([&] { return mUnit->EventLog().contains(text) || mUnit->ReadOutput().contains(text); });
  }
};

TEST_F(ClockSourceProgramTest, DefaultsChoiceRestartAndRefusals) {
  const VX_NET_DATA_SCALE clock = Find("Audio Clock Source");
  const VX_NET_DATA_SCALE pll = Find("PLL Locked");
  ASSERT_NE(clock, INVALID_HANDLE);
  ASSERT_NE(pll, INVALID_HANDLE);
  EXPECT_EQ(Request(clock, M_ALL_GET_CURRENT_STORE).mPayload, tBytes({2, 0, 0}));
  EXPECT_EQ(SyncValue(clock, 4097), tBytes{0});

  tOwned<cClient> other(new cClient("Other Client"));
  Subscribe(clock, 4096, false, other.get());
  Subscribe(clock, 4096);
  Send(clock, 4096, {1});
  EXPECT_TRUE(Spin([&] { return other->Count(4096) == 1; }));
  EXPECT_EQ(mClient->Count(4096), 0u) << "not back to the sender";

  // Refused: the stored source is informed, nothing stored.
  Send(clock, 4096, {7});
  EXPECT_TRUE(Spin([&] { return mClient->Count(4096) == 1; }));
  EXPECT_EQ(mClient->mInforms.back().mPayload, tBytes{1});
  Send(clock, M_ALL_SET_CURRENT_STORE, {3, 0, 0});
  EXPECT_TRUE(EventLogContains("cClockSourceSelector - Unexpected Version Number"));
  Send(pll, 4096, {0});
  EXPECT_TRUE(EventLogContains("PLL Locked should be read only"));
  {
    cSyscallLocker lock;
    other.reset();
  }

  Disconnect();
  ASSERT_TRUE(mUnit->Terminate());
  ASSERT_TRUE(mUnit->Restart());
  ASSERT_TRUE(mUnit->WaitForOutput("Booted in:  ", 120000)) << mUnit->mOutput.constData();
  Connect();
  EXPECT_EQ(Request(Find("Audio Clock Source"), M_ALL_GET_CURRENT_STORE).mPayload, tBytes({2, 1, 0}));
}

}  // namespace
