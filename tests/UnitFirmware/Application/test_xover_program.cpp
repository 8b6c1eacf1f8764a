// Zone crossovers and the input stereo image on a simulated 32-channel unit program, over
// VIDur TCP on 127.0.0.1: zone 01 given two crossover ways, an edge change read back as
// the ways' EQ words in the mix processor, a way level as "Mixer" holds it, and the stereo
// image coefficients of input 01 in the input processor.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "DSP/BiquadFunctions.h"
#include "DSP/CoeffLookup.h"
#include "DSP/FPGAInputProc.h"
#include "MixerConfiguration/MixerConfigurationNonVolatile.h"
#include "ProcessingBlocks/StereoImage.h"
#include "ProcessingBlocks/XOverIntermediate.h"
#include "BrindelAndQuendle/FPGAMixProcBrindel.h"
#include "Support/UnitProgramClient.h"

namespace {

using namespace nUnitProgram;

std::vector<ULONG> EdgeInMemory(int band, UBYTE type, UWORD code) {
  ULONG w[5];
  cXOverIntermediate::EdgeBandWords("", band, type, code, false, w);
  return InMemory(w);
}
ULONG Coefficient(GAIN gain, bool negate = false) { return COEFF_LOOKUP.GetCoeffS3d24(gain, negate) & ~0xFu; }

class XOverProgramTest : public cUnitProgramFixture {};

TEST_F(XOverProgramTest, CrossoverLevelsAndStereoImageOverTCP) {
  ASSERT_NE(Simulator(), INVALID_HANDLE);
  const VX_NET_DATA_SCALE configuration = Find(cMixerConfigurationNonVolatile::OBJECT_NAME);
  ASSERT_NE(configuration, INVALID_HANDLE);

  // The zone record of this unit's size: 4 zones in use, zone 01 with two ways, stored.
  Subscribe(configuration, cMixerConfigurationNonVolatile::M_ZONE_CONFIG, true);
  ASSERT_TRUE(Spin([&] { return mClient->Count(cMixerConfigurationNonVolatile::M_ZONE_CONFIG) > 0; }));
  tBytes record = mClient->mInforms.back().mPayload;
  const size_t zones = (record.size() - 2) / 2;
  ASSERT_GE(zones, 4u);
  std::fill(record.begin(), record.end(), 0);
  record[0] = 4;
  record[1] = 2;
  record.back() = 1;
  ASSERT_TRUE(ZonesChanged(record));
  const VX_NET_DATA_SCALE intermediate = Find("XOver 01 - Intermediate");
  ASSERT_NE(intermediate, INVALID_HANDLE);
  const VX_NET_DATA_SCALE levels = Find("XOver Levels 01");
  const VX_NET_DATA_SCALE way1 = Find("Parametric EQ, XOver Zone 01 Way 02 - 02");
  ASSERT_NE(levels, INVALID_HANDLE);
  ASSERT_NE(way1, INVALID_HANDLE);

  // Mixes 4 and 5 are the ways; way 0's high edge moves, way 1's low edge follows (linked).
  std::unique_ptr<cFPGAMixProc> map(CreateBrindelMixProc(nullptr, FDSP_MIX_PROCESSOR));
  const UWORD way0Base = map->GetPEQCoeffBase(4), way1Base = map->GetPEQCoeffBase(5);
  const UWORD C_5K = 47406, C_4K = 45922;
  // Linked once both ways' EQs have handed over their crossover defaults (4 kHz between).
  Subscribe(intermediate, 4116, true);
  Subscribe(intermediate, 4117, true);
  auto heard = [&](VX_NET_DATA_SCALE method) {
    for (const sReceived& r : mClient->mInforms)
      if (r.mMethod == method && r.mPayload == tBytes({UBYTE(C_4K >> 8), UBYTE(C_4K)})) return true;
    return false;
  };
  ASSERT_TRUE(Spin([&] { return heard(4116) && heard(4117); }));
  Send(intermediate, 4116, {UBYTE(C_5K >> 8), UBYTE(C_5K)});
  ASSERT_TRUE(Spin([&] {
    return Image(FDSP_MIX_PROCESSOR, UWORD(way0Base + 30), 5) == EdgeInMemory(6, nPEQ::PEQ_LPASS_LWR_24, C_5K);
  }));
  ASSERT_TRUE(Spin([&] {
    return Image(FDSP_MIX_PROCESSOR, way1Base, 5) == EdgeInMemory(0, nPEQ::PEQ_HPASS_LWR_24, C_5K);
  }));
  const sReceived status = Request(way1, M_ALL_GET_CURRENT_STORE);
  ASSERT_EQ(status.mPayload.size(), 8u * 28 + 2);
  EXPECT_EQ(UWORD(status.mPayload[1 + 22] << 8 | status.mPayload[1 + 23]), C_5K) << "way 1's band 0 code";

  // A way's level reaches "Mixer" (mix 4's output gain).
  const VX_NET_DATA_SCALE mixer = Find("Mixer");
  ASSERT_NE(mixer, INVALID_HANDLE);
  Subscribe(mixer, 0x7104);
  Send(levels, 4096, {0x70, 0x00});
  EXPECT_TRUE(Spin([&] { return mClient->Last(0x7104) == tBytes({0x70, 0x00}); }));

  // Input 01 is mono: whatever width it is given, it runs alone.
  const VX_NET_DATA_SCALE image = Find("Stereo Image Input Channel 01");
  ASSERT_NE(image, INVALID_HANDLE);
  const UWORD input = cFPGAInputProc::GetStereoImageInputCoeffAddress(0);
  const UWORD contribution = cFPGAInputProc::GetStereoImageStereoContributionCoeffAddress(0);
  Send(image, 4096, {0, 50});
  ASSERT_TRUE(TicksPassed(2));
  EXPECT_EQ(ImageWord(FDSP_INPUT_PROCESSOR, input), Coefficient(0));
  EXPECT_EQ(ImageWord(FDSP_INPUT_PROCESSOR, contribution), 0u);
  EXPECT_EQ(Request(image, M_ALL_GET_CURRENT_STORE).mPayload, tBytes({1, 0, 50, 0}));

  // Inputs 01 and 02 made a pair: reset to full width, then narrowed together by the client.
  tBytes pairs(64, 0);
  pairs[0] = 1;
  // Rebuilt while the unit takes the pairs; the new links are made then.
  Send(configuration, cMixerConfigurationNonVolatile::M_INPUT_STEREO_PAIRS, pairs);
  ASSERT_TRUE(LinksMade());
  const VX_NET_DATA_SCALE pair = Find("Stereo Image Input Channel 01 - Intermediate");
  ASSERT_NE(pair, INVALID_HANDLE);
  EXPECT_EQ(Request(image, M_ALL_GET_CURRENT_STORE).mPayload, tBytes({1, 0, 100, 0})) << "linking resets";
  Send(pair, 4097, {0, 50});
  const UWORD rightInput = cFPGAInputProc::GetStereoImageInputCoeffAddress(1);
  const UWORD rightContribution = cFPGAInputProc::GetStereoImageStereoContributionCoeffAddress(1);
  ASSERT_TRUE(Spin([&] {
    return ImageWord(FDSP_INPUT_PROCESSOR, input) == Coefficient(-352) &&
           ImageWord(FDSP_INPUT_PROCESSOR, contribution) == Coefficient(-4271) &&
           ImageWord(FDSP_INPUT_PROCESSOR, rightInput) == Coefficient(-352) &&
           ImageWord(FDSP_INPUT_PROCESSOR, rightContribution) == Coefficient(-4271);
  }));
}

}  // namespace
