// Request keys of custom-control runners against hand-made mixer configurations, input
// sources and mic mixer sizes: one row per key kind and the edge cases of each rule.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "CustomController/RequestKeyMapping.h"
#include "TraceCapture.h"

using namespace CustomController;

namespace {

// Object name and parameter pairs in the order they were added. The tests compare whole lists with
// ==, so the right entries in another order still fail a row.
typedef std::vector<std::pair<std::string, ULONG>> tEntries;

// What a refused key leaves in the list: one entry with an empty name and parameter 0. Map()
// starts each call with a different entry in the list, so a match also shows that the old content
// was removed.
const tEntries INVALID = {{"", 0}};

// Owns everything a key is mapped against. Map() lends out pointers to these members for the
// length of one call, so a test can change a member between calls and the next answer follows the
// change.
struct sWorld {
  cMixerConfiguration mConfiguration{16, 16};
  tInputSources mSources;
  UBYTE mAMMChannels = 8;

  // The pair setters count pairs, not channels: pair 2 covers inputs 2*2 and 2*2+1. The crossover
  // index is a zero-based zone, so index 6 shows up in the object names as "XOver 07", and its
  // three ways make way index 2 the last one accepted.
  sWorld() {
    mConfiguration.SetZonesInUse(8);
    mConfiguration.SetInputPairStereo(2, true);  // inputs 4 and 5
    mConfiguration.SetZonePairStereo(1, true);   // zones 2 and 3
    mConfiguration.SetXOverWays(6, 3);
    // Gives all 16 inputs an element first, because the assignments below index into the vector
    // and need the element to exist. Inputs without an assignment keep the empty source, and index
    // 16 lies past the end, which is what the zmxip_micpre_gain/16 row relies on.
    for (UWORD i = 0; i < 16; ++i) mSources.push_back({AudioSource(AUDIO_SOURCE_NONE, 0), 0});
    // Source numbers count from zero while object names count from one, so number 4 is expected as
    // "Unit Analogue Input, Number 05". The input's own index does not appear in that name.
    mSources[0] = {AudioSource(AUDIO_SOURCE_UNIT_ANALOGUE, 4), 2};
    mSources[1] = {AudioSource(AUDIO_SOURCE_UNIT_ANALOGUE, 9), 2};   // beyond the own inputs
    mSources[2] = {AudioSource(AUDIO_SOURCE_PORT_B, 127), 3};
    mSources[3] = {AudioSource(AUDIO_SOURCE_EXPANSION_PORT, 0), 2};
    mSources[4] = {AudioSource(AUDIO_SOURCE_UNIT_ANALOGUE, 6), 2};    // a stereo pair
    mSources[6] = {AudioSource(AUDIO_SOURCE_SERIAL_IO, 0), 2};
    mSources[7] = {AudioSource(AUDIO_SOURCE_PORT_B, 1), 1};          // a digital socket
  }
  // Runs one key through MapRequestKey and returns the resulting list, with the status handed back
  // through the reference. The state is rebuilt on each call from the current members, so no
  // result depends on an earlier key.
  tEntries Map(const std::string& key, UWORD& status) const {
    sKeyMappingState state;
    state.mConfiguration = &mConfiguration;
    state.mSceneNamesObject = "Custom Controller Scene Names";
    state.mMeterDescriptions = 14;
    state.mAMMChannels = mAMMChannels;
    state.mInputSources = &mSources;
    // Upper limit for the sourcesel keys: with 16 selectors, sourcesel/15 is the last valid one
    // and sourcesel/16 is refused.
    state.mSourceSelectors = 16;
    state.mOwnAnalogueInputs = 8;
    // Starts at the failure value, so a row expecting 0 passes only if the mapping really writes
    // the status.
    status = 1;
    tNameParameterList list;
    // A stale entry that the mapping has to discard. If it appended to the list instead of
    // replacing its content, "left over" would come first and every comparison would fail.
    list.append(qMakePair(QString("left over"), ULONG(1)));
    MapRequestKey(QString::fromStdString(key), status, list, state);
    tEntries entries;
    // Copies into standard strings, which gtest can compare and print as readable text when a row
    // fails.
    for (const auto& e : list) entries.emplace_back(e.first.toStdString(), e.second);
    return entries;
  }
};

tEntries Repeat(const std::string& name, std::initializer_list<ULONG> parameters) {
  tEntries out;
  for (ULONG p : parameters) out.emplace_back(name, p);
  return out;
}

// The expected answer for a key that names an EQ but no band: parameter 4099 once, then five
// parameters for each of the eight bands, 41 entries in all. The single-band rows show three of
// the bases at work: gain of band 1 is 4102 + 1 = 4103, freq of band 7 is 4110 + 7 = 4117, and
// both q and width of band 3 are 4118 + 3 = 4121.
tEntries WholeEQ(const std::string& name) {
  tEntries out = {{name, 4099}};
  // Bands form the outer loop, so all five parameters of band 0 come before those of band 1. The
  // bases are deliberately not ascending: their order is part of the expected answer.
  for (ULONG b = 0; b < 8; ++b)
    for (ULONG base : {4126u, 4134u, 4110u, 4118u, 4102u}) out.emplace_back(name, base + b);
  return out;
}

// One key with its full expected answer. The expected status is not stored but derived from the
// last entry, so the list must never be empty.
struct sRow {
  const char* key;
  tEntries expected;  // INVALID: status 1
};

}  // namespace

// Channel parameters are a base plus a zero-based index, taken after a stereo partner is folded
// onto the first of its pair. For zmxlevel, input 5 becomes 4 and gives 28672 + 4 = 28676, and
// zone 3 becomes 2 and gives 28928 + 2 = 28930. Crosspoints add 64 per source channel:
// zmxxplevel/ip/5/zone/3 is 8192 + 64 * 4 + 2 = 8450. The same formula serves zone-to-zone keys,
// but on "Mix Mixer" instead of "Mixer".
TEST(RequestKeyMapping, KeysResolveToTheirObjectsAndParameters) {
  const sWorld world;
  // Two fixed parameters followed by one for each of the 16 rooms, 4161 to 4176, in that order.
  tEntries rooms = Repeat("Room Combiner", {4096, 4913});
  for (ULONG r = 0; r < 16; ++r) rooms.emplace_back("Room Combiner", 4161 + r);
  // The describer gets its own 4096 entry and then one per meter description. The 14 here must
  // agree with mMeterDescriptions in Map(), or the metering-sources row fails.
  tEntries meters = {{"Metering Sources", 4096}, {"Custom Controller Metering Describer", 4096}};
  for (ULONG k = 0; k < 14; ++k) meters.emplace_back("Custom Controller Metering Describer", 4097 + k);

  // Some rows need working out. A room divider does not depend on the order of its rooms: the
  // smaller counts 16 and the larger 1, so 9/2 gives 4096 + 2 * 16 + 9 = 4137. In paging/5/0/9/3
  // input 5 folds to 4, zone 9 is skipped as not in use without failing the key, and zone 3 folds
  // to 2. Folding is not universal: the limiter meter of zone 3 stays with "Zone 04", while the
  // compressor meter moves to "Zone 03".
  const sRow rows[] = {
      // Channel forms, stereo folding and range checks.
      {"zmxlevel/ip/3", {{"Mixer", 28675}}},
      {"zmxlevel/ip/5", {{"Mixer", 28676}}},
      {"zmxlevel/zone/3", {{"Mixer", 28930}}},
      {"zmxlevel/controlgrp/31", {{"Mixer", 29343}}},
      {"zmxlevel/room/15", {{"Room Combiner", 4128}}},
      {"zmxlevel/room/16", INVALID},
      {"zmxlevel/controlgrp/32", INVALID},
      {"zmxlevel/ip/16", INVALID},
      {"zmxlevel/zone/8", INVALID},  // beyond the zones in use
      {"zmxlevel/ip", INVALID},
      {"zmxlevel/aux/1", INVALID},
      {"mute/ip/5", {{"Mixer", 28804}}},
      {"mute/ip/7", {{"Mixer", 28807}}},
      {"mute/zone/3", {{"Mixer", 29122}}},
      {"mute/controlgrp/0", {{"Mixer", 29376}}},
      {"mute/room/1", INVALID},
      {"levelup/ip/1", {{"Mixer", 28673}}},
      {"leveldown/zone/0", {{"Mixer", 28928}}},
      {"mainlevel/controlgrp/2", {{"Mixer", 29314}}},
      {"faderonoff/room/2", {{"Room Combiner", 4115}}},
      {"faderstart/ip/0", {{"Mixer", 28672}}},
      // Number parts.
      {"zmxlevel/ip/007", {{"Mixer", 28679}}},
      {"zmxlevel/ip/123456", INVALID},
      {"zmxlevel/ip/+1", INVALID},
      {"zmxlevel/ip/ 1", INVALID},
      {"zmxlevel/ip/", INVALID},
      // Crosspoints.
      {"zmxxplevel/ip/0/zone/5", {{"Mixer", 8197}}},
      {"zmxxplevel/ip/5/zone/3", {{"Mixer", 8192 + 64 * 4 + 2}}},
      {"zmxxplevel/zone/1/zone/2", {{"Mix Mixer", 8192 + 64 + 2}}},
      {"zmxxplevel/zone/2/ip/1", INVALID},
      {"zmxxplevel/ip/1/ip/2", INVALID},
      {"zmxxplevel/ip/0/zone", INVALID},
      {"sendlevel/ip/0/zone/1", {{"Mixer", 8193}}},
      {"sendlevelup/zone/0/zone/1", {{"Mix Mixer", 8193}}},
      {"sendleveldown/ip/0/zone/9", INVALID},
      {"xpmute/ip/1/zone/2", {{"Mixer", 16384 + 64 + 2}}},
      {"xpmute/zone/2/ip/1", {{"Mixer", 16450}}},
      {"xpmute/zone/0/zone/1", {{"Mix Mixer", 16385}}},
      {"xpmute/ip/0/ip/1", INVALID},
      // Balance.
      {"zmxoutputBal/zone/3", {{"Mixer", 29250}}},
      {"zmxoutputBal/zone/2", {{"Mixer", 29250}}},
      {"zmxoutputBal/zone/5", INVALID},
      {"zmxoutputBal/ip/4", INVALID},
      {"outputBal/x/zone/3", {{"Mixer", 29250}}},
      {"outputBal/zone/3", INVALID},
      // Mic preamps, trims and polarity.
      {"zmxip_micpre_gain/0", {{"Unit Analogue Input, Number 05", 4097}}},
      {"zmxip_micpre_pad/2", {{"Port B Analogue Input, Number 128", 4100}}},
      {"zmxip_micpre_48v/3", {{"Unit Orvix Analogue Input, Number 01", 4099}}},
      {"zmxip_micpre_gain/4", {{"Unit Analogue Input, Number 07", 4097}, {"Unit Analogue Input, Number 08", 4097}}},
      {"zmxip_micpre_gain/5", INVALID},  // second of a pair
      {"zmxip_micpre_gain/1", INVALID},  // not one of the own inputs
      {"zmxip_micpre_gain/6", INVALID},  // another kind of source
      {"zmxip_micpre_gain/7", INVALID},  // another kind of socket
      {"zmxip_micpre_gain/16", INVALID},
      {"zmxip_micpre_gain", INVALID},
      {"zmxip_trim/4", {{"Digital Attenuator Input Channel 05", 4096}}},
      {"zmxip_polarity/15", {{"Digital Attenuator Input Channel 16", 4097}}},
      {"zmxip_trim/5", INVALID},
      // Rooms.
      {"roomdivider/9/2", {{"Room Dividers", 4137}}},
      {"roomdivider/0/15", {{"Room Dividers", 4111}}},
      {"roomdivider/7/7", INVALID},
      {"roomdivider/16/2", INVALID},
      {"roomdivider/1", INVALID},
      {"rooms", rooms},
      {"playback", Repeat("Playback Manager", {4101, 4102, 4098, 4096})},
      {"sourcesel/15", Repeat("Source Select Controller 16", {4159, 4160, 4117, 4137})},
      {"sourcesel/16", INVALID},
      {"sourceselroom/2", Repeat("Room Combiner", {4195, 4867, 4265, 4585})},
      // Meters.
      {"meter/postpre/ip/3", {{"Metering Repeater", 4107}}},
      {"meter/postdelay/ip/5", {{"Metering Repeater", 4301}}},  // not folded
      {"meter/postins/zone/7", {{"Metering Repeater", 5199}}},
      {"meter/postgeq/zone/0", {{"Metering Repeater", 4936}}},
      {"meter/postpre/zone/8", INVALID},
      {"meter/postpre/ip", INVALID},
      {"grmeter/comp/ip/5", {{"Metering Repeater", 4620}, {"Compressor Input Channel 05", 4103}}},
      {"grmeter/gate/ip/1", {{"Metering Repeater", 4553}, {"Gate Input Channel 02", 4102}}},
      {"grmeter/comp/zone/3", {{"Metering Repeater", 5322}, {"Compressor, Zone 03", 4103}}},
      {"grmeter/limiter/zone/3", {{"Metering Repeater", 5387}, {"Limiter, Zone 04", 4099}}},
      {"grmeter/gate/zone/3", INVALID},
      {"grmeter/limiter/ip/3", INVALID},
      {"metering-sources", meters},
      // Scenes, mic mixer, MIDI, IP, GPIO, devices.
      {"scenerecall/499", {{"Unit Scene Manager", 4096}}},
      {"scenerecall/500", INVALID},
      {"scenename/3", {{"Custom Controller Scene Names", 4100}}},
      {"scenename", INVALID},
      {"ammchactive/15", {{"Automatic Mic Mixer", 4112}}},
      {"ammchactive/16", INVALID},
      {"amminout/7", {{"Automatic Mic Mixer", 4442}}},
      {"amminout/8", INVALID},
      {"custmidi", {{"MIDI Manager", 4096}}},
      {"custip", {{"Custom IP Send", 10}}},
      {"custiptoggle/anything", {{"Custom IP Send", 10}}},
      {"gpo_toggle/1", {{"GPIO Manager", 4107}}},
      {"gpo_toggle/2", INVALID},
      {"gpo_toggle/1/2/3", INVALID},
      {"gpo_toggle/0/7", {{"KPGPIO Manager 01", 4145}}},
      {"gpo_toggle/63/0", {{"KPGPIO Manager 64", 4138}}},
      {"gpo_toggle/64/0", {{"KPGPIO Manager 65", 4138}}},
      {"gpo_toggle/99999/7", {{"KPGPIO Manager 100000", 4145}}},
      {"gpo_toggle/4/8", INVALID},
      {"gpo_toggle/x/3", INVALID},
      {"device_control/63/127", {{"Device Control 64", 4231}}},
      {"device_control/64/0", INVALID},
      {"device_control/0/0/0", INVALID},
      // Names and levels with colours.
      {"channelname/ip/5", {{"Input Channel Name Colour Manager", 4164}, {"Input Channel Name Colour Manager", 4100}}},
      {"channelname/zone/1", {{"Zone Channel Name Colour Manager", 4161}, {"Zone Channel Name Colour Manager", 4097}}},
      {"channelname/controlgrp/3",
       {{"Group Channel Name Colour Manager", 4131}, {"Group Channel Name Colour Manager", 4099}}},
      {"channelname/room/1", INVALID},
      {"channellevel/mainlevel/ip/5", {{"Input Channel Name Colour Manager", 4164}, {"Mixer", 28676}}},
      {"channellevel/mainlevel/controlgrp/1", {{"Group Channel Name Colour Manager", 4129}, {"Mixer", 29313}}},
      {"channellevel/sendlevel/ip/1/zone/3", {{"Input Channel Name Colour Manager", 4161}, {"Mixer", 8192 + 64 + 2}}},
      {"channellevel/sendlevel/zone/0/zone/1", {{"Zone Channel Name Colour Manager", 4160}, {"Mix Mixer", 8193}}},
      // The colour entry stays before the failure.
      {"channellevel/sendlevel/zone/0/ip/1", {{"Zone Channel Name Colour Manager", 4160}, {"", 0}}},
      {"channellevel/sendlevel/ip/1/zone", {{"Input Channel Name Colour Manager", 4161}, {"", 0}}},
      {"channellevel/other/ip/1", {{"Input Channel Name Colour Manager", 4161}, {"", 0}}},
      {"channellevel/mainlevel/ip/16", INVALID},
      {"paging/5/0/9/3", {{"Mixer", 16384 + 4 * 64 + 0}, {"Mixer", 16384 + 4 * 64 + 2}}},
      {"paging/1/8/x", INVALID},
      {"paging/1", INVALID},
      // Parametric EQs.
      {"zmxpeq/ip/0", WholeEQ("Parametric EQ, Input Channel 01 - Intermediate")},
      {"zmxpeq/ip/0/3/q", {{"Parametric EQ, Input Channel 01 - Intermediate", 4121}}},
      {"zmxpeq/ip/5/7/freq", {{"Parametric EQ, Input Channel 05 - Intermediate", 4117}}},
      {"zmxpeq/ip/0/3/width", {{"Parametric EQ, Input Channel 01 - Intermediate", 4121}}},
      {"zmxpeq/zone_peq/1/0/gain", {{"Parametric EQ, Zone Channel 02 - Intermediate", 4102}}},
      {"zmxpeq/zone_geqpeq/3", WholeEQ("Second Parametric EQ, Zone Channel 03 - Intermediate")},
      {"zmxpeq/zone_way/6/2", WholeEQ("Second Parametric EQ,, XOver 07 Way 03 - Intermediate")},
      {"zmxpeq/zone_way/6/2/1/gain", {{"Second Parametric EQ,, XOver 07 Way 03 - Intermediate", 4103}}},
      {"zmxpeq/zone_way/6/3", INVALID},
      {"zmxpeq/zone_way/6", INVALID},
      {"zmxpeq/ip/0/8/q", INVALID},
      {"zmxpeq/ip/0/3/slope", INVALID},
      {"zmxpeq/ip/0/3", INVALID},
      {"zmxpeq/zone_peq/8", INVALID},
      {"zmxpeq/other/1", INVALID},
      // Unknown verbs (compared exactly).
      {"Mute/ip/1", INVALID},
      {"", INVALID},
      {"zmxlevel", INVALID},
  };
  // Each row starts from a fresh status and a fresh list, and the key is streamed into both checks
  // so a failure names its row. EXPECT rather than ASSERT lets the remaining rows run.
  for (const sRow& row : rows) {
    UWORD status = 1;
    const tEntries got = world.Map(row.key, status);
    // A failure is recognised by its last entry, not by the whole list: the channellevel keys can
    // add a colour entry before the rest of the key turns out to be invalid. Their list then has
    // two entries, yet the status must still be 1.
    const bool invalid = row.expected == INVALID || row.expected.back() == tEntries::value_type("", 0);
    EXPECT_EQ(status, invalid ? 1 : 0) << row.key;
    EXPECT_EQ(got, row.expected) << row.key;
  }
}

// Uses a world that is not const and changes it between calls, to show that folding, balance and
// channel limits follow the configuration of the moment.
TEST(RequestKeyMapping, StereoChangesMoveTheAnswer) {
  sWorld world;
  UWORD status = 1;
  // With the pair split, input 5 answers for itself: 28800 + 5 = 28805, where the table above has
  // 28804.
  world.mConfiguration.SetInputPairStereo(2, false);
  EXPECT_EQ(world.Map("mute/ip/5", status), (tEntries{{"Mixer", 28805}}));
  // Balance exists for stereo zones alone, so the key that resolved to 29250 while zones 2 and 3
  // were paired is now refused.
  world.mConfiguration.SetZonePairStereo(1, false);
  EXPECT_EQ(world.Map("zmxoutputBal/zone/3", status), INVALID);
  EXPECT_EQ(status, 1);
  // Raises the limit that made amminout/8 invalid in the table. The parameter is 4435 plus the
  // channel, so channel 15 gives 4450.
  world.mAMMChannels = 16;
  EXPECT_EQ(world.Map("amminout/15", status), (tEntries{{"Automatic Mic Mixer", 4450}}));
}

// Both points are real names used on the wrong side: postins resolves for zones and postdelay for
// inputs, as the table shows. The key is refused like any other, and the trace tells which side
// and which point were at fault. The capture has to exist before the first call.
TEST(RequestKeyMapping, UnknownMeterPointsAreTraced) {
  const sWorld world;
  cTraceCapture traces;
  UWORD status = 1;
  EXPECT_EQ(world.Map("meter/postins/ip/0", status), INVALID);
  EXPECT_TRUE(traces.Contains("Invalid Metering Source Point for input channel type postins"));
  EXPECT_EQ(world.Map("meter/postdelay/zone/0", status), INVALID);
  EXPECT_TRUE(traces.Contains("Invalid Metering Source Point for mix channel type postdelay"));
}

// Zero and leading zeros are accepted, and five digits are the longest text tried that converts.
// Empty text, a sign, a trailing letter or a sixth digit gives -1, which no valid number can be
// mistaken for.
TEST(RequestKeyMapping, PositiveIntegers) {
  const struct {
    const char* text;
    int value;
  } cases[] = {{"0", 0}, {"007", 7}, {"99999", 99999}, {"123456", -1}, {"", -1}, {"-1", -1}, {"1a", -1}};
  for (const auto& c : cases) EXPECT_EQ(ToPositiveInt(c.text, std::strlen(c.text)), c.value) << c.text;
}

// Covers EQ keys whose mapped answer stays the same although the layout behind it changed. After
// inputs 4 and 5 are paired, key ip/4 still maps to input 4 and must report true. Key ip/5 now
// folds to input 4, so its answer itself differs and the function reports false.
TEST(RequestKeyMapping, UnchangedEQAnswersAreResentWhenTheirLayoutChanged) {
  cMixerConfiguration before(16, 16);
  before.SetZonesInUse(8);
  const struct {
    const char* label;
    // A plain function pointer is enough because the lambdas capture nothing. Each one changes a
    // single property of the configuration it is given.
    void (*change)(cMixerConfiguration&);
    // Keys with the expected result. Zone EQs react to a layout change of any zone: pairing zones
    // 2 and 3 also yields true for zone_peq/0. A key outside the zones in use yields false, but
    // zone_peq/9 yields true once the count has grown from 8 to 10, so the later configuration
    // decides.
    std::vector<std::pair<const char*, bool>> keys;
  } cases[] = {
      {"input pair 4/5", [](cMixerConfiguration& c) { c.SetInputPairStereo(2, true); },
       {{"zmxpeq/ip/4", true}, {"zmxpeq/ip/5", false}, {"zmxpeq/ip/6", false}, {"zmxpeq/zone_peq/1", false},
        {"mute/ip/4", false}, {"zmxpeq/ip", false}}},
      {"zone pair 2/3", [](cMixerConfiguration& c) { c.SetZonePairStereo(1, true); },
       {{"zmxpeq/zone_peq/0", true}, {"zmxpeq/zone_way/7/0", true}, {"zmxpeq/zone_peq/8", false},
        {"zmxpeq/ip/2", false}}},
      {"crossover ways", [](cMixerConfiguration& c) { c.SetXOverWays(5, 2); }, {{"zmxpeq/zone_geqpeq/1", true}}},
      {"mono sub", [](cMixerConfiguration& c) { c.SetMonoSub(3, true); }, {{"zmxpeq/zone_peq/1", true}}},
      {"zone count", [](cMixerConfiguration& c) { c.SetZonesInUse(10); }, {{"zmxpeq/zone_peq/9", true}}},
  };
  for (const auto& c : cases) {
    // Works on a copy, so each case differs from the same starting layout by its own change alone.
    cMixerConfiguration after(before);
    c.change(after);
    for (const auto& key : c.keys)
      EXPECT_EQ(CheckForUnchangedParamUpdate(key.first, before, after), key.second) << c.label << " " << key.first;
    // The control: comparing a configuration with itself must never ask for a resend, even for a
    // key that other cases report as true.
    EXPECT_FALSE(CheckForUnchangedParamUpdate("zmxpeq/zone_peq/1", before, before)) << c.label;
  }
}
