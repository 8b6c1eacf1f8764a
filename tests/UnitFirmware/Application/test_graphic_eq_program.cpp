// The graphic EQ of zone 01 on a simulated 32-channel unit program, over VIDur TCP on
// 127.0.0.1: its status, the words the "DSP Simulator" read-back shows after fader moves
// on the intermediate, parametric mode, the temporary mute on a type change (in the
// read-back log's order) and a refused graph data band.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ProcessingBlocks/GraphicEQCalculation.h"
#include "BrindelAndQuendle/FPGAMixProcBrindel.h"
#include "Support/UnitProgramClient.h"

namespace {


using namespace nUnitProgram;

UWORD FaderWord(double dB) { return UWORD(0x8000 + int(dB * 256)); }

class GraphicEQProgramTest : public cUnitProgramFixture {
protected:
  void SetUp() override {
    cUnitProgramFixture::SetUp();
    mAddresses = CreateBrindelMixProc(nullptr, FDSP_MIX_PROCESSOR);
  }
  std::vector<ULONG> Image(UWORD address, UWORD count) {
    return cUnitProgramFixture::Image(FDSP_MIX_PROCESSOR, address, count);
  }
  std::vector<ULONG> Band(int band, UBYTE mix = 0) {
    return Image(UWORD(mAddresses->GetGEQCoeffBase(mix) + 5 * band), 5);
  }
  ULONG Word(UWORD address) { return ImageWord(FDSP_MIX_PROCESSOR, address); }
  std::vector<sLogEntry> Log() { return cUnitProgramFixture::Log(FDSP_MIX_PROCESSOR); }
  // Whether a log entry is one band of the graphic EQ of mix.
  bool IsBand(const sLogEntry& e, UBYTE mix = 0) {
    const int base = mAddresses->GetGEQCoeffBase(mix);
    return e.mWords.size() == 5 && e.mAddress >= base && e.mAddress < base + 140;
  }
  // Bands of zone 01's graphic EQ written in the log, in order.
  std::vector<int> BandsWritten(const std::vector<sLogEntry>& log, UBYTE mix = 0) {
    std::vector<int> out;
    for (const sLogEntry& e : log)
      if (IsBand(e, mix)) out.push_back((e.mAddress - mAddresses->GetGEQCoeffBase(mix)) / 5);
    return out;
  }

  std::unique_ptr<cFPGAMixProc> mAddresses;
};

TEST_F(GraphicEQProgramTest, ZoneGraphicEQOverTCP) {
  using namespace nGraphicEQ;
  mSimulator = Find("DSP Simulator");
  ASSERT_NE(mSimulator, INVALID_HANDLE);
  ASSERT_NE(mConnection, LOCAL_CONNECTION_ID);
  const VX_NET_DATA_SCALE geq = Find("GEQ, Zone 01");
  const VX_NET_DATA_SCALE intermediate = Find("GEQ, Zone Channel 01 - Intermediate");
  const VX_NET_DATA_SCALE peq = Find("GEQ-PEQ, Zone 01");
  ASSERT_NE(geq, INVALID_HANDLE);
  ASSERT_NE(intermediate, INVALID_HANDLE);
  ASSERT_NE(peq, INVALID_HANDLE);
  const UWORD dry = mAddresses->GetGEQDryBypassParamAddress(0);
  const UWORD path = mAddresses->GetGEQWetBypassParamAddress(0);

  // Fresh data root: the defaults, in the status and in memory.
  const sReceived status = Request(geq, M_ALL_GET_CURRENT_STORE);
  ASSERT_EQ(status.mMethod, VX_NET_DATA_SCALE(M_REPLY_OK));
  ASSERT_EQ(status.mPayload.size(), 619u);
  EXPECT_EQ(status.mPayload[0], 1);
  for (int b = 0; b < NUMBER_OF_BANDS; ++b) {
    EXPECT_EQ(status.mPayload[1 + 22 * b] << 8 | status.mPayload[2 + 22 * b], 0x8000) << b;
    for (int k = 0; k < WORDS; ++k) EXPECT_EQ(Long(status.mPayload, size_t(3 + 22 * b + 4 * k)), DEFAULT_FLAT_GEQ_COEFS[b][k]);
    EXPECT_EQ(Band(b), InMemory(DEFAULT_FLAT_GEQ_COEFS[b])) << b;
  }
  EXPECT_EQ(status.mPayload[617], 0);
  EXPECT_EQ(status.mPayload[618], 0);
  EXPECT_EQ(Word(dry), 0u);
  // The defaults' temporary mute ends on the tenth tick after start-up.
  EXPECT_TRUE(Spin([&] { return Word(path) == 0x10000000u; }));

  // A fader on the intermediate: the corrected neighbours and the moved band (computed
  // once, on one tick: GraphicEQTest); one graph data per written band, each followed by
  // the invalidate.
  Subscribe(intermediate, 4099);
  Subscribe(intermediate, 4100);
  ClearLog();
  tBytes fader;
  PutWord(fader, FaderWord(12));
  Send(intermediate, 4129 + 10, fader);
  ASSERT_TRUE(Spin([&] { return mClient->Count(4100) == 5; })) << mClient->Count(4099);
  std::vector<sLogEntry> log = Log();
  EXPECT_EQ(BandsWritten(log), std::vector<int>({8, 9, 10, 11, 12}));
  std::vector<VX_NET_DATA_SCALE> order;
  for (const sReceived& r : mClient->mInforms) order.push_back(r.mMethod);
  EXPECT_EQ(order, std::vector<VX_NET_DATA_SCALE>({4099, 4100, 4099, 4100, 4099, 4100, 4099, 4100, 4099, 4100}));
  EXPECT_EQ(mClient->mInforms[4].mPayload[0], 10);
  ULONG words[WORDS];
  for (int k = 0; k < WORDS; ++k) words[k] = Long(mClient->mInforms[4].mPayload, size_t(1 + 4 * k));
  const std::vector<ULONG> twelve = Band(10);
  EXPECT_EQ(twelve, InMemory(words));
  const ULONG golden[WORDS] = {0x101d09e6, 0xe01537fa, 0x0fcf7ac8, 0x1feac816, 0xf0137b6a};
  EXPECT_EQ(twelve, InMemory(golden));

  // Beyond +12 dB: the same words; the fader's sync answers the word sent.
  ClearLog();
  const size_t before = mClient->mInforms.size();
  tBytes beyond;
  PutWord(beyond, FaderWord(40));
  Send(intermediate, 4129 + 10, beyond);
  ASSERT_TRUE(Spin([&] { return BandsWritten(Log()) == std::vector<int>({10}); }));
  EXPECT_EQ(Band(10), twelve);
  Subscribe(intermediate, 4129 + 10, true);
  ASSERT_TRUE(Spin([&] { return mClient->Count(4129 + 10) == 1; }));
  for (size_t k = before; k < mClient->mInforms.size(); ++k)
    if (mClient->mInforms[k].mMethod == 4129 + 10) {
      EXPECT_EQ(mClient->mInforms[k].mPayload, beyond);
    }

  // Parametric mode: flat hardware bands, the second EQ's bands written by it; a fader
  // writes nothing.
  Send(intermediate, 4098, {4});
  ASSERT_TRUE(Spin([&] { return Band(20) == std::vector<ULONG>({1, 0, 0x10000000, 0, 0}); }));
  EXPECT_EQ(Band(10), std::vector<ULONG>({1, 0, 0x10000000, 0, 0}));
  tBytes peqBand{2};
  const ULONG peqWords[WORDS] = {0x11000008, 0xE1000008, 0x0F000008, 0x1F000008, 0xF1000008};
  for (ULONG w : peqWords) PutLong(peqBand, w);
  PutWord(peqBand, 768);
  PutWord(peqBand, 30615);
  PutWord(peqBand, 512);
  peqBand.push_back(0);
  peqBand.push_back(0);
  Send(peq, 4096, peqBand);
  ASSERT_TRUE(Spin([&] { return Band(2) == InMemory(peqWords); }));
  ClearLog();
  PutWord(fader = {}, FaderWord(-6));
  Send(intermediate, 4129 + 20, fader);
  ASSERT_TRUE(TicksPassed(2));
  EXPECT_TRUE(BandsWritten(Log()).empty()) << "parametric mode computes nothing";

  // Back to type 0: every band rewritten, the EQ path silent until the tenth tick.
  ClearLog();
  Send(intermediate, 4098, {0});
  // The mute's end: unity after the silent word.
  ASSERT_TRUE(Spin([&] {
    bool silent = false;
    for (const sLogEntry& e : Log()) {
      if (e.mAddress != path) continue;
      if ((e.mWords[0] & ~0xFu) == 0) silent = true;
      if (silent && (e.mWords[0] & ~0xFu) == 0x10000000) return true;
    }
    return false;
  }));
  log = Log();
  const std::vector<int> written = BandsWritten(log);
  ASSERT_GE(written.size(), 28u);
  std::string bands;
  for (int b : written) bands += std::to_string(b) + " ";
  for (int b = 0; b < NUMBER_OF_BANDS; ++b) ASSERT_EQ(written[size_t(b)], b) << bands;
  std::vector<ULONG> pathWrites;
  for (const sLogEntry& e : log)
    if (e.mAddress == path) pathWrites.push_back(e.mWords[0] & ~0xFu);
  // The bypass sent (unity), the mute (0), and unity again once it ends; its ten ticks are
  // counted in process, where the test drives the tick (GraphicEQTest).
  ASSERT_EQ(pathWrites.size(), 3u);
  EXPECT_EQ(pathWrites[0], 0x10000000u);
  EXPECT_EQ(pathWrites[1], 0u);
  EXPECT_EQ(pathWrites[2], 0x10000000u);
  EXPECT_EQ(Band(2), InMemory(DEFAULT_FLAT_GEQ_COEFS[2])) << "the graphic EQ's own words again";

  // Bypassed, a type change leaves the EQ path at 0.
  Send(intermediate, 4096, {1});
  ASSERT_TRUE(Spin([&] { return Word(dry) == 0x10000000u; }));
  ClearLog();
  Send(intermediate, 4098, {1});
  // Past the ten ticks a mute would last.
  ASSERT_TRUE(TicksPassed(11));
  for (const sLogEntry& e : Log())
    if (e.mAddress == path) {
      EXPECT_EQ(e.mWords[0] & ~0xFu, 0u);
    }
  EXPECT_EQ(Word(path), 0u);

  // Graph data of band 28: dropped with a trace, nothing passed on.
  const size_t informs = mClient->mInforms.size();
  tBytes bad{28};
  for (int k = 0; k < 20; ++k) bad.push_back(UBYTE(k));
  Send(intermediate, 4099, bad);
  EXPECT_TRUE(mUnit->WaitForOutput("graph data of band 28 refused"));
  Settle();
  EXPECT_EQ(mClient->mInforms.size(), informs);
}

}  // namespace
