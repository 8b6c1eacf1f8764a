// The 64-channel mix-processor map: addresses per zone channel, flag words, and the
// program, microcode and constants that reach the board controller's DSP record.
#include <gtest/gtest.h>

#include <cmath>

#include "FPGAMixProcVosker.h"
#include "Support/VoskerLink.h"
#include "TraceCapture.h"
#include "USBDriverFDSP.h"
#include "USBSPIMaster.h"

namespace {

// Drives the mix processor through the real driver and SPI master into the board's file, then
// checks what arrived in mRecord. Constructing the object in SetUp already queues its program and
// constants, so a test calls Flush before reading the record. Writes then lists the logged words
// in order.
class FPGAMixProcVosker : public cVoskerLinkFixture {
protected:
  void SetUp() override {
    StartBoard();
    mMaster.reset(new cUSBSPIMaster(mManager->mFile.get()));
    mDriver.reset(new cUSBDriverFDSP(mMaster.get()));
    mMixProc.reset(new cFPGAMixProcVosker(mDriver.get()));
  }
  // Each object was given a raw pointer to the one built before it, so they are released in
  // reverse order, and the board stops last.
  void TearDown() override {
    mMixProc.reset();
    mDriver.reset();
    mMaster.reset();
    Stop();
  }
  // Queued words reach the record on a tick.
  void Flush() {
    mDriver->TickEvent();
    Sync();
  }
  // A log entry can hold several words starting at one address. It is split into one address and
  // value pair per word, so the tests do not depend on how the driver groups its transfers.
  std::vector<std::pair<UWORD, ULONG>> Writes(ULONG from) {
    std::vector<std::pair<UWORD, ULONG>> writes;
    for (const auto& entry : mRecord.GetLog(FDSP_MIX_PROCESSOR, from, 100000))
      for (UBYTE i = 0; i < entry.mCount; ++i) writes.emplace_back(UWORD(entry.mAddress + i), entry.mWords[i]);
    return writes;
  }

  std::unique_ptr<cUSBSPIMaster> mMaster;
  std::unique_ptr<cUSBDriverFDSP> mDriver;
  std::unique_ptr<cFPGAMixProcVosker> mMixProc;
};

TEST_F(FPGAMixProcVosker, AddressesPerZoneChannel) {
  cFPGAMixProcVosker& m = *mMixProc;
  // Each zone owns 256 consecutive words, and mOffset is the place within that block, so an
  // address is zone * 256 + mOffset.
  const struct {
    const char* mName;
    UWORD (cFPGAMixProcVosker::*mGetter)(UBYTE);
    UWORD mOffset;
  } getters[] = {
      {"trim", &cFPGAMixProcVosker::GetExternalInputTrimCoefficientAddress, 0},
      {"insert return", &cFPGAMixProcVosker::GetInsertReturnParameterAddress, 1},
      {"insert bypass", &cFPGAMixProcVosker::GetInsertBypassParameterAddress, 2},
      {"PEQ", &cFPGAMixProcVosker::GetPEQCoeffBase, 3},
      {"allpass", &cFPGAMixProcVosker::GetAllpassFilterCoeffBase, 43},
      {"polarity", &cFPGAMixProcVosker::GetPolarityCoeffBase, 48},
      {"GEQ", &cFPGAMixProcVosker::GetGEQCoeffBase, 49},
      {"GEQ dry", &cFPGAMixProcVosker::GetGEQDryBypassParamAddress, 189},
      {"GEQ wet", &cFPGAMixProcVosker::GetGEQWetBypassParamAddress, 190},
      {"side-chain PEQ", &cFPGAMixProcVosker::GetCompSideChainPEQAddress, 191},
      {"insert send", &cFPGAMixProcVosker::GetInsertSendParameterAddress, 218},
      {"limiter threshold", &cFPGAMixProcVosker::GetLimiterThresholdAddress, 220},
      {"limiter attack", &cFPGAMixProcVosker::GetLimiterKAttkAddress, 221},
      {"limiter release", &cFPGAMixProcVosker::GetLimiterKRelAddress, 222},
      {"limiter bypass", &cFPGAMixProcVosker::GetLimiterBypassCoefAddress, 223},
  };
  for (const auto& g : getters)
    for (UBYTE zone : {UBYTE(0), UBYTE(5), UBYTE(63)})
      EXPECT_EQ(UWORD(zone * 256 + g.mOffset), (m.*g.mGetter)(zone)) << g.mName << " zone " << int(zone);
  // The last zone starts at 63 * 256 = 16128, so its PEQ is at 16128 + 3 and its limiter bypass at
  // 16128 + 223 = 16351.
  EXPECT_EQ(16131, m.GetPEQCoeffBase(63));
  EXPECT_EQ(16351, m.GetLimiterBypassCoefAddress(63));
  EXPECT_EQ(0, m.GetCompSCStereoFlag());
  EXPECT_EQ(1, m.GetCompSCSelfKeyedFlag());
  EXPECT_EQ(22 + 3, m.GetListenPointPtr(3));
  EXPECT_EQ(26 + 3, m.GetListenUnitPtr(3));

  // The offsets follow the index order of mAddress, not ascending addresses, and need one entry
  // for each index below COUNT. Zone 2 starts at 512, so the first address is 713.
  const UWORD compressor[] = {201, 202, 203, 204, 205, 207, 208, 206, 209, 210, 213, 212, 211, 215, 216, 217, 214};
  const sCompressorParamAddressList* list = m.GetCompParameterBase(2);
  ASSERT_NE(nullptr, list);
  for (int i = 0; i < sCompressorParamAddressList::COUNT; ++i) EXPECT_EQ(512 + compressor[i], list->mAddress[i]) << i;
  cTraceCapture traces;
  // Zones end at 63; the first one past the end gives a null list and an error trace.
  EXPECT_EQ(nullptr, m.GetCompParameterBase(64));
  EXPECT_TRUE(traces.Contains("ERROR: "));

  // Both mix-processor roles get the one object.
  cFPGAMixProcManager::SetMixProcCreator(&cFPGAMixProcVosker::Create, false);
  cFPGAMixProcManager manager(mDriver.get());
  EXPECT_NE(nullptr, dynamic_cast<cFPGAMixProcVosker*>(manager.GetFPGAMixProc1()));
  EXPECT_EQ(manager.GetFPGAMixProc1(), manager.GetFPGAMixProc2());
  // The creator is held by the class, so it is cleared to keep later tests from inheriting it.
  cFPGAMixProcManager::SetMixProcCreator(nullptr, false);
}

TEST_F(FPGAMixProcVosker, ProgramMicrocodeAndConstantsReachTheProcessor) {
  Flush();
  EXPECT_EQ(std::vector<ULONGLONG>(cFPGAMixProcVosker::MIX_FDSP_CODE.begin(), cFPGAMixProcVosker::MIX_FDSP_CODE.end()),
            mRecord.GetProgram(FDSP_MIX_PROCESSOR));
  EXPECT_EQ(26u, mRecord.GetMicrocode(FDSP_MIX_PROCESSOR).size());

  std::vector<std::pair<UWORD, ULONG>> expected = {
      {0, 0x10000000}, {1, 0xF0000000}, {2, 0}, {7, 0x10}, {4, 0x04000000}, {16, 0x40000000}};
  // Entry p is ln(2^p) / 16 with 28 fractional bits (268435456 is 2^28), truncated, with the low
  // four bits cleared. For p = 1 that is 0x00B17217, sent as 0x00B17210.
  for (int p = 0; p < 32; ++p)
    expected.emplace_back(UWORD(0x100 + p), ULONG(SLONG(std::log(std::pow(2.0, p)) / 16 * 268435456.0)) & ~0xFu);
  const std::vector<std::pair<UWORD, ULONG>> tail = {
      {17, 0x00100000}, {18, 0x100},       {3, 0x08000000},  {5, 0x02000000},  {6, 0x84A},        {8, 0xFFE4BDA8},
      {9, 0x0439AB40},  {10, 0xFD156540},  {11, 0x00E0A540}, {12, 0x0FFFEF40}, {13, 0x0FFBB960},  {14, 0x07D3ED00},
      {15, 0x02162860}, {221, 0x03AB169F}, {222, 0x0000DA6E}};
  expected.insert(expected.end(), tail.begin(), tail.end());
  // The lists above hold offsets; the constants sit from 0xE000 up, so table entry 0x101 is
  // expected at 0xE101. The comparison covers order and repeats as well as values.
  for (auto& e : expected) e.first = UWORD(0xE000 + e.first);
  EXPECT_EQ(expected, Writes(0));
}

TEST_F(FPGAMixProcVosker, FlagWords) {
  Flush();
  // Starts just after the last start-up word, so Writes(from) returns only what this test causes.
  // The Flush before it matters: back() needs a log that is not empty.
  const ULONG from = mRecord.GetLog(FDSP_MIX_PROCESSOR, 0, 100000).back().mSequence + 1;
  // Each call sends the zone's whole word, not just the changed bit. Setting bit 4, setting bit 0
  // and clearing bit 4 give 0x10, 0x11 and 0x01, and the call with bit 40 repeats 0x01.
  mMixProc->SetFlagMemory(3, 4, true);
  mMixProc->SetFlagMemory(3, 0, true);
  mMixProc->SetFlagMemory(3, 4, false);
  mMixProc->SetFlagMemory(3, 40, true);  // no such bit: the word goes out unchanged
  cTraceCapture traces;
  // An invalid zone is only traced; the expected list has no fifth write.
  mMixProc->SetFlagMemory(64, 0, true);
  EXPECT_TRUE(traces.Contains("ERROR: "));
  Flush();
  const std::vector<std::pair<UWORD, ULONG>> expected = {
      {0xE083, 0x10}, {0xE083, 0x11}, {0xE083, 0x01}, {0xE083, 0x01}};
  EXPECT_EQ(expected, Writes(from));
  EXPECT_EQ(0x01u, mMixProc->GetFlagWord(3));

  // The low four bits are cleared on the way out, so 0x12345678 arrives as 0x12345670, at 7 * 256
  // + 219 = 2011 in zone 7's own block.
  mMixProc->SetMixDirectOutCoefficient(7, 0x12345678);
  Flush();
  EXPECT_EQ(0x12345670u, mRecord.GetWord(FDSP_MIX_PROCESSOR, 7 * 256 + 219));
}

}  // namespace
