// The signal generators on a simulated 32-channel unit program, over VIDur TCP on
// 127.0.0.1: default status and gain sync, and the order of the silent type changes as
// the "DSP Simulator" read-back logs them on the monitor processor.
#include <gtest/gtest.h>

#include <vector>

#include "Support/UnitProgramClient.h"

namespace {

using namespace nUnitProgram;

// Generator 01: oscillator gain 0, noise gain 1, biquads 2 and 7, oscillator 54 and 55.
const UWORD OSCILLATOR_GAIN = 0;
const UWORD NOISE_GAIN = 1;
const UWORD FIRST_BIQUAD = 2;
const UWORD SECOND_BIQUAD = 7;
const UWORD OSCILLATOR_COEFFICIENT = 54;
const UWORD OSCILLATOR_START_TAP = 55;

class SignalGeneratorProgramTest : public cUnitProgramFixture {
protected:
  // Generator 01's commands in the monitor processor's log.
  std::vector<sLogEntry> GeneratorWrites() {
    std::vector<sLogEntry> out;
    for (const sLogEntry& e : Log(FDSP_MONITOR_PROCESSOR))
      if (e.mAddress < 8 || e.mAddress == OSCILLATOR_COEFFICIENT || e.mAddress == OSCILLATOR_START_TAP)
        out.push_back(e);
    return out;
  }
  // Checks one silent update in writes, in the generator's order: both gains and both
  // filters to 0, then the signal words, then the level. The ticks they fall on are checked
  // in process, where the test drives the tick (SignalGeneratorTest).
  void ExpectSilentUpdate(const std::vector<sLogEntry>& writes, const std::vector<UWORD>& signalAddresses,
                          UWORD levelAddress) {
    ASSERT_GE(writes.size(), 4 + signalAddresses.size() + 2);
    const std::vector<UWORD> silent{OSCILLATOR_GAIN, NOISE_GAIN, FIRST_BIQUAD, SECOND_BIQUAD};
    for (size_t k = 0; k < 4; ++k) {
      EXPECT_EQ(writes[k].mAddress, silent[k]);
      EXPECT_EQ(writes[k].mWords[0], k < 2 ? 0u : 1u) << "zero words (a biquad's first word has bit 0 set)";
    }
    for (size_t k = 0; k < signalAddresses.size(); ++k) EXPECT_EQ(writes[4 + k].mAddress, signalAddresses[k]);
    const sLogEntry& oscillator = writes[4 + signalAddresses.size()];
    const sLogEntry& noise = writes[5 + signalAddresses.size()];
    EXPECT_EQ(oscillator.mAddress, OSCILLATOR_GAIN);
    EXPECT_EQ(noise.mAddress, NOISE_GAIN);
    const ULONG level = levelAddress == OSCILLATOR_GAIN ? oscillator.mWords[0] : noise.mWords[0];
    const ULONG other = levelAddress == OSCILLATOR_GAIN ? noise.mWords[0] : oscillator.mWords[0];
    EXPECT_NE(level, 0u);
    EXPECT_EQ(other, 0u);
  }
  // The gain the client hears next.
  tBytes HeardGain(size_t before) {
    if (!Spin([&] { return mClient->Count(4098) > before; })) return {};
    return mClient->Last(4098);
  }

  VX_NET_DATA_SCALE mGenerator = INVALID_HANDLE;
};

TEST_F(SignalGeneratorProgramTest, SilentStartAndTypeChangesOverTCP) {
  ASSERT_NE(Simulator(), INVALID_HANDLE);
  mGenerator = Find("Signal Generator 01");
  ASSERT_NE(mGenerator, INVALID_HANDLE);
  ASSERT_NE(Find("Signal Generator 08"), INVALID_HANDLE);
  const sReceived status = Request(mGenerator, M_ALL_GET_CURRENT_STORE);
  ASSERT_EQ(status.mMethod, VX_NET_DATA_SCALE(M_REPLY_OK));
  EXPECT_EQ(status.mPayload, tBytes({1, 0, 0x7A, 0x11, 0xE2, 0x00, 0}));
  Subscribe(mGenerator, 4098, true);
  EXPECT_EQ(HeardGain(0), tBytes({0x80, 0x0A})) << "the kept default, +10/256 dB to clients";

  // The start-up, as logged since boot.
  ASSERT_TRUE(Spin([&] { return GeneratorWrites().size() >= 8; }));
  ExpectSilentUpdate(GeneratorWrites(), {OSCILLATOR_START_TAP, OSCILLATOR_COEFFICIENT}, OSCILLATOR_GAIN);

  // Pink noise: the same order, its words and then the noise gain.
  ClearLog();
  Send(mGenerator, 4096, {2});
  ASSERT_TRUE(Spin([&] { return GeneratorWrites().size() >= 8; }));
  const std::vector<sLogEntry> pink = GeneratorWrites();
  ExpectSilentUpdate(pink, {FIRST_BIQUAD, SECOND_BIQUAD}, NOISE_GAIN);
  // The first pink group as sent: low nibbles cleared, bit 0 of the first word set.
  EXPECT_EQ(pink[4].mWords, (std::vector<ULONG>{0xFF7FA841, 0x00582380, 0x00D87BB0, 0x0B780220, 0x346F1890}));
  EXPECT_EQ(ImageWord(FDSP_MONITOR_PROCESSOR, NOISE_GAIN), pink.back().mWords[0]);

  // Gain off and code 2: the output off, stored as off.
  for (UBYTE low : {0, 2}) {
    Send(mGenerator, 4098, {0x80, 0x00});
    ASSERT_TRUE(Spin([&] { return ImageWord(FDSP_MONITOR_PROCESSOR, NOISE_GAIN) != 0; })) << int(low);
    Send(mGenerator, 4098, {0, low});
    ASSERT_TRUE(Spin([&] { return ImageWord(FDSP_MONITOR_PROCESSOR, NOISE_GAIN) == 0; })) << int(low);
    EXPECT_EQ(Request(mGenerator, M_ALL_GET_CURRENT_STORE).mPayload, tBytes({1, 2, 0x7A, 0x11, 0x80, 0x01, 0}))
        << int(low);
  }
  // A status informs the client of the gain as its code: one near the top of the signed
  // range is heard at the top, not wrapped.
  const size_t heard = mClient->Count(4098);
  Send(mGenerator, M_ALL_SET_CURRENT_STORE, {1, 2, 0x7A, 0x11, 0x7D, 0x00, 0});
  EXPECT_EQ(HeardGain(heard), tBytes({0xFF, 0xFF}));

  // Band-pass noise at 4 Hz: the output word saturates at the largest positive word.
  Send(mGenerator, 4097, {0, 0});
  Send(mGenerator, 4096, {3});
  ASSERT_TRUE(Spin([&] { return ImageWord(FDSP_MONITOR_PROCESSOR, SECOND_BIQUAD + 2) == 0x7FFFFFF0u; }));
  EXPECT_EQ(ImageWord(FDSP_MONITOR_PROCESSOR, FIRST_BIQUAD + 1), 0x70u);
  EXPECT_EQ(Request(mGenerator, M_ALL_GET_CURRENT_STORE).mPayload, tBytes({1, 3, 0, 0, 0x7D, 0x00, 0}));
}

}  // namespace
