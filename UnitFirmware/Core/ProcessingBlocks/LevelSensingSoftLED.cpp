/*
 * Switches an LED from the level messages of one meter, with a gap between the thresholds and a
 * hold time against flicker. The constructor picks the meter and queues a link from the metering
 * repeater to METER_LEVEL. Each message then runs through LevelSensingMeterLevel, which reports a
 * colour only when the state changes.
 */
#include "LevelSensingSoftLED.h"

#include "Channels/ObjectMessages.h"
#include "Metering/MeteringSources.h"

using namespace nChannelObjects;

namespace {
const char* const METERING_REPEATER = "Metering Repeater";
const UBYTE ZONE_METER_FIRST = 9;
const UBYTE ZONE_METER_LAST = 18;
const UBYTE MONITOR_METER = 19;
const UBYTE MONITOR_METERS = 8;
const UBYTE LAST_METER = 20;

}  // namespace

cLevelSensingSoftLED::cLevelSensingSoftLED(const char* name, const char* outputPath, UWORD outputMethod,
                                           ULONG meterType, UBYTE channel, SWORD onLevel, SWORD offLevel,
                                           UWORD holdCount, UBYTE zones, UBYTE inputs)
    : cSoftLEDControl(name, 2, false, outputPath, outputMethod),
      mOnLevel(onLevel),
      mOffLevel(offLevel),
      mHoldCount(holdCount),
      mCountdown(holdCount),
      mArmedForOff(false),
      mState(0),
      mMeterParameter(MeterParameter(meterType, channel, zones, inputs)) {
  // With parameter 0 there is no such meter, so no link is queued.
  if (mMeterParameter != 0)
    QueueParameterLink(METERING_REPEATER, mMeterParameter, GetName(), METER_LEVEL, false, false, false, false,
                       [](const sParameterLinkingCommand&) {});
}

UWORD cLevelSensingSoftLED::MeterParameter(ULONG meterType, UBYTE channel, UBYTE zones, UBYTE inputs) {
  if (meterType == 0 || meterType > LAST_METER) return 0;
  if (meterType >= ZONE_METER_FIRST && meterType <= ZONE_METER_LAST) {
    // Channels count from 0: with 4 zones, channel 3 is accepted and channel 4 gives 0.
    if (channel >= zones) return 0;
  } else if (meterType == MONITOR_METER) {
    if (channel >= MONITOR_METERS) return 0;
  } else if (channel >= inputs) {
    return 0;
  }
  return GetMeteringParameter(eMeterType(meterType), channel);
}

void cLevelSensingSoftLED::EntrypointMessage(cVIDurMessage& message) {
  if (message.mMethod != METER_LEVEL) {
    cSoftLEDControl::EntrypointMessage(message);
    return;
  }
  // The level is two bytes, so a shorter message is dropped before it is read.
  if (!HasPayload(message, 2)) return;
  LevelSensingMeterLevel(message.GetDataBufferSWORD(0));
}

// Time is counted in meter messages. With on -4608, off -7680 and hold 50, a level of -8000 arms
// the LED and counts to 49 at once; the 50th such message reaches 0 and the 51st switches off.
// Once armed, a level of -6000 counts too, but any level from -4608 up disarms and restores the
// 50.
void cLevelSensingSoftLED::LevelSensingMeterLevel(SWORD level) {
  if (level >= mOnLevel) {
    if (mState != 1) {
      mState = 1;
      InformOwnUBYTE(COLOUR, 1);
    }
    mArmedForOff = false;
    mCountdown = mHoldCount;
    return;
  }
  if (level < mOffLevel) mArmedForOff = true;
  if (!mArmedForOff) return;
  if (mCountdown != 0) {
    --mCountdown;
  } else if (mState != 0) {
    mState = 0;
    InformOwnUBYTE(COLOUR, 0);
  }
}
