// The compressor of input channel 01 on a simulated 32-channel unit program, over VIDur
// TCP on 127.0.0.1: its default status and words (read back from the input processor),
// a type switch, wet/dry, the makeup clamp seen by another subscriber, refused types and
// statuses, and a restart on the same data root.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

#include "Conversions.h"
#include "DSP/CoeffLookup.h"
#include "DSP/FPGAInputProc.h"
#include "ProcessingBlocks/Compressor.h"
#include "BrindelAndQuendle/FPGAMixProcBrindel.h"
#include "Support/UnitProgramClient.h"

namespace {

using namespace nUnitProgram;
typedef sCompressorParamAddressList A;

// Offsets of the 17 words from the channel base, by address-list index.
const UWORD OFFSETS[A::COUNT] = {74, 75, 76, 77, 79, 81, 82, 80, 83, 84, 87, 86, 85, 89, 90, 91, 88};
const UWORD BASE = cFPGAInputProc::GetChannelBaseAddress(0);

ULONG Masked(ULONG w) { return w & ~0xFu; }
ULONG Gain(GAIN g) { return Masked(COEFF_LOOKUP.GetCoeffS3d24(g, false)); }
tBytes Code(GAIN g) { return {UBYTE(GainToUWORD(g) >> 8), UBYTE(GainToUWORD(g))}; }

class CompressorProgramTest : public cUnitProgramFixture {
protected:
  // The 17 words by index.
  std::map<int, ULONG> Words() {
    const std::vector<ULONG> image = Image(FDSP_INPUT_PROCESSOR, BASE, 92);
    std::map<int, ULONG> out;
    if (image.size() != 92) return out;
    for (int k = 0; k < A::COUNT; ++k) out[k] = image[OFFSETS[k]];
    return out;
  }
  std::vector<tBytes> Heard(const cClient& client, VX_NET_DATA_SCALE method) {
    std::vector<tBytes> out;
    for (const sReceived& r : client.mInforms)
      if (r.mMethod == method) out.push_back(r.mPayload);
    return out;
  }
  // A second client on the same connection subscribes to method of object.
  void SubscribeOther(VX_NET_DATA_SCALE object, VX_NET_DATA_SCALE method) {
    tBytes p;
    PutWord(p, 0);
    if (NetworkIsConnectionVIDurV2(mConnection)) {
      PutLong(p, mOther->GetHandle());
      PutLong(p, method);
      PutLong(p, method);
    } else {
      PutWord(p, UWORD(mOther->GetHandle()));
      PutWord(p, UWORD(method));
      PutWord(p, UWORD(method));
    }
    p.push_back(0);
    p.push_back(0);
    Send(object, M_OBJECT_ADD_TO_INFORM_LIST, p);
  }
  void TearDown() override {
    {
      cSyscallLocker lock;
      mOther.reset();
    }
    cUnitProgramFixture::TearDown();
  }

  tOwned<cClient> mOther;
};

TEST_F(CompressorProgramTest, InputChannelCompressorOverTCP) {
  ASSERT_NE(Simulator(), INVALID_HANDLE);
  VX_NET_DATA_SCALE comp = Find("Compressor Input Channel 01");
  ASSERT_NE(comp, INVALID_HANDLE);
  {
    cSyscallLocker lock;
    mOther.reset(new cClient("Other Client"));
  }

  // Defaults: the 116-byte status and the words it implies, after the key filter's two
  // biquads at base + 64.
  const sReceived status = Request(comp, M_ALL_GET_CURRENT_STORE);
  ASSERT_EQ(status.mMethod, VX_NET_DATA_SCALE(M_REPLY_OK));
  ASSERT_EQ(status.mPayload.size(), 116u);
  EXPECT_EQ(status.mPayload[0], 1);
  EXPECT_EQ(status.mPayload[1], 1) << "manual RMS";
  const std::vector<ULONG> image = Image(FDSP_INPUT_PROCESSOR, UWORD(BASE + 64), 28);
  ASSERT_EQ(image.size(), 28u);
  for (int band = 0; band < 2; ++band) {
    ULONG words[5];
    for (int k = 0; k < 5; ++k) words[k] = Long(status.mPayload, size_t(54 + 29 * band + 4 * k));
    EXPECT_EQ(std::vector<ULONG>(image.begin() + 5 * band, image.begin() + 5 * band + 5), InMemory(words)) << band;
  }
  std::map<int, ULONG> defaults = {
      {A::HOLD, 0x900},
      {A::PEAK_HOLD_DECAY, 0x0FF779C0},
      {A::DETECTOR_MODE_A, 0x000A0000},
      {A::DETECTOR_MODE_B, 0x00090000},
      {A::THRESHOLD, Masked(cCompressorDriver::ThresholdWord(-1536))},
      {A::KNEE_1, 0x10000000},
      {A::KNEE_2, 0},
      {A::KNEE_3, 0},
      {A::RATIO, Masked(cCompressorDriver::RatioWord(1.0 / 3.0 - 1.0))},
      {A::GAIN_REDUCTION_LIMIT, 0xF5A36C00},
      {A::LINEAR_RELEASE_STEP, 0},
      {A::EXPONENTIAL_RELEASE, Masked(cCompressorDriver::OnePoleCoefficient(UWORDToTime(31374), 1.0))},
      {A::ATTACK, Masked(cCompressorDriver::OnePoleCoefficient(UWORDToTime(21823), 1.0))},
      {A::MAKEUP_GAIN, Gain(0)},
      {A::DRY_GAIN, Gain(0)},
      {A::WET_GAIN, 0},
      {A::INPUT_GAIN, Gain(0)}};
  EXPECT_EQ(Words(), defaults);
  // Zone 01's compressor on the mix processor, by the mix processor's own list.
  {
    std::unique_ptr<cFPGAMixProc> mix(CreateBrindelMixProc(nullptr, FDSP_MIX_2_PROCESSOR));
    const sCompressorParamAddressList* list = mix->GetCompParameterBase(0);
    ASSERT_NE(Find("Compressor, Zone 01"), INVALID_HANDLE);
    for (int k = 0; k < A::COUNT; ++k) EXPECT_EQ(ImageWord(FDSP_MIX_2_PROCESSOR, list->mAddress[k]), defaults[k]) << k;
    const std::vector<ULONG> biquad = Image(FDSP_MIX_2_PROCESSOR, mix->GetCompSideChainPEQAddress(0), 1);
    ASSERT_EQ(biquad.size(), 1u);
    EXPECT_EQ(biquad[0] & 1u, 1u) << "the key filter's first biquad";
  }

  // Type 0 from this client: only the detector and release words change; another
  // subscriber hears the type and nothing else.
  SubscribeOther(comp, 4104);
  SubscribeOther(comp, 4102);
  Subscribe(comp, 4104);
  Send(comp, 4104, {0});
  std::map<int, ULONG> peak = defaults;
  peak[A::DETECTOR_MODE_A] = 0;
  peak[A::DETECTOR_MODE_B] = 0;
  peak[A::EXPONENTIAL_RELEASE] = 0;
  peak[A::LINEAR_RELEASE_STEP] = Masked(cCompressorDriver::LinearReleaseStep(UWORDToTime(31374)));
  ASSERT_TRUE(Spin([&] { return Words() == peak; }));
  EXPECT_EQ(Heard(*mOther, 4104), std::vector<tBytes>({{0}}));
  EXPECT_TRUE(Heard(*mClient, 4104).empty()) << "the sender hears nothing: the type was taken";

  // Enable, then parallel with a dry gain.
  Send(comp, 4103, {1});
  ASSERT_TRUE(Spin([&] { return Words()[A::DRY_GAIN] == 0 && Words()[A::WET_GAIN] == Gain(0); }));
  Send(comp, 4129, Code(-1536));
  Send(comp, 4130, {1});
  ASSERT_TRUE(Spin([&] { return Words()[A::DRY_GAIN] == Gain(-1536) && Words()[A::WET_GAIN] == Gain(0); }));

  // Makeup +20 dB: written clamped; the other subscriber hears the request, then the clamp;
  // later syncs agree with the clamp.
  Send(comp, 4102, Code(5120));
  ASSERT_TRUE(Spin([&] { return Heard(*mOther, 4102).size() == 2; }));
  EXPECT_EQ(Heard(*mOther, 4102), std::vector<tBytes>({Code(5120), Code(4608)}));
  EXPECT_EQ(Words()[A::MAKEUP_GAIN], Gain(4608));
  Subscribe(comp, 4102, true);
  Subscribe(comp, 4101, true);
  ASSERT_TRUE(Spin([&] { return !Heard(*mClient, 4101).empty() && !Heard(*mClient, 4102).empty(); }));
  EXPECT_EQ(Heard(*mClient, 4102).back(), Code(4608));
  tBytes range = Code(0);
  range.insert(range.end(), {UBYTE(GainToUWORD(4608) >> 8), UBYTE(GainToUWORD(4608)), 0});
  EXPECT_EQ(Heard(*mClient, 4101).back(), range);

  // Type 3: traced and answered with the current type.
  Send(comp, 4104, {3});
  EXPECT_TRUE(mUnit->WaitForOutput("Cant SetCompressType: 3"));
  ASSERT_TRUE(Spin([&] { return !Heard(*mClient, 4104).empty(); }));
  EXPECT_EQ(Heard(*mClient, 4104).back(), tBytes({0}));

  // A status with type 5 changes nothing; a 100-byte status is dropped.
  const tBytes before = Request(comp, M_ALL_GET_CURRENT_STORE).mPayload;
  const std::map<int, ULONG> words = Words();
  tBytes five = before;
  five[1] = 5;
  five[2] = 0;
  Send(comp, M_ALL_SET_CURRENT_STORE, five);
  EXPECT_TRUE(mUnit->WaitForOutput("Cant change to CompressType: 5"));
  tBytes shortStatus(before.begin(), before.begin() + 100);
  shortStatus[2] = 0;
  Send(comp, M_ALL_SET_CURRENT_STORE, shortStatus);
  EXPECT_TRUE(mUnit->WaitForOutput("of 100 bytes refused"));
  EXPECT_EQ(Request(comp, M_ALL_GET_CURRENT_STORE).mPayload, before);
  EXPECT_EQ(Words(), words);

  // A restart on the same data root: the same status, the words and both key-filter
  // biquads written at start.
  {
    cSyscallLocker lock;
    mOther.reset();
  }
  RestartUnit();
  comp = Find("Compressor Input Channel 01");
  ASSERT_NE(comp, INVALID_HANDLE);
  EXPECT_EQ(Request(comp, M_ALL_GET_CURRENT_STORE).mPayload, before);
  EXPECT_EQ(Words(), words);
  std::map<UWORD, int> written;
  for (const sLogEntry& e : Log(FDSP_INPUT_PROCESSOR)) written[e.mAddress] += 1;
  for (int k = 0; k < A::COUNT; ++k) EXPECT_GE(written[UWORD(BASE + OFFSETS[k])], 1) << k;
  EXPECT_GE(written[UWORD(BASE + 64)], 1);
  EXPECT_GE(written[UWORD(BASE + 69)], 1);
}

}  // namespace
