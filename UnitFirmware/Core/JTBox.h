#pragma once
// The top-level object of a unit program: owns the unit's managers, forwards the
// 20 ms tick to hardware polling and announces the unit on the network.
// Hardware families derive from it.
#include <QRecursiveMutex>
#include <memory>

#include "Board/RGBLEDDriver.h"
#include "HardwareFailure.h"
#include "MixerConfiguration/UnitSettingsHost.h"
#include "NetObject.h"
#include "UnitType.h"
#include "VIDurTypes.h"

class cAEC16ModuleDriver;
class cAudioCoreDM;
class cTerrixStatusManager;
class cChromaticMeter;
class cCustomIPSend;
class cDateTimeDriver;
class cDeviceControlManager;
class cEmailNotificationManager;
class cEmailNotificationSenderThread;
class cEmbeddedPatchRecall;
class cExpansionModule;
class cLevelSensingSoftSwitches;
class cModMiniTestDriver;
class cPSUStatusMonitorDriver;
class cSceneCustomMIDI;
class cSceneManagerIntermediate;
class cSPIMasterBase;
class cTCPMidiServerThread;
class cUnitSceneSafesOrRecallFilter;
class cUnitSceneStorageManager;
class cUpdateUploader;
class cUserProfileManager;
namespace CustomController {
class cConfigManagerVosker;
}
class cEventLoggerDateTime;
class cFindMe;
class cGPIODriver;
class cHWGPIODriverBase;
class cJTIdentification;
class cLinuxGPIO;
class cMixerConfigurationNonVolatile;
class cEthernetSwitchSetup;
class cNonVolatileStorageManager;
class cNTPClient;
class cNTPServers;
class cPlaybackManager;
class cScheduledEventManager;
class cUnitBoard;
class cUnitMicPreInputDriver;
class cUnitSceneManager;

class cJTBox : public cUnitSettingsHost {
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
  // A scene's recall filter, whose set flags name what the recall may change. The owners
  // of the items are handed the inverse, their scene safes.
  virtual void SetRecallFilters(cUnitSceneSafesOrRecallFilter& filter);

  // Mixer-configuration change sequence. Without a scene manager intermediate (or
  // before Initialise) settings cannot be captured and the change runs as one that
  // does not keep them.
  virtual void MixerConfigAboutToChange();
  virtual void CurrentSettingsStored(bool settingsNotKept);
  virtual void CurrentSettingSceneRestored();
  // Called once per changed pair, followed by StereosChanged().
  virtual void InputStereoChanged(UBYTE pair);
  // The status of the expanders on the unit's own expander port (none without one).
  virtual cTerrixStatusManager* GetTerrixStatusManager() const { return nullptr; }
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
  cFindMe* GetFindMe() const { return mFindMe.get(); }
  eHardwareFailure GetHardwareFailure() const { return mHardwareFailure; }
  QString GetUnitName() const;
  cJTIdentification* GetIdentity() const { return mIdentity.get(); }
  cAudioCoreDM* GetAudioCore() const { return mAudioCore.get(); }
  cUserProfileManager* GetUserProfileManager() const { return mUserProfileManager.get(); }
  cUnitSceneManager* GetUnitSceneManager() const { return mUnitSceneManager.get(); }
  cSceneManagerIntermediate* GetSceneManagerIntermediate() const { return mSceneManagerIntermediate.get(); }
  cEmbeddedPatchRecall* GetEmbeddedPatchRecall() const { return mEmbeddedPatchRecall.get(); }
  cUpdateUploader* GetUpdateUploader() const { return mUpdateUploader.get(); }
  cTCPMidiServerThread* GetTCPMidiServerThread() const { return mTCPMidiServerThread.get(); }
  cEmailNotificationManager* GetEmailNotificationManager() const { return mEmailNotificationManager.get(); }
  cLevelSensingSoftSwitches* GetLevelSensingSoftSwitches() const { return mLevelSensingSoftSwitches.get(); }
  UWORD GetUnmuteCountdown() const { return mUnmuteCountdown; }

protected:
  // Whether a fitted expansion module switches board output 15 on.
  virtual bool SetsExpansionModuleOutput() const { return true; }
  // The views that follow zone and stereo changes.
  void NotifyConfigurationViews();
  // Unit type the announcement names when the board gave none.
  virtual eZMXUnitType AnnouncedUnitType() const { return mUnitType; }
  // The family's audio core over the mic-pre driver and mixer configuration; none here.
  virtual tOwned<cAudioCoreDM> NewAudioCore(cUnitBoard* board);
  // The mic-pre driver, the mixer configuration and the audio core on them, over the
  // board's drivers; the family calls it once it knows its unit type.
  void CreateAudioCore(cUnitBoard* board);
  // The same with the counts of the family's own board table; a mic-pre driver the
  // family built already (it read the board identifier) is kept.
  void CreateAudioCore(cUnitBoard* board, UBYTE inputs, UBYTE zones, UBYTE defaultZones);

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
  std::unique_ptr<cExpansionModule> mExpansionModule;
  eHardwareFailure mHardwareFailure;
  // Set by the hardware family; both belong to its board.
  cSPIMasterBase* mSPIMaster;
  cHWGPIODriverBase* mHWGPIODriver;
  std::unique_ptr<cNonVolatileStorageManager> mStorage;
  tOwned<cDateTimeDriver> mDateTimeDriver;
  std::unique_ptr<cEventLoggerDateTime> mEventLoggerDateTime;
  std::unique_ptr<cFindMe> mFindMe;
  std::unique_ptr<cLinuxGPIO> mLinuxGPIO;  // the DIP switches
  tOwned<cJTIdentification> mIdentity;
  tOwned<cScheduledEventManager> mScheduledEventManager;
  std::unique_ptr<cNTPClient> mNTPClient;
  tOwned<cNTPServers> mNTPServers;
  std::unique_ptr<cTCPMidiServerThread> mTCPMidiServerThread;
  std::unique_ptr<cUnitSceneStorageManager> mUnitSceneStorageManager;
  tOwned<cUnitSceneManager> mUnitSceneManager;
  tOwned<cEmbeddedPatchRecall> mEmbeddedPatchRecall;
  tOwned<cSceneManagerIntermediate> mSceneManagerIntermediate;
  tOwned<cLevelSensingSoftSwitches> mLevelSensingSoftSwitches;
  tOwned<CustomController::cConfigManagerVosker> mConfigManager;
  std::unique_ptr<cModMiniTestDriver> mModMiniTestDriver;
  tOwned<cUserProfileManager> mUserProfileManager;
  tOwned<cSceneCustomMIDI> mSceneCustomMIDI;
  tOwned<cCustomIPSend> mCustomIPSend;
  tOwned<cUpdateUploader> mUpdateUploader;     // created by the hardware family
  tOwned<cRGBLEDDriver> mRGBLEDDriver;  // created by the hardware family
  tOwned<cGPIODriver> mGPIODriver;      // the unit's own inputs and outputs, created by the hardware family
  std::unique_ptr<cPSUStatusMonitorDriver> mPSUStatusMonitorDriver;  // created by the hardware family
  tOwned<cChromaticMeter> mChromaticMeter;
  std::unique_ptr<cAEC16ModuleDriver> mAEC16ModuleDriver;
  // The option card's Ethernet port, set by the hardware family (null: none).
  std::unique_ptr<cEthernetSwitchSetup> mEthernetSwitchSetup;
  std::unique_ptr<cEmailNotificationSenderThread> mEmailNotificationSenderThread;
  tOwned<cEmailNotificationManager> mEmailNotificationManager;
  tOwned<cDeviceControlManager> mDeviceControlManager;
  bool mFirmwareVersionChanged;
  QRecursiveMutex mMutex;
  UWORD mUnmuteCountdown;
  cMixerConfigurationNonVolatile* mMixerConfiguration;
  bool mSettingsNotKept;
  bool mRestorePending;
  // The safes of the last recall filter; the mixers keep a reference, so it outlives the core.
  std::unique_ptr<cUnitSceneSafesOrRecallFilter> mSceneSafes;
  // Created through CreateAudioCore.
  tOwned<cAudioCoreDM> mAudioCore;
  // Made by the family's constructor, last, from its board.
  tOwned<cPlaybackManager> mPlaybackManager;
  tOwned<cUnitMicPreInputDriver> mMicPreDriver;
  tOwned<cMixerConfigurationNonVolatile> mOwnMixerConfiguration;
};
