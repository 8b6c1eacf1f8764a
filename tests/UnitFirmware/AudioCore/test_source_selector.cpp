// Source selector controllers: sources, selection, crossfades, scenes and validity.
#include <cstring>
#include <set>

#include "Support/AudioCoreFixture.h"
#include "Scenes/UnitSceneManager.h"
#include "SourceSelector/SourceSelectorController.h"
#include "MIDI/UnitMIDIManager.h"
#include "Support/MIDIFakes.h"
#include "TraceCapture.h"

namespace {

// Drives a source selector through parameter messages and checks the levels it sends, the links it
// holds and what it reports. The fixture builds a fake mixer, a configuration and a scene manager;
// each test then calls Make for one zone and sends sources packed by Table. Types 0, 1 and 2 are
// inputs, groups and scenes: the first two are linked with mixer parameters, the last works
// through the scene manager. Source n has its on level at 4097 + n, name at 4117 + n, colour at
// 4137 + n and mixer link at 4162 + n.
struct sSource {
  int mEnabled;
  int mType;
  int mNumber;
};

class SourceSelectorTest : public ::testing::Test, public cRouterAndStorage {
protected:
  void SetUp() override {
    mMixer.reset(new cFakeMixer());
    mConfiguration.reset(new cMixerConfiguration(64, 64));
    mConfiguration->SetZonesInUse(64);
    mScenes.reset(new cUnitSceneManager(cUnitSceneManager::OBJECT_NAME, nullptr, nullptr, *mStorage, *mConfiguration,
                                        64, 64, ZMX_64_VOSKER, 12, false));
  }
  void TearDown() override {
    // The selector goes first, as it is linked with the other objects. The configuration is left
    // to the fixture's destructor and so outlives all four.
    cSyscallLocker lock;
    mSelector.reset();
    mMIDI.reset();
    mScenes.reset();
    mMixer.reset();
  }
  // Zones count from 0 but object names from 1: zone 0 gives "Source Select Controller 01". The
  // locker's scope closes before Drain runs.
  void Make(UBYTE zone) {
    {
      cSyscallLocker lock;
      mSelector.reset(new cSourceSelectorController(Format("Source Select Controller %02d", zone + 1).c_str(),
                                                    *mStorage, zone, *mConfiguration));
    }
    Drain();
  }
  // Packs at most 20 sources, four bytes each: enabled, type, then the number with its high byte
  // first. {1, 2, 900} becomes 1, 2, 3, 132; places not given stay 0 and so disabled.
  static std::vector<UBYTE> Table(const std::vector<sSource>& sources) {
    std::vector<UBYTE> bytes(80, 0);
    for (size_t s = 0; s < sources.size(); ++s) {
      bytes[4 * s] = UBYTE(sources[s].mEnabled);
      bytes[4 * s + 1] = UBYTE(sources[s].mType);
      bytes[4 * s + 2] = UBYTE(sources[s].mNumber >> 8);
      bytes[4 * s + 3] = UBYTE(sources[s].mNumber);
    }
    return bytes;
  }
  // Finds a link to the object whatever parameter it arrives at, which suits checks that a link is
  // gone. Inform lists are indexed from PARAMETER_BASE.
  static bool InformsAny(const cNetObject* source, VX_NET_DATA_SCALE parameter, const cNetObject* destination) {
    cSyscallLocker lock;
    for (const sInformListEntry* e = source->GetInformList(parameter - PARAMETER_BASE); e; e = e->mNext)
      if (e->mHandle == destination->GetHandle()) return true;
    return false;
  }
  // The last level the mixer got on a parameter (gain code).
  int LastMixerLevel(VX_NET_DATA_SCALE parameter) {
    // -1 is no level, so a mixer that received nothing is told apart from one that was sent 0, the
    // off level.
    auto got = mMixer->Received(parameter);
    return got.empty() ? -1 : WordAt(got.back().mPayload, 0);
  }

  std::unique_ptr<cFakeMixer> mMixer;
  tOwned<cUnitSceneManager> mScenes;
  std::unique_ptr<cMixerConfiguration> mConfiguration;
  tOwned<cSourceSelectorController> mSelector;
  tOwned<cUnitMIDIManager> mMIDI;
};

TEST_F(SourceSelectorTest, DefaultsAndStatusBlock) {
  Make(0);
  EXPECT_EQ(mSelector->GetNumberOfSources(), 0);
  EXPECT_STREQ(mSelector->GetSourceName(0), "Source0");
  EXPECT_STREQ(mSelector->GetSourceName(19), "Source19");
  const auto status = Request(mSelector.get(), M_ALL_GET_CURRENT_STORE).mPayload;
  // Version at 0, the 80-byte source table from 1, on levels from 81, twenty names of 17 bytes
  // from 126 and twenty colours from 466, which end at 486.
  ASSERT_EQ(status.size(), 486u);
  EXPECT_EQ(status[0], 1);
  // The status block holds the level relative to 0 dB, while level messages use a code in which
  // 0x8000 is 0 dB.
  EXPECT_EQ(SWordAt(status, 81), 0) << "on level 0 dB";
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&status[126 + 17 * 3])), "Source3");
  // Linked both ways with the scene manager.
  EXPECT_TRUE(Informs(mScenes.get(), 4096, mSelector.get(), 4161));
  EXPECT_TRUE(Informs(mSelector.get(), 4161, mScenes.get(), 4096));
}

TEST_F(SourceSelectorTest, SourcesLinkToSendsAndGroups) {
  Make(5);
  Subscribe(mSelector.get(), 4159);
  // For zone 5, input 3 is linked at 8192 + 64 * 3 + 5 = 8389 and group 7 at 29312 + 7 = 29319.
  // The entry numbered 0xFFFF still counts as a source.
  Send(mSelector.get(), 4096, Table({{1, 0, 3}, {1, 1, 7}, {1, 2, 12}, {1, 0, 0xFFFF}}));
  Drain();
  EXPECT_EQ(mSelector->GetNumberOfSources(), 4);
  EXPECT_EQ(Received(4159).back().mPayload, Byte(4));
  EXPECT_TRUE(Informs(mMixer.get(), 8192 + 64 * 3 + 5, mSelector.get(), 4162));
  EXPECT_TRUE(Informs(mSelector.get(), 4162, mMixer.get(), 8192 + 64 * 3 + 5));
  EXPECT_TRUE(Informs(mMixer.get(), 29312 + 7, mSelector.get(), 4163));
  // Replacing the table removes the old links.
  Send(mSelector.get(), 4096, Table({{1, 1, 9}}));
  Drain();
  EXPECT_FALSE(InformsAny(mMixer.get(), 8192 + 64 * 3 + 5, mSelector.get()));
  EXPECT_FALSE(InformsAny(mMixer.get(), 29312 + 7, mSelector.get()));
  EXPECT_TRUE(Informs(mMixer.get(), 29312 + 9, mSelector.get(), 4162));
}

TEST_F(SourceSelectorTest, OutOfRangeSourcesAreRemovedBeforeLinking) {
  mConfiguration->SetInputPairStereo(1, true);  // inputs 2 and 3
  Make(4);
  Subscribe(mSelector.get(), 4096);
  cTraceCapture capture;
  // Four of the seven entries go: group 40, input 64, the unknown type 5, and input 3 as the right
  // half of a stereo pair. Input 2, group 31 and scene 900 move up to places 0, 1 and 2.
  Send(mSelector.get(), 4096,
       Table({{1, 1, 40}, {1, 0, 64}, {1, 5, 1}, {1, 0, 3}, {1, 0, 2}, {1, 1, 31}, {1, 2, 900}}));
  Drain();
  // Group 40 would be the crossfade time of group 8, input 64 the crossfade time of input 0.
  EXPECT_FALSE(InformsAny(mMixer.get(), 29312 + 40, mSelector.get()));
  EXPECT_FALSE(InformsAny(mMixer.get(), 8192 + 64 * 64 + 4, mSelector.get()));
  ASSERT_EQ(mSelector->GetNumberOfSources(), 3);
  EXPECT_EQ(mSelector->GetSourceNumber(0), 2);
  EXPECT_EQ(mSelector->GetSourceType(1), 1u);
  EXPECT_EQ(mSelector->GetSourceNumber(1), 31);
  EXPECT_EQ(mSelector->GetSourceNumber(2), 900);
  EXPECT_FALSE(mSelector->IsSourceEnabled(3));
  EXPECT_TRUE(Informs(mMixer.get(), 8192 + 64 * 2 + 4, mSelector.get(), 4162));
  EXPECT_TRUE(Informs(mMixer.get(), 29312 + 31, mSelector.get(), 4163));
  // The corrected table is what subscribers see last.
  const auto table = Received(4096).back().mPayload;
  ASSERT_EQ(table.size(), 80u);
  // Bytes 2 and 3 hold the number of entry 0; byte 12 is the enabled flag of entry 3, the first
  // place left free.
  EXPECT_EQ(WordAt(table, 2), 2);
  EXPECT_EQ(table[12], 0);
}

TEST_F(SourceSelectorTest, SelectWithoutFadesSendsAllLevelsAtOnce) {
  Make(0);
  Send(mSelector.get(), 4096, Table({{1, 0, 0}, {1, 0, 1}, {1, 0, 2}}));
  Send(mSelector.get(), 4097 + 2, Word(0x8000 - 512));
  Drain();
  // No crossfade times were set, so the whole change is made within this one message.
  Send(mSelector.get(), 4160, Byte(2));
  EXPECT_EQ(LastMixerLevel(8192 + 64 * 2), 0x8000 - 512);
  EXPECT_EQ(LastMixerLevel(8192 + 64 * 0), 0);
  EXPECT_EQ(LastMixerLevel(8192 + 64 * 1), 0);
  EXPECT_EQ(mSelector->GetSelectedSource(), 2);
  // Not below the number in use: ignored.
  Send(mSelector.get(), 4160, Byte(3));
  EXPECT_EQ(mSelector->GetSelectedSource(), 2);
  // A new on level of the selected source moves its current level at once.
  Send(mSelector.get(), 4097 + 2, Word(0x8000 - 256));
  EXPECT_EQ(LastMixerLevel(8192 + 64 * 2), 0x8000 - 256);
}

TEST_F(SourceSelectorTest, CrossfadeRampsEveryFourthTick) {
  Make(0);
  Send(mSelector.get(), 4096, Table({{1, 0, 0}, {1, 0, 1}}));
  Drain();
  Send(mSelector.get(), 4160, Byte(0));  // source 0 on at 0 dB, source 1 off
  Send(mSelector.get(), 4157, Word(100));
  Send(mSelector.get(), 4158, Word(100));
  Send(mSelector.get(), 4160, Byte(1));
  const size_t start = mMixer->Received(8192 + 64).size();
  int passes = 0;
  for (int tick = 1; tick <= 120; ++tick) {
    RouterTick();
    const size_t now = mMixer->Received(8192 + 64).size();
    // Counts at most one pass per tick. If a pass sent two levels here, the count would still
    // differ on the next tick and fail the multiple-of-4 check.
    if (now != start + size_t(passes)) {
      ++passes;
      EXPECT_EQ(tick % 4, 0) << "a pass on tick " << tick;
    }
  }
  // A time of 100 at one pass every 4 ticks gives 25 passes, and one more ends the fade, on tick
  // 104 when the first is on tick 4. Running to tick 120 leaves room for surplus passes to show.
  EXPECT_EQ(passes, 26);
  EXPECT_EQ(LastMixerLevel(8192 + 64), 0x8000);
  EXPECT_EQ(LastMixerLevel(8192), 0);
  EXPECT_FALSE(mSelector->IsCrossfading());
}

TEST_F(SourceSelectorTest, SceneSourcesAskForARecall) {
  Make(0);
  Send(mSelector.get(), 4096, Table({{1, 0, 0}, {1, 2, 17}, {1, 2, 18}}));
  Drain();
  Send(mSelector.get(), 4160, Byte(0));
  // An unchanged count after the scene source is chosen proves that input 0 was not even sent its
  // old level again.
  const size_t levels = mMixer->Received(8192).size();
  Send(mSelector.get(), 4160, Byte(1));
  EXPECT_EQ(mScenes->GetCurrentScene(), 17) << "the scene manager was asked to recall it";
  EXPECT_EQ(mMixer->Received(8192).size(), levels) << "levels untouched";
  // A recall announced by the scene manager selects the matching scene source.
  Subscribe(mSelector.get(), 4160);
  // The scene manager's 4096 is linked to the selector's 4161, so the selector hears of scene 18
  // and finds source 2 by that number.
  Send(mScenes.get(), 4096, Word(18));
  EXPECT_EQ(mSelector->GetSelectedSource(), 2);
  EXPECT_EQ(Received(4160).back().mPayload, Byte(2));
}

TEST_F(SourceSelectorTest, SecondZoneOfAStereoPairMakesNoLinks) {
  mConfiguration->SetZonePairStereo(2, true);  // zones 4 and 5
  Make(5);
  Send(mSelector.get(), 4096, Table({{1, 0, 0}, {1, 1, 1}}));
  Drain();
  EXPECT_FALSE(InformsAny(mMixer.get(), 8192 + 5, mSelector.get()));
  EXPECT_FALSE(InformsAny(mMixer.get(), 29312 + 1, mSelector.get()));
}

TEST_F(SourceSelectorTest, StereoChangeRemovesTheRightInputAndClosesTheGap) {
  Make(0);
  Send(mSelector.get(), 4096, Table({{1, 0, 1}, {1, 0, 3}, {1, 0, 5}}));
  Send(mSelector.get(), 4117 + 2, Terminated("Third"));
  Drain();
  cMixerConfiguration changed(64, 64);
  changed = *mConfiguration;
  changed.SetInputPairStereo(1, true);  // inputs 3 and 4, counted from 1
  {
    cSyscallLocker lock;
    mSelector->NewMixerConfiguration(changed);
  }
  Drain();
  // Input 3 is the right half of pair 1, so source 1 goes. Input 5 moves from place 2 to 1
  // together with its name, and its link from 4164 to 4163.
  ASSERT_EQ(mSelector->GetNumberOfSources(), 2);
  EXPECT_EQ(mSelector->GetSourceNumber(0), 1);
  EXPECT_EQ(mSelector->GetSourceNumber(1), 5);
  EXPECT_STREQ(mSelector->GetSourceName(1), "Third");
  EXPECT_FALSE(InformsAny(mMixer.get(), 8192 + 64 * 3, mSelector.get()));
  EXPECT_TRUE(Informs(mMixer.get(), 8192 + 64 * 5, mSelector.get(), 4163));
}

TEST_F(SourceSelectorTest, NamesStatusAndSafe) {
  Make(0);
  Subscribe(mSelector.get(), 4117);
  Send(mSelector.get(), 4117, Terminated("Seventeen letters"));
  // A name slot has 17 bytes, 16 letters and the ending 0, so the 17th letter is dropped.
  EXPECT_STREQ(mSelector->GetSourceName(0), "Seventeen letter");
  EXPECT_EQ(Received(4117).size(), 0u) << "the sender is not sent its own name";

  auto status = Request(mSelector.get(), M_ALL_GET_CURRENT_STORE).mPayload;
  status[1] = 1;  // source 0 enabled, input 0
  memcpy(&status[126 + 17 * 5], "Changed\0", 8);
  status[466 + 2] = 9;
  // Scene safe at construction: method 14 is ignored.
  Send(mSelector.get(), M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED, status);
  EXPECT_EQ(mSelector->GetNumberOfSources(), 0);
  mSelector->SetSceneSafe(0);
  Send(mSelector.get(), M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED, status);
  Drain();
  EXPECT_EQ(mSelector->GetNumberOfSources(), 1);
  EXPECT_STREQ(mSelector->GetSourceName(5), "Changed");
  EXPECT_EQ(mSelector->GetSourceColour(2), 9);
  EXPECT_TRUE(Informs(mMixer.get(), 8192, mSelector.get(), 4162));

  cTraceCapture capture;
  status[0] = 2;
  Send(mSelector.get(), M_ALL_SET_CURRENT_STORE, status);
  EXPECT_TRUE(capture.Contains("Mismatch version numbers"));
  status[0] = 1;
  // One byte less than a full block, with the version put right again, so the size alone causes
  // the refusal.
  status.resize(485);
  Send(mSelector.get(), M_ALL_SET_CURRENT_STORE, status);
  EXPECT_TRUE(capture.Contains("status version 1 of 485 bytes refused"));
  EXPECT_EQ(mSelector->GetNumberOfSources(), 1);
}

TEST_F(SourceSelectorTest, MIDISelectionAndReports) {
  Make(3);
  {
    cSyscallLocker lock;
    mMIDI.reset(new cUnitMIDIManager("MIDI Manager", nullptr, nullptr, nullptr, nullptr, nullptr,
                                            *mConfiguration, nullptr, 64));
  }
  mSelector->SetUnitMIDIManager(mMIDI.get());
  cMIDIListener midi(mMIDI.get());
  Send(mSelector.get(), 4096, Table({{1, 0, 0}, {1, 0, 1}}));
  Send(mSelector.get(), 4117 + 1, Terminated("Band"));
  Send(mSelector.get(), 4137 + 1, Byte(6));
  Drain();
  Subscribe(mSelector.get(), 4160);
  // Just sources 0 and 1 are in use, so this call must produce no report; the single message
  // expected below belongs to the next call.
  mSelector->MIDISetSource(5);
  mSelector->MIDISetSource(1);
  Drain();
  const auto sources = midi.Sysex(8);
  ASSERT_EQ(sources.size(), 1u);
  // After the 8 come zone 3, source 1, colour 6 and the name without an ending 0; 0xF7 closes the
  // message.
  EXPECT_EQ(sources[0], tBytes({0xF0, 0x7D, 0, 0, 0x50, 0x12, 1, 0, 0, 8, 3, 1, 6, 'B', 'a', 'n', 'd', 0xF7}));
  EXPECT_EQ(Received(4160).back().mPayload, Byte(1));
  mSelector->MIDIGetSourceSelectorSettings();
  Drain();
  EXPECT_EQ(midi.Sysex(8).size(), 2u);
  mSelector->SetUnitMIDIManager(nullptr);
}

TEST_F(SourceSelectorTest, RemovingEnabledSourcesResetsTheSelection) {
  Make(0);
  Subscribe(mSelector.get(), 4160);
  Send(mSelector.get(), 4096, Table({{1, 0, 0}, {1, 0, 1}, {1, 0, 2}}));
  Send(mSelector.get(), 4160, Byte(2));
  // The selected source 2 disappears with the shorter table. The selection falls back to 0 and
  // subscribers are told, so they are not left with an index out of range.
  Send(mSelector.get(), 4096, Table({{1, 0, 0}}));
  EXPECT_EQ(mSelector->GetSelectedSource(), 0);
  EXPECT_EQ(Received(4160).back().mPayload, Byte(0));
}

}  // namespace
