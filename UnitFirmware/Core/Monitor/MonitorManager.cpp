/*
 * Routes a chosen tap of an input or zone pair to the monitor output and sets its level and mute.
 * A new source is not routed at once: the manager records it, mutes the output and lets ActionTick
 * count down, then has the driver write the route and restore the level. The driver turns tap and
 * channel type into listen words for the input or mix processors and switches the channel mapper
 * to match. Level and mute live in battery-backed memory, while the source starts as off after
 * each construction.
 */
#include "MonitorManager.h"

#include "Channels/ObjectMessages.h"
#include "DSP/CoeffLookup.h"
#include "DSP/FPGAInputProc.h"
#include "DSP/FPGAMixProc.h"
#include "DSP/FPGAMonitorProc.h"
#include "NonVolatileStorage.h"
#include "ChannelMapper/ChannelMap.h"
#include "Syscall.h"
#include "ToolsRows.h"
#include "Trace.h"

using namespace nChannelObjects;
using namespace nMonitor;

namespace {
const ULONG NA = cMonitorManagerDriver::NOT_AVAILABLE;

// Listen point words by tap (0..14).
const ULONG INPUT_POINTS[NUMBER_OF_SOURCE_POINTS] = {NA,  32,   96, 352, 240, 368, 912, 1376,
                                                     1056, 1392, NA, 0,   80,  80,  NA};
// Where a zone tap is found: on which mix processor, and at which word when there are two
// processors or one. Tap 7 is word 320 on processor 2 of two, but word 2528 when one processor
// does both jobs.
struct sZonePoint {
  bool mProcessor2;
  ULONG mTwoProcessorWord;
  ULONG mOneProcessorWord;
};
// Indexed by tap, so the order matters. Word 0 is a real listen point (tap 11); only NA marks a
// tap that zones lack.
const sZonePoint ZONE_POINTS[NUMBER_OF_SOURCE_POINTS] = {
    {false, NA, NA},     {false, NA, NA},     {false, NA, NA},     {false, NA, NA},     {false, NA, NA},
    {false, 48, 64},     {false, 688, 704},   {true, 320, 2528},   {true, 176, 2384},   {false, NA, NA},
    {false, 2208, 2224}, {true, 0, 0},        {false, NA, NA},     {true, 352, 2560},   {true, 416, 2624},
};

// The source carries three bytes more for a tap that exists.
const cParameterTable MONITOR_TABLE(nToolsRows::MONITOR_MANAGER_ROWS);

// Checks the range only. A tap that passes may still have no listen point for its channel type:
// tap 1 exists for inputs but not for zones.
bool IsTap(ULONG tap) { return tap != MONITOR_OFF && tap < NUMBER_OF_SOURCE_POINTS; }
}  // namespace

// --- Network object

const char* const cMonitorManager::OBJECT_NAME = nObjectNames::MONITOR_MANAGER;

cMonitorManager::cMonitorManager(cMonitorManagerDriver* driver, cNonVolatileStorageManager& storage)
    : cParameterObject(OBJECT_NAME, NUMBER_OF_PARAMETERS, MONITOR_TABLE, true),
      mDriver(driver),
      mTransitionState(TRANSITION_IDLE),
      mTransitionCounter(TRANSITION_TICKS),
      mTap(MONITOR_OFF),
      mChannelType(MONITOR_CHANNEL_INPUT),
      mLeft(1),
      mRight(1) {
  // The tap is still off here, so this routes silence to the monitor.
  if (mDriver) mDriver->NewMonitorSettings(mChannelType, mLeft, mRight, mTap, 0);
  mStartSentinel = storage.AllocateBBSRAM(sizeof(UWORD));
  mLevel = storage.AllocateBBSRAM(sizeof(GAIN));
  mMute = storage.AllocateBBSRAM(1);
  mEndSentinel = storage.AllocateBBSRAM(sizeof(UWORD));
  // The lambda holds the block's defaults: level 0 and not muted.
  storage.LoadSentinelBlock(mStartSentinel, START_SENTINEL, mEndSentinel, END_SENTINEL, OBJECT_NAME, [&] {
    WriteStored<GAIN>(mLevel, 0);
    WriteStoredFlag(mMute, false);
  });
  // Must follow the loading of the block, because both getters read from it.
  if (mDriver) mDriver->SetMonitorLevel(GetLevel(), GetMute());
}

GAIN cMonitorManager::GetLevel() const { return ReadStored<GAIN>(mLevel); }
bool cMonitorManager::GetMute() const { return ReadStoredFlag(mMute); }

cParameterObject::eSetResult cMonitorManager::SetParameter(const sParameter& parameter,
                                                           const sParameterValue& value, cVIDurMessage& message,
                                                           eParameterOrigin) {
  switch (parameter.Kind()) {
    case METHOD_SOURCE: {
      const ULONG tap = value.Byte();
      if (!IsTap(tap)) {
        // Off and out-of-range taps need no further bytes; the channel fields get fixed values
        // instead.
        NewMonitorSource(tap, MONITOR_CHANNEL_NONE, 1, 1);
      } else {
        // The message carries tap, channel type, left and right. A shorter one is dropped without
        // touching the current source.
        if (!HasPayload(message, 4)) return PARAMETER_HANDLED;
        NewMonitorSource(tap, message.GetDataBufferUBYTE(1), message.GetDataBufferUBYTE(2),
                         message.GetDataBufferUBYTE(3));
      }
      return PARAMETER_INFORM;
    }
    case METHOD_LEVEL:
      WriteStored<GAIN>(mLevel, UWORDToGain(value.Word()));
      break;
    case METHOD_MUTE:
      WriteStoredFlag(mMute, UBYTEToBool(value.Byte()));
      break;
  }
  if (mDriver) mDriver->SetMonitorLevel(GetLevel(), GetMute());
  return PARAMETER_HANDLED;
}

// Returns false, without muting, when nothing differs. A change during a running transition
// replaces the pending source and restarts the count, so only the latest one is routed.
bool cMonitorManager::NewMonitorSource(ULONG tap, ULONG channelType, UBYTE left, UBYTE right) {
  if (tap == mTap && channelType == mChannelType && left == mLeft && right == mRight) return false;
  mTap = tap;
  mChannelType = channelType;
  mLeft = left;
  mRight = right;
  mTransitionState = TRANSITION_WAITING;
  mTransitionCounter = TRANSITION_TICKS;
  // Mutes the hardware only; the stored level and mute are kept, and ActionTick brings them back.
  if (mDriver) mDriver->SetMonitorLevel(GAIN_OFF, true);
  return true;
}

void cMonitorManager::ClearAllMonitorSource() {
  // These are the values the constructor sets, so clearing straight after start-up changes and
  // informs nothing.
  if (NewMonitorSource(MONITOR_OFF, MONITOR_CHANNEL_INPUT, 1, 1)) InformParameter(METHOD_SOURCE);
}

void cMonitorManager::ActionTick() {
  switch (mTransitionState) {
    case TRANSITION_WAITING:
      // Tested before the decrement: a count of 3 waits three ticks, going 3, 2, 1, 0, and the
      // route is written on the fourth.
      if (mTransitionCounter <= 1) mTransitionState = TRANSITION_APPLY;
      if (mTransitionCounter > 0) --mTransitionCounter;
      break;
    case TRANSITION_APPLY:
      if (mDriver) {
        // The route comes before the level, so the output is not opened on the old source.
        mDriver->NewMonitorSettings(mChannelType, mLeft, mRight, mTap, 0);
        mDriver->SetMonitorLevel(GetLevel(), GetMute());
      }
      mTransitionState = TRANSITION_IDLE;
      break;
    default:
      break;
  }
}

// Reports the requested source and the stored level at once, even while a transition is still
// pending.
bool cMonitorManager::GetParameter(const sParameter& parameter, cVIDurMessage& value) const {
  switch (parameter.Kind()) {
    case METHOD_SOURCE:
      // An invalid tap reports as off.
      if (IsTap(mTap)) {
        // Same byte order as the set message, so a reported source can be sent back as it is.
        const UBYTE source[4] = {UBYTE(mTap), UBYTE(mChannelType), mLeft, mRight};
        nParameterValue::SetBytes(value, source, 4);
      } else {
        nParameterValue::SetUBYTE(value, 0);
      }
      return true;
    case METHOD_LEVEL:
      nParameterValue::SetUWORD(value, GainToUWORD(GetLevel()));
      return true;
    case METHOD_MUTE:
      nParameterValue::SetFlag(value, GetMute());
      return true;
  }
  return false;
}

// --- Driver

cMonitorManagerDriver::cMonitorManagerDriver(cNonVolatileStorageManager& storage, cFPGAInputProc* inputProcessor,
                                             cFPGAMixProcManager* mixProcessors, cFPGAAudioProc* /*dynamicsProcessor*/,
                                             cFPGAMonitorProc* monitorProcessor, cChannelMapper* mapper)
    : mInputProcessor(inputProcessor),
      mMixProcessors(mixProcessors),
      mMonitorProcessor(monitorProcessor),
      mChannelMapper(mapper) {
  // A starting value of gain 0; the manager's constructor then replaces it with the stored level
  // and mute.
  if (mMonitorProcessor) mMonitorProcessor->SetMonitorPFLUtilityCoef(0, LEVEL_COEFFICIENT, COEFF_LOOKUP.GetCoeffS1d23(0));
  // The manager calls back into this driver while it is being constructed, so the processor and
  // mapper pointers must already be set.
  mMonitorManager.reset(new cMonitorManager(this, storage));
}

cMonitorManagerDriver::~cMonitorManagerDriver() { mMonitorManager.reset(); }

ULONG cMonitorManagerDriver::InputListenPoint(ULONG tap) {
  return tap < NUMBER_OF_SOURCE_POINTS ? INPUT_POINTS[tap] : NOT_AVAILABLE;
}

// Tap 8 gives word 176 with processor2 true for two processors, and word 2384 with processor2
// false for one. Check the word against NOT_AVAILABLE before using either result.
ULONG cMonitorManagerDriver::ZoneListenPoint(ULONG tap, bool twoProcessors, bool& processor2) {
  processor2 = false;
  if (tap >= NUMBER_OF_SOURCE_POINTS) return NOT_AVAILABLE;
  const sZonePoint& point = ZONE_POINTS[tap];
  // With one processor for both roles its listen units are those of mix processor 1.
  processor2 = twoProcessors && point.mProcessor2;
  return twoProcessors ? point.mTwoProcessorWord : point.mOneProcessorWord;
}

void cMonitorManagerDriver::NewMonitorSettings(ULONG channelType, UBYTE left, UBYTE right, ULONG tap, ULONG) {
  // Handled before the channel type, because an off source may arrive with MONITOR_CHANNEL_NONE,
  // which the switch below would trace as unknown.
  if (tap == MONITOR_OFF) {
    if (mChannelMapper) mChannelMapper->MonitorInputsFromSilence();
    return;
  }
  switch (channelType) {
    case MONITOR_CHANNEL_INPUT:
      MonitorInputChannelPoint(left, right, tap);
      break;
    case MONITOR_CHANNEL_ZONE:
      MonitorZoneChannelPoint(left, right, tap);
      break;
    default:
      ERR_TRACE("Unknown Channel Type");
      break;
  }
}

void cMonitorManagerDriver::MonitorInputChannelPoint(UBYTE left, UBYTE right, ULONG tap) {
  if (mChannelMapper) mChannelMapper->MonitorInputsFromInputProcListens();
  const ULONG word = InputListenPoint(tap);
  if (word == NOT_AVAILABLE) {
    ERR_TRACE("Invalid Monitor Select Type");
    return;
  }
  if (!mInputProcessor) return;
  // Listen unit 0 carries the left channel and unit 1 the right; both listen at the same tap word.
  mInputProcessor->WriteConstantsMemoryAsULONG(cFPGAInputProc::GetListenUnitPtr(0), EncodeListenChannel(left));
  mInputProcessor->WriteConstantsMemoryAsULONG(cFPGAInputProc::GetListenUnitPtr(1), EncodeListenChannel(right));
  mInputProcessor->WriteConstantsMemoryAsULONG(cFPGAInputProc::GetListenPointPtr(0), word);
  mInputProcessor->WriteConstantsMemoryAsULONG(cFPGAInputProc::GetListenPointPtr(1), word);
}

void cMonitorManagerDriver::MonitorZoneChannelPoint(UBYTE left, UBYTE right, ULONG tap) {
  cFPGAMixProc* mix1 = mMixProcessors ? mMixProcessors->GetFPGAMixProc1() : nullptr;
  cFPGAMixProc* mix2 = mMixProcessors ? mMixProcessors->GetFPGAMixProc2() : nullptr;
  bool processor2 = false;
  // The same pointer for both roles means one processor. Two null pointers also compare equal, and
  // the null check further down then ends the call.
  const ULONG word = ZoneListenPoint(tap, mix1 != mix2, processor2);
  if (word == NOT_AVAILABLE) {
    ERR_TRACE("Invalid Monitor Select Type");
    return;
  }
  cFPGAMixProc* processor = processor2 ? mix2 : mix1;
  // Comes after the word check, so a tap that zones lack leaves the mapper's route unchanged.
  if (mChannelMapper) mChannelMapper->MonitorInputsFromMixProcListens(processor2);
  if (!processor) return;
  processor->WriteConstantsMemoryAsULONG(processor->GetListenUnitPtr(0), EncodeListenChannel(left));
  processor->WriteConstantsMemoryAsULONG(processor->GetListenUnitPtr(1), EncodeListenChannel(right));
  processor->WriteConstantsMemoryAsULONG(processor->GetListenPointPtr(0), word);
  processor->WriteConstantsMemoryAsULONG(processor->GetListenPointPtr(1), word);
}

void cMonitorManagerDriver::SetMonitorLevel(GAIN level, bool muted) {
  if (!mMonitorProcessor) return;
  // Off is written as a true zero instead of a looked-up coefficient, the same as a mute.
  const ULONG coefficient = (muted || level == GAIN_OFF) ? 0 : COEFF_LOOKUP.GetCoeffS1d23(level);
  mMonitorProcessor->SetMonitorPFLUtilityCoef(0, LEVEL_COEFFICIENT, coefficient);
}
