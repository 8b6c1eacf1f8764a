#pragma once
// Audio clock source: the hardware-independent driver base, its network object "Audio
// Clock Source" and the read-only switch "PLL Locked". Each unit family derives the
// driver, programs its clock hardware in SetClkConfigByte and refreshes the PLL state on
// its tick.
//
// "Audio Clock Source" parameters (one byte each, kept in battery-backed storage):
//   4096 clock source (eClockSource)    4097 high-jitter mode (0 or 1)
//   status block: [UBYTE version 2, source, mode]; a version 1 block has no mode byte.
// A source above 2 is refused: the stored source is informed, nothing is stored and the
// driver is not called.
#include <atomic>

#include "ClockSourceRows.h"
#include "ParameterObject.h"
#include "SwitchObject.h"

class cNonVolatileStorageManager;
class cClockSourceSelectorDriver;
class cStatusCodec;

enum eClockSource : ULONG { CLOCK_SOURCE_INTERNAL = 0, CLOCK_SOURCE_PORT_B = 1, CLOCK_SOURCE_ORVIX = 2 };
enum eStageBoxSyncSource : ULONG { SYNC_SOURCE_INTERNAL = 0, SYNC_SOURCE_PORT_B = 1, SYNC_SOURCE_ORVIX = 2 };

class cClockSourceSelector : public cParameterObject {
public:
  static const char* const OBJECT_NAME;  // "Audio Clock Source"
  enum : VX_NET_DATA_SCALE {
    M_CLOCK_SOURCE = sClockSourceRows::METHOD_CLOCK_SOURCE,
    M_HIGH_JITTER_MODE = sClockSourceRows::METHOD_HIGH_JITTER_MODE,
    NUMBER_OF_PARAMETERS = sClockSourceRows::NUMBER_OF_PARAMETERS
  };
  static constexpr UWORD START_SENTINEL = 23097;
  static constexpr UWORD END_SENTINEL = 47885;
  static constexpr UBYTE STATUS_VERSION = 2;
  static constexpr UBYTE HIGHEST_SOURCE = sClockSourceRows::HIGHEST_SOURCE;
  static_assert(HIGHEST_SOURCE == CLOCK_SOURCE_ORVIX, "the sources a client offers");

  cClockSourceSelector(cClockSourceSelectorDriver* driver, cNonVolatileStorageManager& storage);

  // Applies the stored source, then the stored mode, through the driver.
  void Initialise();
  eClockSource GetClockSource() const;
  bool GetHighJitterMode() const;

protected:
  UBYTE StatusMethods() const override { return STATUS_SET | STATUS_GET; }
  void SetStoredStatus(const cVIDurMessage& message, bool recall) override;
  void GetStoredStatus(const cVIDurMessage& request) override;
  eSetResult SetParameter(const sParameter& parameter, const sParameterValue& value, cVIDurMessage& message,
                          eParameterOrigin origin) override;
  bool GetParameter(const sParameter& parameter, cVIDurMessage& value) const override;

private:
  struct sStatus;
  static void Layout(cStatusCodec& codec, sStatus& status);
  // False (traced; with inform the stored source informed) for a source above HIGHEST_SOURCE.
  bool CheckSource(UBYTE source, bool inform);

  cClockSourceSelectorDriver* mDriver;
  UBYTE* mStartSentinel;
  UBYTE* mClockSource;  // 32 bits
  UBYTE* mHighJitterMode;
  UBYTE* mEndSentinel;
};

// "PLL Locked": 1 while the driver's PLL is locked.
class cPLLStatusDriver : public cSwitchBaseDriver {
public:
  static const char* const OBJECT_NAME;  // "PLL Locked"
  explicit cPLLStatusDriver(cClockSourceSelectorDriver* driver);
  UBYTE ReadSwitch() override;
  void WriteSwitch(UBYTE value) override;

private:
  cClockSourceSelectorDriver* mDriver;
};

class cClockSourceSelectorDriver {
public:
  static constexpr ULONG PLL_LOCKED = 3;

  explicit cClockSourceSelectorDriver(cNonVolatileStorageManager& storage);
  virtual ~cClockSourceSelectorDriver();
  cClockSourceSelectorDriver(const cClockSourceSelectorDriver&) = delete;
  cClockSourceSelectorDriver& operator=(const cClockSourceSelectorDriver&) = delete;

  void Initialise();
  virtual void TickEvent() {}
  // Records the source (internal clock: locked at once) and marks the change.
  virtual void SetClkConfigByte(eClockSource source);
  virtual void SetHighJitterMode(bool on);

  static eStageBoxSyncSource GetStageBoxClockSourceFromeClockSource(eClockSource source);
  // Test-and-clear of the change flags, for the family driver's tick: a change made while
  // the tick runs is kept for the next one.
  bool TakeConfigChange() { return mConfigChanged.exchange(false); }
  bool TakeClockSourceChange() { return mClockSourceChanged.exchange(false); }
  bool TakeJitterModeChange() { return mJitterModeChanged.exchange(false); }
  bool GetPLLLocked() const { return mPLLState.load() == PLL_LOCKED; }
  bool IsInternalClock() const { return mInternalClock.load(); }
  bool GetHighJitterModeSetting() const { return mHighJitterMode.load(); }
  cClockSourceSelector* GetSelector() const { return mSelector.get(); }

protected:
  // Pending changes for the family driver, cleared once it acted on them. The specific
  // flag is raised before mConfigChanged, so a tick that takes mConfigChanged finds it.
  std::atomic<bool> mConfigChanged;
  std::atomic<bool> mClockSourceChanged;
  std::atomic<bool> mJitterModeChanged;
  std::atomic<bool> mHighJitterMode;
  std::atomic<bool> mInternalClock;
  std::atomic<ULONG> mPLLState;

private:
  tOwned<cClockSourceSelector> mSelector;
  tOwned<cPLLStatusDriver> mPLLStatusDriver;
};
