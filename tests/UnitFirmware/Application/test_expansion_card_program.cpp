// BrindelUnit with the simulated echo-canceller card in its board profile, over VIDur TCP
// on 127.0.0.1: the card is identified, flashed once, reported and its fan driven; the
// 16-channel unit never reads the slot.
#include <gtest/gtest.h>

#include <QFile>

#include "Identity/JTIdentification.h"
#include "Support/UnitProgramClient.h"

namespace {

using namespace nUnitProgram;

const QByteArray CARD_PROFILE = "{\"expansionModule\": {\"identity\": 1}}";

struct sCardCounters {
  ULONG mSectorErases = 0;
  ULONG mBlockErases = 0;
  ULONG mPagePrograms = 0;
  UBYTE mMarker = 0;
  UBYTE mPWM = 0;
};

class ExpansionCardProgramTest : public cUnitProgramFixture {
protected:
  void RestartWithProfile(const QByteArray& profile) {
    Disconnect();
    ASSERT_TRUE(mUnit->Terminate());
    QFile file(mUnit->mRoot.path() + "/sim/board.json");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(profile);
    file.close();
    ASSERT_TRUE(mUnit->Restart());
    ASSERT_TRUE(mUnit->WaitForOutput("Booted in:  ", 120000)) << mUnit->mOutput.constData();
    Connect();
    mSimulator = INVALID_HANDLE;
  }
  int Identification(VX_NET_DATA_SCALE method) {
    const sReceived r = Request(Find("Box Identification"), method);
    return r.mMethod == M_REPLY_OK && r.mPayload.size() == 1 ? r.mPayload[0] : -1;
  }
  // The card model's counters through "DSP Simulator" 269; false without a card.
  bool Counters(sCardCounters& out) {
    const sReceived r = Request(Simulator(), 269, tBytes{9, 1});
    if (r.mMethod != M_REPLY_OK || r.mPayload.size() != 21) return false;
    out.mSectorErases = Long(r.mPayload, 0);
    out.mBlockErases = Long(r.mPayload, 4);
    out.mPagePrograms = Long(r.mPayload, 8);
    out.mMarker = r.mPayload[18];
    out.mPWM = r.mPayload[19];
    return true;
  }
  QByteArray ModeFile() { return mUnit->FindFile("ExpansionMode.dat"); }
};

TEST_F(ExpansionCardProgramTest, CardIsFlashedOnceThenReported) {
  RestartWithProfile(CARD_PROFILE);
  EXPECT_EQ(Identification(cJTIdentification::M_GET_BOOT_STATUS), 0);
  EXPECT_EQ(Identification(cJTIdentification::M_GET_EXPANSION_MODULE_TYPE), 1);
  EXPECT_EQ(Identification(cJTIdentification::M_GET_EXPANSION_MODULE_MODE), 25);
  EXPECT_EQ(ModeFile(), QByteArray("\x19\x00", 2));
  sCardCounters counters;
  ASSERT_TRUE(Counters(counters));
  EXPECT_EQ(counters.mSectorErases, 1u);
  EXPECT_EQ(counters.mBlockErases, 41u);
  EXPECT_EQ(counters.mPagePrograms, 10448u);
  EXPECT_EQ(counters.mMarker, 25);

  // Same root again: the flash file holds the marker, nothing is programmed.
  RestartWithProfile(CARD_PROFILE);
  ASSERT_TRUE(Counters(counters));
  EXPECT_EQ(counters.mSectorErases + counters.mBlockErases + counters.mPagePrograms, 0u);
  EXPECT_EQ(counters.mMarker, 25);
  EXPECT_EQ(Identification(cJTIdentification::M_GET_EXPANSION_MODULE_MODE), 25);

  // Hot sensors drive the fan to full speed at a later pass (every 5 s).
  for (UBYTE fpga = 0; fpga < 2; ++fpga)
    EXPECT_EQ(Request(Simulator(), 269, tBytes{9, 5, fpga, 0x0A, 0xEE}).mMethod, M_REPLY_OK);  // 2798: 71 degrees
  EXPECT_TRUE(Spin([&] { return Counters(counters) && counters.mPWM == 255; }, 30000)) << int(counters.mPWM);
}

TEST_F(ExpansionCardProgramTest, SplitterNotProgrammedIsHardwareFailureFive) {
  RestartWithProfile("{\"expansionModule\": {\"identity\": 1, \"doneLow\": true}}");
  EXPECT_EQ(Identification(cJTIdentification::M_GET_BOOT_STATUS), 5);
  EXPECT_TRUE(Spin(
      [&] { return mUnit->FindFile("UnitEventLog.log").contains("Expansion Module FPGA Programming failed"); },
      10000));
  EXPECT_EQ(Find("AEC Controller"), INVALID_HANDLE);
}

class SixteenChannelExpansionCardTest : public ExpansionCardProgramTest {
protected:
  const char* Board() const override { return "ZMX_16"; }
};

TEST_F(SixteenChannelExpansionCardTest, SlotIsNeverRead) {
  RestartWithProfile(CARD_PROFILE);
  EXPECT_EQ(Identification(cJTIdentification::M_GET_EXPANSION_MODULE_TYPE), 63);
  EXPECT_EQ(Request(Simulator(), 269, tBytes{9, 1}).mMethod, M_REPLY_FAIL);
  EXPECT_EQ(Find("AEC Controller"), INVALID_HANDLE);
  EXPECT_TRUE(ModeFile().isEmpty());
}

}  // namespace
