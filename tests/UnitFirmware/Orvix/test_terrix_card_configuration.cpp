// Card messages of the expanders against the bridge model: the mic-pre packings, SRC
// bypass and output rates, card configuration by card type, the set-up of a new device
// and re-configuration.
#include <gtest/gtest.h>

#include "Support/FakeIPController.h"
#include "TerrixTestSupport.h"
#include "TraceCapture.h"

namespace {

typedef cTerrixDeviceManager::sTerrixMessage tMessage;

// Reads a copy of the queue, in queue order. Messages already sent are not found here; they are in
// the awaiting list or in the bridge's written messages.
std::vector<tMessage> Queued(sTerrixRig& rig, UBYTE type) {
  std::vector<tMessage> found;
  for (const tMessage& m : rig.Manager().QueueCopy())
    if (m.Type() == type) found.push_back(m);
  return found;
}

// Messages the bridge has received, in the order of sending. The type is byte 3, so shorter
// messages are passed over before it is read.
std::vector<std::vector<UBYTE>> Written(sTerrixRig& rig, UBYTE type) {
  std::vector<std::vector<UBYTE>> found;
  for (const std::vector<UBYTE>& m : rig.mBridge.WrittenMessages())
    if (m.size() >= 4 && m[3] == type) found.push_back(m);
  return found;
}

// The whole message as sent. Byte 0 counts the bytes after itself, so it is one less than mLength.
std::vector<UBYTE> Bytes(const tMessage& m) { return std::vector<UBYTE>(m.mBytes, m.mBytes + m.mLength); }

// Distinct gains, pads and phantom power on inputs [from, from + count).
void Distinct(sTerrixRig& rig, int from, int count) {
  for (int i = from; i < from + count; ++i) {
    // The remainder keeps the gain within 0 to 60 dB in whole steps, for instance input 45 at 45
    // dB and input 61 at 0 dB again.
    rig.mDriver.SetGain(static_cast<UBYTE>(i), static_cast<GAIN>((i % 61) * 256));
    rig.mDriver.SetPad(static_cast<UBYTE>(i), i % 2 == 0);
    rig.mDriver.SetPhPwr(static_cast<UBYTE>(i), i % 3 == 0);
  }
}

TEST(TerrixCardMessageTest, MicPrePackingsByProductType) {
  // P(a, b, c, d) with the flags Distinct set; W(i) the low byte of input i's word.
  auto P = [](std::vector<int> in) {
    int v = 0;
    // Each input takes two bits, phantom power below pad. P(12, 13, 14, 15) is 3 for input 12,
    // nothing for 13, 0x20 for the pad of 14 and 0x40 for the phantom power of 15, together 0x63.
    for (int k = 0; k < 4; ++k) v |= (in[k] % 3 == 0 ? 1 : 0) << (2 * k) | (in[k] % 2 == 0 ? 2 : 0) << (2 * k);
    return v;
  };
  // Any value above the highest input, 127, would do, so that it cannot be mistaken for an input
  // number at the start of an entry.
  const int F = 0x1000;  // marks a flags byte in the layouts below
  struct sCase {
    const char* name;
    UBYTE board, link, major, minor, position;
    std::vector<UBYTE> cards;
    UBYTE input, card;
    std::vector<std::vector<int>> layout;  // from byte 5: {i} is W(i), {F, a, b, c, d} is P(a, b, c, d)
  };
  // Card 1 is inputs 8 to 15, 40 to 47 and 12 to 23 in turn. Twelve inputs do not divide evenly
  // into the groups used, so two of the flags bytes have only two inputs of their own and repeat
  // input 12 in the other two places.
  const std::vector<sCase> cases = {
      {"QV-32, descending", 1, 0, 0x31, 0x32, 0, {1, 1, 1, 1}, 11, 1,
       {{15}, {14}, {F, 12, 13, 14, 15}, {13}, {12}, {11}, {10}, {F, 8, 9, 10, 11}, {9}, {8}}},
      {"QV-88, ascending", 84, 1, 0x36, 0x35, 2, {18, 18, 0, 0}, 45, 1,
       {{40}, {41}, {F, 43, 42, 41, 40}, {42}, {43}, {44}, {45}, {F, 47, 46, 45, 44}, {46}, {47}}},
      {"ZA4816, twelve inputs", 48, 0, 0x35, 0x30, 8, {11, 11, 11, 11}, 13, 1,
       {{F, 22, 23, 12, 12}, {23}, {22}, {21}, {20}, {F, 18, 19, 20, 21}, {19}, {18}, {F, 16, 17, 12, 12},
        {17}, {16}, {15}, {14}, {F, 12, 13, 14, 15}, {13}, {12}}},
  };
  for (const sCase& c : cases) {
    SCOPED_TRACE(c.name);
    sTerrixRig rig;
    rig.AddAndDiscover(Expander(0x100 + c.board, c.board, c.link, c.cards, c.major, c.minor), c.position);
    ASSERT_EQ(sDiscoveredZozerDevice::PRESENT, rig.State(c.position));
    // Lets the set-up messages leave the queue, so that what is found in it afterwards comes from
    // the changes made by Distinct.
    rig.Tick(30);
    const sDiscoveredZozerDevice device = rig.Manager().GetDeviceDetails(c.position);
    // Every input of the device is changed, not just those of the card under test, so messages for
    // its other cards are queued as well and byte 4 has to tell them apart.
    Distinct(rig, device.mFirstInputPort, device.mBoard->mInputs);
    const std::vector<tMessage> queued = Queued(rig, ZOZER_MIC_PRE_SETTINGS);
    std::vector<tMessage> ofCard;
    for (const tMessage& m : queued)
      if (m.mBytes[4] == c.card) ofCard.push_back(m);
    ASSERT_EQ(1u, ofCard.size());  // every change to the card replaced one queued message
    const tMessage& m = ofCard[0];
    // Byte 0 is 4 + 10 = 14 for the eight-input cards and 4 + 16 = 20 for the twelve-input one.
    // The identifier is taken from the message itself, as it depends on what the pool handed out.
    std::vector<UBYTE> expected = {static_cast<UBYTE>(4 + c.layout.size()), c.position, m.MessageId(), 9, c.card};
    for (const std::vector<int>& entry : c.layout)
      expected.push_back(entry[0] == F ? static_cast<UBYTE>(P({entry[1], entry[2], entry[3], entry[4]}))
                                       : static_cast<UBYTE>(rig.mDriver.GetMicPreWord(static_cast<UBYTE>(entry[0]))));
    EXPECT_EQ(expected, Bytes(m));
    EXPECT_EQ(200u, m.mTimeout);
    EXPECT_EQ(7, m.mMaxRetries);
  }
}

// Two formats that differ from the ordinary one: the deluxe card sends a gain byte and a flags
// byte for each input, and Rellix broadcasts the full 16-bit word of each input.
TEST(TerrixCardMessageTest, DeluxeAndRellixMicPre) {
  {
    sTerrixRig rig;
    rig.AddAndDiscover(Expander(0x201, 1, 0, {ZOZER_CARD_MIC_IN_DLX, 1, 1, 1}), 0);
    rig.Tick(30);
    // The gain byte is the dB value divided by 3, rounded down, and the low two flag bits are 3
    // minus the remainder. Pad adds 4 and phantom power adds 8. For 32 dB that is 10 remainder 2,
    // hence 0x31; for 31 dB with phantom power 10 remainder 1, hence 0x30 + 2 + 8 = 0x3A.
    const struct {
      UBYTE input;
      int dB;
      bool pad, phantom;
      UBYTE gainByte, flagsByte;
    } inputs[] = {
        {3, 32, false, false, 10, 0x31}, {2, 30, true, false, 10, 0x37}, {1, 31, false, true, 10, 0x3A},
        {0, 60, true, true, 20, 0x3F},   {7, 0, false, false, 0, 0x33},
    };
    // Clears the pads first, so the flags expected below do not depend on the state the driver
    // starts in.
    for (UBYTE i = 0; i < 8; ++i) rig.mDriver.SetPad(i, false);
    for (const auto& in : inputs) {
      rig.mDriver.SetGain(in.input, static_cast<GAIN>(in.dB * 256));
      rig.mDriver.SetPad(in.input, in.pad);
      rig.mDriver.SetPhPwr(in.input, in.phantom);
    }
    const std::vector<tMessage> deluxe = Queued(rig, ZOZER_DELUXE_MIC_PRE_SETTINGS);
    ASSERT_EQ(1u, deluxe.size());
    const tMessage& m = deluxe[0];
    EXPECT_EQ(21, m.mLength);
    EXPECT_EQ(0, m.mBytes[4]);
    for (const auto& in : inputs) {
      // Two bytes an input: input 7 is at 5 and 6, input 3 at 13 and 14, and input 0 at 19 and 20,
      // the end of the 21 bytes.
      const int at = 5 + 2 * (7 - in.input);  // input 7 first
      EXPECT_EQ(in.gainByte, m.mBytes[at]) << int(in.input);
      EXPECT_EQ(in.flagsByte, m.mBytes[at + 1]) << int(in.input);
    }
    // The deluxe card must not get the ordinary message in addition to its own.
    EXPECT_TRUE(Queued(rig, ZOZER_MIC_PRE_SETTINGS).empty());
  }
  {
    sTerrixRig rig;
    rig.AddAndDiscover(Expander(0x202, 1, 0, {}, 0x01, 0x35), 0);  // "HMT-TR84": eight inputs, card number 4
    ASSERT_EQ(ZOZER_PROTOCOL_RELLIX, rig.mDriver.GetProtocol());
    rig.Tick(80);  // the set-up's broadcast message is never confirmed: its retries run out
    rig.mDriver.SetGain(2, 20 * 256);
    rig.mDriver.SetGain(5, 40 * 256);
    const std::vector<tMessage> rellix = Queued(rig, ZOZER_MIC_PRE_SETTINGS);
    ASSERT_EQ(1u, rellix.size());
    const tMessage& m = rellix[0];
    // Rellix messages go to every device, so the card number in byte 4 is what selects the inputs.
    EXPECT_EQ(0xFF, m.Device());
    EXPECT_EQ(4, m.mBytes[4]);
    EXPECT_EQ(100u, m.mTimeout);
    for (UBYTE i = 0; i < 8; ++i) {
      const UWORD word = rig.mDriver.GetMicPreWord(i);
      // The high byte goes first. The expander messages above carry only the low byte of the word.
      EXPECT_EQ(word >> 8, m.mBytes[5 + 2 * (7 - i)]);
      EXPECT_EQ(word & 0xFF, m.mBytes[6 + 2 * (7 - i)]);
    }
    // Makes sure the loop above compared different words; if all were equal, a wrong input order
    // would pass unnoticed.
    EXPECT_NE(rig.mDriver.GetMicPreWord(2), rig.mDriver.GetMicPreWord(5));
  }
}

TEST(TerrixCardMessageTest, MicPreWindowStaysBelowInput128) {
  sTerrixRig rig;
  rig.AddAndDiscover(Expander(0x301, 1, 3, {1, 1, 1, 1}, 0x34, 0x31), 6);  // inputs 96 to 127
  ASSERT_EQ(96, rig.Manager().GetDeviceDetails(6).mFirstInputPort);
  cTraceCapture traces;
  tMessage message;
  // The eight inputs end at 127, the last one there is. The length is 5 header bytes, 8 gain bytes
  // and 2 flags bytes.
  EXPECT_TRUE(rig.Manager().PackTerrixMicPreMessage(message, 127, 3, 8));
  EXPECT_EQ(15, message.mLength);
  EXPECT_FALSE(rig.Manager().PackTerrixMicPreMessage(message, 125, 3, 12));  // would read 128 to 131
  EXPECT_TRUE(traces.Contains("beyond 127"));
  const size_t before = Queued(rig, ZOZER_MIC_PRE_SETTINGS).size();
  // An input number past the end must return without queueing anything, which the unchanged count
  // shows.
  rig.Manager().AddTerrixMicPreMessage(200);
  EXPECT_EQ(before, Queued(rig, ZOZER_MIC_PRE_SETTINGS).size());
}

TEST(TerrixCardMessageTest, SRCBypassAndOutputRates) {
  sTerrixRig rig;
  rig.AddAndDiscover(Expander(0x401, 1, 0, {1, 3, 4, 4}), 0);
  rig.Tick(30);
  rig.mDriver.SetSRCBypass(5, true);  // inputs 10, 11: card 1, pairs 4 to 7
  rig.mDriver.SetSRCBypass(6, true);
  rig.mDriver.SetSRCBypass(2, true);  // card 0
  std::vector<tMessage> src = Queued(rig, ZOZER_SET_SRC_BYPASS);
  ASSERT_EQ(2u, src.size());
  // The setter counts input pairs. Pairs 5 and 6 are the second and third of card 1, so bits 1 and
  // 2 are set: 0x06. Both changes went into one message.
  EXPECT_EQ((std::vector<UBYTE>{9, 0, src[0].MessageId(), 20, 1, 0x06, 0, 0, 0, 0}), Bytes(src[0]));
  // Pair 2 is the third pair of card 0, so bit 2 is set. It belongs to another card and therefore
  // has its own message.
  EXPECT_EQ(0x04, src[1].mBytes[5]);
  EXPECT_EQ(400u, src[0].mTimeout);

  const ULONG rates[4] = {0, 1, 2, 3};  // 44.1, 48, 88.2 and 96 kHz on pairs 8 to 11 (card 2)
  for (int k = 0; k < 4; ++k) rig.mDriver.SetSampleRate(static_cast<UBYTE>(8 + k), static_cast<eDigitalOutputSampleRate>(rates[k]));
  const std::vector<tMessage> out = Queued(rig, ZOZER_SET_DIGITAL_OUTPUT_RATE);
  ASSERT_EQ(1u, out.size());
  // The rate codes take two bits each with the first pair lowest. Rates 0 to 3 become 3, 2, 1 and
  // 0, which gives 3 + (2 << 2) + (1 << 4) = 0x1B in byte 5.
  EXPECT_EQ((std::vector<UBYTE>{9, 0, out[0].MessageId(), 21, 2, 0x1B, 0x12, 0x48, 0x08, 4}), Bytes(out[0]));

  // The wire code is 3 minus the enum value for 0 to 3. A value outside the enum, such as 7, gives
  // 0.
  struct {
    ULONG value;
    UBYTE wire;
  } codes[] = {{0, 3}, {1, 2}, {2, 1}, {3, 0}, {7, 0}};
  for (const auto& c : codes) EXPECT_EQ(c.wire, cTerrixDeviceManager::GetDigitalOutputRateUBYTEFromEnum(c.value));
  EXPECT_EQ(4, cTerrixDeviceManager::GetDigitalOutputModeUBYTEFromEnum(0));
  EXPECT_EQ(5, cTerrixDeviceManager::GetDigitalOutputModeUBYTEFromEnum(1));
  // A mode other than 0 and 1 gives 0.
  EXPECT_EQ(0, cTerrixDeviceManager::GetDigitalOutputModeUBYTEFromEnum(2));
}

TEST(TerrixCardMessageTest, ConfigureNewCardByType) {
  struct sCase {
    UBYTE board;
    std::vector<UBYTE> cards;
    UBYTE card, cardType;
    std::vector<std::pair<UBYTE, UBYTE>> messages;  // type, byte 4
    const char* trace;
  };
  // Type 20 is the one card that needs two messages, the second numbered as card 1. Types 0, 12
  // and 15 are accepted silently and queue nothing, while 5 and 0xFD queue nothing but leave a
  // trace.
  const std::vector<sCase> cases = {
      {1, {1, 2, 3, 4}, 0, 1, {{9, 0}}, nullptr},
      {1, {ZOZER_CARD_MIC_IN_DLX, 0, 0, 0}, 0, 7, {{23, 0}}, nullptr},
      {1, {1, 2, 3, 4}, 1, 2, {{22, 1}}, nullptr},
      {1, {1, 2, 3, 4}, 2, 3, {{20, 2}}, nullptr},
      {1, {1, 2, 3, 4}, 3, 4, {{21, 3}}, nullptr},
      {84, {20, 0, 0, 0}, 0, 20, {{9, 0}, {22, 1}}, nullptr},
      {1, {1, 2, 3, 4}, 0, 0, {}, nullptr},
      {1, {1, 2, 3, 4}, 0, 12, {}, nullptr},
      {1, {1, 2, 3, 4}, 0, 15, {}, nullptr},
      {1, {1, 2, 3, 4}, 0, 5, {}, "Unknown Card Type 0x05"},
      {1, {1, 2, 3, 4}, 0, 0xFD, {}, "Unknown Card Type 0xfd"},
  };
  for (const sCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "card type " << int(c.cardType));
    sTerrixRig rig;
    rig.AddAndDiscover(Expander(0x500, c.board, 0, c.cards, 0x36, 0x35), 0);
    ASSERT_EQ(sDiscoveredZozerDevice::PRESENT, rig.State(0));
    rig.Tick(30);
    // The call appends to the queue and no tick runs in between, so everything from this index on
    // was queued by it.
    const size_t before = rig.Manager().QueueSize();
    cTraceCapture traces;
    // The card type is passed in and need not match the card that was discovered, which lets the
    // same expander serve for types 0, 12, 15, 5 and 0xFD.
    rig.Manager().ConfigureNewCard(0, c.card, c.cardType);
    std::vector<std::pair<UBYTE, UBYTE>> queued;
    const std::deque<tMessage> queue = rig.Manager().QueueCopy();
    for (size_t i = before; i < queue.size(); ++i) queued.emplace_back(queue[i].Type(), queue[i].mBytes[4]);
    EXPECT_EQ(c.messages, queued);
    if (c.trace) {
      EXPECT_EQ(1, traces.Count(c.trace));
    }
  }
}

// A newer value for a configuration item must not be overwritten by a late retry of the older one,
// so the older message loses its retries once it has been sent.
TEST(TerrixCardMessageTest, ConfigMessagesRetireOlderOnesOfTheSameItem) {
  sTerrixRig rig;
  cSimulatedTerrixBridge::sExpander e = Expander(0x601, 1, 0, {1, 1, 1, 1});
  const size_t index = rig.AddAndDiscover(e, 0);
  rig.Tick(30);
  e = rig.mBridge.GetExpander(index);
  // Without confirmations the sent messages stay in the awaiting list, where the next call has to
  // find them.
  e.mConfirms = false;
  rig.mBridge.ChangeExpander(index, e);
  rig.Manager().AddConfigMessage(0, 0x27, 3);
  rig.Manager().AddConfigMessage(0, 0x05, 1);
  rig.Tick(2);
  // Only the item number matters for the match: the sent message for 0x27 is retired, while the
  // one for 0x05 keeps its retries.
  rig.Manager().AddConfigMessage(0, 0x27, 4);
  int retired = 0, kept = 0;
  for (const tMessage& m : rig.Manager().AwaitingCopy()) {
    if (m.Type() != ZOZER_SET_DEVICE_CONFIG) continue;
    (m.mMaxRetries == 0 ? retired : kept)++;
    if (m.mBytes[4] == 0x27) {
      EXPECT_EQ(0, m.mMaxRetries);
    }
  }
  EXPECT_EQ(1, retired);
  EXPECT_EQ(1, kept);
  const std::vector<tMessage> queued = Queued(rig, ZOZER_SET_DEVICE_CONFIG);
  ASSERT_EQ(1u, queued.size());
  // The item is byte 4 and its value byte 5. The queue holds the new value 4, as the message with
  // 3 has already gone out.
  EXPECT_EQ((std::vector<UBYTE>{5, 0, queued[0].MessageId(), 7, 0x27, 4}), Bytes(queued[0]));
}

TEST(TerrixSetupTest, DeviceIsSetUpAfterAssignID) {
  sTerrixRig rig;
  // Must exist before the expanders are added, because the events are logged while they are being
  // set up.
  cRecordingEventLogger events;
  rig.AddAndDiscover(Expander(0xA1B2C3D4, 4, 0, {13, 1}), 0);
  rig.AddAndDiscover(Expander(0x00C0FFEE, 4, 0, {1, 0}), 1);  // cascaded behind it
  rig.Tick(30);
  EXPECT_EQ(1, events.Count("event: Setting up device ID: 0 which is a Device1  QV-1608, MAC Address: 00:02:A1:B2:C3:D4"));
  EXPECT_EQ(1, events.Count("event: Setting up device ID: 1 which is a Device1 Expander QV-1608, MAC Address: 00:02:00:C0:FF:EE"));
  const auto cardType = Written(rig, ZOZER_SET_IO_CARD_TYPE);
  ASSERT_EQ(1u, cardType.size());  // card 0 of type 13 on the first; none for a "Mic In" card 0
  EXPECT_EQ((std::vector<UBYTE>{4, 0, cardType[0][2], 38, 1}), cardType[0]);
  std::vector<std::pair<UBYTE, UBYTE>> micPre;
  for (const auto& m : Written(rig, ZOZER_MIC_PRE_SETTINGS)) micPre.emplace_back(m[1], m[4]);
  // One message for each fitted card, device by device: types 13 and 1 both get one, while the
  // empty slot 1 of the second device gets none.
  EXPECT_EQ((std::vector<std::pair<UBYTE, UBYTE>>{{0, 0}, {0, 1}, {1, 0}}), micPre);

  // One gain change, and a second before it is sent: one message with the second word.
  const size_t before = Written(rig, ZOZER_MIC_PRE_SETTINGS).size();
  rig.mDriver.SetGain(3, 20 * 256);
  rig.mDriver.SetGain(3, 41 * 256);
  EXPECT_EQ(1u, Queued(rig, ZOZER_MIC_PRE_SETTINGS).size());
  rig.Tick(10);
  auto sent = Written(rig, ZOZER_MIC_PRE_SETTINGS);
  ASSERT_EQ(before + 1, sent.size());
  // The bytes from 5 on are inputs 7 and 6, a flags byte, then 5, 4, 3 and 2, so input 3 is byte
  // 10. The table is indexed by whole dB, here 41.
  EXPECT_EQ(static_cast<UBYTE>(cTerrixDriverBase::MIC_PRE_LOOKUP[41].mWord), sent.back()[10]);  // w(last - 4)
  EXPECT_EQ(0, sent.back()[1]);

  // A pad change sends one message with the pad bit.
  rig.mDriver.SetPad(1, false);
  rig.Tick(10);
  const UBYTE withoutPad = Written(rig, ZOZER_MIC_PRE_SETTINGS).back()[12];
  rig.mDriver.SetPad(1, true);
  rig.Tick(10);
  sent = Written(rig, ZOZER_MIC_PRE_SETTINGS);
  // The gain change and the two pad changes have each sent one message since the count was taken.
  ASSERT_EQ(before + 3, sent.size());
  EXPECT_EQ(0, withoutPad & 0x08);
  EXPECT_EQ(0x08, sent.back()[12] & 0x08);  // P(0, 1, 2, 3): input 1's pad is bit 3
}

// The first part refuses a card combination as a whole; the second shows that gain changes on a
// slot without a mic-pre send nothing.
TEST(TerrixSetupTest, InvalidCardConfigurationAndLineOutSlots) {
  {
    sTerrixRig rig;
    cRecordingEventLogger events;
    cTraceCapture traces;
    rig.AddAndDiscover(Expander(0x701, 84, 0, {ZOZER_CARD_DA88_LINE_OUT, ZOZER_CARD_DA88_MIC_IN}, 0x36, 0x35), 0);
    rig.Tick(30);
    EXPECT_EQ(1, traces.Count("Invalid IO card configuration, device 0"));
    // The refusal comes before any set-up, so neither the event nor a card message may appear,
    // although the device itself stays PRESENT.
    for (const std::string& event : events.Events()) EXPECT_EQ(std::string::npos, event.find("Setting up")) << event;
    EXPECT_TRUE(Written(rig, ZOZER_CONFIGURE_LINE_OUT).empty());
    EXPECT_TRUE(Written(rig, ZOZER_MIC_PRE_SETTINGS).empty());
    EXPECT_EQ(sDiscoveredZozerDevice::PRESENT, rig.State(0));
  }
  {
    sTerrixRig rig;  // "QV-32" with a "Line Out" card in slot 0
    rig.AddAndDiscover(Expander(0x702, 1, 0, {ZOZER_CARD_LINE_OUT, 1, 0, 0}), 0);
    rig.Tick(30);
    EXPECT_EQ(1u, Written(rig, ZOZER_CONFIGURE_LINE_OUT).size());
    // Input 2 lies in slot 0, the line-out card, so the gain change queues nothing. Input 10 below
    // lies in slot 1, a mic-pre card, and does.
    rig.mDriver.SetGain(2, 30 * 256);
    EXPECT_TRUE(Queued(rig, ZOZER_MIC_PRE_SETTINGS).empty());
    rig.mDriver.SetGain(10, 30 * 256);
    EXPECT_EQ(1u, Queued(rig, ZOZER_MIC_PRE_SETTINGS).size());
  }
}

// Rellix devices are set up through configuration items in a fixed order, which depends on the
// board, instead of through an I/O card type message.
TEST(TerrixSetupTest, RellixDeviceSettings) {
  struct sCase {
    UBYTE board, major, link, position;
    std::vector<std::pair<UBYTE, UBYTE>> items;
  };
  // "HMT-TR84" alone at 0; "HMT-TR2412" at 0 (24 inputs).
  const std::vector<sCase> cases = {
      {1, 0x01, 0, 0, {{4, 6}, {0x27, 3}, {5, 14}}},
      {0, 0x01, 0, 0, {{0x24, 0}, {0x0C, 0}, {4, 0}, {0x27, 3}, {5, 0}}},
  };
  for (const sCase& c : cases) {
    SCOPED_TRACE(int(c.board));
    sTerrixRig rig;
    rig.AddAndDiscover(Expander(0x800 + c.board, c.board, c.link, {}, c.major, 0x35), c.position);
    ASSERT_EQ(sDiscoveredZozerDevice::PRESENT, rig.State(c.position));
    rig.Tick(30);
    std::vector<std::pair<UBYTE, UBYTE>> items;
    for (const auto& m : Written(rig, ZOZER_SET_DEVICE_CONFIG)) items.emplace_back(m[4], m[5]);
    // The vectors are compared in order, so an item sent too early, too late or twice fails as
    // well.
    EXPECT_EQ(c.items, items);
    EXPECT_TRUE(Written(rig, ZOZER_SET_IO_CARD_TYPE).empty());
    EXPECT_FALSE(Written(rig, ZOZER_MIC_PRE_SETTINGS).empty());
  }
}

// A card change is learnt only from the periodic status, and it must configure the changed card
// alone.
TEST(TerrixSetupTest, StatusReportingACardChangeConfiguresThatCard) {
  sTerrixRig rig;
  const size_t index = rig.AddAndDiscover(Expander(0x901, 1, 0, {1, 0, 0, 0}), 0);
  rig.Tick(30);
  const size_t micPre = Written(rig, ZOZER_MIC_PRE_SETTINGS).size();
  cSimulatedTerrixBridge::sExpander e = rig.mBridge.GetExpander(index);
  e.mCards[2] = ZOZER_CARD_LINE_OUT;
  rig.mBridge.ChangeExpander(index, e);
  // 200 ticks are four seconds, enough for several of the once-a-second statuses to bring the new
  // card type.
  ASSERT_TRUE(rig.TickUntil([&] { return !Written(rig, ZOZER_CONFIGURE_LINE_OUT).empty(); }, 200));
  EXPECT_EQ(2, Written(rig, ZOZER_CONFIGURE_LINE_OUT)[0][4]);
  // Card 0 has not changed, so it must not have been sent its mic-pre settings again.
  EXPECT_EQ(micPre, Written(rig, ZOZER_MIC_PRE_SETTINGS).size());

  // The bit number is the card number. This time the card types stay the same, so only the request
  // in the status can cause the new message.
  e.mReconfigureMask = 0x01;  // card 0 asks again on every status
  rig.mBridge.ChangeExpander(index, e);
  ASSERT_TRUE(rig.TickUntil([&] { return Written(rig, ZOZER_MIC_PRE_SETTINGS).size() > micPre; }, 200));
  EXPECT_EQ(0, Written(rig, ZOZER_MIC_PRE_SETTINGS).back()[4]);
}

}  // namespace
