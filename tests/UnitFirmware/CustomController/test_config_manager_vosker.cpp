// The unit's custom-controller manager on the real router and system builder: scene
// names, meter descriptions, the change watcher's links and debounce, and recorded keys
// answered again when the configuration, patching or mic mixer size changes them.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <map>
#include <memory>

#include "CustomController/ConfigManagerVosker.h"
#include "CustomController/MeteringDescriberVosker.h"
#include "CustomController/SceneNames.h"
#include "FileLocations.h"
#include "Orvix/TerrixStatusManager.h"
#include "Support/TestRouter.h"
#include "TraceCapture.h"

using namespace CustomController;

namespace {

// The added NUL makes an empty text one zero byte, so Text("") and an empty tBytes() are different
// expectations: a name that is blank, and no answer at all.
tBytes Text(const QByteArray& text) { return Bytes(text + '\0'); }
// The first argument is taken by value, so it can be extended and returned without touching the
// caller's bytes, and calls can be nested to build a payload from left to right.
tBytes Join(tBytes a, const tBytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
// Most significant byte first: 28804 is 0x7084 and becomes 0, 0, 0x70, 0x84.
tBytes Long(ULONG value) { return {UBYTE(value >> 24), UBYTE(value >> 16), UBYTE(value >> 8), UBYTE(value)}; }

// Takes scene names from a map instead of a scene manager, so a test decides what a lookup finds
// at the moment a header message is handled.
class cTestSceneNames : public cSceneNames {
public:
  cTestSceneNames() : cSceneNames(nullptr) {}
  std::map<int, QString> mNames;

protected:
  // A scene that is not in the map gives a null string, and the lookup adds no entry for it.
  QString SceneName(int scene) const override {
    const auto it = mNames.find(scene);
    return it == mNames.end() ? QString() : it->second;
  }
};

// Builds the names object under the system call lock; the tests then reach it through router
// messages and change its map directly.
class SceneNamesTest : public cRouterFixture {
protected:
  SceneNamesTest() : cRouterFixture(true) {
    cSyscallLocker lock;
    mNames.reset(new cTestSceneNames);
  }
  // The map is changed before the message goes out, because the name is looked up while the
  // message is handled. The payload is passed separately so that a test can send one of the wrong
  // length.
  void Rename(int scene, const QString& name, const tBytes& payload) {
    mNames->mNames[scene] = name;
    Send(mNames.get(), cSceneNames::M_SCENE_HEADER_CHANGED, payload);
  }
  tOwned<cTestSceneNames> mNames;
};

// Keeps the data root in a temporary folder and starts from a 16 by 16 configuration with eight
// zones in use. Tests call Make themselves, so they can alter the configuration before the manager
// is built.
class ConfigManagerVoskerTest : public cRouterFixture {
protected:
  ConfigManagerVoskerTest() : cRouterFixture(true), mConfiguration(16, 16) {
    cFileLocations::ResetConfiguration();
    cFileLocations::SetDataRoot(mDir.path());
    mConfiguration.SetZonesInUse(8);
  }
  // The manager was given a plain pointer to the Terrix object, so it goes first. Both are deleted
  // here because the members' own destruction would run without the lock.
  ~ConfigManagerVoskerTest() override {
    {
      cSyscallLocker lock;
      mManager.reset();
      mTerrix.reset();
    }
    cFileLocations::ResetConfiguration();
  }
  // With expansion the Terrix object has to exist before the manager, which receives its address;
  // without it a manager made on a new fixture receives null.
  void Make(UBYTE inputs, UBYTE zones, bool expansion) {
    cSyscallLocker lock;
    if (expansion)
      mTerrix.reset(new cTerrixStatusManager(nullptr, cTerrixStatusManager::TERRIX_LOCATION_UNIT,
                                             "Unit Terrix Status Manager"));
    mManager.reset(new cConfigManagerVosker(nullptr, nullptr, nullptr, nullptr, mTerrix.get(), mConfiguration, inputs,
                                            zones, 12));
  }
  // The request is a four-byte 1 followed by the NUL-terminated key, while a forget message
  // carries the key alone.
  void Ask(const QByteArray& key) { Send(mManager.get(), cConfigManager::M_REQUEST_NAME_PARAM, Join(Long(1), Text(key))); }
  // The keys the first probe was sent again, in order.
  std::vector<std::string> Resent() {
    std::vector<std::string> keys;
    // Each payload starts with the key and its NUL, so building a string from the pointer stops
    // there and ignores the status and entries behind it. Nothing is cleared between calls, so
    // callers compare running totals.
    for (const sRecordedMessage& m : Received(cConfigManager::M_NAME_PARAM_CHANGED))
      keys.emplace_back(reinterpret_cast<const char*>(m.mPayload.data()));
    return keys;
  }
  // Hands over the configuration under the lock, releases it, then drains the router so that
  // resent keys have been recorded when the test looks.
  void NewConfiguration() {
    {
      cSyscallLocker lock;
      mManager->NewZoneConfiguration(mConfiguration);
    }
    Drain();
  }
  // The watcher is found by its object name, since the fixture holds no pointer to it.
  cNetObject* Watcher() { return Object(PARAM_INTERFACE_OBJECT_NAME); }

  QTemporaryDir mDir;
  cMixerConfiguration mConfiguration;
  tOwned<cTerrixStatusManager> mTerrix;
  tOwned<cConfigManagerVosker> mManager;
};

}  // namespace

TEST_F(SceneNamesTest, LinkedScenesAreNamedAndFollowed) {
  // The link from the scene manager's header-changed parameter.
  cRecordingObject sceneManager("Unit Scene Manager", 8);
  {
    // Only the request for the link is made under the lock; the link itself is checked after the
    // builder has run.
    cSyscallLocker lock;
    mNames->ConnectToSceneManager();
  }
  RunBuilder();
  EXPECT_TRUE(Informs("Unit Scene Manager", 4100, SCENE_NAMES_OBJECT_NAME, cSceneNames::M_SCENE_HEADER_CHANGED));

  mNames->mNames = {{3, "Lunch"}, {4, "Dinner"}};
  // The last argument asks for the current value at once, so the count on 4100 starts at one,
  // before any rename.
  Subscribe(mNames.get(), 4100, nullptr, true);
  ASSERT_EQ(Received(4100).size(), 1u);
  EXPECT_EQ(Received(4100)[0].mPayload, Text("Lunch"));
  // Scene 499 is the last; 4596 is past it.
  EXPECT_EQ(SyncValue(mNames.get(), 4596), Text(""));
  // Names start at 4097, so scene 3 is 4100 and scene 499 is 4596. An unnamed scene in range
  // answers a lone NUL; 4597 is out of range and answers no bytes.
  EXPECT_EQ(SyncValue(mNames.get(), 4597), tBytes());

  // The counts are running totals that include the first answer: the first rename raises one to
  // two, and no later row may add to it.
  const struct {
    const char* label;
    int scene;
    const char* name;
    tBytes payload;
    size_t heard;  // messages on 4100 so far
  } renames[] = {
      {"scene 3 renamed", 3, "Brunch", {0, 3}, 2},
      {"the same name again", 3, "Brunch", {0, 3}, 2},
      {"scene 4, which nobody asked for", 4, "Supper", {0, 4}, 2},
      {"a header message of three bytes", 3, "Tea", {0, 3, 0}, 2},
      {"a header message of one byte", 3, "Tea", {3}, 2},
  };
  // In the last two rows the map already says Tea, so an unchanged count shows that only a
  // two-byte scene number is acted on, not that the name was the same.
  for (const auto& r : renames) {
    Rename(r.scene, r.name, r.payload);
    EXPECT_EQ(Received(4100).size(), r.heard) << r.label;
  }
  EXPECT_EQ(Received(4100)[1].mPayload, Text("Brunch"));
  // Scene 4 was renamed to Supper, but 4101 has no subscriber and stays silent.
  EXPECT_TRUE(Received(4101).empty());
}

// The count is 14 times the channels, high byte first: 16 gives 224, 32 gives 448 (1, 192) and 64
// gives 896 (3, 128). Fourteen is also the number of parameters from 4097 to 4110.
TEST(MeteringDescriberVosker, DescriptionsAndMeterCountsOfTheUnitSizes) {
  const struct {
    UBYTE channels;
    tBytes count;
  } sizes[] = {{16, {0, 224}}, {32, {1, 192}}, {64, {3, 128}}};
  for (const auto& s : sizes) {
    // A new router for each size, so describers with the same object name never meet on one
    // router.
    cTestRouter router;
    tOwned<cMeteringDescriberVosker> describer;
    {
      cSyscallLocker lock;
      describer.reset(new cMeteringDescriberVosker(METERING_DESCRIBER_OBJECT_NAME, s.channels, s.channels));
    }
    const UBYTE n = s.channels;
    EXPECT_EQ(router.SyncValue(describer.get(), 4096), s.count) << int(n);
    // Several descriptions may share one source and differ in offset: 4097 and 4100 both name
    // source 4097 with ten per channel, at offsets 0 and 6.
    const struct {
      VX_NET_DATA_SCALE parameter;
      const char* name;
      ULONG source;
      UBYTE perChannel;
      UBYTE offset;
    } rows[] = {
        {4097, "postpre/ip", 4097, 10, 0},    {4100, "postdelay/ip", 4097, 10, 6},
        {4101, "comp/ip", 4098, 8, 6},        {4102, "gate/ip", 4098, 8, 4},
        {4103, "postpre/zone", 4099, 20, 0},  {4105, "postgeq/zone", 4099, 20, 6},
        {4109, "comp/zone", 4099, 20, 16},    {4110, "limiter/zone", 4099, 20, 18},
    };
    // For 4100 at 16 channels the answer is "postdelay/ip" with its NUL, then 0, 0, 16, 1 for
    // source 4097, then 16, 0, 0, 10, 6.
    for (const auto& r : rows)
      EXPECT_EQ(router.SyncValue(describer.get(), r.parameter),
                Join(Text(r.name), Join(Long(r.source), {n, 0, 0, r.perChannel, r.offset})))
          << int(n) << " " << r.name;
    // One past the last description, 4110.
    EXPECT_EQ(router.SyncValue(describer.get(), 4111), tBytes());
    // Locals are destroyed in reverse order, so the describer is deleted here under the lock while
    // its router still exists.
    cSyscallLocker lock;
    describer.reset();
  }
}

TEST_F(ConfigManagerVoskerTest, StereoChangesResendTheKeysTheyAlter) {
  Make(16, 16, false);
  // Asking also registers a key for later resending, which is why five items are expected next.
  for (const char* key : {"mute/ip/5", "zmxpeq/ip/4", "zmxpeq/ip/6", "zmxoutputBal/zone/3", "custmidi"}) Ask(key);
  ASSERT_EQ(mManager->ParamChangeInformItems().size(), 5u);

  // Inputs 4 and 5 paired: the mute moves to input 4; the EQ of 4 keeps its object but is
  // sent again, as its stereo flag changed.
  mConfiguration.SetInputPairStereo(2, true);
  NewConfiguration();
  // Input 6 is outside the pair and the zones are unchanged, so their keys are not sent.
  ASSERT_EQ(Resent(), (std::vector<std::string>{"mute/ip/5", "zmxpeq/ip/4"}));
  const tBytes mute = Received(cConfigManager::M_NAME_PARAM_CHANGED)[0].mPayload;
  // After the key come a two-byte status and a two-byte entry count, then an object name and
  // parameter for each entry: here status 0 and one entry.
  EXPECT_EQ(mute, Join(Text("mute/ip/5"), Join({0, 0, 0, 1}, Join(Text("Mixer"), Long(28804)))));
  const tBytes eq = Received(cConfigManager::M_NAME_PARAM_CHANGED)[1].mPayload;
  ASSERT_GE(eq.size(), 16u);
  // The key takes 12 bytes with its NUL and the header four, so the first 16 bytes end just before
  // the entries: status 0, 41 entries.
  EXPECT_EQ(tBytes(eq.begin(), eq.begin() + 16), Join(Text("zmxpeq/ip/4"), {0, 0, 0, 41}));

  // The same configuration again sends nothing.
  NewConfiguration();
  EXPECT_EQ(Resent().size(), 2u);

  // Zones 2 and 3 paired: the balance key becomes valid (status 0).
  mConfiguration.SetZonePairStereo(1, true);
  NewConfiguration();
  ASSERT_EQ(Resent().size(), 3u);
  EXPECT_EQ(Received(cConfigManager::M_NAME_PARAM_CHANGED)[2].mPayload,
            Join(Text("zmxoutputBal/zone/3"), Join({0, 0, 0, 1}, Join(Text("Mixer"), Long(29250)))));

  // A key the runner forgot is not sent again; unpairing sends the others.
  Send(mManager.get(), cConfigManager::M_FORGET_NAME_PARAM, Text("mute/ip/5"));
  mConfiguration.SetInputPairStereo(2, false);
  NewConfiguration();
  // Only the last element is new. The mute was forgotten, and the balance key is unaffected
  // because zones 2 and 3 stay paired.
  ASSERT_EQ(Resent(), (std::vector<std::string>{"mute/ip/5", "zmxpeq/ip/4", "zmxoutputBal/zone/3", "zmxpeq/ip/4"}));
}

TEST_F(ConfigManagerVoskerTest, MicMixerSizeChangesResendItsKeys) {
  Make(16, 16, false);
  cTraceCapture traces;
  // The manager starts at eight channels, so input 9 is not valid yet while 3 is.
  Ask("amminout/9");
  Ask("amminout/3");
  // The resent column is a running total. Only a change of size that alters a key's answer raises
  // it: 8 to 12 makes amminout/9 valid and 12 to 4 makes it invalid, one message each.
  const struct {
    const char* label;
    tBytes payload;
    size_t resent;
    UBYTE channels;
  } steps[] = {
      {"the same size", {8}, 0, 8},
      {"no payload", {}, 0, 8},
      {"twelve channels", {12}, 1, 12},
      {"twelve again", {12, 1}, 1, 12},
      {"four channels", {4}, 2, 4},
  };
  for (const auto& s : steps) {
    // The size goes to the watcher, not to the manager, so this also covers the way from one to
    // the other. An empty payload must leave the size at eight and not be read as zero.
    Send(Watcher(), cConfigManagerParamInterface::M_AMM_CHANNELS, s.payload);
    EXPECT_EQ(Resent().size(), s.resent) << s.label;
    EXPECT_EQ(mManager->AMMChannels(), s.channels) << s.label;
  }
  EXPECT_TRUE(traces.Contains("message 0x1000 dropped"));
  // amminout/3 stays valid throughout.
  ASSERT_EQ(Resent(), (std::vector<std::string>{"amminout/9", "amminout/9"}));
  // Valid at twelve channels, invalid again at four.
  EXPECT_EQ(Received(cConfigManager::M_NAME_PARAM_CHANGED)[0].mPayload,
            Join(Text("amminout/9"), Join({0, 0, 0, 1}, Join(Text("Automatic Mic Mixer"), Long(4444)))));
  // An invalid key is still answered with one entry, an empty name and parameter 0, behind status
  // 1.
  EXPECT_EQ(Received(cConfigManager::M_NAME_PARAM_CHANGED)[1].mPayload,
            Join(Text("amminout/9"), Join({0, 1, 0, 1}, Join(Text(""), Long(0)))));
}

TEST_F(ConfigManagerVoskerTest, PatchingChangesAreTakenOnceTenTicksAfterTheFirstOfABurst) {
  Make(16, 16, false);
  ASSERT_TRUE(mManager->InputSources().empty());
  // Twenty changes over the first five ticks.
  int ticks = 0;
  for (; ticks < 5; ++ticks) {
    // Four changes before each of five ticks. If every change restarted the wait, the last burst,
    // sent after four ticks, would put the update at tick 14 instead of 10.
    for (int k = 0; k < 4; ++k) Send(Watcher(), cConfigManagerParamInterface::M_INPUT_SOURCES, {1});
    RouterTick();
  }
  // The counter carries on from the burst, so nine ticks have passed when the list must still be
  // empty.
  for (; ticks < 9; ++ticks) RouterTick();
  EXPECT_TRUE(mManager->InputSources().empty());
  RouterTick();
  // Without a channel mapper every input counts as unpatched.
  ASSERT_EQ(mManager->InputSources().size(), 16u);
  EXPECT_EQ(mManager->InputSources()[15].mSource.mSourceType, AUDIO_SOURCE_NONE);
  EXPECT_EQ(mManager->InputSources()[15].mSocketType, 0u);
}

TEST_F(ConfigManagerVoskerTest, TheWatcherLinksToWhatTheMappingDependsOn) {
  cRecordingObject mixer("Automatic Mic Mixer", 400);
  cRecordingObject socketTypes("Port B Socket Type", 128);
  cRecordingObject expansion("QW Net Object", 40);
  cRecordingObject mapper("Channel Mapper", 10);
  // Both passes check the same links; only those to the expansion object depend on the flag.
  for (bool withExpansion : {false, true}) {
    Make(withExpansion ? 64 : 32, withExpansion ? 64 : 32, withExpansion);
    RunBuilder();
    const char* watcher = PARAM_INTERFACE_OBJECT_NAME;
    EXPECT_TRUE(Informs("Automatic Mic Mixer", 4161, watcher, cConfigManagerParamInterface::M_AMM_CHANNELS));
    // Offsets 0, 64 and 127 from 4096, as samples of the range.
    for (VX_NET_DATA_SCALE s : {4096u, 4160u, 4223u})
      EXPECT_TRUE(Informs("Port B Socket Type", s, watcher, cConfigManagerParamInterface::M_INPUT_SOURCES)) << s;
    EXPECT_TRUE(Informs("Channel Mapper", 4096, watcher, cConfigManagerParamInterface::M_INPUT_SOURCES));
    for (VX_NET_DATA_SCALE d : {4117u, 4126u})
      EXPECT_EQ(Informs("QW Net Object", d, watcher, cConfigManagerParamInterface::M_INPUT_SOURCES), withExpansion)
          << d;
    EXPECT_TRUE(Exists(SCENE_NAMES_OBJECT_NAME));
    EXPECT_TRUE(Exists(METERING_DESCRIBER_OBJECT_NAME));
    cSyscallLocker lock;
    // Make constructs the new manager before the old one is released, so without this reset two
    // managers would exist together in the second pass.
    mManager.reset();
    mTerrix.reset();
  }
  // The watcher, scene names and describer belong to the manager's lifetime and must leave the
  // router with it.
  EXPECT_FALSE(Exists(PARAM_INTERFACE_OBJECT_NAME));
  EXPECT_FALSE(Exists(SCENE_NAMES_OBJECT_NAME));
  EXPECT_FALSE(Exists(METERING_DESCRIBER_OBJECT_NAME));
}

TEST_F(ConfigManagerVoskerTest, NameRequestsUseTheUnitsState) {
  // Set before Make, so the pairing has to be picked up at construction, without
  // NewZoneConfiguration.
  mConfiguration.SetInputPairStereo(2, true);
  Make(16, 16, false);
  const struct {
    const char* key;
    tBytes entries;
  } cases[] = {
      {"scenename/3", Join({0, 0, 0, 1}, Join(Text(SCENE_NAMES_OBJECT_NAME), Long(4100)))},
      {"mute/ip/5", Join({0, 0, 0, 1}, Join(Text("Mixer"), Long(28804)))},
      {"sourcesel/15", Join({0, 0, 0, 4}, Join(Text("Source Select Controller 16"), Long(4159)))},
  };
  for (const auto& c : cases) {
    // The count and the first entry.
    UWORD status = 1;
    tNameParameterList list;
    {
      cSyscallLocker lock;
      mManager->GetNetObjectNameAndParameter(c.key, status, list);
    }
    // The status was preset to 1, so 0 proves that the call wrote it.
    EXPECT_EQ(status, 0) << c.key;
    ASSERT_FALSE(list.isEmpty()) << c.key;
    // The status bytes are fixed at zero since the status is checked above; the list size fills
    // the two count bytes. For sourcesel/15 that is 0, 0, 0, 4.
    tBytes first = {0, 0, UBYTE(list.size() >> 8), UBYTE(list.size())};
    first = Join(first, Join(Text(list[0].first.toUtf8()), Long(list[0].second)));
    EXPECT_EQ(first, c.entries) << c.key;
  }
  UWORD status = 1;
  tNameParameterList list;
  cSyscallLocker lock;
  mManager->GetNetObjectNameAndParameter("metering-sources", status, list);
  EXPECT_EQ(list.size(), 16);
}
