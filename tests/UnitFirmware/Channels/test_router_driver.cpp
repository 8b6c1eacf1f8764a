// The 32/16-channel router driver against the simulated router, observed through the
// "DSP Simulator" read-back: the sequence once, then only changed entries per tick.
#include <gtest/gtest.h>

#include "ChannelMapper/OutputPolarity.h"
#include "ChannelMapper/ZynqChannelMapperDriver.h"
#include "Support/ChannelFixture.h"
#include "MixerConfiguration/MixerConfiguration.h"
#include "Simulation/DSPSimulatorReadback.h"
#include "Simulation/SimulatedBoardDrivers.h"


namespace {

// Puts the mapper driver and the read-back object on one shared cSimulatedRouter: the driver
// writes into it and the tests look at it through request messages. The driver gets to write in
// its constructor, run by SetUp, and in TickEvent, which a test calls itself, so the counters move
// at known points.
class RouterDriverTest : public cChannelFixture {
protected:
  void SetUp() override {
    cChannelFixture::SetUp();
    mConfiguration.reset(new cMixerConfiguration(64, 64));
    mConfiguration->SetZonesInUse(16);
    mReadback.reset(new cDSPSimulatorReadback(nullptr, nullptr, nullptr, nullptr, &mRouter));
    mDriver.reset(new cZynqChannelMapperDriver(mRouter, *mStorage, *mConfiguration, &mAudioCore, 32, 32,
                                               EXPANSION_MODULE_NONE, false, AEC16_MODE_DEFAULT));
    Drain();
  }
  // The driver is constructed on the configuration, the storage and the router, so it goes before
  // the configuration and the base teardown. mRouter is a plain member and outlives both objects
  // built on it.
  void TearDown() override {
    mDriver.reset();
    mReadback.reset();
    gSystemBuilder->AbortAllLinksAndExitbusy();
    mConfiguration.reset();
    cChannelFixture::TearDown();
  }
  cChannelMapper* Mapper() const { return mDriver->GetChannelMapper(); }
  struct sWord {
    bool mWritten;
    ULONG mWord;
  };
  // Words of one router window, read through the read-back object.
  std::vector<sWord> Read(UBYTE window, UWORD address, UWORD count) {
    // Address and count travel with the high byte first: address 537 goes out as 0x02, 0x19.
    const sRecordedMessage reply =
        Request(mReadback.get(), cDSPSimulatorReadback::METHOD_READ_ROUTER,
                {window, UBYTE(address >> 8), UBYTE(address), UBYTE(count >> 8), UBYTE(count)});
    std::vector<sWord> out;
    if (reply.mMethod != M_REPLY_OK) return out;
    // Five bytes make one word: the written flag, then 32 bits as two 16-bit halves, high half
    // first.
    for (size_t k = 0; k + 5 <= reply.mPayload.size(); k += 5)
      out.push_back({reply.mPayload[k] != 0, ULONG(WordAt(reply.mPayload, k + 1)) << 16 | WordAt(reply.mPayload, k + 3)});
    return out;
  }
  sWord ReadOne(UBYTE window, UWORD address) {
    auto words = Read(window, address, 1);
    // An empty reply must not be indexed; it becomes an unwritten 0xDEAD, which is easy to spot in
    // a failure message.
    return words.empty() ? sWord{false, 0xDEAD} : words[0];
  }
  // Writes to the sequence, the map and the coefficients so far.
  std::vector<ULONG> Counters() {
    const sRecordedMessage reply = Request(mReadback.get(), cDSPSimulatorReadback::METHOD_READ_ROUTER_COUNTERS);
    std::vector<ULONG> out;
    // Four bytes per counter, high half first; the tests index the result as 0 sequence, 1 map, 2
    // coefficients.
    for (size_t k = 0; k + 4 <= reply.mPayload.size(); k += 4)
      out.push_back(ULONG(WordAt(reply.mPayload, k)) << 16 | WordAt(reply.mPayload, k + 2));
    return out;
  }

  std::unique_ptr<cMixerConfiguration> mConfiguration;
  cSimulatedRouter mRouter;
  tOwned<cDSPSimulatorReadback> mReadback;
  tOwned<cZynqChannelMapperDriver> mDriver;
};

TEST_F(RouterDriverTest, SequenceOnceThenChangedEntriesPerTick) {
  EXPECT_EQ(Counters(), (std::vector<ULONG>{2048, 0, 0})) << "the sequence at construction, nothing else";
  EXPECT_EQ(ReadOne(cSimulatedRouter::WINDOW_SEQUENCE, 0).mWord, 0xE800u);
  EXPECT_EQ(ReadOne(cSimulatedRouter::WINDOW_SEQUENCE, 1295).mWord, 0xF0FFu);
  // A zero word alone would prove nothing, so the written flag shows that the fill reached the
  // last of the 2048 words.
  EXPECT_TRUE(ReadOne(cSimulatedRouter::WINDOW_SEQUENCE, 2047).mWritten);
  EXPECT_EQ(ReadOne(cSimulatedRouter::WINDOW_SEQUENCE, 2047).mWord, 0u);

  mDriver->TickEvent();
  const std::vector<ULONG> first = Counters();
  EXPECT_EQ(first[2], 538u) << "every coefficient once";
  EXPECT_GT(first[1], 0u);
  EXPECT_EQ(ReadOne(cSimulatedRouter::WINDOW_COEFFICIENTS, 0).mWord, ULONG(cChannelMapper::UNITY));
  EXPECT_EQ(ReadOne(cSimulatedRouter::WINDOW_COEFFICIENTS, 9).mWord, ULONG(-cChannelMapper::UNITY));
  // Local output 3 plays zone output 3: port 7, element 259, not silent.
  EXPECT_EQ(ReadOne(cSimulatedRouter::WINDOW_MAP, 3).mWord, 0x1000u | (259u << 13) | (7u << 24));
  EXPECT_FALSE(ReadOne(cSimulatedRouter::WINDOW_MAP, 2047).mWritten) << "never patched";

  mDriver->TickEvent();
  // Comparing the three counters together also shows that the sequence is not written again.
  EXPECT_EQ(Counters(), first) << "nothing changed, nothing written";

  // One polarity change: one map entry at the next tick.
  Send(Mapper()->GetOutputPolarity(), 4096 + 3, Byte(1));
  // Set before the same tick as the polarity, so one tick has to pick up a map change and a
  // coefficient change.
  Mapper()->SetUnitInputGain(2, -600);
  mDriver->TickEvent();
  const std::vector<ULONG> after = Counters();
  EXPECT_EQ(after[1], first[1] + 1);
  EXPECT_EQ(after[2], first[2] + 2) << "a trim writes its pair";
  // The polarity sits in bit 0; port, element and the 0x1000 bit stay, which gives 0x07207001.
  EXPECT_EQ(ReadOne(cSimulatedRouter::WINDOW_MAP, 3).mWord, 1u | 0x1000u | (259u << 13) | (7u << 24));
  // Address 7 holds the negative half of the pair, compared as a 32-bit two's complement word.
  EXPECT_EQ(ReadOne(cSimulatedRouter::WINDOW_COEFFICIENTS, 7).mWord, ULONG(-TrimCoefficient(-600)));

  // Silence: no 0x1000, the no-source port, element 0.
  Mapper()->MonitorInputsFromSilence();
  mDriver->TickEvent();
  const UWORD monitor = Mapper()->GetChannelMapIndex(cChannelMapper::PORT_MONITOR_PROCESSOR);
  EXPECT_EQ(ReadOne(cSimulatedRouter::WINDOW_MAP, UWORD(monitor + 16)).mWord, 16u << 24);
}

TEST_F(RouterDriverTest, ReadBackRefusesBadRequests) {
  struct sCase {
    std::vector<UBYTE> mRequest;
  } cases[] = {
      {{3, 0, 0, 0, 1}},        // no such window
      {{2, 0x02, 0x19, 0, 2}},  // 537 + 2 beyond the coefficients
      {{1, 0, 0, 0x03, 0xE9}},  // 1001 words
      {{1, 0, 0, 0}},           // short
  };
  // 0x0219 is 537, the last coefficient, so a count of 2 runs one word past the end. The answer
  // has to be M_REPLY_FAIL, not a shortened list.
  for (const sCase& c : cases)
    EXPECT_EQ(Request(mReadback.get(), cDSPSimulatorReadback::METHOD_READ_ROUTER, c.mRequest).mMethod, M_REPLY_FAIL);
  // The counter request takes no payload, so one extra byte is enough for a refusal.
  EXPECT_EQ(Request(mReadback.get(), cDSPSimulatorReadback::METHOD_READ_ROUTER_COUNTERS, {1}).mMethod, M_REPLY_FAIL);
  // Address 3729 has to be accepted although the driver here was built with 32, 32.
  EXPECT_EQ(Read(1, 3729, 1).size(), 1u) << "the map window holds the 64-channel size";
}

}  // namespace
