#pragma once
// The top-level object of a unit program: owns the unit's managers, forwards the
// 20 ms tick to hardware polling and announces the unit on the network.
// Hardware families derive from it.
#include <QRecursiveMutex>

#include "HardwareFailure.h"
#include "UnitType.h"
#include "VIDurTypes.h"

class cAudioCoreDM;
class cDateTimeDriver;
class cEventLoggerDateTime;
class cFindMe;
class cHWGPIODriverBase;
class cJTIdentification;
class cLinuxGPIO;
class cMixerConfigurationNonVolatile;
class cNonVolatileStorageManager;
class cNTPClient;
class cNTPServers;
class cScheduledEventManager;
class cSimulatedBoard;
class cUnitMicPreInputDriver;
class cUnitSceneManagerStandIn;

class cJTBox {
public:
  static const qint64 NON_VOLATILE_STORAGE_SIZE = 0x200000;
  static const UWORD UNMUTE_COUNTDOWN_TICKS = 400;

  explicit cJTBox(bool firmwareVersionChanged);
  virtual ~cJTBox();

  virtual void Initialise(const char* unitName);
  virtual void MixerConfigChanged(bool settingsNotKept);
  virtual void StereosChanged();
  virtual void TickEvent();

  // Mixer-configuration change sequence. Until a scene manager exists, settings are
  // never captured: a change that should keep them runs as one that does not, and the
  // restore step follows MixerConfigChanged at once.
  virtual void MixerConfigAboutToChange();
  virtual void CurrentSettingsStored(bool settingsNotKept);
  virtual void CurrentSettingSceneRestored();
  // Called once per changed pair, followed by StereosChanged().
  virtual void InputStereoChanged(UBYTE pair);
  virtual void ZoneStereoChanged(UBYTE pair);
  // The configuration the sequence adopts into (not owned).
  void SetMixerConfiguration(cMixerConfigurationNonVolatile* configuration) { mMixerConfiguration = configuration; }

  void SetupUnitType(UBYTE boardId);
  void CreateFindMe(eZMXUnitType unitType);
  void DestroyTCPMIDIServerThread();
  void DestroyEmailNotificationManagerThread();

  eZMXUnitType GetUnitType() const { return mUnitType; }
  const char* GetUnitTypeText() const { return mUnitTypeText; }
  UBYTE GetNumberOfInputs() const { return mNumberOfInputs; }
  UBYTE GetNumberOfZones() const { return mNumberOfZones; }
  eHardwareFailure GetHardwareFailure() const { return mHardwareFailure; }
  QString GetUnitName() const;
  cJTIdentification* GetIdentity() const { return mIdentity; }
  cAudioCoreDM* GetAudioCore() const { return mAudioCore; }

protected:
  // Unit type the announcement names when the board gave none.
  virtual eZMXUnitType AnnouncedUnitType() const { return mUnitType; }
  // The family's audio core over the mic-pre driver and mixer configuration; none here.
  virtual cAudioCoreDM* NewAudioCore(cSimulatedBoard*) { return nullptr; }
  // The mic-pre driver, the mixer configuration and the audio core on them (simulated
  // board only for now); the family calls it once it knows its unit type.
  void CreateAudioCore(cSimulatedBoard* board);
  // Deletes them again, under the registry lock.
  void DestroyAudioCore();

  eZMXUnitType mUnitType;
  char mUnitTypeText[16];
  UBYTE mNumberOfInputs;
  UBYTE mNumberOfZones;
  UBYTE mDefaultZonesInUse;
  UBYTE mNumberOfOwnAnalogueInputs;
  eHardwareFailure mHardwareFailure;
  cHWGPIODriverBase* mHWGPIODriver;  // set by the hardware family, not owned here
  cNonVolatileStorageManager* mStorage;
  cDateTimeDriver* mDateTimeDriver;
  cEventLoggerDateTime* mEventLoggerDateTime;
  cFindMe* mFindMe;
  cLinuxGPIO* mLinuxGPIO;  // the DIP switches
  cJTIdentification* mIdentity;
  cScheduledEventManager* mScheduledEventManager;
  cNTPClient* mNTPClient;
  cNTPServers* mNTPServers;
  bool mFirmwareVersionChanged;
  QRecursiveMutex mMutex;
  UWORD mUnmuteCountdown;
  cMixerConfigurationNonVolatile* mMixerConfiguration;
  bool mSettingsNotKept;
  bool mRestorePending;
  // Created and destroyed through CreateAudioCore / DestroyAudioCore.
  cAudioCoreDM* mAudioCore;
  cUnitMicPreInputDriver* mMicPreDriver;
  cMixerConfigurationNonVolatile* mOwnMixerConfiguration;
  cUnitSceneManagerStandIn* mUnitSceneManager;
};
