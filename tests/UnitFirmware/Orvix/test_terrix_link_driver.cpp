// The link driver base: its four SPI transactions, the mic-pre state and gain look-ups.
#include <gtest/gtest.h>

#include "TerrixTestSupport.h"
#include "TraceCapture.h"

namespace {

// Checks the link driver base at three levels: the bytes and settings of its SPI transfers, its
// fixed tables and texts, and the mic-pre state it keeps for each input. Frame and default checks
// use a separate cTestPortDriver, with a simulated SPI master or none, and take only storage from
// the rig. Gain look-ups depend on the device found at a position, so those tests first let the
// rig discover an expander and then use the rig's own driver. Setters feed the stored gain, pad
// and phantom state, from which the mic-pre word and the digital gain calls follow.
typedef cTerrixDeviceManager::sTerrixMessage tMessage;

TEST(TerrixLinkDriverTest, SPIFramesAreByteExact) {
  sTerrixRig env;
  cSimulatedSPIMaster spi;  // no model: answers read back zeros
  cTestPortDriver driver(&spi, env.Storage(), "Other Port");

  // The constructor puts length minus one into byte 0, here 4, then the target in byte 1 and the
  // command in byte 3. Byte 2 is set by hand to show that it is sent as it stands.
  tMessage reset(5, ZOZER_SOFT_RESET, 2);
  reset.mBytes[2] = 9;
  tMessage empty;
  tMessage tooLong(25, ZOZER_CHANNEL_NAMES, 0xFF);
  for (int i = 4; i < 25; ++i) tooLong.mBytes[i] = static_cast<UBYTE>(i);
  // Set after construction, so byte 0 of the message still says 24. Only the driver's cap keeps
  // the transfer within the 25 bytes of the message.
  tooLong.mLength = 30;

  struct sCase {
    const char* name;
    std::function<void()> run;
    std::vector<UBYTE> sent;
    bool writeOnly;
  };
  std::vector<UBYTE> longFrame = {0x03, 24, 0x00, 0x09, 24, 0xFF, 0xFF, ZOZER_CHANNEL_NAMES};
  for (int i = 4; i < 25; ++i) longFrame.push_back(static_cast<UBYTE>(i));
  // Filled with a value other than zero, so the zeros checked at the end must come from the read.
  UBYTE registers[2] = {0xAA, 0xAA};
  // Writes and block reads start with an operation byte, the length minus one and the address with
  // its low byte first: 0x1234 goes out as 34 12. For length 0 the length byte wraps to 0xFF and
  // no payload follows. The poll has no length byte, just the operation, the address and one byte
  // to clock the answer in.
  const std::vector<sCase> cases = {
      {"message write", [&] { driver.SendTerrixMessage(reset); }, {0x03, 4, 0x00, 0x09, 4, 2, 9, 1, 0}, true},
      {"length 0", [&] { driver.SendTerrixMessage(empty); }, {0x03, 0xFF, 0x00, 0x09}, true},
      {"capped at 25", [&] { driver.SendTerrixMessage(tooLong); }, longFrame, true},
      {"poll", [&] { driver.CheckForNewMessage(); }, {0x00, 0x00, 0x0A, 0x00}, false},
      {"read", [&] { driver.ReadTerrixMessage(3); }, {0x02, 3, 0x01, 0x0A, 0, 0, 0, 0}, false},
      {"register read", [&] { driver.ReadLocalStatus(0x1234, 2, registers); }, {0x02, 1, 0x34, 0x12, 0, 0}, false},
  };
  for (const sCase& c : cases) {
    // Drops the transfer of the case before, so the check for exactly one transfer holds for each
    // case alone.
    spi.Clear();
    c.run();
    const std::vector<sSimulatedSPITransfer> transfers = spi.GetTransfers();
    ASSERT_EQ(1u, transfers.size()) << c.name;
    EXPECT_EQ(c.sent, transfers[0].mSent) << c.name;
    const cSPIMasterBase::sSPIConfig& config = transfers[0].mConfig;
    EXPECT_EQ(1000, config.mClockKHz) << c.name;
    EXPECT_FALSE(config.mModeA || config.mModeB || config.mDeferredRead || config.mReadOnly) << c.name;
    EXPECT_EQ(c.writeOnly, config.mWriteOnly) << c.name;
    EXPECT_EQ(SPI_CS_7, config.mChipSelect) << c.name;
  }
  EXPECT_EQ(0, registers[0]);  // the zeros read back
  // The size of the "read" frame, four header and four data bytes. The register read that ran
  // after it sent 6 bytes and did not change this value.
  EXPECT_EQ(8, driver.GetLastTransferLength());
}

TEST(TerrixLinkDriverTest, DefaultsOfAFreshDriver) {
  sTerrixRig env;
  cTestPortDriver driver(nullptr, env.Storage(), "Other Port");
  for (UBYTE input = 0; input < 128; ++input) {
    EXPECT_TRUE(driver.GetPad(input));
    EXPECT_FALSE(driver.GetPhPwr(input));
    EXPECT_EQ(0, driver.GetStoredGain(input));
    // The pad flag starts on while the word starts at 0: the word does not follow the flag until a
    // protocol or a setter builds it.
    EXPECT_EQ(0, driver.GetMicPreWord(input));
  }
  for (UBYTE pair = 0; pair < 64; ++pair) {
    EXPECT_FALSE(driver.GetSRCBypass(pair));
    EXPECT_EQ(3u, static_cast<ULONG>(driver.GetSampleRate(pair)));
  }
  EXPECT_EQ(ZOZER_PROTOCOL_NONE, driver.GetProtocol());
  cTestPortDriver bare(nullptr, env.Storage(), "Bare Port");
  // Puts the five real links into a known state; the loop after it also asks for 5 to 7, which
  // must read as down rather than reach past the flags.
  for (UBYTE link = 0; link < 5; ++link) bare.SetLinkUp(link, false);
  for (UBYTE link = 0; link < 8; ++link) EXPECT_FALSE(bare.IsLinkUp(link));
  driver.SetLinkUp(7, true);  // beyond the five links: ignored
  EXPECT_FALSE(driver.IsLinkUp(7));
}

TEST(TerrixLinkDriverTest, TablesAndTexts) {
  EXPECT_EQ(21u, TESSOR_DEVICE_COUNT);
  EXPECT_STREQ("QV-1608", TESSOR_DEVICES[3].mName);
  EXPECT_STREQ("Rellix-DualMaster", TESSOR_DEVICES[20].mName);
  char text[64];
  // 44 and 45 differ only in the capital C, which the string comparison tells apart.
  const std::vector<std::pair<UBYTE, const char*>> commands = {
      {0, "Reserved, No Command"}, {14, "Confirmation Message"}, {44, "Invalid command"}, {45, "Invalid Command"}};
  for (const auto& c : commands) {
    cTerrixDeviceManager::GetCommandString(c.first, text);
    EXPECT_STREQ(c.second, text);
  }
  cTerrixDeviceManager::GetCardDescriptionString(7, text);
  EXPECT_STREQ("Mic In DLX", text);
  cTerrixDeviceManager::GetCardDescriptionString(31, text);
  EXPECT_STREQ("Invalid Card ID", text);
  cTerrixDeviceManager::GetDisconnectReasonString(cTerrixDeviceManager::ASSIGN_ID_TIMED_OUT, text);
  EXPECT_STREQ("Assign ID message timed out", text);
  // A value past the named reasons must still give a text, so callers can print whatever they
  // hold.
  cTerrixDeviceManager::GetDisconnectReasonString(static_cast<cTerrixDeviceManager::eDisconnectReason>(13), text);
  EXPECT_STREQ("Unknown reason", text);
  EXPECT_EQ(0x88, cTerrixDriverBase::MIC_PRE_LOOKUP[0].mWord);
  EXPECT_EQ(-256, cTerrixDriverBase::MIC_PRE_LOOKUP[0].mTrim);
  EXPECT_EQ(2278, cTerrixDriverBase::MIC_PRE_LOOKUP[60].mTrim);
  EXPECT_EQ(0x82A8, cTerrixDriverBase::RELLIX_MIC_PRE_LOOKUP[60].mWord);
  EXPECT_EQ(-512, cTerrixDriverBase::RELLIX_MIC_PRE_LOOKUP[5].mTrim);
}

// Gain look-ups by device family, through devices found on the bridge model.
TEST(TerrixLinkDriverTest, GainLookupsPerFamily) {
  // Gains are in 256ths of a dB. SetGain limits them to 0 to 60 dB, so 70 dB (17920) is stored as
  // 15360; the look-up then takes the whole dB as its row: 3302 / 256 gives row 12. The stored
  // value keeps the fraction.
  struct sCase {
    const char* name;
    cSimulatedTerrixBridge::sExpander expander;
    UBYTE position;
    UBYTE input;
    GAIN gain;
    GAIN stored;
    sMicPreLookup expected;
  };
  // The two QV-32 cases share one expander with card 7 in the first slot and card 1 in the second.
  // Input 2 lies on the first card and gets no entry, input 9 on the second and gets the normal
  // table.
  const std::vector<sCase> cases = {
      {"-5 dB", Expander(0x10, 4, 0), 0, 3, -1280, 0, cTerrixDriverBase::MIC_PRE_LOOKUP[0]},
      {"70 dB", Expander(0x10, 4, 0), 0, 3, 17920, 15360, cTerrixDriverBase::MIC_PRE_LOOKUP[60]},
      {"12.9 dB", Expander(0x10, 4, 0), 0, 3, 3302, 3302, cTerrixDriverBase::MIC_PRE_LOOKUP[12]},
      {"no device", Expander(0x10, 4, 0), 0, 100, 3302, 3302, {0, 0}},
      {"deluxe card", Expander(0x11, 1, 0, {7, 1, 0, 0}), 0, 2, 3302, 3302, {0, 0}},
      {"mic card of a QV-32", Expander(0x11, 1, 0, {7, 1, 0, 0}), 0, 9, 3302, 3302, cTerrixDriverBase::MIC_PRE_LOOKUP[12]},
      {"Rellix", Expander(0x12, 1, 0, {}, 0x20, 0x01), 0, 3, 3302, 3302, cTerrixDriverBase::RELLIX_MIC_PRE_LOOKUP[12]},
  };
  for (const sCase& c : cases) {
    sTerrixRig rig;
    rig.AddAndDiscover(c.expander, c.position);
    ASSERT_EQ(sDiscoveredZozerDevice::PRESENT, rig.State(c.position)) << c.name;
    // Discovery may already have applied gains, so only the increase is checked. It is one even
    // where no device sits behind the input.
    const int calls = rig.mDriver.mDigitalGainCalls;
    rig.mDriver.SetGain(c.input, c.gain);
    EXPECT_EQ(c.stored, rig.mDriver.GetStoredGain(c.input)) << c.name;
    const sMicPreLookup lookup = rig.mDriver.GetMicPreLookup(c.input, rig.mDriver.GetStoredGain(c.input));
    EXPECT_EQ(c.expected.mWord, lookup.mWord) << c.name;
    EXPECT_EQ(c.expected.mTrim, lookup.mTrim) << c.name;
    EXPECT_EQ(calls + 1, rig.mDriver.mDigitalGainCalls) << c.name;
    EXPECT_EQ(c.input, rig.mDriver.mLastDigitalGainInput) << c.name;
  }
}

TEST(TerrixLinkDriverTest, DualMasterGivesNothingSilently) {
  sTerrixRig rig;
  std::vector<UBYTE> discovery;
  discovery.reserve(16);
  // The length byte 15 counts what follows it: 3 more header bytes and 12 of the discovery string,
  // 16 bytes in all.
  discovery.insert(discovery.end(), {15, 0xFF, 3, ZOZER_DISCOVERY});
  discovery.insert(discovery.end(), TERRIX_V2_DISCOVERY_STRING, TERRIX_V2_DISCOVERY_STRING + 12);
  rig.Deliver(discovery);
  ASSERT_EQ(sDiscoveredZozerDevice::PRESENT, rig.State(0));
  cTraceCapture traces;
  const sMicPreLookup lookup = rig.mDriver.GetMicPreLookup(5, 3302);
  EXPECT_EQ(0, lookup.mWord);
  EXPECT_EQ(0, lookup.mTrim);
  // The zero entry is the expected answer for this device, not the fallback for an unknown one,
  // which would leave a trace.
  EXPECT_FALSE(traces.Contains("Unhandled Device"));
}

TEST(TerrixLinkDriverTest, PadAndPhantomByProtocol) {
  sTerrixRig rig;
  cTestPortDriver driver(nullptr, rig.Storage(), "Other Port");
  driver.SetProtocol(ZOZER_PROTOCOL_RELLIX);
  driver.SetPad(4, false);
  // Switching the pad off leaves the word without flags; with the Rellix protocol both flags live
  // in the word itself, next to the gain bits.
  EXPECT_EQ(0, driver.GetMicPreWord(4));
  driver.SetPad(4, true);
  EXPECT_EQ(RELLIX_PAD_MASK, driver.GetMicPreWord(4));
  driver.SetPhPwr(4, true);
  EXPECT_EQ(RELLIX_PAD_MASK | RELLIX_PP_MASK, driver.GetMicPreWord(4));
  driver.SetPad(4, false);
  EXPECT_EQ(RELLIX_PP_MASK, driver.GetMicPreWord(4));

  // A Rellix gain keeps the flag bits.
  rig.AddAndDiscover(Expander(0x12, 1, 0, {}, 0x20, 0x01), 0);
  ASSERT_EQ(ZOZER_PROTOCOL_RELLIX, rig.mDriver.GetProtocol());
  rig.mDriver.SetPhPwr(2, true);
  // 7 dB selects row 7, whose gain bits are 0x1240; the two flags must be merged into them.
  rig.mDriver.SetGain(2, 7 * 256);
  EXPECT_EQ(0x1240 | RELLIX_PP_MASK | RELLIX_PAD_MASK, rig.mDriver.GetMicPreWord(2));  // pads start on

  // With the Terrix protocol the word stays, only the flag changes.
  cTestPortDriver terrix(nullptr, rig.Storage(), "Terrix Port");
  terrix.SetProtocol(ZOZER_PROTOCOL_TERRIX);
  terrix.SetPad(6, false);
  EXPECT_FALSE(terrix.GetPad(6));
  EXPECT_EQ(0, terrix.GetMicPreWord(6));
  // Each input takes two bits, in argument order: 5 at shift 0, 6 at 2, 200 at 4 and 7 at 6.
  // Inputs 5 and 7 have their default pad, 6 was switched off and 200 is out of range, so only the
  // first and last pad bits are set.
  EXPECT_EQ(TERRIX_PAD_MASK | (TERRIX_PAD_MASK << 6), terrix.GetTerrixPPAndPad(5, 6, 200, 7));

  // Inputs with bit 7 set are ignored by every setter.
  terrix.SetGain(128, 2560);
  terrix.SetPad(200, false);
  terrix.SetPhPwr(128, true);
  EXPECT_EQ(0, terrix.mDigitalGainCalls);
  EXPECT_EQ(0, terrix.GetStoredGain(128));
}

TEST(TerrixLinkDriverTest, UpdateMicPreDataForRellix) {
  sTerrixRig rig;
  rig.AddAndDiscover(Expander(0x12, 1, 0, {}, 0x20, 0x01), 0);
  rig.mDriver.SetGain(1, 10 * 256);
  rig.mDriver.SetPad(1, false);
  rig.mDriver.SetPhPwr(1, true);
  // Taken after the setters, because SetGain makes a digital gain call of its own.
  const int calls = rig.mDriver.mDigitalGainCalls;
  rig.mDriver.UpdateMicPreData(ZOZER_PROTOCOL_RELLIX);
  // Row 10 gives 0x0840, joined by phantom power; the pad was switched off and adds nothing.
  EXPECT_EQ(0x0840 | RELLIX_PP_MASK, rig.mDriver.GetMicPreWord(1));
  // The refresh covers the full range of 128 inputs, whether or not a device sits behind them.
  EXPECT_EQ(calls + 128, rig.mDriver.mDigitalGainCalls);
  rig.mDriver.UpdateMicPreData(ZOZER_PROTOCOL_TERRIX);
  // Rebuilt for the Terrix protocol, the word has the same gain bits but no longer carries the
  // phantom flag.
  EXPECT_EQ(0x0840, rig.mDriver.GetMicPreWord(1));
}

}  // namespace
