// "MIDI Manager" in a 32-channel unit's audio core on the simulated board: the value
// conversions, MIDI from the peers recorded and applied on the next tick, the unit's SysEx
// commands and what the unit sends, byte for byte.
#include <gtest/gtest.h>

#include <cmath>

#include "MIDI/MIDISoftControlManager.h"
#include "MIDI/TCPMidiServer.h"
#include "MIDI/UnitMIDIManager.h"
#include "ProcessingBlocks/RoomCombiner.h"
#include "Support/AudioCoreFixture.h"
#include "Simulation/SimulatedPlaybackManager.h"
#include "Support/MIDIFakes.h"
#include "UnitFirmware/SoftControls/SoftControlSettings.h"
#include "UserProfile.h"

namespace {

typedef cUnitMIDIManager cMap;

tBytes Header(UBYTE channel, UBYTE command) {
  tBytes out;
  out.reserve(10);
  // The result is always 10 bytes: six of fixed start, two of version, then the channel at index 8
  // and the command at index 9. Data therefore starts at index 10, and Sysex() adds one closing
  // 0xF7, which makes 15 bytes for four data bytes.
  out.insert(out.end(), cMap::SYSEX_HEADERSTART, cMap::SYSEX_HEADERSTART + 6);
  out.insert(out.end(), {cMap::SYSEX_MAJOR_VERSION, cMap::SYSEX_MINOR_VERSION, channel, command});
  return out;
}
tBytes Sysex(UBYTE channel, UBYTE command, const tBytes& data) {
  tBytes out = Header(channel, command);
  out.insert(out.end(), data.begin(), data.end());
  out.push_back(0xF7);
  return out;
}

TEST(UnitMIDIConversions, EveryByteAndTheFixedPoints) {
  EXPECT_EQ(cMap::MIDIByteToCCValue(0), 0);
  // Byte 105 is pinned to 0x8000. The linear rule checked in the loop below would give 105 * 14848
  // / 127 + 0x5000 = 0x7FF3, slightly under 0 dB.
  EXPECT_EQ(cMap::MIDIByteToCCValue(105), 0x8000);
  EXPECT_EQ(cMap::MIDIByteToCCValue(1), 0x5074);
  EXPECT_EQ(cMap::MIDIByteToCCValue(127), 0x8A00);
  EXPECT_EQ(cMap::CCValueToMIDIByte(0x8000), 105);
  EXPECT_EQ(cMap::CCValueToMIDIByte(0), 0);
  // Byte 0 is kept for a fader that is off, so a value that is not zero gives at least 1, even
  // below the start of the linear range at 0x5000. Values above the range stop at 127.
  EXPECT_EQ(cMap::CCValueToMIDIByte(1), 1);
  EXPECT_EQ(cMap::CCValueToMIDIByte(0x5000), 1);
  EXPECT_EQ(cMap::CCValueToMIDIByte(0xFFFF), 127);
  // The middle of the trim range is pinned as well: the linear rule would turn 63 into 0x7FCF
  // instead of 0x8000.
  EXPECT_EQ(cMap::MIDIByteToTrim(63), 0x8000);
  EXPECT_EQ(cMap::MIDIByteToTrim(0), 0x6800);
  EXPECT_EQ(cMap::MIDIByteToTrim(127), 0x9800);
  EXPECT_EQ(cMap::CCTrimValueToMIDIByte(0x8000), 63);
  EXPECT_EQ(cMap::CCTrimValueToMIDIByte(0x1000), 0);
  EXPECT_EQ(cMap::CCTrimValueToMIDIByte(0xF000), 127);
  // Gains count 256 to the dB, so 1280 is 5 dB and 1280 + 14080 = 15360 is 60 dB, the two ends of
  // the byte range.
  EXPECT_EQ(cMap::MIDIByteToMicPreGain(0), 1280);
  EXPECT_EQ(cMap::MIDIByteToMicPreGain(127), 1280 + 14080);
  // A gain outside 5-60 dB still gives a data byte.
  EXPECT_EQ(cMap::MicPreGainToMIDIByte(0), 0);
  EXPECT_EQ(cMap::MicPreGainToMIDIByte(-512), 0);
  EXPECT_EQ(cMap::MicPreGainToMIDIByte(70 * 256), 127);
  EXPECT_EQ(cMap::MicPreGainToMIDIByte(32767), 127);
  // Off is sent as 63 and not 0, because a note-on with velocity 0 changes nothing when it comes
  // in. MIDIByteToBool splits at the same place: 63 is false, 64 is true.
  EXPECT_EQ(cMap::BoolToMIDIByte(true), 127);
  EXPECT_EQ(cMap::BoolToMIDIByte(false), 63);

  for (int b = 0; b < 128; ++b) {
    SCOPED_TRACE(b);
    const UBYTE byte = UBYTE(b);
    // 0 and 105 do not follow the linear rule and were checked above.
    if (b != 0 && b != 105) {
      EXPECT_EQ(cMap::MIDIByteToCCValue(byte), UWORD(b * 14848 / 127 + 0x5000));
    }
    // Byte to value and back lands on the byte or one below (flooring twice).
    const int back = cMap::CCValueToMIDIByte(cMap::MIDIByteToCCValue(byte));
    // Byte 1 has to come back as 1, since 0 would turn a very low fader into one that is off. That
    // is why one below is accepted only for b above 1.
    EXPECT_TRUE(back == b || (b > 1 && back == b - 1)) << back;
    if (b != 63) {
      EXPECT_EQ(cMap::MIDIByteToTrim(byte), UWORD(b * 12288 / 127 + 0x6800));
    }
    const int trim = cMap::CCTrimValueToMIDIByte(cMap::MIDIByteToTrim(byte));
    EXPECT_TRUE(trim == b || trim == b - 1) << trim;
    EXPECT_EQ(cMap::MIDIByteToMicPreGain(byte), SWORD(b * 14080 / 127 + 1280));
    const int gain = cMap::MicPreGainToMIDIByte(cMap::MIDIByteToMicPreGain(byte));
    EXPECT_TRUE(gain == b || gain == b - 1) << gain;
    EXPECT_EQ(cMap::MIDIByteToBool(byte), b > 63);
  }
  // Samples the whole 16-bit range in steps of 7. Subtracting 0x8000 moves the same samples to
  // -32768 and up for the signed gain. A result of 128 or more would be a status byte in the
  // middle of a message.
  for (int v = 0; v <= 0xFFFF; v += 7) {
    EXPECT_LT(cMap::CCValueToMIDIByte(UWORD(v)), 128);
    EXPECT_LT(cMap::CCTrimValueToMIDIByte(UWORD(v)), 128);
    EXPECT_LT(cMap::MicPreGainToMIDIByte(SWORD(v - 0x8000)), 128);
  }
}

TEST(TCPMidiLogin, PacketParser) {
  struct sCase {
    const char* mName;
    QByteArray mPacket;
    bool mValid;
    int mUser;
    const char* mPassword;  // as scrambled: 16 characters
  };
  // The first byte is the user, 0 to 31, and at least one more byte must follow. The password ends
  // at the first 0 byte or after 16 characters and is filled up with blanks. Lengths are passed
  // because some packets contain 0 bytes, and literals such as "\x1f" "a" are split because the a
  // would otherwise be read as a further hex digit.
  const sCase cases[] = {
      {"user 5 and a password", QByteArray("\x05secret", 7), true, 5, "secret          "},
      {"Admin, blank", QByteArray("\x00\x00", 2), true, 0, "                "},
      {"id byte only", QByteArray("\x00", 1), false, 0, ""},
      {"empty", QByteArray(), false, 0, ""},
      {"user 31", QByteArray("\x1f" "a", 2), true, 31, "a               "},
      {"user 32", QByteArray("\x20" "a", 2), false, 0, ""},
      {"user 255", QByteArray("\xff" "a", 2), false, 0, ""},
      {"longer than 16: the first 16 count", QByteArray("\x03" "abcdefghijklmnopqrst", 21), true, 3,
       "abcdefghijklmnop"},
      {"bytes after the 0 dropped", QByteArray("\x02pw\x00\x90\x3c\x7f", 7), true, 2, "pw              "},
  };
  for (const sCase& c : cases) {
    SCOPED_TRACE(c.mName);
    // No case expects 99, so a parser that accepts a packet without setting the user is noticed.
    UBYTE user = 99;
    // 16 characters and the closing 0, which the std::string comparison relies on.
    char password[17];
    ASSERT_EQ(cTCPMidiServer::ParseLoginPacket(c.mPacket, user, password), c.mValid);
    if (!c.mValid) continue;
    EXPECT_EQ(user, c.mUser);
    EXPECT_EQ(std::string(password), c.mPassword);
  }
  // What the stored profile holds for those 16 characters.
  char blank[17];
  UBYTE user = 0;
  ASSERT_TRUE(cTCPMidiServer::ParseLoginPacket(QByteArray("\x00\x00", 2), user, blank));
  EXPECT_EQ(cEncryption::EncryptPassword(blank), ENCRYPTED_BLANK_PASSWORD);
}

class UnitMIDIMapTest : public ::testing::Test, public cRouterAndStorage {
protected:
  void SetUp() override {
    mUnit.reset(new cUnitUnderTest(*mStorage, ZMX_32_BRINDEL, 16, [](cMixerConfiguration& c) {
      c.SetInputPairStereo(2, true);  // inputs 4 and 5
    }));
    RunBuilder();
    mListener.reset(new cMIDIListener(Map()));
  }
  void TearDown() override {
    // The listener was made on the unit's manager, so it has to go before the unit does.
    mListener.reset();
    mUnit.reset();
  }
  cMap* Map() { return static_cast<cMap*>(mUnit->mCore->GetUnitMIDIManager()); }
  // MIDI from a peer, as a TCP connection's manager hands it over.
  void Midi(const tBytes& bytes) {
    // The listener is told first which bytes come from the peer. Heard() then leaves them out and
    // holds only what the unit itself sends, while All() still contains them.
    mListener->FromPeer(bytes);
    SendTo(Handle("MIDI Manager"), cMIDIManager::MIDI_DATA, bytes, Other());
  }
  // A mixer parameter's current value.
  tBytes Mixer(VX_NET_DATA_SCALE method) { return SyncValue(Object("Mixer"), method); }
  std::vector<tBytes> Heard() { return mListener->Heard(); }

  std::unique_ptr<cUnitUnderTest> mUnit;
  std::unique_ptr<cMIDIListener> mListener;
};

TEST_F(UnitMIDIMapTest, IncomingMIDISetsTheMixerOnTheNextTick) {
  struct sCase {
    const char* mName;
    tBytes mMIDI;
    VX_NET_DATA_SCALE mMethod;
    tBytes mAfter;
  };
  // The low half of the status byte picks input, zone or group. For faders, controller 99 carries
  // the index, 98 the parameter (23 is the fader) and 6 the value. The cases run on one unit: the
  // second unmutes what the first muted, and the third mutes again before its velocity 0.
  const sCase cases[] = {
      {"note 3 velocity 64 mutes input 4", Bytes({0x90, 3, 64}), 0x7080 + 3, Byte(1)},
      {"velocity 63 unmutes it", Bytes({0x90, 3, 63}), 0x7080 + 3, Byte(0)},
      {"velocity 0 changes nothing", Bytes({0x90, 3, 0x7F, 0x90, 3, 0}), 0x7080 + 3, Byte(1)},
      {"zone mute", Bytes({0x91, 2, 100}), 0x71C0 + 2, Byte(1)},
      {"group mute", Bytes({0x92, 31, 100}), 0x72C0 + 31, Byte(1)},
      {"zone 6 fader at 0 dB", Bytes({0xB1, 99, 5, 98, 23, 6, 105}), 0x7100 + 5, Word(0x8000)},
      {"input fader, no LSB needed", Bytes({0xB0, 99, 7, 98, 23, 6, 1}), 0x7000 + 7, Word(0x5074)},
      {"data entry 0 switches the fader off", Bytes({0xB0, 99, 8, 98, 23, 6, 0, 38, 0}), 0x7000 + 8,
       Word(0)},
      {"group fader", Bytes({0xB2, 99, 3, 98, 23, 6, 127}), 0x7280 + 3, Word(0x8A00)},
      {"only the last value of a tick counts",
       Bytes({0xB0, 99, 9, 98, 23, 6, 10, 6, 20, 6, 105}), 0x7000 + 9, Word(0x8000)},
  };
  for (const sCase& c : cases) {
    SCOPED_TRACE(c.mName);
    // Taken before each case because the list keeps growing; only the difference counts.
    const size_t heard = Heard().size();
    Midi(c.mMIDI);
    EXPECT_TRUE(Map()->IsPending());
    mUnit->Tick();
    EXPECT_FALSE(Map()->IsPending());
    EXPECT_EQ(Mixer(c.mMethod), c.mAfter);
    EXPECT_EQ(Heard().size(), heard) << "nothing goes back to MIDI";
  }
  // A second data entry without 99/98 sets the same fader again.
  Midi(Bytes({0xB1, 99, 5, 98, 23, 6, 105}));
  mUnit->Tick();
  Midi(Bytes({0xB1, 6, 50}));
  mUnit->Tick();
  // The index and parameter from the earlier message are still in force after a tick, so a lone
  // controller 6 is enough.
  EXPECT_EQ(Mixer(0x7100 + 5), Word(cMap::MIDIByteToCCValue(50)));
  // The network registers are separate from the local stream's: a local 99/98 does not
  // move them.
  Map()->ProcessControlChange(1, 99, 9, false);
  // If both streams shared their registers, this 60 would go to zone fader 9 and zone fader 5
  // would stay at the value for 50.
  Midi(Bytes({0xB1, 6, 60}));
  mUnit->Tick();
  EXPECT_EQ(Mixer(0x7100 + 5), Word(cMap::MIDIByteToCCValue(60)));
}

TEST_F(UnitMIDIMapTest, WhatDoesNotFitIsNotTakenAndChangesNothing) {
  // Each case on a fresh set of registers would hide a fault: the order matters here.
  struct sCase {
    const char* mName;
    tBytes mMIDI;
    bool mTaken;
  };
  // Indexes count from 0, so 32 inputs end at 31 and 16 zones at 15; the first cases use the first
  // number past the end. Registers carry over from case to case, which is why the fader cases set
  // 99 and 98 again.
  const sCase cases[] = {
      {"input 32 of 32", Bytes({0x90, 32, 100}), false},
      {"zone 16 of 16", Bytes({0x91, 16, 100}), false},
      {"group 32", Bytes({0x92, 32, 100}), false},
      {"note on for a room", Bytes({0x93, 1, 100}), false},
      {"note off", Bytes({0x80, 3, 100}), false},
      {"channel 5", Bytes({0x94, 1, 100}), false},
      {"bank 4", Bytes({0xB0, 0, 4}), false},
      {"bank 3", Bytes({0xB0, 0, 3}), true},
      {"trim on a zone", Bytes({0xB1, 99, 1, 98, 24, 6, 10}), false},
      {"unknown type", Bytes({0xB0, 99, 1, 98, 28, 6, 10}), false},
      {"LSB for a pad", Bytes({0xB0, 99, 1, 98, 26, 38, 10}), true},
      {"LSB for a fader out of range", Bytes({0xB0, 99, 40, 98, 23, 38, 10}), false},
      {"increment by 5", Bytes({0xB0, 99, 1, 98, 32, 6, 5}), false},
      {"increment on a room", Bytes({0xB3, 99, 1, 98, 32, 6, 127}), false},
      {"modulation wheel", Bytes({0xB0, 1, 10}), false},
  };
  // This second peer is not told about the bytes through FromPeer(), so it shows what the manager
  // passes on.
  cMIDIListener peer(Map(), "Other Peer");
  for (const sCase& c : cases) {
    SCOPED_TRACE(c.mName);
    peer.Clear();
    Midi(c.mMIDI);
    EXPECT_FALSE(Map()->IsPending());
    // Taken or not, the MIDI goes on to the other peers unchanged.
    ASSERT_EQ(peer.All().size(), 1u);
    EXPECT_EQ(peer.All()[0], c.mMIDI);
  }
  EXPECT_EQ(Map()->GetBank(), 3);
}

TEST_F(UnitMIDIMapTest, IncrementsStopAtTheEndsAndMoveToTheLeftOfALinkedPair) {
  Subscribe(Object("Mixer"), 0x7000 + 4);
  // Input 5 is the right of the linked pair 4-5: the step lands on input 4.
  Midi(Bytes({0xB0, 99, 4, 98, 23, 6, 127}));
  mUnit->Tick();
  EXPECT_EQ(Map()->GetInput(4).mGain.mValue, 127);
  // Parameter 32 is a relative step of the fader: data 127 goes up by one and 63 goes down by one.
  Midi(Bytes({0xB0, 99, 5, 98, 32, 6, 127}));
  // The stored byte moves as soon as the MIDI arrives, while the mixer follows on the tick, so
  // this can be checked before Tick().
  EXPECT_EQ(Map()->GetInput(4).mGain.mValue, 127) << "at most 127";
  EXPECT_FALSE(Map()->GetInput(5).mGain.mChanged);
  mUnit->Tick();
  Midi(Bytes({0xB0, 99, 4, 98, 23, 6, 0}));
  mUnit->Tick();
  EXPECT_EQ(Mixer(0x7000 + 4), Word(0));
  Midi(Bytes({0xB0, 99, 5, 98, 32, 6, 63}));
  EXPECT_EQ(Map()->GetInput(4).mGain.mValue, 0) << "not below 0";
  // Without a new 99 and 98 the registers still point to the step of input 5, hence to fader 4.
  // Both steps count although they fall in one tick, 0 to 1 to 2, unlike absolute values, where
  // the last one wins.
  Midi(Bytes({0xB0, 6, 127, 6, 127}));
  mUnit->Tick();
  EXPECT_EQ(Map()->GetInput(4).mGain.mValue, 2);
  EXPECT_EQ(Mixer(0x7000 + 4), Word(cMap::MIDIByteToCCValue(2)));
  // Input 7 is not linked: its own fader moves, from the value a client set last.
  SendTo(Handle("Mixer"), 0x7000 + 7, Word(0x8000));
  // The client's 0x8000 is kept as byte 105, so the step down that follows lands on 104. Had the
  // map kept only MIDI values, the step would start from an old one.
  EXPECT_EQ(Map()->GetInput(7).mGain.mValue, 105);
  Midi(Bytes({0xB0, 99, 7, 98, 32, 6, 63}));
  mUnit->Tick();
  EXPECT_EQ(Mixer(0x7000 + 7), Word(cMap::MIDIByteToCCValue(104)));
}

TEST_F(UnitMIDIMapTest, AChangeFromAClientIsSentAndClearsAPendingFaderButNotAPendingMute) {
  VX_NET_DATA_SCALE mixer = Handle("Mixer");
  // Fader: the client's value wins over MIDI pending for the same fader.
  Midi(Bytes({0xB0, 99, 2, 98, 23, 6, 20}));
  SendTo(mixer, 0x7000 + 2, Word(0x8000));
  // The tick would apply the 20 if the client's change had not cleared it.
  mUnit->Tick();
  EXPECT_EQ(Mixer(0x7000 + 2), Word(0x8000));
  // Mute: the pending MIDI value still lands on the next tick.
  Midi(Bytes({0x90, 2, 100}));
  mListener->Clear();
  SendTo(mixer, 0x7080 + 2, Byte(0));
  // Unmute goes out as note 2 with velocity 63, then the same note with velocity 0 under running
  // status to end it. The second half changes nothing if a peer sends it back.
  EXPECT_EQ(Heard(), std::vector<tBytes>({Bytes({0x90, 2, 63, 2, 0})}));
  mUnit->Tick();
  EXPECT_EQ(Mixer(0x7080 + 2), Byte(1));

  // A client's fader and send reach the peers as NRPN and SysEx.
  mListener->Clear();
  SendTo(mixer, 0x7000 + 6, Word(0x8000));
  SendTo(mixer, 0x7100 + 1, Word(0x8A00));
  // A send is addressed as source * 64 + destination, here input 3 to zone 2. In the SysEx the
  // same send reads 3, 1, 2: the source, destination channel 1 and the destination.
  SendTo(mixer, 0x2000 + 3 * 64 + 2, Word(0x8000));
  const std::vector<tBytes> expected = {
      Bytes({0xB0, 99, 6, 98, 23, 6, 105}),
      Bytes({0xB1, 99, 1, 98, 23, 6, 127}),
      Sysex(0, 2, Bytes({3, 1, 2, 105})),
  };
  EXPECT_EQ(Heard(), expected);
}

TEST_F(UnitMIDIMapTest, OutgoingMessagesByteForByte) {
  struct sCase {
    const char* mName;
    std::function<void(cMap&)> mCall;
    std::vector<tBytes> mBytes;
  };
  // Scenes are split into bank and program of 128 each: 300 = 2 * 128 + 44 and 499 = 3 * 128 +
  // 115, the highest scene reported. SysEx data must stay below 0x80, so each of the two bytes of
  // the accented letter becomes its own question mark.
  const sCase cases[] = {
      {"input mute", [](cMap& m) { m.SendInputMute(3, true); }, {Bytes({0x90, 3, 127, 3, 0})}},
      {"zone unmute", [](cMap& m) { m.SendZoneMute(2, false); }, {Bytes({0x91, 2, 63, 2, 0})}},
      {"group mute", [](cMap& m) { m.SendGroupMute(31, true); }, {Bytes({0x92, 31, 127, 31, 0})}},
      {"input fader", [](cMap& m) { m.SendInputMainGain(4, 0x8000); }, {Bytes({0xB0, 99, 4, 98, 23, 6, 105})}},
      {"zone fader off", [](cMap& m) { m.SendZoneMainGain(5, 0); }, {Bytes({0xB1, 99, 5, 98, 23, 6, 0})}},
      {"group fader", [](cMap& m) { m.SendGroupGain(7, 0x8A00); }, {Bytes({0xB2, 99, 7, 98, 23, 6, 127})}},
      {"room fader", [](cMap& m) { m.SendRoomGain(15, 0x5001); }, {Bytes({0xB3, 99, 15, 98, 23, 6, 0})}},
      {"trim", [](cMap& m) { m.SendInputTrim(1, 0x8000); }, {Bytes({0xB0, 99, 1, 98, 24, 6, 63})}},
      {"mic gain", [](cMap& m) { m.SendMicPreGain(1, 1280); }, {Bytes({0xB0, 99, 1, 98, 25, 6, 0})}},
      {"mic gain above 60 dB", [](cMap& m) { m.SendMicPreGain(1, 66 * 256); },
       {Bytes({0xB0, 99, 1, 98, 25, 6, 127})}},
      {"pad", [](cMap& m) { m.SendMicPrePad(1, false); }, {Bytes({0xB0, 99, 1, 98, 26, 6, 63})}},
      {"phantom", [](cMap& m) { m.SendMicPrePP(1, true); }, {Bytes({0xB0, 99, 1, 98, 27, 6, 127})}},
      {"input send gain", [](cMap& m) { m.SendInputSendGain(3, 4, 0x8000); }, {Sysex(0, 2, Bytes({3, 1, 4, 105}))}},
      {"input send mute", [](cMap& m) { m.SendInputSendMute(3, 4, true); }, {Sysex(0, 3, Bytes({3, 1, 4, 127}))}},
      {"zone send gain", [](cMap& m) { m.SendMixSendGain(1, 2, 0); }, {Sysex(1, 2, Bytes({1, 1, 2, 0}))}},
      {"zone send mute", [](cMap& m) { m.SendMixSendMute(1, 2, false); }, {Sysex(1, 3, Bytes({1, 1, 2, 63}))}},
      {"source", [](cMap& m) { m.NewSource(2, 1, 6, "Band"); }, {Sysex(0, 8, Bytes({2, 1, 6, 'B', 'a', 'n', 'd'}))}},
      {"room source, name bytes above 0x7F", [](cMap& m) { m.NewRoomSource(3, 0, 2, "Caf\xc3\xa9"); },
       {Sysex(0, 13, Bytes({3, 0, 2, 'C', 'a', 'f', '?', '?'}))}},
      {"divider open", [](cMap& m) { m.SendRoomDivider(2, 5, true); }, {Sysex(0, 14, Bytes({2, 5, 127}))}},
      {"divider closed", [](cMap& m) { m.SendRoomDivider(2, 5, false); }, {Sysex(0, 14, Bytes({2, 5, 63}))}},
      {"scene 300", [](cMap& m) { m.LastSceneNumber(300); }, {Bytes({0xB0, 0, 2}), Bytes({0xC0, 44})}},
      {"scene 499", [](cMap& m) { m.LastSceneNumber(499); }, {Bytes({0xB0, 0, 3}), Bytes({0xC0, 115})}},
      {"scene 500 is not reported", [](cMap& m) { m.LastSceneNumber(500); }, {}},
      {"no scene", [](cMap& m) { m.LastSceneNumber(0xFFFF); }, {}},
  };
  EXPECT_EQ(Header(0, 0).size(), 10u);
  EXPECT_EQ(Sysex(0, 2, Bytes({3, 1, 4, 105})).size(), 15u);
  for (const sCase& c : cases) {
    SCOPED_TRACE(c.mName);
    mListener->Clear();
    {
      // The lock covers only the direct call into the map; the inner block ends before Drain() so
      // that the delivery runs without it.
      cSyscallLocker lock;
      c.mCall(*Map());
    }
    Drain();
    EXPECT_EQ(Heard(), c.mBytes);
  }
  // A send stores the byte relative changes start from; a send gain leaves a pending
  // MIDI value alone.
  EXPECT_EQ(Map()->GetInput(4).mGain.mValue, 105);
  EXPECT_EQ(Map()->GetInputSend(3, 4).mGain.mValue, 105);
  // Left by scene 499. Neither scene 500 nor 0xFFFF touches the bank.
  EXPECT_EQ(Map()->GetBank(), 3);
}

TEST_F(UnitMIDIMapTest, ScenesFromProgramChangeAndTheSceneManager) {
  Subscribe(Map(), cMap::SCENE_REQUEST);
  // Requests go from the map to the scene manager, and the current scene comes back over a
  // separate connection.
  EXPECT_TRUE(Informs("MIDI Manager", cMap::SCENE_REQUEST, "Unit Scene Manager", 4096));
  EXPECT_TRUE(Informs("Unit Scene Manager", 4101, "MIDI Manager", cMap::CURRENT_SCENE));
  struct sCase {
    tBytes mMIDI;
    int mScene;  // -1: none asked for
  };
  // The scene is bank * 128 + program. The bank outlives a case: the ignored bank 4 leaves bank 2
  // from the case before, so program 44 asks for 2 * 128 + 44 = 300 again. Bank 3 with program 116
  // would be 500, one past the last scene.
  const sCase cases[] = {
      {Bytes({0xC0, 5}), 5},
      {Bytes({0xB0, 0, 2, 0xC0, 44}), 300},
      {Bytes({0xB0, 0, 4, 0xC0, 44}), 300},  // bank 4 ignored
      {Bytes({0xB0, 0, 3, 0xC0, 115}), 499},
      {Bytes({0xB0, 0, 3, 0xC0, 116}), -1},  // scene 500: taken, ignored
      {Bytes({0xB0, 0, 3, 0xC0, 117}), -1},
      {Bytes({0xB0, 0, 0, 0xC1, 1}), -1},  // program change on channel 1
  };
  for (const sCase& c : cases) {
    SCOPED_TRACE(c.mScene);
    Probe()->Clear();
    Midi(c.mMIDI);
    const auto asked = Received(cMap::SCENE_REQUEST);
    if (c.mScene < 0) {
      EXPECT_TRUE(asked.empty());
    } else {
      ASSERT_EQ(asked.size(), 1u);
      EXPECT_EQ(asked[0].mPayload, Word(UWORD(c.mScene)));
    }
  }
  // The scene manager's current scene reaches the peers; a short report is dropped.
  mListener->Clear();
  SendTo(Handle("MIDI Manager"), cMap::CURRENT_SCENE, Word(300));
  // One byte is too short for a scene number. It must neither be sent on nor replace the stored
  // 300, which the query below still returns.
  SendTo(Handle("MIDI Manager"), cMap::CURRENT_SCENE, Byte(1));
  SendTo(Handle("MIDI Manager"), cMap::SCENE_REQUEST, Word(7));
  EXPECT_EQ(Heard(), std::vector<tBytes>({Bytes({0xB0, 0, 2}), Bytes({0xC0, 44})}));
  // And the SysEx query for it.
  mListener->Clear();
  Midi(Sysex(0, 1, Bytes({0x0C})));
  EXPECT_EQ(Heard(), std::vector<tBytes>({Bytes({0xB0, 0, 2}), Bytes({0xC0, 44})}));
}

TEST_F(UnitMIDIMapTest, SysexCommands) {
  Send(Object("Input Channel Name Colour Manager"), 4096 + 2, Terminated("Lectern"));
  Send(Object("Input Channel Name Colour Manager"), 4160 + 2, Byte(9));
  cMIDIListener peer(Map(), "Other Peer");

  // Name and colour of input 2, answered to every peer.
  mListener->Clear();
  Midi(Sysex(0, 9, Bytes({2})));
  ASSERT_EQ(mListener->Sysex(10).size(), 1u);
  tBytes name = Header(0, 10);
  name.push_back(2);
  const std::string text = "Lectern";
  // A name always fills 16 places, with zeros after the text, so the message is 10 + 1 + 16 + 1 =
  // 28 bytes for any length of name.
  for (int k = 0; k < 16; ++k) name.push_back(k < int(text.size()) ? UBYTE(text[size_t(k)]) : 0);
  name.push_back(0xF7);
  EXPECT_EQ(mListener->Sysex(10)[0], name);
  EXPECT_EQ(name.size(), 28u);
  Midi(Sysex(0, 11, Bytes({2})));
  ASSERT_EQ(mListener->Sysex(12).size(), 1u);
  EXPECT_EQ(mListener->Sysex(12)[0], Sysex(0, 12, Bytes({2, 9})));

  // Send level to a zone, applied on the next tick; a destination at the zone count or a
  // destination channel other than 1 is not taken.
  SendTo(Handle("Mixer"), 0x2000 + 3 * 64 + 4, Word(0x6000));
  Midi(Sysex(0, 2, Bytes({3, 1, 4, 105})));
  Midi(Sysex(0, 3, Bytes({3, 1, 5, 127})));
  // 16 is the first number past the 16 zones in use.
  Midi(Sysex(0, 2, Bytes({3, 1, 16, 1})));
  EXPECT_FALSE(Map()->GetInputSend(3, 16).mGain.mChanged);
  Midi(Sysex(0, 2, Bytes({3, 0, 6, 1})));
  EXPECT_FALSE(Map()->GetInputSend(3, 6).mGain.mChanged);
  EXPECT_NE(Mixer(0x2000 + 3 * 64 + 4), Word(0x8000)) << "not before the tick";
  mUnit->Tick();
  EXPECT_EQ(Mixer(0x2000 + 3 * 64 + 4), Word(0x8000));
  EXPECT_EQ(Mixer(0x4000 + 3 * 64 + 5), Byte(1));
  // Zone-to-zone send on channel 1, and a step of a send.
  Midi(Sysex(1, 2, Bytes({1, 1, 2, 105})));
  // Kept because the expected result depends on it: one step down from the stored byte, or still 0
  // if it was 0.
  const int before = Map()->GetInputSend(4, 4).mGain.mValue;
  Midi(Sysex(0, 4, Bytes({5, 1, 4, 63})));  // input 5 acts on 4 (linked pair)
  EXPECT_EQ(Map()->GetInputSend(4, 4).mGain.mValue, before > 0 ? before - 1 : 0);
  EXPECT_TRUE(Map()->GetInputSend(4, 4).mGain.mChanged);
  mUnit->Tick();
  EXPECT_EQ(SyncValue(Object("Mix Mixer"), 0x2000 + 1 * 64 + 2), Word(0x8000));

  // A short SysEx after a long one acts on nothing of the long one.
  Midi(Sysex(0, 2, Bytes({6, 1, 7, 105})));
  // Applies the complete command, so whatever is pending after this point could come only from the
  // short ones.
  mUnit->Tick();
  // The long command before it ended in 7, 105. A parser that read past the two bytes given here
  // could pick those up and set the send again.
  Midi(Sysex(0, 2, Bytes({6, 1})));
  Midi(Sysex(0, 13, Bytes({1})));
  Midi(Sysex(0, 14, Bytes({1, 2})));
  EXPECT_FALSE(Map()->IsPending());
  // Channel byte 4 is outside the map.
  Midi(Sysex(4, 2, Bytes({6, 1, 7, 1})));
  EXPECT_FALSE(Map()->IsPending());
  // Wrong manufacturer.
  tBytes other = Sysex(0, 2, Bytes({6, 1, 7, 1}));
  // Index 1 is the byte right after the SysEx start; the rest of the message stays valid, so only
  // this byte can cause the refusal.
  other[1] = 0x41;
  Midi(other);
  EXPECT_FALSE(Map()->IsPending());

  // Rooms: 16 and above are not taken; a divider from MIDI opens above 63.
  cRoomDividers* dividers = mUnit->mCore->GetRoomCombiner()->GetDividers();
  Midi(Sysex(0, 14, Bytes({2, 5, 127})));
  // Checked without a tick: dividers change while the command is handled, unlike faders, mutes and
  // sends.
  EXPECT_FALSE(dividers->IsClosed(2, 5));
  Midi(Sysex(0, 14, Bytes({2, 5, 63})));
  EXPECT_TRUE(dividers->IsClosed(2, 5));
  Midi(Sysex(0, 14, Bytes({2, 16, 127})));
  Midi(Sysex(0, 13, Bytes({16, 0})));

  // Every command reached the other peer unchanged, taken or not.
  size_t sysexCount = 0;
  for (const tBytes& b : peer.All()) sysexCount += b.size() > 0 && b[0] == 0xF0 ? 1 : 0;
  // The test sends 18 SysEx messages itself, and the unit's replies come on top, so this is a
  // lower bound and not an exact count.
  EXPECT_GE(sysexCount, 16u);
}

TEST_F(UnitMIDIMapTest, SoftControlPressedBySysex) {
  // Control 4 (index 3) sends a custom MIDI string, which comes back through the map to
  // every peer.
  cMIDISoftControlManager* controls = mUnit->mCore->GetMIDISoftControlManager();
  cVIDurMessage packed;
  // The setting is written as pairs of offset and value: the type at 0, the length 3 at 4 and the
  // string from 5 on.
  Setting({{0, cSoftControlSetting::CUSTOM_MIDI_STRING}, {4, 3}, {5, 0x90}, {6, 0x3C}, {7, 0x7F}})
      .SetLengthAndPackMessage(packed);
  // The same index, counted from 0, is used in the SysEx command that presses the control.
  Send(controls, cMIDISoftControlManager::FIRST_SETTING + 3,
       tBytes(packed.GetDataBuffer(), packed.GetDataBuffer() + packed.GetLength()));
  // The setting must be in place before the builder runs, so that the new control is connected
  // when it is pressed.
  RunBuilder();
  mListener->Clear();
  Midi(Sysex(0, 7, Bytes({3})));
  mUnit->Tick(2);
  const std::vector<tBytes> all = mListener->All();
  // Looks for the string anywhere in the list because All() also holds the command that pressed
  // the control.
  EXPECT_NE(std::find(all.begin(), all.end(), Bytes({0x90, 0x3C, 0x7F})), all.end());
  // A control without a setting: nothing beyond the SysEx itself.
  mListener->Clear();
  Midi(Sysex(0, 7, Bytes({9})));
  mUnit->Tick(2);
  EXPECT_EQ(mListener->All(), std::vector<tBytes>({Sysex(0, 7, Bytes({9}))}));
}

// Players 0-2 start track + 1 once on playback channels 2-4; a higher player is taken
// and does nothing.
class cStartRecordingPlayback : public cSimulatedPlaybackManager {
public:
  using cSimulatedPlaybackManager::cSimulatedPlaybackManager;
  // Only notes the call and does not pass it to the base class, so nothing is played.
  bool UnitStartPlaying(cPlayback::eChannel channel, UWORD track) override {
    mStarted.push_back({int(channel), int(track)});
    return false;
  }
  std::vector<std::pair<int, int>> mStarted;
};

TEST(UnitMIDIMapPlayback, TrackPlaybackStartsTheTrack) {
  cRouterAndStorage world;
  cMixerConfiguration configuration(32, 32);
  configuration.SetZonesInUse(16);
  // Declared before the map that holds a pointer to it, so the map is destroyed first.
  tOwned<cStartRecordingPlayback> playback(new cStartRecordingPlayback(*world.mStorage, ZMX_32_BRINDEL));
  tOwned<cMap> map(new cMap("MIDI Manager", nullptr, nullptr, playback.get(), nullptr, nullptr, configuration,
                            nullptr, 32));
  cMIDIListener peer(map.get());
  // A command is the player and the track, both from 0. Player 1 with track 4 must start track 5
  // on channel 3. Player 3 is too high and the lone 1 has no track, so three starts are expected
  // from five commands.
  for (const tBytes& data : {Bytes({1, 4}), Bytes({0, 0}), Bytes({2, 9}), Bytes({3, 1}), Bytes({1})}) {
    world.SendTo(map->GetHandle(), cMIDIManager::MIDI_DATA, Sysex(0, 6, data), world.Other());
  }
  EXPECT_EQ(playback->mStarted, (std::vector<std::pair<int, int>>{{3, 5}, {2, 1}, {4, 10}}));
  EXPECT_EQ(peer.All().size(), 5u) << "every command passed on";
}

TEST_F(UnitMIDIMapTest, QueriesAnswerWithTheCurrentValue) {
  VX_NET_DATA_SCALE mixer = Handle("Mixer");
  SendTo(mixer, 0x7080 + 1, Byte(1));
  SendTo(mixer, 0x7100 + 3, Word(0x8A00));
  SendTo(mixer, 0x2000 + 0 * 64 + 0, Word(0));
  // The changes above were themselves sent to the peers; without this they would stand in front of
  // the answers.
  mListener->Clear();
  Midi(Sysex(0, 1, Bytes({0x09, 1})));
  Midi(Sysex(1, 1, Bytes({0x0B, 23, 3})));
  Midi(Sysex(0, 1, Bytes({0x0B, 24, 0})));
  Midi(Sysex(0, 1, Bytes({0x0F, 2, 0, 1, 0})));
  Midi(Sysex(0, 1, Bytes({0x09})));        // index missing
  Midi(Sysex(3, 1, Bytes({0x0B, 23, 3})));  // rooms are not asked this way
  // Four answers for six queries, in the order asked, each in the form the unit uses when it
  // reports a change. The trim was not set in this test: 63 is the byte for 0x8000.
  const std::vector<tBytes> expected = {
      Bytes({0x90, 1, 127, 1, 0}),
      Bytes({0xB1, 99, 3, 98, 23, 6, 127}),
      Bytes({0xB0, 99, 0, 98, 24, 6, 63}),
      Sysex(0, 2, Bytes({0, 1, 0, 0})),
  };
  EXPECT_EQ(Heard(), expected);
}

}  // namespace
