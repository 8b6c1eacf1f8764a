/*
 * Drives the clock-control registers and, on top of them, the choice of audio clock source.
 * Setters and getters go through Write and Read, which do nothing or give 0 when the page could
 * not be mapped. The clock-source driver forwards its choice to SetSyncFromPortB and polls
 * GetPLLStatus from its tick.
 */
#include "ZynqClockControl.h"

#include <cstdio>

#include "AudioPlayback.h"
#include "Board/HardwareAccess.h"
#include "LinuxMemoryMapper.h"
#include "Trace.h"
#include "ZynqStatusMonitor.h"

// Unpacks bits 31-27 as day, 26-23 month, 22-17 year from 2000, 16-12 hour and 11-6 minute; bits
// 5-0 are not shown. 0x29AAE780 gives "FPGA-Build 05/03/2021 - 14:30".
std::string cZynqClockControl::FormatBuildStamp(ULONG stamp) {
  char text[64];
  std::snprintf(text, sizeof(text), "FPGA-Build %02d/%02d/%04d - %02d:%02d", int((stamp >> 27) & 0x1F),
                int((stamp >> 23) & 0xF), int(2000 + ((stamp >> 17) & 0x3F)), int((stamp >> 12) & 0x1F),
                int((stamp >> 6) & 0x3F));
  return text;
}

cZynqClockControl::cZynqClockControl(cZynqStatusMonitor* statusMonitor, cHWGPIODriverBase* gpio,
                                     cLinuxMemoryMapper& mapper)
    : mMemoryMapper(mapper),
      mRegisters(nullptr),
      mSize(ULONG(mapper.GetPageSize())),
      mScreenBrightness(0),
      mFan1Speed(128),
      mFan2Speed(128) {
  (void)gpio;
  mRegisters = mapper.MapMemory(REGISTERS, mSize);
  if (mRegisters) {
    mFPGABuildText = FormatBuildStamp(Read(BUILD_STAMP));
    HISTORY_TRACE("%s", mFPGABuildText.c_str());
    // 0x8000 is 128 * 256, matching the stored start speeds of 128.
    Write(FAN_1, 0x8000);
    Write(FAN_2, 0x8000);
    Write(BRIGHTNESS, 0xFF00);
    Write(PLAYBACK_BUFFER, PLAYBACK_BUFFER_ADDRESS);
    Write(PLAYBACK_MASK, PLAYBACK_BUFFER_MASK);
  }
  {
    cSyscallLocker lock;
    mPWMControl.reset(new cPWMControl(this, statusMonitor));
  }
  mAudioPlayback.reset(new cAudioPlayback(this, mapper));
}

// Playback and the fan controller were given a pointer to this object, so they go while the page
// is still mapped. mRegisters is not cleared after unmapping, so no register access may follow it.
cZynqClockControl::~cZynqClockControl() {
  mAudioPlayback.reset();
  mPWMControl.reset();
  if (mRegisters) {
    Write(BRIGHTNESS, 0);
    mMemoryMapper.UnMapMemory(mRegisters, REGISTERS, mSize);
  }
}

void cZynqClockControl::Write(eRegister offset, ULONG value) {
  if (mRegisters) HwWrite32(HwAt(mRegisters, offset), value);
}

ULONG cZynqClockControl::Read(eRegister offset) const {
  return mRegisters ? HwRead32(HwAt(mRegisters, offset)) : 0;
}

void cZynqClockControl::SetScreenBrightness(UBYTE brightness) {
  mScreenBrightness = brightness;
  // The level goes into the upper byte of a 16-bit value: 255 becomes 0xFF00. The fan setters
  // scale the same way.
  Write(BRIGHTNESS, ULONG(brightness) * 256);
}

void cZynqClockControl::SetFan1Speed(UBYTE speed) {
  mFan1Speed = speed;
  Write(FAN_1, ULONG(speed) * 256);
}

void cZynqClockControl::SetFan2Speed(UBYTE speed) {
  mFan2Speed = speed;
  Write(FAN_2, ULONG(speed) * 256);
}

void cZynqClockControl::SetSyncFromPortB(bool on) { Write(SYNC_FROM_PORT_B, on ? 1 : 0); }
void cZynqClockControl::SetAudioPBMute(bool on) { Write(PLAYBACK_MUTE, on ? 1 : 0); }
void cZynqClockControl::SetAudioPBEnable(bool on) { Write(PLAYBACK_ENABLE, on ? 1 : 0); }
void cZynqClockControl::SetAudioPBRatio(ULONG ratio) { Write(PLAYBACK_RATIO, ratio); }
UBYTE cZynqClockControl::GetPLLStatus() const { return UBYTE(Read(PLL_STATUS) & 0xFF); }
ULONG cZynqClockControl::GetAudioPBOffset() const { return Read(PLAYBACK_OFFSET); }

// --- Clock source

cClockSourceSelectorDriverBrindel::cClockSourceSelectorDriverBrindel(cNonVolatileStorageManager& storage,
                                                                     cZynqClockControl* clockControl)
    : cClockSourceSelectorDriver(storage), mClockControl(clockControl), mTickCount(0) {}

void cClockSourceSelectorDriverBrindel::SetClkConfigByte(eClockSource source) {
  cClockSourceSelectorDriver::SetClkConfigByte(source);
  switch (source) {
    case CLOCK_SOURCE_INTERNAL:
      if (mClockControl) mClockControl->SetSyncFromPortB(false);
      break;
    case CLOCK_SOURCE_PORT_B:
      if (mClockControl) mClockControl->SetSyncFromPortB(true);
      break;
    case CLOCK_SOURCE_ORVIX:
      // The base class has already been given this source, but the sync register keeps its
      // previous setting.
      NOTIF_TRACE("Invalid clock source - Orvix");
      break;
  }
}

void cClockSourceSelectorDriverBrindel::TickEvent() {
  // Changes were applied as they came: nothing to send.
  if (mConfigChanged.exchange(false)) {
    mClockSourceChanged = false;
    mJitterModeChanged = false;
  }
  // Ticks 1 to 24 stop here; the 25th polls.
  if (++mTickCount < PLL_POLL_TICKS) return;
  mTickCount = 0;
  const UBYTE status = mClockControl ? mClockControl->GetPLLStatus() : 0;
  // Bit 7 alone decides the lock; a missing clock control or page reads as 0 and so counts as
  // unlocked.
  mPLLState = (status & 0x80) ? PLL_LOCKED : 0;
}
