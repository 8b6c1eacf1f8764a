// The recall-filter block of a unit scene: serial order, file versions 1 to 8, the typed
// message form and the tests over what a mixer configuration uses.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <memory>
#include <random>
#include <set>

#include "MessageReaderWriter.h"
#include "TraceCapture.h"
#include "UnitSceneSafesOrRecallFilter.h"
#include "VIDurMessage.h"

namespace {

// A block holds 33272 separate flags, so the tests keep blocks on the heap rather than several of
// them on the stack.
typedef std::unique_ptr<cUnitSceneSafesOrRecallFilter> tBlock;

// A new block has every flag set. Tests rely on this when they clear a few flags and expect just
// those to be zero.
tBlock NewBlock() { return tBlock(new cUnitSceneSafesOrRecallFilter()); }

// Compares addresses, not values, so SerialFlag has to return a reference to the stored flag
// itself. The result is -1 when no serial place refers to the given flag.
int SerialIndexOf(cUnitSceneSafesOrRecallFilter& f, const bool* flag) {
  for (int k = 0; k < cUnitSceneSafesOrRecallFilter::NUMBER_OF_FLAGS; ++k)
    if (&f.SerialFlag(k) == flag) return k;
  return -1;
}

QByteArray FileBytes(const cUnitSceneSafesOrRecallFilter& f) {
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  buffer << f;
  return buffer.data();
}

// Reads bytes; returns how many the reader consumed.
qint64 ReadFile(const QByteArray& bytes, cUnitSceneSafesOrRecallFilter& f) {
  // QBuffer needs an array it may modify, hence the copy of the const input. The position after
  // reading is the number of bytes consumed.
  QByteArray copy = bytes;
  QBuffer buffer(&copy);
  buffer.open(QIODevice::ReadOnly);
  buffer >> f;
  return buffer.pos();
}

int CountSet(const cUnitSceneSafesOrRecallFilter& f) {
  int n = 0;
  for (int k = 0; k < cUnitSceneSafesOrRecallFilter::NUMBER_OF_FLAGS; ++k) n += f.SerialFlag(k) ? 1 : 0;
  return n;
}

void Randomise(cUnitSceneSafesOrRecallFilter& f, unsigned seed) {
  // The generator gives the same sequence for the same seed, so a failing pattern can be repeated.
  std::mt19937 random(seed);
  for (int k = 0; k < cUnitSceneSafesOrRecallFilter::NUMBER_OF_FLAGS; ++k) f.SerialFlag(k) = (random() & 1) != 0;
}

TEST(RecallFilterSerialOrder, InterleavesCrosspointsAndKeyPairs) {
  tBlock f = NewBlock();
  // Every flag has exactly one serial place.
  std::set<const bool*> seen;
  // Two serial places that share one flag would collapse into one set entry and make the set
  // smaller than the flag count.
  for (int k = 0; k < cUnitSceneSafesOrRecallFilter::NUMBER_OF_FLAGS; ++k) seen.insert(&f->SerialFlag(k));
  EXPECT_EQ(int(seen.size()), cUnitSceneSafesOrRecallFilter::NUMBER_OF_FLAGS);

  // Start positions of the zone flags and of the mOther flags. Each input takes 12 + 3 * 64 = 204
  // places, and 64 inputs give 64 * 204 = 13056.
  const int zones = 13056, other = 33042;
  struct sCase {
    const char* mName;
    const bool* mFlag;
    int mSerial;
  };
  // Send level, on and mute of one crosspoint lie side by side, so send level 1 is at 12 + 3 = 15.
  // A zone takes 14 + 3 * 64 + 3 * 32 = 302 places, and 13056 + 64 * 302 = 32384 is where the
  // groups begin. Front panel keys and LEDs alternate from place 22 of mOther, which puts LED 7 at
  // 22 + 2 * 7 + 1 = 37.
  const sCase cases[] = {
      {"input 0 groups", &f->mInputs[0].mGroups, 11},
      {"input 0 send level 0", &f->mInputs[0].mSendLevel[0], 12},
      {"input 0 send on 0", &f->mInputs[0].mSendOn[0], 13},
      {"input 0 send level 1", &f->mInputs[0].mSendLevel[1], 15},
      {"input 1 trim", &f->mInputs[1].mDigitalAttenuator, 204},
      {"input 63 send mute 63", &f->mInputs[63].mSendMute[63], 13055},
      {"zone 0 ducker", &f->mZones[0].mDucker, zones},
      {"zone 2 zone send mute 0", &f->mZones[2].mZoneSendMute[0], zones + 2 * 302 + 16},
      {"zone 0 return level 0", &f->mZones[0].mExpanderReturnLevel[0], zones + 14 + 192},
      {"zone 0 return mute 31", &f->mZones[0].mExpanderReturnMute[31], zones + 301},
      {"group 0 gain", &f->mGroups[0].mGain, 32384},
      {"mapper port B names", &f->mChannelMapper.mPortBSocketNames, 33041},
      {"other level sensing 9", &f->mOther.mLevelSensing[9], other + 21},
      {"other key 0", &f->mOther.mFrontPanelKeys[0], other + 22},
      {"other key LED 0", &f->mOther.mFrontPanelLEDs[0], other + 23},
      {"other key LED 7", &f->mOther.mFrontPanelLEDs[7], other + 37},
      {"noise compensator 0", &f->mANC.mZones[0], 33080},
      {"feedback 63", &f->mExpanderFBA.mChannels[63], 33271},
  };
  for (const sCase& c : cases) EXPECT_EQ(SerialIndexOf(*f, c.mFlag), c.mSerial) << c.mName;
}

TEST(RecallFilterFile, WritesVersionFlagsInSerialOrderAndSentinel) {
  tBlock f = NewBlock();
  f->mZones[3].mDelay = false;
  f->mOther.mFrontPanelLEDs[0] = false;
  const QByteArray bytes = FileBytes(*f);
  // One version byte, 33272 flags of one byte each and the sentinel.
  ASSERT_EQ(bytes.size(), 33274);
  EXPECT_EQ(UBYTE(bytes[0]), 8);
  EXPECT_EQ(UBYTE(bytes[33273]), 0xBA);
  // The leading 1 skips the version byte; the delay is the sixth flag of a zone, at place 5.
  EXPECT_EQ(bytes[1 + 13056 + 3 * 302 + 5], 0);
  EXPECT_EQ(bytes[1 + 33042 + 23], 0);
  // Exactly two zero bytes means that no flag but the two cleared ones was written as false.
  EXPECT_EQ(bytes.count('\0'), 2);

  tBlock random = NewBlock(), back = NewBlock();
  Randomise(*random, 7);
  EXPECT_EQ(ReadFile(FileBytes(*random), *back), 33274);
  // Compares the whole object in one go, which works as long as the block is plain flags without
  // pointers or padding.
  EXPECT_EQ(std::memcmp(random.get(), back.get(), sizeof(*back)), 0);
}

// An all-zero block of each version: from a cleared block, the flags set afterwards are
// the absent ones that become set; from a set block, the cleared ones are those present.
TEST(RecallFilterFile, OlderVersionsSetOrKeepWhatTheyLack) {
  // mLength counts what follows the version byte, sentinel included. The file is therefore mLength
  // + 1 bytes long and carries mLength - 1 flags.
  struct sCase {
    UBYTE mVersion;
    int mLength;
    int mSetWhenAbsent;
  };
  // Expander returns 6144, echo cancelling 64, keys 16, room 2, KP4 first 16, feedback 64.
  const sCase cases[] = {{1, 26915, 6144 + 64 + 16 + 2 + 16 + 64}, {2, 33123, 16 + 2 + 16 + 64},
                         {3, 33140, 2 + 16 + 64}, {4, 33142, 16 + 64}, {5, 33158, 64}, {6, 33206, 64},
                         {7, 33209, 64}, {8, 33273, 0}};
  // Version 1 carries 26915 - 1 = 26914 flags, so 33272 - 26914 = 6358 are absent. Of these, 6144
  // + 64 + 16 + 2 + 16 + 64 = 6306 become set and the other 52 keep the value they had before
  // reading.
  for (const sCase& c : cases) {
    QByteArray bytes(c.mLength + 1, '\0');
    bytes[0] = char(c.mVersion);
    bytes[c.mLength] = char(0xBA);
    cTraceCapture traces;
    tBlock cleared = NewBlock();
    cleared->Clear();
    EXPECT_EQ(ReadFile(bytes, *cleared), c.mLength + 1) << int(c.mVersion);
    EXPECT_EQ(CountSet(*cleared), c.mSetWhenAbsent) << int(c.mVersion);
    tBlock set = NewBlock();
    ReadFile(bytes, *set);
    // In a block that starts all set, absent flags stay set whether the reader sets or keeps them,
    // so the cleared ones are exactly those the file carries.
    EXPECT_EQ(cUnitSceneSafesOrRecallFilter::NUMBER_OF_FLAGS - CountSet(*set), c.mLength - 1) << int(c.mVersion);
    EXPECT_TRUE(traces.Lines().empty()) << int(c.mVersion);
  }

  // Version 1 in detail: what it sets and what it leaves.
  QByteArray v1(26916, '\0');
  v1[0] = 1;
  v1[26915] = char(0xBA);
  tBlock f = NewBlock();
  f->Clear();
  ReadFile(v1, *f);
  EXPECT_TRUE(f->mZones[5].mExpanderReturnOn[3]);
  EXPECT_TRUE(f->mExpanderAEC.mChannels[11]);
  EXPECT_TRUE(f->mExpanderFBA.mChannels[7]);
  EXPECT_TRUE(f->mOther.mFrontPanelKeys[4] && f->mOther.mFrontPanelLEDs[4]);
  EXPECT_TRUE(f->mOther.mRoomCombiner && f->mOther.mRoomDividers);
  EXPECT_TRUE(f->mIPControllers.mKP4[15]);
  EXPECT_FALSE(f->mIPControllers.mKP4[16]);
  EXPECT_FALSE(f->mOther.mFrontPanelBrightness);
  EXPECT_FALSE(f->mChannelMapper.mLocalSocketNames);

  // Version 5 reads the first 16 KP4 flags and keeps the rest.
  QByteArray v5(33159, '\x01');
  v5[0] = 5;
  v5[33158] = char(0xBA);
  tBlock g = NewBlock();
  g->Clear();
  ReadFile(v5, *g);
  EXPECT_TRUE(g->mIPControllers.mKP4[15]);
  EXPECT_FALSE(g->mIPControllers.mKP4[16]);
}

TEST(RecallFilterFile, BadBlocksAreTracedAndLeaveTheBlock) {
  tBlock f = NewBlock();
  Randomise(*f, 3);
  // The random pattern is copied first, so that even one flag changed by a refused block is
  // noticed. The refused files hold all flags set, which differs from that pattern.
  tBlock before(new cUnitSceneSafesOrRecallFilter(*f));
  {
    cTraceCapture traces;
    QByteArray shortBlock = FileBytes(*NewBlock());
    // Takes off the sentinel. The reader uses up all 33273 remaining bytes but applies none of
    // them; the trace counts without the version byte, hence 33272.
    shortBlock.chop(1);
    EXPECT_EQ(ReadFile(shortBlock, *f), 33273);
    EXPECT_TRUE(traces.Contains("Truncated SceneSafesOrRecallFilter (Expected 33273, got 33272)"));
    EXPECT_EQ(std::memcmp(f.get(), before.get(), sizeof(*f)), 0);
  }
  {
    cTraceCapture traces;
    QByteArray wrongVersion = FileBytes(*NewBlock());
    wrongVersion[0] = 9;
    // An unknown version stops the reader right after the version byte, as the length of what
    // follows depends on the version.
    EXPECT_EQ(ReadFile(wrongVersion, *f), 1);
    EXPECT_TRUE(traces.Contains("Unknown scene safes version: 9"));
    EXPECT_EQ(std::memcmp(f.get(), before.get(), sizeof(*f)), 0);
  }
  {
    cTraceCapture traces;
    QByteArray wrongSentinel = FileBytes(*NewBlock());
    // A wrong sentinel is traced but does not refuse the block: the flags, all set in this file,
    // replace the random ones.
    wrongSentinel[33273] = 7;
    ReadFile(wrongSentinel, *f);
    EXPECT_TRUE(traces.Contains("Unexpected safes sentinel = 7"));
    EXPECT_TRUE(f->AreAllFiltersSet());
  }
}

TEST(RecallFilterMessage, CompactWhenAllSetAndRoundTripsOtherwise) {
  tBlock f = NewBlock();
  cVIDurMessage message;
  {
    sMessageWriter writer(message);
    f->AddSceneSafesOrRecallFilterToVIDurMessage(writer);
  }
  // With every flag set the message is one byte, the false that announces the compact form.
  EXPECT_EQ(message.GetLength(), 1u);

  Randomise(*f, 11);
  {
    // Writes into the same message again. The round trip depends on a new writer starting at the
    // front, because a leading false left over from before would be read as the compact form.
    sMessageWriter writer(message);
    f->AddSceneSafesOrRecallFilterToVIDurMessage(writer);
  }
  tBlock back = NewBlock();
  // Cleared first, so flags that match afterwards must come from the message.
  back->Clear();
  sMessageReader reader(message);
  EXPECT_TRUE(back->GetSceneSafesOrRecallFilterFromVIDurMessage(reader));
  EXPECT_EQ(std::memcmp(f.get(), back.get(), sizeof(*f)), 0);

  // A compact form resets the block.
  cVIDurMessage compact;
  {
    sMessageWriter writer(compact);
    writer.WriteBool(false);
  }
  sMessageReader compactReader(compact);
  EXPECT_TRUE(back->GetSceneSafesOrRecallFilterFromVIDurMessage(compactReader));
  EXPECT_TRUE(back->AreAllFiltersSet());

  // A message cut short changes nothing.
  cTraceCapture traces;
  // Half of the full form: the length is set first, and then just that many bytes are copied.
  cVIDurMessage cut(message);
  cut.SetLength(message.GetLength() / 2);
  std::memcpy(cut.GetDataBuffer(), message.GetDataBuffer(), cut.GetLength());
  back->Clear();
  sMessageReader cutReader(cut);
  EXPECT_FALSE(back->GetSceneSafesOrRecallFilterFromVIDurMessage(cutReader));
  // The block was cleared beforehand, so a single flag applied from the cut message would make the
  // count differ from zero.
  EXPECT_EQ(CountSet(*back), 0);
}

TEST(RecallFilterConfiguration, LooksOnlyAtWhatTheConfigurationUses) {
  // Starts with no stereo pairs. The stereo arrays are indexed by pair, so entry 1 of mZoneStereo
  // joins zones 2 and 3.
  sRecallFilterScope scope{};
  scope.mInputStereo[0] = true;  // inputs 0/1
  scope.mZoneStereo[1] = true;   // zones 2/3
  scope.mZones = 4;
  struct sCase {
    const char* mName;
    void (*mChange)(cUnitSceneSafesOrRecallFilter&);
    bool mAny;
  };
  // The second member of a stereo pair is not looked at, which is why input 1 and zone 3 count for
  // nothing. With mZones at 4, zone 4 is the first one beyond those in use.
  const sCase cases[] = {
      {"nothing set", [](cUnitSceneSafesOrRecallFilter&) {}, false},
      {"second channel of a stereo input", [](cUnitSceneSafesOrRecallFilter& f) { f.mInputs[1].mGate = true; }, false},
      {"stereo image of a mono input", [](cUnitSceneSafesOrRecallFilter& f) { f.mInputs[2].mStereoImage = true; },
       false},
      {"stereo image of a stereo input", [](cUnitSceneSafesOrRecallFilter& f) { f.mInputs[0].mStereoImage = true; },
       true},
      {"second zone of a stereo pair", [](cUnitSceneSafesOrRecallFilter& f) { f.mZones[3].mDelay = true; }, false},
      {"zone beyond those in use", [](cUnitSceneSafesOrRecallFilter& f) { f.mZones[4].mDelay = true; }, false},
      {"zone in use", [](cUnitSceneSafesOrRecallFilter& f) { f.mZones[2].mDelay = true; }, true},
      {"input 63", [](cUnitSceneSafesOrRecallFilter& f) { f.mInputs[63].mSendMute[63] = true; }, true},
      {"feedback flag", [](cUnitSceneSafesOrRecallFilter& f) { f.mExpanderFBA.mChannels[63] = true; }, true},
  };
  for (const sCase& c : cases) {
    tBlock f = NewBlock();
    f->Clear();
    c.mChange(*f);
    EXPECT_EQ(f->AreAnyFiltersSet(scope), c.mAny) << c.mName;
    // The mirror image: every flag set but the one changed back.
    tBlock g = NewBlock();
    // Inverts the whole block. For the zone beyond those in use, everything is set but the delay
    // of zone 4, and AreAllFiltersSet must still say true. Both questions thus have to look at the
    // same flags for a given scope.
    for (int k = 0; k < cUnitSceneSafesOrRecallFilter::NUMBER_OF_FLAGS; ++k) g->SerialFlag(k) = !f->SerialFlag(k);
    EXPECT_EQ(g->AreAllFiltersSet(scope), !c.mAny) << c.mName;
  }
}

}  // namespace
