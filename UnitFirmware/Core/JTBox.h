#pragma once
// The top-level object of a unit program: owns the unit's managers, forwards the
// 20 ms tick to hardware polling and announces the unit on the network.
// Hardware families derive from it.
#include <QRecursiveMutex>

#include "HardwareFailure.h"
#include "UnitType.h"
#include "VIDurTypes.h"

class cAEC16ModuleDriverStandIn;
class cAudioCoreDM;
class cChromaticMeterStandIn;
class cCustomIPSendStandIn;
class cDateTimeDriver;
class cDeviceControlManagerStandIn;
class cEmailNotificationManagerStandIn;
class cEmailNotificationSenderThreadStandIn;
class cEmbeddedPatchRecallStandIn;
class cExpansionModuleStandIn;
class cLevelSensingSoftSwitchesStandIn;
class cModMiniTestDriver;
class cRGBLEDDriverStandIn;
class cSceneCustomMIDIStandIn;
class cSceneManagerIntermediateStandIn;
class cSPIMasterBase;
class cTCPMidiServerThreadStandIn;
class cUnitSceneSafesOrRecallFilter;
class cUnitSceneStorageManagerStandIn;
class cUpdateUploader;
class cUserProfileManagerStandIn;
namespace CustomController {
class cConfigManagerVoskerStandIn;
}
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
class cUnitBoard;
class cUnitMicPreInputDriver;
class cUnitSceneManagerStandIn;

class cJTBox {
public:
  static const qint64 NON_VOLATILE_STORAGE_SIZE = 0x200000;
  static constexpr UWORD UNMUTE_COUNTDOWN_TICKS = 400;
  static constexpr UWORD STARTUP_UNMUTE_DELAY_TICKS = 3000;

  explicit cJTBox(bool firmwareVersionChanged);
  virtual ~cJTBox();

  virtual void Initialise(const char* unitName);
  virtual void MixerConfigChanged(bool settingsNotKept);
  virtual void StereosChanged();
  virtual void TickEvent();
  virtual void SetRecallFilters(cUnitSceneSafesOrRecallFilter& filter);

  // Mixer-configuration change sequence. Without a scene manager intermediate (or
  // before Initialise) settings cannot be captured and the change runs as one that
  // does not keep them.
  virtual void MixerConfigAboutToChange();
  virtual void CurrentSettingsStored(bool settingsNotKept);
  virtual void CurrentSettingSceneRestored();
  // Called once per changed pair, followed by StereosChanged().
  virtual void InputStereoChanged(UBYTE pair);
  virtual void ZoneStereoChanged(UBYTE pair);
  // The configuration the sequence adopts into (not owned).
  void SetMixerConfiguration(cMixerConfigurationNonVolatile* configuration) { mMixerConfiguration = configuration; }

  void SetupUnitType(UBYTE boardId);
  void CreateAssignments();
  void CreateFindMe(eZMXUnitType unitType);
  void DestroyTCPMIDIServerThread();
  void DestroyEmailNotificationManagerThread();

  eZMXUnitType GetUnitType() const { return mUnitType; }
  const char* GetUnitTypeText() const { return mUnitTypeText; }
  UBYTE GetNumberOfInputs() const { return mNumberOfInputs; }
  UBYTE GetNumberOfZones() const { return mNumberOfZones; }
  UBYTE GetDefaultZonesInUse() const { return mDefaultZonesInUse; }
  UBYTE GetNumberOfOwnAnalogueInputs() const { return mNumberOfOwnAnalogueInputs; }
  cFindMe* GetFindMe() const { return mFindMe; }
  eHardwareFailure GetHardwareFailure() const { return mHardwareFailure; }
  QString GetUnitName() const;
  cJTIdentification* GetIdentity() const { return mIdentity; }
  cAudioCoreDM* GetAudioCore() const { return mAudioCore; }
  cUserProfileManagerStandIn* GetUserProfileManager() const { return mUserProfileManager; }
  cUnitSceneManagerStandIn* GetUnitSceneManager() const { return mUnitSceneManager; }
  cUpdateUploader* GetUpdateUploader() const { return mUpdateUploader; }
  cTCPMidiServerThreadStandIn* GetTCPMidiServerThread() const { return mTCPMidiServerThread; }
  cEmailNotificationManagerStandIn* GetEmailNotificationManager() const { return mEmailNotificationManager; }
  cLevelSensingSoftSwitchesStandIn* GetLevelSensingSoftSwitches() const { return mLevelSensingSoftSwitches; }
  UWORD GetUnmuteCountdown() const { return mUnmuteCountdown; }

protected:
  // Whether a fitted expansion module switches board output 15 on.
  virtual bool SetsExpansionModuleOutput() const { return true; }
  // The views that follow zone and stereo changes.
  void NotifyConfigurationViews();
  // Unit type the announcement names when the board gave none.
  virtual eZMXUnitType AnnouncedUnitType() const { return mUnitType; }
  // The family's audio core over the mic-pre driver and mixer configuration; none here.
  virtual cAudioCoreDM* NewAudioCore(cUnitBoard*) { return nullptr; }
  // The mic-pre driver, the mixer configuration and the audio core on them, over the
  // board's drivers; the family calls it once it knows its unit type.
  void CreateAudioCore(cUnitBoard* board);

private:
  // One service of a unit without a hardware failure; Initialise creates them in
  // table order.
  struct sServiceStep {
    const char* mWhat;
    void (*mCreate)(cJTBox& unit);
  };
  static const sServiceStep SERVICE_STEPS[];

protected:

  eZMXUnitType mUnitType;
  char mUnitTypeText[16];
  UBYTE mNumberOfInputs;
  UBYTE mNumberOfZones;
  UBYTE mDefaultZonesInUse;
  UBYTE mNumberOfOwnAnalogueInputs;
  cExpansionModuleStandIn* mExpansionModule;
  eHardwareFailure mHardwareFailure;
  // Set by the hardware family; both belong to its board.
  cSPIMasterBase* mSPIMaster;
  cHWGPIODriverBase* mHWGPIODriver;
  cNonVolatileStorageManager* mStorage;
  cDateTimeDriver* mDateTimeDriver;
  cEventLoggerDateTime* mEventLoggerDateTime;
  cFindMe* mFindMe;
  cLinuxGPIO* mLinuxGPIO;  // the DIP switches
  cJTIdentification* mIdentity;
  cScheduledEventManager* mScheduledEventManager;
  cNTPClient* mNTPClient;
  cNTPServers* mNTPServers;
  cTCPMidiServerThreadStandIn* mTCPMidiServerThread;
  cUnitSceneStorageManagerStandIn* mUnitSceneStorageManager;
  cUnitSceneManagerStandIn* mUnitSceneManager;
  cEmbeddedPatchRecallStandIn* mEmbeddedPatchRecall;
  cSceneManagerIntermediateStandIn* mSceneManagerIntermediate;
  cLevelSensingSoftSwitchesStandIn* mLevelSensingSoftSwitches;
  CustomController::cConfigManagerVoskerStandIn* mConfigManager;
  cModMiniTestDriver* mModMiniTestDriver;
  cUserProfileManagerStandIn* mUserProfileManager;
  cSceneCustomMIDIStandIn* mSceneCustomMIDI;
  cCustomIPSendStandIn* mCustomIPSend;
  cUpdateUploader* mUpdateUploader;  // created by the hardware family
  cRGBLEDDriverStandIn* mRGBLEDDriver;      // created by the hardware family
  cChromaticMeterStandIn* mChromaticMeter;
  cAEC16ModuleDriverStandIn* mAEC16ModuleDriver;
  cEmailNotificationSenderThreadStandIn* mEmailNotificationSenderThread;
  cEmailNotificationManagerStandIn* mEmailNotificationManager;
  cDeviceControlManagerStandIn* mDeviceControlManager;
  bool mFirmwareVersionChanged;
  QRecursiveMutex mMutex;
  UWORD mUnmuteCountdown;
  cMixerConfigurationNonVolatile* mMixerConfiguration;
  bool mSettingsNotKept;
  bool mRestorePending;
  // Created through CreateAudioCore.
  cAudioCoreDM* mAudioCore;
  cUnitMicPreInputDriver* mMicPreDriver;
  cMixerConfigurationNonVolatile* mOwnMixerConfiguration;
};
