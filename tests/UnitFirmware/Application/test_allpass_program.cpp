// The allpass section and output polarity of zone 01 on a simulated 32-channel unit
// program, over VIDur TCP on 127.0.0.1: its default status and the words the "DSP
// Simulator" read-back shows of the mix processor, changed through the intermediate.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "BrindelAndQuendle/FPGAMixProcBrindel.h"
#include "Support/UnitProgramClient.h"

namespace {

using namespace nUnitProgram;

const double M = 268435456.0;
const double PI = 3.14159265358979323846;
ULONG W(double c) { return ULONG(SLONG(c * M)) + 8u; }
double Frequency(UWORD code) { return 4.0 * std::pow(2.0, code / 4608.0); }
std::vector<ULONG> SecondOrder(UWORD code, UWORD q) {
  const double theta = 2.0 * PI * Frequency(code) / 96000.0;
  const double alpha = std::sin(theta) / (2.0 * q / 256.0);
  const double b0 = (1.0 - alpha) / (1.0 + alpha);
  const double b1 = -2.0 * std::cos(theta) / (1.0 + alpha);
  const ULONG w[5] = {W(b0), W(b1), W(1.0), W(-b1), W(-b0)};
  return InMemory(w);
}
std::vector<ULONG> FirstOrder(UWORD code) {
  const double t = std::tan(PI * Frequency(code) / 96000.0);
  const double a = (t - 1.0) / (t + 1.0);
  const ULONG w[5] = {W(a), W(1.0), W(0.0), W(-a), W(0.0)};
  return InMemory(w);
}
std::vector<ULONG> Identity() {
  const ULONG w[5] = {W(1.0), 8, 8, 8, 8};
  return InMemory(w);
}

class AllpassProgramTest : public cUnitProgramFixture {};

TEST_F(AllpassProgramTest, ZoneAllpassOverTCP) {
  ASSERT_NE(Simulator(), INVALID_HANDLE);
  const VX_NET_DATA_SCALE allpass = Find("Allpass EQ, Zone 01");
  const VX_NET_DATA_SCALE intermediate = Find("AllPass, ZoneChannel 01 - Intermediate");
  ASSERT_NE(allpass, INVALID_HANDLE);
  ASSERT_NE(intermediate, INVALID_HANDLE);
  std::unique_ptr<cFPGAMixProc> map(CreateBrindelMixProc(nullptr, FDSP_MIX_PROCESSOR));
  const UWORD section = map->GetAllpassFilterCoeffBase(0);
  const UWORD polarity = map->GetPolarityCoeffBase(0);
  auto words = [&] { return Image(FDSP_MIX_PROCESSOR, section, 5); };
  auto sign = [&] { return ImageWord(FDSP_MIX_PROCESSOR, polarity); };

  const sReceived status = Request(allpass, M_ALL_GET_CURRENT_STORE);
  ASSERT_EQ(status.mMethod, VX_NET_DATA_SCALE(M_REPLY_OK));
  EXPECT_EQ(status.mPayload, tBytes({1, 1, 0x8F, 0x63, 0, 181, 22, 0}));
  EXPECT_EQ(words(), Identity());
  EXPECT_EQ(sign(), 0x10000000u);

  // The intermediate has learnt the allpass's state with its link.
  Send(intermediate, 4096, {0});
  ASSERT_TRUE(Spin([&] { return words() == SecondOrder(36707, 181); }));
  Send(intermediate, 4100, {1});
  ASSERT_TRUE(Spin([&] { return sign() == 0xF0000000u; }));
  Send(intermediate, 4096, {1});
  ASSERT_TRUE(Spin([&] { return words() == Identity() && sign() == 0x10000000u; }));
  Send(intermediate, 4096, {0});
  Send(intermediate, 4097, {21});
  ASSERT_TRUE(Spin([&] { return words() == FirstOrder(36707) && sign() == 0xF0000000u; }));

  // Type 5 is refused: a subscriber ends on the type in use.
  Subscribe(intermediate, 4097);
  Send(intermediate, 4097, {5});
  ASSERT_TRUE(Spin([&] { return mClient->Last(4097) == tBytes({21}); }));
  Settle();
  EXPECT_EQ(mClient->mInforms.back().mMethod, 4097u);
  EXPECT_EQ(mClient->mInforms.back().mPayload, tBytes({21}));
  EXPECT_EQ(Request(allpass, M_ALL_GET_CURRENT_STORE).mPayload, tBytes({1, 0, 0x8F, 0x63, 0, 181, 21, 1}));

  // Q word 0 on a second-order section: finite words (Q limited to 0.5 for the computation).
  Send(intermediate, 4097, {22});
  Send(intermediate, 4099, {0, 0});
  ASSERT_TRUE(Spin([&] { return words() == SecondOrder(36707, 128); }));
  EXPECT_EQ(Request(allpass, M_ALL_GET_CURRENT_STORE).mPayload, tBytes({1, 0, 0x8F, 0x63, 0, 0, 22, 1}));
}

}  // namespace
