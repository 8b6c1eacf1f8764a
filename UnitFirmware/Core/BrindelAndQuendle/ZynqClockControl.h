#pragma once
// Clock-control register block of the 32/16-channel unit (one page at 0x80280000): fan
// speeds, screen brightness, sync from Port B, PLL status, the FPGA build stamp and the
// track-playback stream registers. It owns the fan controller ("PWM Control") and the track
// playback engine, made last and deleted first. Without the page every
// setter only stores its value and every getter reads 0.
#include <atomic>
#include <memory>
#include <string>

#include "ClockSource/ClockSourceSelector.h"
#include "VIDurTypes.h"

class cAudioPlayback;
class cHWGPIODriverBase;
class cLinuxMemoryMapper;
class cPWMControl;
class cZynqStatusMonitor;

class cZynqClockControl {
public:
  static const ULONG REGISTERS = 0x80280000;
  enum eRegister : ULONG {
    FAN_1 = 0x00,
    FAN_2 = 0x08,
    BRIGHTNESS = 0x10,
    PLL_STATUS = 0x18,
    BUILD_STAMP = 0x40,
    SYNC_FROM_PORT_B = 0x48,
    PLAYBACK_RATIO = 0x50,
    PLAYBACK_BUFFER = 0x58,
    PLAYBACK_MASK = 0x60,
    PLAYBACK_MUTE = 0x68,
    PLAYBACK_ENABLE = 0x70,
    PLAYBACK_OFFSET = 0x78,
  };
  static const ULONG PLAYBACK_BUFFER_ADDRESS = 0x20420200;
  static const ULONG PLAYBACK_BUFFER_MASK = 0x7FFF;

  // "FPGA-Build dd/mm/yyyy - hh:mm" of a build stamp.
  static std::string FormatBuildStamp(ULONG stamp);

  cZynqClockControl(cZynqStatusMonitor* statusMonitor, cHWGPIODriverBase* gpio, cLinuxMemoryMapper& mapper);
  virtual ~cZynqClockControl();
  cZynqClockControl(const cZynqClockControl&) = delete;
  cZynqClockControl& operator=(const cZynqClockControl&) = delete;

  void SetScreenBrightness(UBYTE brightness);
  void SetFan1Speed(UBYTE speed);
  void SetFan2Speed(UBYTE speed);
  void SetSyncFromPortB(bool on);
  void SetAudioPBMute(bool on);
  void SetAudioPBEnable(bool on);
  void SetAudioPBRatio(ULONG ratio);
  UBYTE GetPLLStatus() const;
  ULONG GetAudioPBOffset() const;

  UBYTE GetScreenBrightness() const { return mScreenBrightness; }
  UBYTE GetFan1Speed() const { return mFan1Speed; }
  UBYTE GetFan2Speed() const { return mFan2Speed; }
  const std::string& GetFPGABuildText() const { return mFPGABuildText; }
  cPWMControl* GetPWMControl() const { return mPWMControl.get(); }
  cAudioPlayback* GetAudioPlayback() const { return mAudioPlayback.get(); }

private:
  void Write(eRegister offset, ULONG value);
  ULONG Read(eRegister offset) const;

  cLinuxMemoryMapper& mMemoryMapper;
  volatile void* mRegisters;
  ULONG mSize;
  tOwned<cPWMControl> mPWMControl;
  std::string mFPGABuildText;
  std::atomic<UBYTE> mScreenBrightness;
  std::atomic<UBYTE> mFan1Speed;
  std::atomic<UBYTE> mFan2Speed;
  std::unique_ptr<cAudioPlayback> mAudioPlayback;
};

// Audio clock source of the 32/16-channel unit: internal or sync from Port B, set at
// once; the PLL is read every 25th tick.
class cClockSourceSelectorDriverBrindel : public cClockSourceSelectorDriver {
public:
  static const UBYTE PLL_POLL_TICKS = 25;
  cClockSourceSelectorDriverBrindel(cNonVolatileStorageManager& storage, cZynqClockControl* clockControl);

  void TickEvent() override;
  void SetClkConfigByte(eClockSource source) override;

private:
  cZynqClockControl* mClockControl;
  UBYTE mTickCount;
};
