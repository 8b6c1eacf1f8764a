#pragma once
// The monitor (listen) bus: a pair of listen units that tap any point of the chain of an
// input or zone channel pair and feed the monitor output with its own level and mute.
// A new tap mutes the monitor at once and is applied, with the level restored, on the
// fourth action tick; a further change during the wait restarts it.
//
// "Monitor Manager":
//   4096 source: UBYTE tap point; for taps 1..14 three more bytes: channel type
//        (0 input, 1 zone), left channel, right channel (0-based)
//   4097 monitor level (gain code)   4098 monitor mute (UBYTE)
#include "Conversions.h"
#include "ParameterObject.h"

class cChannelMapper;
class cFPGAAudioProc;
class cFPGAInputProc;
class cFPGAMixProc;
class cFPGAMixProcManager;
class cFPGAMonitorProc;
class cMonitorManagerDriver;
class cNonVolatileStorageManager;

namespace nMonitor {
enum eMonitorSourcePoint : ULONG {
  MONITOR_OFF = 0,
  MONITOR_PREAMP = 1,
  MONITOR_TRIM = 2,
  MONITOR_GATE = 3,
  MONITOR_GATE_SC_FILTER = 4,
  MONITOR_INSERT_RETURN_A = 5,
  MONITOR_PEQ = 6,
  MONITOR_COMP = 7,
  MONITOR_COMP_SC_FILTER = 8,
  MONITOR_INSERT_RETURN_B = 9,
  MONITOR_GEQ_PEQ = 10,
  MONITOR_DELAY = 11,
  MONITOR_AMM = 12,
  MONITOR_FADER = 13,
  MONITOR_LIMITER = 14,
};
static const ULONG NUMBER_OF_SOURCE_POINTS = 15;

// Channel types of a monitor source; "none" is what an off or invalid tap carries.
enum eMonitorChannelType : ULONG { MONITOR_CHANNEL_INPUT = 0, MONITOR_CHANNEL_ZONE = 1, MONITOR_CHANNEL_NONE = 2 };

// The listen unit word that selects a channel.
inline ULONG EncodeListenChannel(UBYTE channel) { return ULONG(((channel >> 3) | ((channel & 7) << 5)) << 4); }
}  // namespace nMonitor

class cMonitorManager : public cParameterObject {
public:
  static const char* const OBJECT_NAME;  // "Monitor Manager"
  static constexpr VX_NET_DATA_SCALE NUMBER_OF_PARAMETERS = 3;
  enum eMethod : VX_NET_DATA_SCALE { METHOD_SOURCE = 4096, METHOD_LEVEL = 4097, METHOD_MUTE = 4098 };
  enum eTransition : ULONG { TRANSITION_IDLE = 0, TRANSITION_WAITING = 1, TRANSITION_APPLY = 2 };
  static constexpr UWORD START_SENTINEL = 0x124A;
  static constexpr UWORD END_SENTINEL = 0x28A8;
  static constexpr UBYTE TRANSITION_TICKS = 3;

  cMonitorManager(cMonitorManagerDriver* driver, cNonVolatileStorageManager& storage);

  void ActionTick() override;

  // False (nothing done) when the source is the current one.
  bool NewMonitorSource(ULONG tap, ULONG channelType, UBYTE left, UBYTE right);
  void ClearAllMonitorSource();

  ULONG GetTap() const { return mTap; }
  ULONG GetChannelType() const { return mChannelType; }
  UBYTE GetLeft() const { return mLeft; }
  UBYTE GetRight() const { return mRight; }
  GAIN GetLevel() const;
  bool GetMute() const;
  ULONG GetTransitionState() const { return mTransitionState; }

protected:
  eSetResult SetParameter(const sParameter& parameter, const sParameterValue& value, cVIDurMessage& message,
                          eParameterOrigin origin) override;
  bool GetParameter(const sParameter& parameter, cVIDurMessage& value) const override;

private:

  cMonitorManagerDriver* mDriver;
  ULONG mTransitionState;
  UBYTE mTransitionCounter;
  ULONG mTap;
  ULONG mChannelType;
  UBYTE mLeft;
  UBYTE mRight;
  UBYTE* mStartSentinel;
  UBYTE* mLevel;
  UBYTE* mMute;
  UBYTE* mEndSentinel;
};

class cMonitorManagerDriver {
public:
  // Coefficient of the monitor level on the monitor processor (block 0).
  static constexpr UWORD LEVEL_COEFFICIENT = 12;
  static constexpr ULONG NOT_AVAILABLE = 0xFFFFFFFF;

  cMonitorManagerDriver(cNonVolatileStorageManager& storage, cFPGAInputProc* inputProcessor,
                        cFPGAMixProcManager* mixProcessors, cFPGAAudioProc* dynamicsProcessor,
                        cFPGAMonitorProc* monitorProcessor, cChannelMapper* mapper);
  virtual ~cMonitorManagerDriver();
  cMonitorManagerDriver(const cMonitorManagerDriver&) = delete;
  cMonitorManagerDriver& operator=(const cMonitorManagerDriver&) = delete;

  void NewMonitorSettings(ULONG channelType, UBYTE left, UBYTE right, ULONG tap, ULONG spare);
  void MonitorInputChannelPoint(UBYTE left, UBYTE right, ULONG tap);
  void MonitorZoneChannelPoint(UBYTE left, UBYTE right, ULONG tap);
  void SetMonitorLevel(GAIN level, bool muted);

  // Listen point word of a tap, NOT_AVAILABLE where the tap does not exist.
  static ULONG InputListenPoint(ULONG tap);
  // Listen point word and processor (false: mix processor 1, true: 2) of a zone tap, for
  // a build with two mix processors or with one.
  static ULONG ZoneListenPoint(ULONG tap, bool twoProcessors, bool& processor2);

  cMonitorManager* GetMonitorManager() const { return mMonitorManager.get(); }

private:
  cFPGAInputProc* mInputProcessor;
  cFPGAMixProcManager* mMixProcessors;
  cFPGAMonitorProc* mMonitorProcessor;
  cChannelMapper* mChannelMapper;
  tOwned<cMonitorManager> mMonitorManager;
};
