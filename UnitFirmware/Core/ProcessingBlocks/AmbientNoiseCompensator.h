#pragma once
// "Ambient Noise Compensator %02d": moves a zone's output gain with the ambient noise.
// During programme gaps (the zone's meter below the gap threshold for the gap time) the
// ambient level is sampled and the gain ("Mixer" 0x7100 + zone, through a link) moves
// towards the ambient level plus a differential, within limits, by one step per gap-meter
// message. All work is driven by meter messages; there are no ticks.
//
// Methods:
//   4096 ambient point type, 4097 channel (UBYTE; meter type and channel of the repeater)
//   4098 gain differential (gain word), stored as -4608 - gain
//   4099 gap threshold (gain word), stored as gain - 4608
//   4100 gap time (UWORD, meter messages, at most 255)
//   4101 / 4102 minimum / maximum gain (gain word)
//   4103 rate per second (gain word), stored as a step per message (/ 50, at least 1)
//   4104 enable (bool)            4105 controlled gain (gain word, sent only)
//   4106 gap meter in (SWORD)     4107 ambient meter in (two SWORD)
//   4108 ambient sampling active (bool, sent only)
//   10, 14 status (version 1, 16 bytes of stored forms); 11 status; 12 the defaults
// The meter links ("Metering Repeater") and the gain link exist exactly while the object
// is enabled and not disabled (zone beyond the zones in use, or the second of a stereo
// pair). The recall-filter flag keeps method 14 away.
//
// Threads: the syscall thread only.
#include "Conversions.h"
#include "ProcessingBlock.h"
#include "VIDurTypes.h"

class cMixerConfigurationBase;
class cStatusCodec;

class cAmbientNoiseCompensator : public cProcessingBlock {
public:
  enum eMethod : VX_NET_DATA_SCALE {
    METHOD_POINT_TYPE = 4096,
    METHOD_POINT_CHANNEL = 4097,
    METHOD_DIFFERENTIAL = 4098,
    METHOD_GAP_THRESHOLD = 4099,
    METHOD_GAP_TIME = 4100,
    METHOD_MINIMUM = 4101,
    METHOD_MAXIMUM = 4102,
    METHOD_RATE = 4103,
    METHOD_ENABLE = 4104,
    METHOD_GAIN = 4105,
    METHOD_GAP_METER = 4106,
    METHOD_AMBIENT_METER = 4107,
    METHOD_SAMPLING = 4108,
  };
  static constexpr VX_NET_DATA_SCALE NUMBER_OF_PARAMETERS = 13;
  static constexpr UWORD START_SENTINEL = 41411;
  static constexpr UWORD END_SENTINEL = 45989;
  static constexpr UBYTE STATUS_VERSION = 1;
  static constexpr VX_NET_DATA_SCALE STATUS_LENGTH = 16;
  static constexpr int OFFSET = 4608;
  static constexpr int MESSAGES_PER_SECOND = 50;
  static constexpr GAIN NO_LEVEL = -32767;
  static constexpr VX_NET_DATA_SCALE ZONE_GAIN = 0x7100;  // "Mixer"
  static constexpr UBYTE ZONE_METER_TYPE = 18;

  struct sStatus {
    UBYTE mVersion = STATUS_VERSION;
    UBYTE mType = 1;
    UBYTE mChannel = 0;
    SWORD mOffset = -7168;
    SWORD mThreshold = -17408;
    UWORD mGapTime = 12;
    UWORD mMinimum = 0x5800;
    UWORD mMaximum = 0x8500;
    SWORD mStep = 51;
    bool mEnable = false;
  };
  static void StatusLayout(cStatusCodec& codec, sStatus& status);

  cAmbientNoiseCompensator(const char* name, cNonVolatileStorageManager& storage, UBYTE zone,
                           cMixerConfigurationBase& configuration);

  // After a mixer configuration or zone stereo change: the point checked against the new
  // configuration, the disabled flag re-evaluated and the links made or removed.
  void ValidateSettings();

  UBYTE GetZone() const { return mZone; }
  sStatus GetState() const;
  UWORD GetControlledGain() const { return mGain; }
  bool IsSampling() const { return mSampling; }
  bool IsDisabled() const { return mDisabled; }
  bool IsLinked() const { return mLinked; }

  void UpdateNewObject(UWORD connectionId, VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE method,
                       VX_NET_DATA_SCALE sourceMethod) override;

protected:
  void SetStatus(const cVIDurMessage& status) override;
  void WriteStatus(cVIDurMessage& status) override;
  void LoadDefaults() override;
  void ApplyStoredState() override {}
  eSetResult SetParameter(const sParameter& parameter, const sParameterValue& value, cVIDurMessage& message,
                          eParameterOrigin origin) override;
  bool GetParameter(const sParameter& parameter, cVIDurMessage& value) const override;

private:
  void Store(const sStatus& status);
  bool Enabled() const;
  bool ComputeDisabled() const;
  // The point names a meter of this configuration.
  bool PointFits() const;
  // False when the point did not fit and was reset (and the object switched off).
  bool ValdiateAmbientMeteringPoint();
  void CreateMeteringAssignments(bool remove);
  void CreateRemoveGainElementAssignments(bool remove);
  void MakeLinks();
  void RemoveLinks();
  void ProgramGapMeter(GAIN level);
  // The controlled gain pulled into the minimum-maximum range; true when it moved.
  bool KeepGainInRange();
  void InformAll();

  const UBYTE mZone;
  cMixerConfigurationBase& mConfiguration;
  bool mStarted = false;

  // Stored state, in this order between the sentinels.
  UBYTE* mType;       // 4 bytes
  UBYTE* mChannel;    // 1
  UBYTE* mOffset;     // SWORD
  UBYTE* mThreshold;  // SWORD
  UBYTE* mGapTime;    // 1
  UBYTE* mMinimum;    // gain word
  UBYTE* mMaximum;    // gain word
  UBYTE* mStep;       // SWORD
  UBYTE* mEnable;     // 1

  bool mDisabled = true;
  bool mLinked = false;
  UWORD mAmbientLink = 0;  // repeater parameter linked to 4107, 0 when none
  UWORD mGapLink = 0;      // repeater parameter linked to 4106, 0 when none
  UWORD mGain = 0;
  GAIN mAmbient = NO_LEVEL;
  bool mSampling = false;
  UBYTE mCountdown = 0;
};
