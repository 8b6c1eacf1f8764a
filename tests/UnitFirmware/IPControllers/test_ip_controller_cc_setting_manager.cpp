// The rotaries and faders of a wall-controller slot: each controller's setting links it to
// the unit parameter it addresses (real "Mixer", "Mix Mixer", name-colour managers,
// "Metering Repeater" and source selector), moves both ways, draws the controller's screen
// and runs the push selections with driven ticks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "IPControllers/IPCtlrLCDScreenManager.h"
#include "IPControllers/IPCtlrManager.h"
#include "IPControllers/IPCtlrSoftCCSettingManager.h"
#include "InputStages/ZerodBInput.h"
#include "Metering/UnitMeteringRepeater.h"
#include "NameColour/NameColourManager.h"
#include "NonLinearLookup.h"
#include "NonVolatileStorage.h"
#include "ProcessingBlocks/RoomCombiner.h"
#include "Scenes/VeltroSceneHeaderGetter.h"
#include "SourceSelector/SourceSelectorController.h"
#include "Support/MixerFixture.h"
#include "TraceCapture.h"

namespace {

typedef cIPCtlrManager W;
typedef cIPCtlrSoftCCSettingManager M;
typedef cIPCtlrContinuousControllerSetting CC;
using namespace nIPCtlrLayout;

// Bytes of a controller setting as a client sends them in a message.
tBytes Packed(const CC& setting) {
  cVIDurMessage message;
  setting.SetLengthAndPackMessage(message);
  return tBytes(message.GetDataBuffer(), message.GetDataBuffer() + message.GetLength());
}
// High byte first, as in the messages: 0x8500 becomes 0x85, 0x00.
tBytes Word(UWORD v) { return {UBYTE(v >> 8), UBYTE(v)}; }
// Names travel with a closing zero, which the std::string copy alone would leave out.
tBytes Text(const std::string& text) {
  tBytes bytes(text.begin(), text.end());
  bytes.push_back(0);
  return bytes;
}
// The default range 0x4500 to 0x8A00 is -59 dB to +10 dB, with 0x8000 as 0 dB and 256 steps to the
// dB. Selections reuse the two words for other units, such as scene numbers times 100.
CC Setting(UBYTE function, UBYTE channel = 0, UBYTE second = 0, UWORD minimum = 0x4500, UWORD maximum = 0x8A00,
           UBYTE selector = 0, bool taper = false, bool showValue = false, bool shiftToMute = false,
           const char* text = "") {
  return CC(function, channel, second, minimum, maximum, true, selector, taper, showValue, shiftToMute, text);
}

// The channel, counted from zero, is added to these: the mute of input 3 is 0x7083.
const VX_NET_DATA_SCALE MIXER_INPUT_LEVEL = 0x7000, MIXER_INPUT_MUTE = 0x7080, MIXER_ZONE_LEVEL = 0x7100;

// Builds the real objects a controller can be linked to and then one wall-controller slot. Helpers
// that write to the slot also run the builder, so links are in place, or gone, when they return.
// Controllers come in two rows that share push switches and screens: on the KP6, controllers 0 and
// 6 belong to push switch 0 and screen 0; on the KP1, controllers 0 and 1 do.
class cCCSettingManagerTest : public cMixersFixture {
protected:
  // A recording object takes the scene manager's name, so recalls sent to that name can be read
  // back without any scene being loaded.
  cCCSettingManagerTest() : cMixersFixture(true), mSceneManager("Unit Scene Manager", 13) {}
  void SetUp() override {
    SetUpMixers(32, 32, 16);
    {
      // The lock covers only the construction and is let go before the builder runs.
      cSyscallLocker lock;
      mInputNames.reset(new cNameColourManager("Input Channel Name Colour Manager", 64, 2, "Input ", *mStorage, 1));
      mZoneNames.reset(new cNameColourManager("Zone Channel Name Colour Manager", 64, 3, "Zone ", *mStorage, 1));
      mGroupNames.reset(new cNameColourManager("Group Channel Name Colour Manager", 32, 1, "Group ", *mStorage, 1));
      mMeters.reset(new cUnitMeteringRepeater(cUnitMeteringRepeater::OBJECT_NAME, "", *mStorage, 32, 32));
      mSelector.reset(new cSourceSelectorController("Source Select Controller 01", *mStorage, 0, *mConfiguration));
      mRooms.reset(new cRoomCombinerController(cRoomCombinerController::OBJECT_NAME, *mStorage, *mConfiguration,
                                               mMixerDriver.get(), mMixMixerDriver.get(), mERMDriver.get()));
      mMicPre.reset(new cZerodBInput());
      mHeaders.reset(new cVeltroSceneHeaderGetter("Test Scene Header Getter", "", false));
    }
    RunBuilder();
    AnswerSceneRequests(6);
  }
  // Goes in the reverse of the order of construction. The slot uses the header getter, and the
  // room combiner uses mixer drivers that belong to the base class, so those must outlive them.
  void TearDown() override {
    mSlot.reset();
    mHeaders.reset();
    mMicPre.reset();
    mRooms.reset();
    mSelector.reset();
    mMeters.reset();
    mGroupNames.reset();
    mZoneNames.reset();
    mInputNames.reset();
    cMixersFixture::TearDown();
  }
  // Scene headers "Scene n" for the first count scenes, as the scene manager answers them.
  void AnswerSceneRequests(int count) {
    // Scenes count from 0, so a count of 6 gives the names "Scene 0" to "Scene 5".
    for (int scene = 0; scene < count; ++scene) {
      cSceneHeader header;
      header.SetName(("Scene " + std::to_string(scene)).c_str());
      header.hasData = true;
      cVIDurMessage message;
      header.CreateVIDurMessage(message);
      // Posted as a reply from the recording scene manager's handle to the getter, standing in for
      // the answer of a real one.
      Post(MakeMessage(LOCAL_CONNECTION_ID, mHeaders->GetHandle(), mSceneManager.GetHandle(), M_REPLY_OK,
                       tBytes(message.GetDataBuffer(), message.GetDataBuffer() + message.GetLength())));
      // Delivers this reply before the next is posted, which keeps the headers in scene order.
      Drain();
    }
  }
  // Replaces the slot by one of the given type. Settings already in storage are read by the new
  // slot, since it has the same storage behind it.
  W* Make(eIPControllerManagerType type) {
    mSlot.reset();
    // Method and ParameterCount depend on the type, so it must be stored before any helper
    // addresses the slot.
    mType = type;
    // Indexed by the enum's value, so the order must follow the enum; a type without a name here
    // cannot be made by this helper.
    const char* names[] = {"KP6 Manager 01", "KP8 Manager 01", "KP1 Manager 01", "", "KP4 Manager 01"};
    {
      cSyscallLocker lock;
      mSlot.reset(new W(nullptr, names[type], type, 0, *mStorage, ParameterCount(type), *mConfiguration, 500,
                        mHeaders.get()));
    }
    RunBuilder();
    return mSlot.get();
  }
  // Blocks start at different methods on different types, so a number worked out for one slot must
  // not be kept for another.
  VX_NET_DATA_SCALE Method(eBlock block, int item) const { return FirstMethod(mType, block) + VX_NET_DATA_SCALE(item); }
  void Configure(int controller, const CC& setting) {
    Send(mSlot.get(), Method(BLOCK_CONTROLLER_SETTINGS, controller), Packed(setting));
    RunBuilder();
  }
  void Move(int controller, UWORD value) {
    Send(mSlot.get(), Method(BLOCK_VALUES, controller), Word(value));
    RunBuilder();
  }
  void Push(int pushSwitch, bool pushed) {
    Send(mSlot.get(), Method(BLOCK_PUSH_STATES, pushSwitch), {UBYTE(pushed ? 1 : 0)});
    RunBuilder();
  }
  // Stands in for the timer. All controllers get one tick under the lock, then the messages they
  // caused are delivered with the lock free, before the next tick.
  void Tick(int count) {
    for (int k = 0; k < count; ++k) {
      {
        cSyscallLocker lock;
        for (int c = 0; c < mSlot->GetDimensions().mContinuous; ++c) mSlot->GetSettingManager(c)->ActionTick();
      }
      Drain();
    }
  }
  // A parameter that cannot be read gives an empty result, which then fails the comparison with
  // the expected bytes.
  tBytes Read(cParameterObject* object, VX_NET_DATA_SCALE method) {
    cSyscallLocker lock;
    cVIDurMessage value;
    if (!object->ReadParameter(method, value)) return {};
    return tBytes(value.GetDataBuffer(), value.GetDataBuffer() + value.GetLength());
  }
  UWORD ControllerValue(int c) { return WordAt(Read(mSlot.get(), Method(BLOCK_VALUES, c)), 0); }
  tBytes Range(int c) { return Read(mSlot.get(), Method(BLOCK_RANGES, c)); }
  UWORD MixerWord(VX_NET_DATA_SCALE method) { return WordAt(Read(Mixer(), method), 0); }
  M* Manager(int c) { return mSlot->GetSettingManager(c); }
  cIPCtlrLCDScreenManager* Screen(int s) { return mSlot->GetScreen(s); }
  // A client write to "Mixer" (relayed to the links as a client's change is).
  void ClientWrite(VX_NET_DATA_SCALE method, const tBytes& payload) {
    // Sent in the name of another connection, unlike the plain Send of the other helpers.
    Send(Mixer(), method, payload, Other());
    RunBuilder();
  }
  void SetSources(int count) {
    // The table is 80 bytes, four for each of 20 sources, so the count must not pass 20. The first
    // byte of an entry is set to 1 and the fourth to the source number: source 2 writes 1 at byte
    // 8 and 2 at byte 11.
    tBytes sources(80, 0);
    for (int s = 0; s < count; ++s) {
      sources[size_t(s * 4)] = 1;
      sources[size_t(s * 4 + 3)] = UBYTE(s);
    }
    Send(mSelector.get(), cSourceSelectorController::SOURCES, sources);
    for (int s = 0; s < count; ++s)
      Send(mSelector.get(), cSourceSelectorController::NAME + VX_NET_DATA_SCALE(s), Text("Source " + std::to_string(s)));
    RunBuilder();
  }

  cRecordingObject mSceneManager;
  tOwned<cNameColourManager> mInputNames;
  tOwned<cNameColourManager> mZoneNames;
  tOwned<cNameColourManager> mGroupNames;
  tOwned<cUnitMeteringRepeater> mMeters;
  tOwned<cSourceSelectorController> mSelector;
  tOwned<cRoomCombinerController> mRooms;
  tOwned<cZerodBInput> mMicPre;
  tOwned<cVeltroSceneHeaderGetter> mHeaders;
  eIPControllerManagerType mType = IPCTLR_KP6;
  tOwned<W> mSlot;
};

// --- Conversions

TEST(cCCSettingConversions, EastFaderMeterAndValueText) {
  // The fader runs over 0x4500 to 0x8A00, a span of 17664, and is cut down to a whole number: half
  // way is 127.5 and gives 127. Values outside the span stick at 0 and 255.
  const struct {
    UWORD mValue;
    UBYTE mFader;
  } faders[] = {{0, 0}, {17664, 0}, {17665, 0}, {0x4500 + 17664 / 2, 127}, {0x8A00, 255}, {0xFFFF, 255}};
  for (const auto& c : faders) EXPECT_EQ(M::EastFaderValue(c.mValue), c.mFader) << c.mValue;

  // The meter spans -20480 to 0, which is -80 dB to 0 dB at 256 steps to the dB. -10240 is the
  // middle, 127.5, and gives 127; anything above 0 stays at 255.
  const struct {
    SWORD mMeter;
    UBYTE mByte;
  } meters[] = {{-32768, 0}, {-20481, 0}, {-20480, 0}, {-10240, 127}, {0, 255}, {2560, 255}, {32767, 255}};
  for (const auto& c : meters) EXPECT_EQ(M::MeterValue(c.mMeter), c.mByte) << c.mMeter;

  // Five characters wide, with the tenths cut and not rounded. Just below zero the text stays at
  // 0.0 until -0.2 dB is reached: 51 steps are -0.199 dB, 52 steps -0.203 dB.
  const struct {
    UWORD mValue;
    const char* mText;
  } texts[] = {
      {0, "-Inf "},
      {0x8000, "  0.0"},
      {UWORD(0x8000 - 38), "  0.0"},   // -0.15 dB
      {UWORD(0x8000 - 51), "  0.0"},   // -0.199 dB
      {UWORD(0x8000 - 52), " -0.2"},   // -0.203 dB
      {UWORD(0x8000 + 25), "  0.0"},   // 0.098 dB
      {UWORD(0x8000 + 26), "  0.1"},   // 0.102 dB
      {UWORD(0x8000 + 40), "  0.1"},   // 0.156 dB
      {UWORD(0x8000 - 256 * 6 - 64), " -6.2"},  // -6.25 dB cut towards zero
      {0x8A00, " 10.0"},
      {0x4500, "-59.0"},
  };
  for (const auto& c : texts) EXPECT_EQ(M::ValueText(c.mValue), c.mText) << c.mValue;

  // The taper round trip: the position of a table value is that position.
  for (int p = 0; p < 256; ++p) EXPECT_EQ(NON_LINEAR_LEVEL_FADER_LOOKUP.GetIndex(LEVEL_FADER_LOOKUP[p]), p) << p;
}

// --- Validity and links

TEST_F(cCCSettingManagerTest, ValidityAndTheLinksOfEachFunction) {
  Make(IPCTLR_KP6);
  mConfiguration->SetInputPairStereo(2, true);  // inputs 4 and 5
  mConfiguration->SetZonePairStereo(1, true);   // zones 2 and 3
  // Controller 0 has the number 01 in its object name.
  const std::string cc = "KP6 - 1 Continuous Controller Manager 01";
  // One link: a change of the source's parameter informs the destination's method.
  struct sLink {
    std::string mSource;
    VX_NET_DATA_SCALE mSourceParameter;
    std::string mDestination;
    VX_NET_DATA_SCALE mMethod;
  };
  // A link from a unit object into the controller's own method. In the table 4096 takes the value,
  // 4139 the channel name, 4159 its colour, 4179 the meter and 4180 the mute.
  const auto in = [&](const std::string& object, VX_NET_DATA_SCALE parameter, VX_NET_DATA_SCALE own) {
    return sLink{object, parameter, cc, own};
  };
  // The way back, from the controller to the unit object; without it a turn of the rotary would
  // not reach the mixer.
  const auto out = [&](VX_NET_DATA_SCALE own, const std::string& object, VX_NET_DATA_SCALE parameter) {
    return sLink{cc, own, object, parameter};
  };
  // The links listed must exist, but others may too. Crosspoint levels are at 8192 + 64 * first +
  // second, so input 6 to zone 2 is 8192 + 384 + 2; the mutes follow the same rule from 0x4000.
  // Channel 3 as the second of a crosspoint is invalid because zones 2 and 3 are a pair.
  const struct {
    CC mSetting;
    bool mValid;
    std::vector<sLink> mLinks;
  } cases[] = {
      {Setting(0), true, {in("Zero dB Mic-Pre", 4100, 4096)}},
      {Setting(1, 3, 0, 0x4500, 0x8A00, 0, false, false, true),
       true,
       {in("Mixer", 0x7003, 4096), out(4096, "Mixer", 0x7003), in("Input Channel Name Colour Manager", 4099, 4139),
        in("Input Channel Name Colour Manager", 4163, 4159), in("Metering Repeater", 4683, 4179),
        in("Mixer", 0x7083, 4180), out(4180, "Mixer", 0x7083)}},
      {Setting(1, 4), true, {in("Mixer", 0x7004, 4096)}},
      {Setting(1, 5), false, {}},   // the odd member of a pair
      {Setting(1, 32), false, {}},  // past the inputs
      {Setting(2, 2, 0, 0x4500, 0x8A00, 0, false, false, true),
       true,
       {in("Mixer", 0x7102, 4096), in("Zone Channel Name Colour Manager", 4098, 4139),
        in("Metering Repeater", 5066, 4179), in("Mixer", 0x71C2, 4180)}},
      {Setting(2, 3), false, {}},
      {Setting(2, 16), false, {}},  // past the zones in use
      {Setting(3, 0, 0, 0, 0, 0), true,
       {in("Source Select Controller 01", 4159, 256), in("Source Select Controller 01", 4160, 4097),
        out(4097, "Source Select Controller 01", 4160)}},
      {Setting(3, 0, 0, 0, 0, 16), false, {}},
      {Setting(4, 0, 0, 200, 900), true, {out(4138, "Unit Scene Manager", 4096)}},
      {Setting(5, 7, 0, 0x4500, 0x8A00, 0, false, false, true),
       true,
       {in("Mixer", 0x7287, 4096), in("Group Channel Name Colour Manager", 4103, 4139),
        in("Group Channel Name Colour Manager", 4135, 4159), in("Mixer", 0x72C7, 4180)}},
      {Setting(6, 6, 2, 0x4500, 0x8A00, 0, false, false, true),
       true,
       {in("Mixer", 8192 + 6 * 64 + 2, 4096), out(4096, "Mixer", 8192 + 6 * 64 + 2),
        in("Input Channel Name Colour Manager", 4102, 4139), in("Mixer", 0x4000 + 6 * 64 + 2, 4180)}},
      {Setting(6, 6, 3), false, {}},
      {Setting(7, 1, 2, 0x4500, 0x8A00, 0, false, false, true),
       true,
       {in("Mix Mixer", 8192 + 1 * 64 + 2, 4096), in("Zone Channel Name Colour Manager", 4097, 4139),
        in("Mix Mixer", 0x4000 + 64 + 2, 4180)}},
      {Setting(8, 0, 0, 0, 0, 3), true, {in("Room Combiner", 4193 + 3, 256), in("Room Combiner", 4865 + 3, 4097)}},
      {Setting(9, 2), true,
       {in("Room Combiner", 4115, 4096), in("Room Combiner", 4163, 4139), in("Room Combiner", 4179, 4159),
        in("Room Combiner", 4131, 4179)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("function " + std::to_string(c.mSetting.mFunction) + " channel " +
                 std::to_string(c.mSetting.mChannel));
    // All cases go through the same controller, so each also has to replace what the one before it
    // left.
    Configure(0, c.mSetting);
    EXPECT_EQ(Manager(0)->IsConfigured(), c.mValid);
    for (const sLink& link : c.mLinks)
      EXPECT_TRUE(Informs(link.mSource, link.mSourceParameter, link.mDestination, link.mMethod))
          << link.mSource << " " << link.mSourceParameter << " -> " << link.mDestination << " " << link.mMethod;
    if (!c.mValid) {
      EXPECT_EQ(Screen(0)->GetMidAreaText1(), "SETTING");
      EXPECT_EQ(Screen(0)->GetMidAreaText2(), "INVALID");
      EXPECT_EQ(Screen(0)->GetChannelColour(), 0);
    }
    // The next setting removes these links.
    Configure(0, Setting(0, 0, 0, 0, 0, 0, false, false, false, "Next"));
    for (const sLink& link : c.mLinks) {
      // Function 0 is linked to the mic-pre itself, so the setting that clears the others keeps
      // this link.
      if (link.mSource == "Zero dB Mic-Pre") continue;
      EXPECT_FALSE(Informs(link.mSource, link.mSourceParameter, link.mDestination, link.mMethod))
          << "left: " << link.mSource << " " << link.mSourceParameter;
    }
    EXPECT_EQ(Screen(0)->GetMidAreaText2(), "Next");
  }

  // Shift to mute on a function without it is traced and links nothing more.
  cTraceCapture traces;
  Configure(0, Setting(9, 1, 0, 0x4500, 0x8A00, 0, false, false, true));
  // The count of one shows that the setting is reported once and not again for each link.
  EXPECT_EQ(traces.Count("LinkShiftToMute :: IP Controller function 9 does not support ShiftToMute"), 1);
}

// --- A level both ways and its screen

TEST_F(cCCSettingManagerTest, InputLevelMovesBothWaysAndDrawsTheScreen) {
  Make(IPCTLR_KP6);
  {
    // The name and colour are set before the setting is sent, so the screen must fetch the present
    // values when it links.
    cSyscallLocker lock;
    mInputNames->SetChannelName(3, "Lectern");
    mInputNames->SetChannelColour(3, 5);
  }
  Drain();
  Configure(1, Setting(1, 3, 0, 0x4500, 0x8A00, 0, false, true));
  // The range is sent as minimum, maximum and one more byte, which is 1 here and 0 for the audio
  // taper and the selections.
  EXPECT_EQ(Range(1), (tBytes{0x45, 0x00, 0x8A, 0x00, 1}));
  EXPECT_EQ(Screen(1)->GetMidAreaText2(), "Lectern");
  EXPECT_EQ(int(Screen(1)->GetChannelColour()), 5);
  EXPECT_EQ(int(Screen(1)->GetEastWidgetType()), 3);

  // The controller moves: the mixer's level follows, the screen shows the value and fader.
  Move(1, 0x8000 - 512);
  // 512 steps are 2 dB, so the mixer gets -2 dB and the screen shows " -2.0".
  EXPECT_EQ(MixerWord(MIXER_INPUT_LEVEL + 3), 0x8000 - 512);
  EXPECT_EQ(Screen(1)->GetMidAreaText2(), " -2.0");
  EXPECT_EQ(Screen(1)->GetEastWidgetFaderValue(), M::EastFaderValue(0x8000 - 512));
  // The value stays 75 ticks, then the name comes back.
  Tick(74);
  // 74 ticks are one short of the limit, so the pair of checks pins down the exact tick.
  EXPECT_EQ(Screen(1)->GetMidAreaText2(), " -2.0");
  Tick(1);
  EXPECT_EQ(Screen(1)->GetMidAreaText2(), "Lectern");

  // A client's mixer write moves the controller and the fader.
  ClientWrite(MIXER_INPUT_LEVEL + 3, Word(0x8500));
  // The mixer link works in this direction too, without an echo changing the value.
  EXPECT_EQ(ControllerValue(1), 0x8500);
  EXPECT_EQ(Screen(1)->GetEastWidgetFaderValue(), M::EastFaderValue(0x8500));

  // The meter reaches the east meter; a short meter is dropped with a trace.
  Send(Manager(1), M::PARAMETER_METER, Word(UWORD(SWORD(-10240))));
  EXPECT_EQ(Screen(1)->GetEastWidgetMeterValue(), 127);
  cTraceCapture traces;
  Send(Manager(1), M::PARAMETER_METER, {0});
  // A single byte is no whole meter value, so the screen must keep the 127 from before.
  EXPECT_EQ(Screen(1)->GetEastWidgetMeterValue(), 127);
  EXPECT_EQ(traces.Count("1 bytes where 2 are needed"), 1);
}

// A new mixer configuration leaves an unchanged valid setting's links in place and gives
// the controller its range and value again.
TEST_F(cCCSettingManagerTest, NewConfigurationKeepsTheLinksOfAnUnchangedSetting) {
  Make(IPCTLR_KP6);
  Configure(0, Setting(1, 2));
  ClientWrite(MIXER_INPUT_LEVEL + 2, Word(0x7A00));
  // Counts requests to the builder, because links that are removed and made again would look the
  // same afterwards.
  const ULONG before = gSystemBuilder->GetRequestedCount();
  {
    cSyscallLocker lock;
    mSlot->NewMixerConfiguration();
  }
  RunBuilder();
  // Only the 19 re-created soft LEDs link; relinking the 12 controllers would add at
  // least 2 × 12 commands.
  EXPECT_LE(gSystemBuilder->GetRequestedCount() - before, 19u);
  EXPECT_TRUE(Informs("Mixer", MIXER_INPUT_LEVEL + 2, "KP6 - 1 Continuous Controller Manager 01", 4096));
  EXPECT_EQ(Range(0), (tBytes{0x45, 0x00, 0x8A, 0x00, 1}));
  EXPECT_EQ(ControllerValue(0), 0x7A00);
  // The link out of the controller must have survived as well, not only the one into it checked
  // above.
  Move(0, 0x8000);
  EXPECT_EQ(MixerWord(MIXER_INPUT_LEVEL + 2), 0x8000);
  // The pair made stereo: the odd member's setting is dropped and shows as invalid.
  Configure(1, Setting(1, 5));
  // Input 5 was a channel of its own when the setting was sent. It becomes the odd member only
  // now, so the setting has to be judged again in NewMixerConfiguration.
  mConfiguration->SetInputPairStereo(2, true);
  {
    cSyscallLocker lock;
    mSlot->NewMixerConfiguration();
  }
  RunBuilder();
  EXPECT_FALSE(Manager(1)->IsConfigured());
  EXPECT_FALSE(Informs("Mixer", MIXER_INPUT_LEVEL + 5, "KP6 - 1 Continuous Controller Manager 02", 4096));
  EXPECT_EQ(Screen(1)->GetMidAreaText2(), "INVALID");
}

// With the taper the controller holds fader positions from 0 to 255, while the mixer holds levels.
// LEVEL_FADER_LOOKUP turns position into level on the way out, and its inverse turns level into
// position on the way back.
TEST_F(cCCSettingManagerTest, AudioTaperMovesThroughFaderPositions) {
  Make(IPCTLR_KP6);
  Configure(0, Setting(2, 0, 0, 0x4500, 0x8A00, 0, true));
  EXPECT_EQ(Range(0), (tBytes{0, 0, 0, 255, 0}));
  Move(0, 200);
  EXPECT_EQ(MixerWord(MIXER_ZONE_LEVEL), LEVEL_FADER_LOOKUP[200]);
  // 356 modulo 256 is position 100.
  Move(0, 256 + 100);  // position modulo 256
  EXPECT_EQ(MixerWord(MIXER_ZONE_LEVEL), LEVEL_FADER_LOOKUP[100]);
  ClientWrite(MIXER_ZONE_LEVEL, Word(LEVEL_FADER_LOOKUP[180]));
  // The level written is an exact table entry, so the inverse must give back its own position,
  // 180.
  EXPECT_EQ(ControllerValue(0), 180);
}

// An odd member of a stereo pair: "SETTING"/"INVALID", and moving changes nothing.
TEST_F(cCCSettingManagerTest, StereoPairOddMemberIsInvalid) {
  Make(IPCTLR_KP6);
  mConfiguration->SetInputPairStereo(2, true);
  // Both members are read beforehand, as a wrong link could move the even one instead.
  const UWORD left = MixerWord(MIXER_INPUT_LEVEL + 4), right = MixerWord(MIXER_INPUT_LEVEL + 5);
  Configure(2, Setting(1, 5));
  EXPECT_FALSE(Manager(2)->IsConfigured());
  EXPECT_EQ(Screen(2)->GetMidAreaText1(), "SETTING");
  EXPECT_EQ(Screen(2)->GetMidAreaText2(), "INVALID");
  Move(2, 0x8000);
  EXPECT_EQ(MixerWord(MIXER_INPUT_LEVEL + 4), left);
  EXPECT_EQ(MixerWord(MIXER_INPUT_LEVEL + 5), right);
}

// --- Selections

TEST_F(cCCSettingManagerTest, SourceSelectionAppliesOnReleaseAndTimesOut) {
  // Runs a selection in its three ways: push, turn and release; push, turn and wait; and a choice
  // made on the selector itself. Only a release by the user may change the selector from here.
  Make(IPCTLR_KP6);
  SetSources(4);
  // Zone 0's level on the first row, its selector on the second.
  Configure(0, Setting(2, 0));
  Configure(6, Setting(3, 0, 0, 0, 0, 0));
  EXPECT_EQ(Manager(6)->GetNumberOfSources(), 4);
  // A source takes up 256 steps, so four sources give 0 to 4 * 256 - 1 = 0x03FF.
  EXPECT_EQ(Range(6), (tBytes{0, 0, 0x03, 0xFF, 0}));
  EXPECT_STREQ(Manager(6)->GetSourceName(3), "Source 3");

  Push(0, true);
  Move(6, 700);
  // 700 / 256 is 2 with a rest, so source 2 is the tentative one.
  EXPECT_EQ(Manager(6)->GetTentativeSource(), 2);
  EXPECT_EQ(Screen(0)->GetNorthWidgetText(), "Source Sel");
  // While pushed, the screen shows the tentative source in the second line, with its neighbours
  // above and below.
  EXPECT_EQ(Screen(0)->GetMidAreaText1(), "Source 1");
  EXPECT_EQ(Screen(0)->GetMidAreaText2(), "Source 2");
  EXPECT_EQ(Screen(0)->GetSouthWidgetText(), "Source 3");
  EXPECT_EQ(int(Screen(0)->GetSouthWidgetAlignment()), 1);
  // Turning alone must leave the selector where it was; the choice is still open.
  EXPECT_EQ(Read(mSelector.get(), cSourceSelectorController::SELECTED), tBytes{0});
  // The level on the first row ignores the turn while pushed.
  EXPECT_EQ(Manager(0)->GetRotarySwitchState(), true);

  Push(0, false);
  // The release sends the tentative source to the selector, and the selector's link brings it back
  // as the current one.
  EXPECT_EQ(Read(mSelector.get(), cSourceSelectorController::SELECTED), tBytes{2});
  EXPECT_EQ(Manager(6)->GetCurrentSource(), 2);
  EXPECT_EQ(Screen(0)->GetNorthWidgetText(), "");
  EXPECT_EQ(Screen(0)->GetMidAreaText1(), "Zone 1");  // the level's name above the source
  EXPECT_EQ(Screen(0)->GetMidAreaText2(), "Source 2");

  // Pushed and turned, then 10 s without movement: the unit releases, nothing applied.
  Push(0, true);
  // 778 lies in the span of source 3, so a wrongly applied choice would show up as 3 on the
  // selector.
  Move(6, 256 * 3 + 10);
  Tick(499);
  // The push is still held after 499 ticks and ends with the 500th.
  EXPECT_TRUE(Manager(6)->GetRotarySwitchState());
  Tick(1);
  EXPECT_FALSE(Manager(6)->GetRotarySwitchState());
  // The slot's own push state must follow, or a client would still see the switch as pushed.
  EXPECT_EQ(Read(mSlot.get(), Method(BLOCK_PUSH_STATES, 0)), tBytes{0});
  EXPECT_EQ(Read(mSelector.get(), cSourceSelectorController::SELECTED), tBytes{2});
  // The controller returns to the start of the current source's span, 2 * 256, and not to the
  // value it had before the turn.
  EXPECT_EQ(ControllerValue(6), 2 * 256);
  EXPECT_EQ(Screen(0)->GetMidAreaText2(), "Source 2");

  // A selection made on the selector moves the controller.
  Send(mSelector.get(), cSourceSelectorController::SELECTED, {1}, Other());
  RunBuilder();
  // A client's choice of source 1 puts the controller at 1 * 256.
  EXPECT_EQ(ControllerValue(6), 256);
}

// Controller 9 is on the second row and goes with push switch 3 and screen 3. A recall is a
// message to the recording scene manager's method 4096.
TEST_F(cCCSettingManagerTest, PresetSelectionRecallsOnReleaseFromTheController) {
  Make(IPCTLR_KP6);
  Configure(9, Setting(4, 0, 0, 100, 900));
  // Values are scene numbers times 100, so 100 to 900 covers scenes 1 to 9 and the start is scene
  // 1.
  EXPECT_EQ(Manager(9)->GetTentativeScene(), 1);
  Push(3, true);
  Move(9, 300);
  EXPECT_EQ(Screen(3)->GetNorthWidgetText(), "Preset Sel");
  EXPECT_EQ(Screen(3)->GetMidAreaText1(), "Scene 2");
  EXPECT_EQ(Screen(3)->GetMidAreaText2(), "Scene 3");
  EXPECT_EQ(Screen(3)->GetSouthWidgetText(), "Scene 4");
  // Taken after the turn, so only what the release itself sends is looked at.
  const size_t before = mSceneManager.ReceivedCount();
  Push(3, false);
  const auto recalls = WithMethod(mSceneManager.ReceivedSince(before), 4096);
  ASSERT_EQ(recalls.size(), 1u);
  // The recall carries the scene number, 300 / 100 = 3, and not the controller's value.
  EXPECT_EQ(recalls[0].mPayload, Word(3));

  // Released by the unit after the timeout: no recall.
  Push(3, true);
  // Scene 5 is turned to first, so the timeout has an open choice that it must throw away.
  Move(9, 500);
  const size_t later = mSceneManager.ReceivedCount();
  Tick(500);
  EXPECT_FALSE(Manager(9)->GetRotarySwitchState());
  EXPECT_TRUE(WithMethod(mSceneManager.ReceivedSince(later), 4096).empty());
}

// --- Shift to mute

TEST_F(cCCSettingManagerTest, ShiftToMuteTogglesAndOverridesTheSecondRow) {
  Make(IPCTLR_KP1);
  ClientWrite(MIXER_INPUT_LEVEL + 2, Word(0x7000));
  Configure(0, Setting(1, 2, 0, 0x4500, 0x8A00, 0, false, false, true));
  Configure(1, Setting(2, 0));
  EXPECT_TRUE(Manager(1)->IsOverridden());
  EXPECT_EQ(Screen(0)->GetSouthWidgetText(), "Mute");
  EXPECT_EQ(int(Screen(0)->GetSouthWidgetImage()), 1);
  EXPECT_FALSE(Screen(0)->GetSouthWidgetState());

  Push(0, true);
  // The mute changes on the press. The release leaves it alone, which is why the second press
  // brings it back to 0.
  EXPECT_EQ(Read(Mixer(), MIXER_INPUT_MUTE + 2), tBytes{1});
  EXPECT_TRUE(Screen(0)->GetSouthWidgetState());
  Push(0, false);
  Push(0, true);
  EXPECT_EQ(Read(Mixer(), MIXER_INPUT_MUTE + 2), tBytes{0});
  EXPECT_FALSE(Screen(0)->GetSouthWidgetState());
  // A mute set elsewhere reaches the button.
  ClientWrite(MIXER_INPUT_MUTE + 2, {1});
  // Set by a client and not by the switch, so the state must come in over the mute's link.
  EXPECT_TRUE(Manager(0)->GetChannelMute());
  EXPECT_TRUE(Screen(0)->GetSouthWidgetState());

  // The overridden second row ignores movement.
  const UWORD zone = MixerWord(MIXER_ZONE_LEVEL);
  Move(1, 0x8100);
  EXPECT_EQ(MixerWord(MIXER_ZONE_LEVEL), zone);
  // The switch is still held from the second press; the first row's level moves all the same.
  Move(0, 0x8100);
  EXPECT_EQ(MixerWord(MIXER_INPUT_LEVEL + 2), 0x8100);
}

// --- Crosspoint input selection

TEST_F(cCCSettingManagerTest, CrosspointInputSelectionStaysInsideItsRange) {
  Make(IPCTLR_KP6);
  mConfiguration->SetInputPairStereo(5, true);  // inputs 10 and 11
  // Inputs 2 to 30 asked for: at most 20 (2 to 21) are held.
  Configure(7, Setting(10, 0, 4, 200, 3000));
  ASSERT_TRUE(Manager(7)->IsConfigured());
  // Only controller 7 got a setting. Controller 1 received its own from it, with the function that
  // marks it as the level of a selection.
  ASSERT_TRUE(Manager(1)->IsConfigured());
  EXPECT_EQ(Manager(1)->GetSetting().mFunction, M::CROSSPOINT_SELECT_LEVEL);
  // The selection begins at the lowest input, so the first crosspoint is input 2 to zone 4.
  EXPECT_TRUE(Informs("Mixer", 8192 + 2 * 64 + 4, "KP6 - 1 Continuous Controller Manager 02", 4096));
  // Input 2 has name slot 0, so input 21 has slot 19, the last of twenty. Slot 20 would fall on
  // 4159, the method that takes the channel colour.
  EXPECT_TRUE(Informs("Input Channel Name Colour Manager", 4096 + 21, "KP6 - 1 Continuous Controller Manager 08",
                      4139 + 19));
  EXPECT_FALSE(Informs("Input Channel Name Colour Manager", 4096 + 22, "KP6 - 1 Continuous Controller Manager 08",
                       4139 + 20));

  // The value divided by 100 is the input, held to 2 to 21: 12800 asks for 128 and gets 21, and 0
  // gets 2. Input 11 may be shown but is applied as 10, since a stereo pair is addressed by its
  // even member.
  const struct {
    UWORD mValue;
    UBYTE mShown;    // while pushed
    UBYTE mApplied;  // after the release
  } cases[] = {
      {500, 5, 5}, {1100, 11, 10}, {12800, 21, 21}, {0, 2, 2}, {65535, 21, 21},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mValue);
    Push(1, true);
    Move(7, c.mValue);
    EXPECT_EQ(Manager(7)->GetCrosspointInput(), c.mShown);
    EXPECT_EQ(Screen(1)->GetNorthWidgetText(), "Input Sel");
    // Names count from one, so input 5 shows as "Input 6". Input 11 shows the name of its pair's
    // even member, input 10, which is "Input 11".
    EXPECT_EQ(Screen(1)->GetMidAreaText2(), "Input " + std::to_string(c.mShown == 11 ? 11 : c.mShown + 1));
    Push(1, false);
    EXPECT_EQ(Manager(1)->GetSetting().mChannel, c.mApplied);
    // The release has to move the link and not just the number kept in the setting.
    EXPECT_TRUE(Informs("Mixer", 8192 + c.mApplied * 64 + 4, "KP6 - 1 Continuous Controller Manager 02", 4096));
  }
  // 0x4000 + 4 is the mute of input 0 into zone 4; it must not be linked here.
  EXPECT_FALSE(Informs("Mixer", 0x4000 + 4, "KP6 - 1 Continuous Controller Manager 02", 4096));

  // The level (non-linear taper) moves the crosspoint the selection applied.
  Move(1, 200);
  // The last row applied input 21, so position 200 goes through the taper to that crosspoint.
  EXPECT_EQ(MixerWord(8192 + 21 * 64 + 4), LEVEL_FADER_LOOKUP[200]);

  // Released by the unit: back to the level's input.
  Push(1, true);
  Move(7, 300);
  Tick(500);
  // The open choice, 300 / 100 = 3, is dropped and the selector goes back to input 21, at 21 * 100
  // = 2100.
  EXPECT_EQ(Manager(7)->GetCrosspointInput(), 21);
  EXPECT_EQ(ControllerValue(7), 2100);
}

// --- Source counts and short messages

TEST_F(cCCSettingManagerTest, SourceCountIsHeldToTwentyAndShortMessagesAreDropped) {
  Make(IPCTLR_KP6);
  Configure(6, Setting(3, 0, 0, 0, 0, 0));
  RunBuilder();
  const std::string cc = "KP6 - 1 Continuous Controller Manager 07";
  // Sent straight to the controller's manager, so the count does not depend on what the selector
  // itself allows.
  Send(Manager(6), M::METHOD_NUMBER_OF_SOURCES, {25});
  RunBuilder();
  EXPECT_EQ(Manager(6)->GetNumberOfSources(), 20);
  // 20 * 256 - 1 is 0x13FF; a count of 25 would have given 0x18FF.
  EXPECT_EQ(Range(6), (tBytes{0, 0, 0x13, 0xFF, 0}));
  // The twentieth and last source name goes into slot 4098 + 19.
  EXPECT_TRUE(Informs("Source Select Controller 01", 4117 + 19, cc, 4098 + 19));
  // Source 21's colour would be the selector's fade-in time, landing on the scene to recall.
  EXPECT_FALSE(Informs("Source Select Controller 01", 4137 + 20, cc, 4118 + 20));

  // A long name is cut to 16 characters.
  Send(Manager(6), M::PARAMETER_SOURCE_NAME + 1, Text("A name of twenty chars"));
  EXPECT_STREQ(Manager(6)->GetSourceName(1), "A name of twenty");

  cTraceCapture traces;
  // One payload too short for each of these methods: none at all, or one byte where a word is
  // needed.
  const struct {
    VX_NET_DATA_SCALE mMethod;
    tBytes mPayload;
  } shorts[] = {{M::METHOD_NUMBER_OF_SOURCES, {}}, {M::PARAMETER_VALUE, {1}}, {M::PARAMETER_CURRENT_SOURCE, {}},
                {M::PARAMETER_SOURCE_COLOUR + 2, {}}, {M::PARAMETER_SCENE, {1}}, {M::PARAMETER_CHANNEL_COLOUR, {}},
                {M::PARAMETER_METER, {1}}, {M::PARAMETER_MUTE, {}}, {M::PARAMETER_CHANNEL_NAME, {}}};
  for (const auto& s : shorts) Send(Manager(6), s.mMethod, s.mPayload);
  // The expected number comes from the table, so a new row needs no change here as long as it is
  // traced as dropped once.
  EXPECT_EQ(traces.Count("dropped"), int(sizeof(shorts) / sizeof(shorts[0])));
  // The earlier values must stand, which shows that the short messages were not read as zeros.
  EXPECT_EQ(Manager(6)->GetNumberOfSources(), 20);
  EXPECT_EQ(Manager(6)->GetCurrentSource(), 0);

  // A level controller takes no source count (it would link a selector's names).
  Configure(0, Setting(1, 3));
  traces.Clear();
  Send(Manager(0), M::METHOD_NUMBER_OF_SOURCES, {4});
  RunBuilder();
  EXPECT_EQ(Manager(0)->GetNumberOfSources(), 0);
  EXPECT_EQ(traces.Count("source count dropped"), 1);
  // The link named here would be the first source name of a room combiner, which a level
  // controller has no use for.
  EXPECT_FALSE(Informs("Room Combiner", 4225, "KP6 - 1 Continuous Controller Manager 01", 4098));

  // A source past the count is traced and leaves the screen alone.
  Send(Manager(6), M::METHOD_NUMBER_OF_SOURCES, {3});
  RunBuilder();
  // Cleared after the new count is in place, so that the trace below can only come from the
  // current source.
  traces.Clear();
  Send(Manager(6), M::PARAMETER_CURRENT_SOURCE, {7});
  // Valid sources are 0 to 2 once the count is 3, and the trace names both numbers.
  EXPECT_EQ(traces.Count("KP6 - 1 Continuous Controller Manager 07 - Invalid Source, Source = 7, mNumberOfSources = 3"),
            1);
}

}  // namespace
