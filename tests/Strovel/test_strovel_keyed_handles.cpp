// Handles asked for by key: one hub per unit object made on the first request and linked
// to it, the same handle for the same key from C++ and from the QML element, sets shown
// pending until the unit object has answered, a refused value replaced by the one the
// object holds, inert handles while nothing is built, the hubs gone with a teardown, and the
// hub of an object a channel links late joining it only when the channel asks (an input's
// chain and its dynamics).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>
#include <QSignalSpy>
#include <memory>
#include <vector>

#include "AudioPlaybackBackend.h"
#include "ClockSourceRows.h"
#include "DigitalAttenuatorRows.h"
#include "DuckerRows.h"
#include "DynamicsBackends.h"
#include "DynamicsRows.h"
#include "InputChainRows.h"
#include "InputChannelBackend.h"
#include "InputsPage.h"
#include "IntegerHandle.h"
#include "KeyedHandles.h"
#include "MultiValueHandle.h"
#include "ParamHubBoolDriver.h"
#include "ParamHubUBYTEDriver.h"
#include "ParamHub.h"
#include "PlaybackRows.h"
#include "Support/RecordingObject.h"
#include "Support/TestRouter.h"
#include "SwitchHandle.h"
#include "TraceCapture.h"
#include "UnitManager.h"
#include "UnitMirror.h"
#include "UnitHubRows.h"
#include "UnitPage.h"
#include "UserProfileRows.h"

namespace {

const int INPUTS = 8;
const char* const PLAYBACK_HUB = "U1-Key Playback Manager";
const char* const DUCKER_HUB = "U1-Key Multi Priority Ducker";

bool Registered(const char* name) {
  cSyscallLocker lock;
  return gRegistryRouter->GetHandle(name) != INVALID_HANDLE;
}

class KeyedHandles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The ducker stand-in refuses a priority input the unit lacks and tells the sender
    // the input it holds, as the unit's object does.
    mDuckerHooks.mOnMessage = [this](cRecordingObject& unit, cVIDurMessage& message) {
      if (message.mMethod < sDuckerRows::METHOD_PRIORITY_1 || message.mMethod >= sDuckerRows::METHOD_PRIORITY_2 ||
          message.GetLength() < 1)
        return;
      const UBYTE input = message.GetDataBufferUBYTE(0);
      if (input < INPUTS) {
        mHeldPriority = input;
        return;
      }
      unit.SendUBYTE(message.mConnectionId, message.mSource, message.mMethod, mHeldPriority);
    };
    {
      cSyscallLocker lock;
      mPlayback.reset(new cRecordingObject(sPlaybackRows::OBJECT_NAME, sPlaybackRows::NUMBER_OF_PARAMETERS));
      mDucker.reset(new cRecordingObject(sDuckerRows::OBJECT_NAME, sDuckerRows::NUMBER_OF_PARAMETERS, false, false,
                                         nullptr, &mDuckerHooks));
    }
    mSession = new cUnitManager(nullptr, 1, QStringLiteral("Keyed"), QStringLiteral("Admin"), 0);
    mMirror = mSession->mirror();
  }
  void TearDown() override {
    delete mSession;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    mDucker.reset();
    mPlayback.reset();
    mDelay.reset();
    mObjects.clear();
  }
  // Links made, sets sent, answers delivered, GUI events run.
  static void Settle() {
    for (int k = 0; k < 4; ++k) {
      RunBuilder();
      RouterTick();
      QCoreApplication::processEvents();
    }
  }

  cTestRouter mRouter{true};
  sObjectHooks mDuckerHooks;
  UBYTE mHeldPriority = 2;
  std::unique_ptr<cRecordingObject> mPlayback;
  std::unique_ptr<cRecordingObject> mDucker;
  std::unique_ptr<cRecordingObject> mDelay;
  // Stand-ins a test adds, and their hooks: they outlive the session.
  sObjectHooks mSourceHooks;
  tBytes mHeldSource{0, 2};
  std::vector<std::unique_ptr<cRecordingObject>> mObjects;
  cUnitManager* mSession = nullptr;
  cUnitMirror* mMirror = nullptr;
};

}  // namespace

TEST_F(KeyedHandles, OneHubPerObjectAndOneHandlePerKeyForPageModelsAndQml) {
  mMirror->BuildUnreached(INPUTS, INPUTS, 4);
  cParamHandle* split = mMirror->Handle(nPlaybackRows::CONTRACT, "splitMono");
  ASSERT_NE(qobject_cast<cSwitchHandle*>(split), nullptr);
  EXPECT_TRUE(split->valid());
  EXPECT_EQ(mMirror->audioPlaybackBackend()->splitMonoHandle(), split) << "the page model asked by the same key";
  EXPECT_EQ(mMirror->handle(QStringLiteral("playback"), QStringLiteral("splitMono")), split);
  EXPECT_TRUE(Registered(PLAYBACK_HUB));
  // The pages' own objects, the ducker's among them (the inputs page's priority rows).
  const int built = mMirror->KeyedHandles().HubCount();
  EXPECT_TRUE(Registered(DUCKER_HUB));

  // Entries of a row of the whole unit's object are its channels, each its own handle.
  cParamHandle* first = mMirror->Handle(nDuckerRows::CONTRACT, "priority1", 0);
  cParamHandle* third = mMirror->Handle(nDuckerRows::CONTRACT, "priority1", 2);
  ASSERT_NE(qobject_cast<cIntegerHandle*>(first), nullptr);
  EXPECT_NE(first, third);
  EXPECT_EQ(mMirror->Handle(nDuckerRows::CONTRACT, "priority1", 2), third);
  EXPECT_EQ(mMirror->KeyedHandles().HubCount(), built) << "one hub per object, whoever asks";
  auto* input = qobject_cast<cInputChannelBackend*>(mMirror->inputs()->inputChannelBackend(2));
  ASSERT_NE(input, nullptr);
  EXPECT_EQ(mMirror->Handle(nDuckerRows::CONTRACT, "depth", 2), input->priorityDepthDriver())
      << "the inputs page and QML share the handle";
  // A per-channel object: the channel picks the input's own attenuator.
  EXPECT_EQ(mMirror->Handle(nDigitalAttenuatorRows::CONTRACT, "trim", 2), input->trimDriver());
  EXPECT_NE(mMirror->Handle(nDigitalAttenuatorRows::CONTRACT, "trim", 1), input->trimDriver());
  EXPECT_EQ(mMirror->handle(QStringLiteral("inputAttenuator"), QStringLiteral("polarity"), 2), input->polarityDriver());

  // The QML element resolves through the session to the same handle.
  cHandleKey key;
  key.classBegin();
  key.setUnit(mSession);
  key.setObject(QStringLiteral("priorityDucker"));
  key.setRow(QStringLiteral("priority1"));
  key.setChannel(2);
  key.componentComplete();
  EXPECT_EQ(key.param(), third);
  QSignalSpy changed(&key, &cHandleKey::paramChanged);
  key.setChannel(0);
  EXPECT_EQ(key.param(), first);
  EXPECT_EQ(changed.count(), 1);
}

TEST_F(KeyedHandles, UnknownRowsAndEntriesOutOfRangeGetAnInertHandleAndATrace) {
  mMirror->BuildUnreached(INPUTS, INPUTS, 4);
  const int hubs = mMirror->KeyedHandles().HubCount();  // the playback page's
  cTraceCapture trace;
  struct sCase {
    const sObjectContract* object;
    const char* row;
    int channel;
    const char* traced;
  } const cases[] = {
      {&nPlaybackRows::CONTRACT, "trackList", -1, "has no row trackList"},
      {&nDuckerRows::CONTRACT, "priority1", -1, "has no entry -1"},
      {&nDuckerRows::CONTRACT, "priority1", 64, "has no entry 64"},
      {&nUserProfileRows::CONTRACT, "profile", 32, "has no entry 32"},
  };
  for (const sCase& c : cases) {
    cParamHandle* handle = mMirror->Handle(*c.object, c.row, c.channel);
    ASSERT_NE(handle, nullptr) << c.row;
    EXPECT_FALSE(handle->valid()) << c.row << " " << c.channel;
    EXPECT_TRUE(trace.Contains(c.traced)) << c.traced;
  }
  // A row of two indices checks both: group 32 of zone 2 is not group 0 of zone 3.
  EXPECT_FALSE(mMirror->Handle(nUnitHubRows::MIXER, "zoneInGroup", 2, 32)->valid());
  EXPECT_TRUE(trace.Contains("row zoneInGroup has no entry 2"));
  EXPECT_TRUE(mMirror->Handle(nUnitHubRows::MIXER, "zoneInGroup", 2, 31)->valid());
  EXPECT_EQ(mMirror->handle(QStringLiteral("no such object"), QStringLiteral("splitMono")), nullptr);
  EXPECT_EQ(mMirror->KeyedHandles().HubCount(), hubs) << "nothing made for a request refused";
}

TEST_F(KeyedHandles, ASetIsPendingUntilTheObjectAnswersAndARefusalShowsItsValue) {
  mMirror->BuildUnreached(INPUTS, INPUTS, 4);
  auto* split = qobject_cast<cSwitchHandle*>(mMirror->Handle(nPlaybackRows::CONTRACT, "splitMono"));
  auto* priority = qobject_cast<cIntegerHandle*>(mMirror->Handle(nDuckerRows::CONTRACT, "priority1", 1));
  ASSERT_TRUE(split && priority);
  Settle();

  split->set(true);
  EXPECT_TRUE(split->pending());
  EXPECT_TRUE(split->value()) << "the set shows, dimmed, while it is on its way";
  Settle();
  EXPECT_FALSE(split->pending());
  EXPECT_TRUE(split->Confirmed());
  ASSERT_EQ(mPlayback->Received(sPlaybackRows::METHOD_SPLIT_MONO).size(), 1u);
  EXPECT_EQ(mPlayback->Received(sPlaybackRows::METHOD_SPLIT_MONO)[0].mPayload, (tBytes{1}));

  priority->set(5);
  Settle();
  EXPECT_FALSE(priority->pending());
  EXPECT_EQ(priority->value(), 5);
  QSignalSpy values(priority, &cParamHandle::valueChanged);
  priority->set(40);  // an input the unit lacks
  EXPECT_TRUE(priority->pending());
  EXPECT_EQ(priority->value(), 40);
  Settle();
  EXPECT_FALSE(priority->pending());
  EXPECT_EQ(priority->value(), 5) << "the refused set gives way to the value the object holds";
  EXPECT_EQ(values.count(), 2);
}

TEST_F(KeyedHandles, InertWhileNothingIsBuiltAndTheHubsGoWithATeardown) {
  cHandleKey key;
  key.classBegin();
  key.setUnit(mSession);
  key.setObject(QStringLiteral("playback"));
  key.setRow(QStringLiteral("splitMono"));
  key.componentComplete();
  ASSERT_NE(key.param(), nullptr);
  EXPECT_FALSE(key.param()->valid());
  cParamHandle* before = mMirror->Handle(nPlaybackRows::CONTRACT, "splitMono");
  EXPECT_FALSE(before->valid());
  EXPECT_FALSE(Registered(PLAYBACK_HUB)) << "nothing made before a build";

  QSignalSpy changed(&key, &cHandleKey::paramChanged);
  mMirror->BuildUnreached(INPUTS, INPUTS, 4);
  EXPECT_EQ(changed.count(), 1);
  QPointer<cParamHandle> live = key.param();
  ASSERT_TRUE(live && live->valid());
  mMirror->Handle(nDuckerRows::CONTRACT, "priority2", 3);
  EXPECT_TRUE(Registered(DUCKER_HUB));

  mMirror->TearDown();
  EXPECT_EQ(changed.count(), 2);
  EXPECT_FALSE(key.param()->valid()) << "the element lets go before the hubs go";
  // The event loop releases the rows and hubs, then deletes what they hand it.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(Registered(PLAYBACK_HUB));
  EXPECT_FALSE(Registered(DUCKER_HUB));
  EXPECT_TRUE(live.isNull()) << "the handles went with their hub";
  EXPECT_EQ(mMirror->KeyedHandles().HubCount(), 0);

  // A second build makes them again.
  mMirror->BuildUnreached(INPUTS, INPUTS, 4);
  EXPECT_TRUE(key.param()->valid());
  EXPECT_TRUE(Registered(PLAYBACK_HUB));
}

// The unit page's clock controls are the handles of "Audio Clock Source" and "PLL Locked"
// by key: the source and the high-jitter mode go as one byte each to their parameters and
// the PLL's lock shows as the unit informs it.
TEST_F(KeyedHandles, TheClockControlsAreTheClockSourceAndPLLHandles) {
  std::unique_ptr<cRecordingObject> clock;
  std::unique_ptr<cRecordingObject> pll;
  {
    cSyscallLocker lock;
    clock.reset(new cRecordingObject(sClockSourceRows::OBJECT_NAME, sClockSourceRows::NUMBER_OF_PARAMETERS));
    pll.reset(new cRecordingObject(sPLLLockedRows::OBJECT_NAME, sPLLLockedRows::NUMBER_OF_PARAMETERS));
  }
  mMirror->BuildUnreached(INPUTS, INPUTS, 4);
  Settle();
  cUnitPage* page = mMirror->unitPage();
  const struct {
    QObject* driver;
    const char* object;
    const char* row;
  } keys[] = {{page->clockSourceSelectorDriver(), "clockSource", "source"},
              {page->highJitterDriver(), "clockSource", "highJitter"},
              {page->audioSyncLockDriver(), "pllLocked", "locked"}};
  for (const auto& k : keys) {
    ASSERT_NE(k.driver, nullptr) << k.row;
    EXPECT_EQ(mMirror->handle(QString::fromLatin1(k.object), QString::fromLatin1(k.row)), k.driver) << k.row;
  }

  page->clockSourceSelectorDriver()->set(1);
  page->highJitterDriver()->set(true);
  Settle();
  auto sources = clock->Received(sClockSourceRows::METHOD_CLOCK_SOURCE);
  ASSERT_FALSE(sources.empty());
  EXPECT_EQ(sources.back().mPayload, (tBytes{1}));
  // A source beyond the row's range is clamped into it before it goes, never sent as set.
  page->clockSourceSelectorDriver()->set(7);
  EXPECT_EQ(page->clockSourceSelectorDriver()->value(), 2);
  Settle();
  sources = clock->Received(sClockSourceRows::METHOD_CLOCK_SOURCE);
  ASSERT_FALSE(sources.empty());
  EXPECT_EQ(sources.back().mPayload, (tBytes{2}));
  for (const auto& sent : sources) EXPECT_LE(sent.mPayload.at(0), 2) << "a byte outside the row's range went out";
  const auto modes = clock->Received(sClockSourceRows::METHOD_HIGH_JITTER_MODE);
  ASSERT_FALSE(modes.empty());
  EXPECT_EQ(modes.back().mPayload, (tBytes{1}));

  EXPECT_FALSE(page->audioSyncLockDriver()->value());
  {
    cSyscallLocker lock;
    cVIDurMessage locked(1);
    locked.mMethod = sPLLLockedRows::METHOD_LOCKED;
    locked.SetDataBufferUBYTE(1, 0);
    pll->InformOtherObjects(locked);
  }
  Settle();
  EXPECT_TRUE(page->audioSyncLockDriver()->value());

  mMirror->TearDown();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(Registered("U1-Key Audio Clock Source"));
  EXPECT_FALSE(Registered("U1-Key PLL Locked"));
}

// An input's delay links once the channel is shown: its hub is made with the page's handles
// but joins the unit's object only when the channel asks; a mono channel's direct output
// joins as the channel is made.
TEST_F(KeyedHandles, ALateObjectsHubJoinsTheObjectWhenItsChannelAsks) {
  {
    cSyscallLocker lock;
    mDelay.reset(new cRecordingObject("Delay, Input Channel 03 - Intermediate",
                                      sDelayIntermediateRows::NUMBER_OF_PARAMETERS));
  }
  mMirror->BuildUnreached(INPUTS, INPUTS, 4);
  auto* input = qobject_cast<cInputChannelBackend*>(mMirror->inputs()->inputChannelBackend(2));
  ASSERT_NE(input, nullptr);
  auto* bypass = qobject_cast<cSwitchHandle*>(mMirror->Handle(nInputChainRows::DELAY, "bypass", 2));
  ASSERT_NE(bypass, nullptr);
  EXPECT_EQ(bypass, input->delayBypassDriver()) << "the inputs page and QML share the handle";
  cParamHub* delay = mMirror->KeyedHub(nInputChainRows::DELAY, 2);
  ASSERT_NE(delay, nullptr);
  EXPECT_FALSE(delay->IsLinked()) << "made with the page, not joined";
  cParamHub* direct = mMirror->KeyedHub(nInputChainRows::DIRECT_OUTPUT, 2);
  ASSERT_NE(direct, nullptr);
  EXPECT_TRUE(direct->IsLinked());
  Settle();
  EXPECT_EQ(mDelay->Received(sDelayIntermediateRows::METHOD_BYPASS).size(), 0u);

  input->becameVisible(false);  // the channel asks for its objects
  EXPECT_TRUE(delay->IsLinked());
  Settle();
  bypass->set(true);
  EXPECT_TRUE(bypass->pending());
  Settle();
  EXPECT_FALSE(bypass->pending());
  ASSERT_EQ(mDelay->Received(sDelayIntermediateRows::METHOD_BYPASS).size(), 1u);
  EXPECT_EQ(mDelay->Received(sDelayIntermediateRows::METHOD_BYPASS)[0].mPayload, (tBytes{1}));
}

// An input's compressor, gate and key source: made unlinked with the page, joined when the
// channel asks; each set shows pending until the object answers, the gate's bypass goes out
// as the unit's enable, a source the object refuses gives way to the one it holds, and the
// source's first answer completes the channel.
TEST_F(KeyedHandles, AnInputsDynamicsJoinWhenAskedAndShowTheUnitsValues) {
  typedef sSideChainSelectRows S;
  tBytes& held = mHeldSource;  // the input's own channel: self keyed
  mSourceHooks.mOnMessage = [&held](cRecordingObject& unit, cVIDurMessage& message) {
    if (message.mMethod != S::METHOD_SOURCE || message.GetLength() != S::SOURCE_BYTES) return;
    if (message.GetDataBufferUBYTE(0) <= 1 && message.GetDataBufferUBYTE(1) < INPUTS) {
      held = {message.GetDataBufferUBYTE(0), message.GetDataBufferUBYTE(1)};
      return;
    }
    unit.SendBytes(message.mConnectionId, message.mSource, message.mMethod, held.data(), S::SOURCE_BYTES);
  };
  cRecordingObject* compressor = nullptr;
  cRecordingObject* gate = nullptr;
  {
    cSyscallLocker lock;
    compressor = new cRecordingObject("Compressor Input Channel 03 - Intermediate",
                                      nCompressorMethods::NUMBER_OF_PARAMETERS);
    gate = new cRecordingObject("Gate Input Channel 03 - Intermediate", sGateRows::NUMBER_OF_PARAMETERS);
    mObjects.emplace_back(compressor);
    mObjects.emplace_back(gate);
    mObjects.emplace_back(new cRecordingObject("SC Select Compressor, Input Channel 03 - Intermediate",
                                               S::NUMBER_OF_PARAMETERS, false, false, nullptr, &mSourceHooks));
  }
  mMirror->BuildUnreached(INPUTS, INPUTS, 4);
  auto* input = qobject_cast<cInputChannelBackend*>(mMirror->inputs()->inputChannelBackend(2));
  ASSERT_NE(input, nullptr);
  cCompressorBackend* comp = input->compressorBackend();
  cGateBackend* gateBackend = input->gateBackend();
  ASSERT_TRUE(comp && gateBackend);
  EXPECT_EQ(mMirror->Handle(nDynamicsRows::INPUT_COMPRESSOR, "threshold", 2), comp->thresholdDriver())
      << "the page's control is the keyed handle";
  ASSERT_NE(comp->Hub(), nullptr);
  // Each control sits at its parameter of the unit's object.
  auto* compKey = qobject_cast<cSideChainPEQDriverInterface*>(comp->sideChainPEQBackend());
  auto* gateKey = qobject_cast<cSideChainPEQDriverInterface*>(gateBackend->sideChainPEQBackend());
  ASSERT_TRUE(compKey && gateKey && gateBackend->Hub() && gateBackend->FilterHub());
  struct sAt {
    cParamHub* mHub;
    int mIndex;
    QObject* mDriver;
  };
  const sAt AT[] = {
      {comp->Hub(), 0, comp->thresholdDriver()},         {comp->Hub(), 1, comp->softKneeDriver()},
      {comp->Hub(), 2, comp->ratioDriver()},             {comp->Hub(), 3, comp->attackDriver()},
      {comp->Hub(), 4, comp->releaseDriver()},           {comp->Hub(), 6, comp->gainDriver()},
      {comp->Hub(), 7, comp->bypassDriver()},            {comp->Hub(), 8, comp->typeDriver()},
      {comp->Hub(), 35, compKey->bypassDriver()},        {comp->Hub(), 36, compKey->bandPassEnableDriver()},
      {comp->Hub(), 37, compKey->bandPassFreqDriver()},  {comp->Hub(), 43, compKey->hpfFreqDriver()},
      {comp->Hub(), 44, compKey->lpfFreqDriver()},       {comp->Hub(), 47, compKey->highPassBandTypeDriver()},
      {comp->Hub(), 48, compKey->lowPassBandTypeDriver()}, {comp->SideChainSelectHub(), 0, comp->SideChainSelectDriver()},
      {gateBackend->Hub(), 0, gateBackend->typeDriver()},  {gateBackend->Hub(), 1, gateBackend->thresholdDriver()},
      {gateBackend->Hub(), 2, gateBackend->attackDriver()}, {gateBackend->Hub(), 3, gateBackend->holdDriver()},
      {gateBackend->Hub(), 4, gateBackend->depthDriver()}, {gateBackend->Hub(), 5, gateBackend->releaseDriver()},
      {gateBackend->Hub(), 6, gateBackend->bypassDriver()}, {gateBackend->FilterHub(), 0, gateKey->bypassDriver()},
      {gateBackend->FilterHub(), 1, gateKey->bandPassEnableDriver()},
      {gateBackend->FilterHub(), 2, gateKey->bandPassFreqDriver()},
      {gateBackend->FilterHub(), 8, gateKey->hpfFreqDriver()}, {gateBackend->FilterHub(), 9, gateKey->lpfFreqDriver()},
      {gateBackend->FilterHub(), 12, gateKey->highPassBandTypeDriver()},
      {gateBackend->FilterHub(), 13, gateKey->lowPassBandTypeDriver()},
  };
  for (const sAt& at : AT) EXPECT_EQ(at.mHub->Driver(at.mIndex), at.mDriver) << at.mHub->GetName() << " " << at.mIndex;
  EXPECT_EQ(comp->Hub()->ParameterCount(), 53);
  EXPECT_EQ(gateBackend->FilterHub()->ParameterCount(), 18);
  EXPECT_FALSE(comp->Hub()->IsLinked()) << "made with the page, not joined";
  EXPECT_FALSE(gateBackend->FilterHub()->IsLinked());

  input->becameVisible(false);  // the channel asks for its objects
  EXPECT_TRUE(comp->Hub()->IsLinked());
  EXPECT_TRUE(comp->SideChainSelectHub()->IsLinked());
  EXPECT_TRUE(gateBackend->Hub()->IsLinked());
  EXPECT_TRUE(gateBackend->FilterHub()->IsLinked());
  EXPECT_FALSE(mMirror->KeyedHub(nDynamicsRows::INPUT_COMPRESSOR, 3)->IsLinked()) << "only the channel shown";
  Settle();

  comp->thresholdDriver()->setValueUWORD(30000);
  gateBackend->bypassDriver()->setValue(true);
  EXPECT_TRUE(comp->thresholdDriver()->pending());
  EXPECT_TRUE(gateBackend->bypassDriver()->pending());
  Settle();
  EXPECT_FALSE(comp->thresholdDriver()->pending());
  EXPECT_FALSE(gateBackend->bypassDriver()->pending());
  EXPECT_EQ(comp->thresholdDriver()->valueUWORD(), 30000);
  const auto threshold = compressor->Received(nCompressorMethods::METHOD_THRESHOLD);
  ASSERT_EQ(threshold.size(), 1u);
  EXPECT_EQ(threshold[0].mPayload, (tBytes{0x75, 0x30}));
  const auto enable = gate->Received(sGateRows::METHOD_ENABLE);
  ASSERT_EQ(enable.size(), 1u);
  EXPECT_EQ(enable[0].mPayload, (tBytes{0})) << "a bypass goes out as the gate's enable off";

  // Keyed from input 5, taken; then from a channel kind the object refuses.
  QSignalSpy texts(comp, &cCompressorBackend::sideChainSourceStringChanged);
  comp->gridItemChosen(0, 4, 0);
  EXPECT_TRUE(comp->SideChainSelectDriver()->pending());
  Settle();
  EXPECT_FALSE(comp->SideChainSelectDriver()->pending());
  EXPECT_EQ(comp->SideChainSelectDriver()->value(), (QList<int>{0, 4}));
  EXPECT_EQ(held, (tBytes{0, 4}));
  comp->gridItemChosen(0, 1, 7);
  EXPECT_EQ(comp->SideChainSelectDriver()->value(), (QList<int>{7, 1})) << "shown, dimmed, on its way";
  Settle();
  EXPECT_FALSE(comp->SideChainSelectDriver()->pending());
  EXPECT_EQ(comp->SideChainSelectDriver()->value(), (QList<int>{0, 4})) << "the refused source gives way";
  EXPECT_GE(texts.count(), 2);
  EXPECT_TRUE(input->ChannelConnectionCompleted()) << "the source's first answer completes the channel";
}
