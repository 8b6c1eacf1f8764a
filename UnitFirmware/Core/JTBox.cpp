/*
 * Builds the unit's services, passes ticks and mixer configuration changes on to them, and takes
 * them down again. The constructor prepares storage and user profiles, SetupUnitType fixes the
 * sizes, CreateAudioCore uses those sizes, and Initialise builds the rest from an ordered list of
 * steps. A hardware failure leaves most services unbuilt, so members are tested for null before
 * use. A configuration change passes through a store stage and a restore stage, with the scene
 * manager intermediate in between when there is one.
 */
#include "JTBox.h"

#include <QFile>
#include <cstdio>
#include <cstring>

#include "AudioCore/AudioCoreDM.h"
#include "Board/PSUStatusMonitor.h"
#include "Board/UnitBoard.h"
#include "ProcessingBlocks/ChromaticMeter.h"
#include "ProcessingBlocks/LevelSensingSoftSwitches.h"
#include "EventLogger.h"
#include "MeteringRepeaterBase.h"
#include "UnitSceneSafesOrRecallFilter.h"
#include "CustomController/ConfigManagerVosker.h"
#include "CustomIPSend.h"
#include "DSP/FPGALoader.h"
#include "DSP/HardwareDriverBases.h"
#include "DateTimeDriver.h"
#include "DeviceControl/DeviceControl.h"
#include "DiskUtilities.h"
#include "FileLocations.h"
#include "FindMe.h"
#include "Identity/JTIdentification.h"
#include "InputStages/UnitMicPreInputDriver.h"
#include "MIDI/SceneCustomMIDI.h"
#include "MIDI/TCPMidiServer.h"
#include "MixerConfiguration/MixerConfigurationNonVolatile.h"
#include "NTP/NTPClient.h"
#include "NTP/NTPServers.h"
#include "NonVolatileStorage.h"
#include "Playback/PlaybackManager.h"
#include "ScheduledEvents/ScheduledEventManager.h"
#include "SoftControls/LinuxGPIO.h"
#include "Expansion/AEC16ModuleDriver.h"
#include "SoftControls/UnitGPIODriver.h"
#include "Email/EmailNotificationManager.h"
#include "Email/EmailNotificationSender.h"
#include "StandIns/ServiceStandIns.h"
#include "Scenes/EmbeddedPatchRecall.h"
#include "Scenes/SceneManagerIntermediate.h"
#include "Scenes/UnitSceneManager.h"
#include "Scenes/UnitSceneStorageManager.h"
#include "Syscall.h"
#include "SystemBuilder.h"
#include "Trace.h"
#include "UpdateUploader/UpdateUploader.h"
#include "UserProfiles/UserProfileManager.h"

namespace {
const char* const FIND_ME_STRING = "Vosker Find";

// A type with only one board identity repeats it, as in {16, 16}, so the search can compare both
// entries without a special case.
struct sUnitTypeRow {
  UBYTE boardIds[2];
  eZMXUnitType type;
  const char* text;
  UBYTE inputs;
  UBYTE zones;
  UBYTE defaultZones;
  UBYTE ownAnalogueInputs;
  const char* model;  // traced at start-up; the default unit name
  bool setsGPO14;     // the board's output 14 is set once the type is known
};

// The first row also supplies the unit name of last resort in GetUnitName, so its position
// matters.
const sUnitTypeRow UNIT_TYPES[] = {
    {{1, 2}, ZMX_64_VOSKER, "ZMX-64-Unit", 64, 64, 52, 12, "ZMX-64", false},
    {{16, 16}, ZMX_32_BRINDEL, "ZMX-32-Unit", 32, 32, 26, 12, "ZMX-32", true},
    {{24, 24}, ZMX_16_QUENDLE, "ZMX-16-Unit", 16, 16, 16, 8, "ZMX-16", true},
};

// Returns null for a type without a row, such as ZMX_REAL_HW, which mUnitType holds until a board
// identity has been matched.
const sUnitTypeRow* RowOf(eZMXUnitType type) {
  for (const sUnitTypeRow& row : UNIT_TYPES)
    if (row.type == type) return &row;
  return nullptr;
}
}  // namespace

cJTBox::cJTBox(bool firmwareVersionChanged)
    : mUnitType(ZMX_REAL_HW),
      mNumberOfInputs(0),
      mNumberOfZones(0),
      mDefaultZonesInUse(0),
      mNumberOfOwnAnalogueInputs(0),
      mHardwareFailure(HW_FAILURE_NONE),
      mSPIMaster(nullptr),
      mHWGPIODriver(nullptr),
      mFirmwareVersionChanged(firmwareVersionChanged),
      mUnmuteCountdown(UNMUTE_COUNTDOWN_TICKS),
      mMixerConfiguration(nullptr),
      mSettingsNotKept(false),
      mRestorePending(false) {
  DIAG_TRACE("Application Started - %s", ZMX_VERSION_TEXT);
  printf("ZMX\r\nVersion - %s\r\nBuild Date - %s, Time - %s\r\n", ZMX_VERSION_TEXT, DATE_MADE, TIME_MADE);
  fflush(stdout);
  // This text, like the zero counts above, remains if SetupUnitType finds no matching row.
  strcpy(mUnitTypeText, "Unknown");
  mLinuxGPIO.reset(new cLinuxGPIO());
  // Read before the storage manager exists, because the switch does two things: it removes the two
  // directories here and is passed to the storage manager as its reset flag.
  const bool reset = mLinuxGPIO->IsResetSwitchSet();
  if (reset) {
    RecursivelyRemoveDirectory(cFileLocations::DataDirectory());
    RecursivelyRemoveDirectory(cFileLocations::DeviceControlDirectory());
    NOTIF_TRACE("Reset DIP Switch Set");
  }
  mStorage.reset(
      new cNonVolatileStorageManager(cFileLocations::NonVolatileFilePath(), NON_VOLATILE_STORAGE_SIZE, reset, true));
  // Held to the end of the constructor, so the user profile manager is built under the lock while
  // the file and storage work above is done without it.
  cSyscallLocker lock;
  mUserProfileManager.reset(new cUserProfileManager(mLinuxGPIO->IsSecurityResetSwitchSet()));
}

cJTBox::~cJTBox() {
  // The application stops both threads first; this only covers an owner that did not.
  DestroyTCPMIDIServerThread();
  // Both threads are joined before the lock is taken, since waiting while holding it would never
  // end if a thread needed the lock to finish. They also use the user profile and email
  // notification managers, which are destroyed below.
  DestroyEmailNotificationManagerThread();
  cSyscallLocker lock;
  // TickEvent sets this output to unmute the local outputs, so clearing it first silences them
  // before the audio objects go.
  if (mHWGPIODriver) mHWGPIODriver->SetGPOState(HW_GPIO_0, false);
  // The logger outlives this object: stop it reading the driver that goes below.
  if (cBaseEventLogger* logger = cBaseEventLogger::BaseEventLoggerInstance())
    logger->SetDateTimeSource(nullptr);
  // In this order, which is observable.
  mEventLoggerDateTime.reset();
  mFindMe.reset();
  mIdentity.reset();
  mUpdateUploader.reset();
  mScheduledEventManager.reset();
  mDeviceControlManager.reset();
  mEmailNotificationManager.reset();
  mModMiniTestDriver.reset();
  // This object was given pointers to the scene manager, the user profile manager and the audio
  // core's channel mapper, so it goes while they still exist.
  mConfigManager.reset();
  mLevelSensingSoftSwitches.reset();
  mChromaticMeter.reset();
  mAEC16ModuleDriver.reset();
  mRGBLEDDriver.reset();
  mGPIODriver.reset();
  mAudioCore.reset();
  mPlaybackManager.reset();
  mSceneManagerIntermediate.reset();
  // The scene manager holds a pointer to the scene storage manager and therefore goes first.
  mUnitSceneManager.reset();
  mUnitSceneStorageManager.reset();
  mUserProfileManager.reset();
  mEmbeddedPatchRecall.reset();
  // Both read the date/time driver, so they go before it.
  mNTPClient.reset();
  mNTPServers.reset();
  mDateTimeDriver.reset();
  mLinuxGPIO.reset();
  // The plain pointer may refer to the configuration owned here, so it is cleared before that
  // object is destroyed.
  SetMixerConfiguration(nullptr);
  mOwnMixerConfiguration.reset();
  mSceneCustomMIDI.reset();
  mCustomIPSend.reset();
  // Senders still running: their sockets aborted, joined within 2 s.
  cIPMessageSenderReaper::Instance().Shutdown();
  mMicPreDriver.reset();
  // Many of the objects above were built on a reference to this storage, so it has to outlast
  // them.
  mStorage.reset();
  mExpansionModule.reset();
}

// Board identity 2, for example, matches the first row and gives 64 inputs, 64 zones, 52 zones in
// use by default and 12 analogue inputs of its own. Without a match the members keep their
// constructor values, and the zero input count then makes CreateAudioCore return without building
// anything.
void cJTBox::SetupUnitType(UBYTE boardId) {
  for (const sUnitTypeRow& row : UNIT_TYPES) {
    if (boardId != row.boardIds[0] && boardId != row.boardIds[1]) continue;
    mUnitType = row.type;
    strcpy(mUnitTypeText, row.text);
    mNumberOfInputs = row.inputs;
    mNumberOfZones = row.zones;
    mDefaultZonesInUse = row.defaultZones;
    mNumberOfOwnAnalogueInputs = row.ownAnalogueInputs;
    DIAG_TRACE("%s", row.model);
    if (row.setsGPO14 && mHWGPIODriver) mHWGPIODriver->SetGPOState(eHWGPIOIdents(14), true);
    return;
  }
  // These two identities differ from other unmatched ones only in the text that is traced.
  if (boardId == 32 || boardId == 40) {
    ERR_TRACE("Wrong BoardID!");
  } else {
    ERR_TRACE("Unknown Board ID");
  }
}

// Initialise runs the steps from top to bottom, and later ones copy pointers made by earlier ones.
// Moving a step up can therefore hand out a null pointer without any error. A step whose needs are
// not met leaves its member null.
const cJTBox::sServiceStep cJTBox::SERVICE_STEPS[] = {
    {"Embedded Scene Recall",
     [](cJTBox& unit) { unit.mEmbeddedPatchRecall.reset(new cEmbeddedPatchRecall(unit.mIdentity.get())); }},
    {"level Sensing Soft Switch Manager",
     [](cJTBox& unit) {
       if (unit.mMixerConfiguration)
         unit.mLevelSensingSoftSwitches.reset(new cLevelSensingSoftSwitches(
             cLevelSensingSoftSwitches::OBJECT_NAME, *unit.mStorage, *unit.mMixerConfiguration));
     }},
    {"Scene Custom MIDI",
     [](cJTBox& unit) {
       unit.mSceneCustomMIDI.reset(new cSceneCustomMIDI(cSceneCustomMIDI::OBJECT_NAME, "MIDI Manager"));
     }},
    {"Custom IP Send", [](cJTBox& unit) { unit.mCustomIPSend.reset(new cCustomIPSend(cCustomIPSend::OBJECT_NAME)); }},
    {"Chromatic Meter",
     [](cJTBox& unit) {
       unit.mChromaticMeter.reset(new cChromaticMeter(cChromaticMeter::OBJECT_NAME, *unit.mStorage));
     }},
    {"TCP MIDI server",
     [](cJTBox& unit) {
       // With security off no thread is created. Otherwise the first argument is true for TLS and
       // false for the remaining modes.
       const int mode = unit.mIdentity->GetConfiguredSecurityMode();
       if (mode == cJTIdentification::SECURITY_OFF) return;
       unit.mTCPMidiServerThread.reset(
           new cTCPMidiServerThread(mode == cJTIdentification::SECURITY_TLS, unit.mUserProfileManager.get()));
       unit.mTCPMidiServerThread->start(QThread::InheritPriority);
     }},
    {"Scheduled Events Manager",
     [](cJTBox& unit) {
       unit.mScheduledEventManager.reset(
           new cScheduledEventManager("Scheduled Events Manager", *unit.mStorage, unit.mDateTimeDriver.get()));
     }},
    {"Email Notification Manager",
     [](cJTBox& unit) {
       const QString name = QString::fromLocal8Bit(unit.mIdentity->GetUnitName());
#ifdef ZMX_PC_BUILD
       unit.mEmailNotificationManager.reset(
           new cEmailNotificationManager("Email Notification Manager", name, true, *unit.mStorage));
#else
       unit.mEmailNotificationManager.reset(
           new cEmailNotificationManager("Email Notification Manager", name, false, *unit.mStorage));
       // The sender thread works on the manager made just above, so the manager has to exist first
       // and is destroyed only after the thread has been joined.
       unit.mEmailNotificationSenderThread.reset(
           new cEmailNotificationSenderThread(unit.mEmailNotificationManager.get()));
       unit.mEmailNotificationSenderThread->start(QThread::InheritPriority);
#endif
     }},
    {"NTP",
     [](cJTBox& unit) {
#ifndef ZMX_PC_BUILD
       unit.mNTPClient.reset(new cNTPClient(unit.mDateTimeDriver.get(), nullptr));
#endif
       unit.mNTPServers.reset(new cNTPServers());
     }},
    {"Unit Scene Manager",
     [](cJTBox& unit) {
       if (!unit.mMixerConfiguration || !unit.mStorage) return;
       // Made first because the scene manager is given a plain pointer to it.
       unit.mUnitSceneStorageManager.reset(new cUnitSceneStorageManager());
       unit.mUnitSceneManager.reset(new cUnitSceneManager(
           cUnitSceneManager::OBJECT_NAME, &unit, unit.mUnitSceneStorageManager.get(), *unit.mStorage,
           *unit.mMixerConfiguration, unit.mNumberOfInputs, unit.mNumberOfZones, unit.mUnitType,
           unit.mNumberOfOwnAnalogueInputs, unit.mFirmwareVersionChanged));
     }},
    {"Audio core objects",
     [](cJTBox& unit) {
       // NewAudioCore can return null, and the unit then runs without these objects.
       if (!unit.mAudioCore) return;
       unit.mAudioCore->CreateExpansionModuleObjects();
       unit.mAudioCore->CreateNetObjects(*unit.mStorage);
     }},
    {"Update uploader wiring",
     [](cJTBox& unit) {
       // The pointers are read at this moment, so this step must follow those that make the scene
       // and email managers.
       if (!unit.mUpdateUploader) return;
       unit.mUpdateUploader->SetMixerConfiguration(unit.mMixerConfiguration);
       unit.mUpdateUploader->SetUnitSceneManager(unit.mUnitSceneManager.get());
       unit.mUpdateUploader->SetEmailNotificationManager(unit.mEmailNotificationManager.get());
     }},
    {"Power-up scene",
     [](cJTBox& unit) {
       if (!unit.mUnitSceneManager) return;
       // Comes after the audio core step, so that the core's net objects exist when the scene is
       // recalled.
       unit.mUnitSceneManager->RecallPowerupScene();
       // Replaces whatever is left of the countdown set in the constructor, which postpones the
       // unmuting in TickEvent.
       if (unit.mUnitSceneManager->IsStartupUnmuteDelayOn()) unit.mUnmuteCountdown = STARTUP_UNMUTE_DELAY_TICKS;
     }},
    {"Scene manager intermediate",
     [](cJTBox& unit) { unit.mSceneManagerIntermediate.reset(new cSceneManagerIntermediate(&unit)); }},
    {"Custom controller configuration",
     [](cJTBox& unit) {
       if (!unit.mMixerConfiguration) return;
       // The audio core is optional here; without it the socket type and the channel mapper are
       // passed as null.
       unit.mConfigManager.reset(new CustomController::cConfigManagerVosker(
           unit.mUserProfileManager.get(), unit.mUnitSceneManager.get(),
           unit.mAudioCore ? unit.mAudioCore->GetPortBSocketType() : nullptr,
           unit.mAudioCore ? unit.mAudioCore->GetChannelMapper() : nullptr, unit.GetTerrixStatusManager(),
           *unit.mMixerConfiguration,
           unit.mNumberOfInputs, unit.mNumberOfZones, unit.mNumberOfOwnAnalogueInputs));
     }},
    {"Assignments", [](cJTBox& unit) { unit.CreateAssignments(); }},
};

// Call after the board has been identified and the audio core created, since both are used here.
// The identity and the network announcement are made even after a hardware failure, so that a
// faulty unit can still be found.
void cJTBox::Initialise(const char* unitName) {
  // Without a date/time driver (hardware failure) events keep the system time.
  if (mDateTimeDriver) {
    mEventLoggerDateTime.reset(new cEventLoggerDateTime(mDateTimeDriver.get()));
    if (cBaseEventLogger* logger = cBaseEventLogger::BaseEventLoggerInstance())
      logger->SetDateTimeSource(mEventLoggerDateTime.get());
  }
  if (mHardwareFailure == HW_FAILURE_NONE) {
    mExpansionModule.reset(new cExpansionModule(mSPIMaster, mUnitType));
    // A failure found in the module takes the place of the earlier result and so keeps the service
    // steps below from running.
    mHardwareFailure = mExpansionModule->GetHardwareFailure();
    if (mHardwareFailure == HW_FAILURE_NONE) {
      if (mExpansionModule->GetModuleType() == EXPANSION_MODULE_AEC16) {
        mExpansionModule->ReadExpansionModeFromFile();
        mAEC16ModuleDriver.reset(new cAEC16ModuleDriver(mSPIMaster, mExpansionModule.get()));
        if (SetsExpansionModuleOutput() && mHWGPIODriver) mHWGPIODriver->SetGPOState(eHWGPIOIdents(15), true);
      } else if (mExpansionModule->GetModuleType() == EXPANSION_MODULE_TEST) {
        mModMiniTestDriver.reset(new cModMiniTestDriver(mSPIMaster));
        if (SetsExpansionModuleOutput() && mHWGPIODriver) mHWGPIODriver->SetGPOState(eHWGPIOIdents(15), true);
      }
    }
    mDeviceControlManager.reset(new cDeviceControlManager(*mStorage));
    if (mAudioCore) {
      // The core is told the module's type and mode before its own Initialise runs.
      mAudioCore->SetExpansionModule(mExpansionModule->GetModuleType(), mExpansionModule->GetModuleMode());
      mAudioCore->Initialise(mEthernetSwitchSetup.get(), mPlaybackManager.get());
    }
  }
  // Precedes the service steps because several of them read the security mode or the unit name
  // from it. It receives the failure code, including one just reported by the module.
  mIdentity.reset(new cJTIdentification(mLinuxGPIO.get(), mHardwareFailure, mUnitType, mUnitTypeText, unitName));
  if (mExpansionModule) mIdentity->SetExpansionModuleInfo(mExpansionModule->GetModuleType(),
                                                          mExpansionModule->GetModuleMode());
  if (mHardwareFailure == HW_FAILURE_NONE)
    for (const sServiceStep& step : SERVICE_STEPS) step.mCreate(*this);
  // Last, because the announced name comes from GetUnitName, which prefers the identity made
  // above.
  CreateFindMe(AnnouncedUnitType());
}

// The links form a chain: the repeater's loudest level feeds the chromatic meter, whose colour
// feeds the RGB LED.
void cJTBox::CreateAssignments() {
  QueueParameterLink("Chromatic Meter", cChromaticMeter::COLOUR, cRGBLEDNetObject::OBJECT_NAME,
                     cRGBLEDNetObject::M_COLOUR, false);
  QueueParameterLink("Metering Repeater", cMeteringRepeaterBase::LOUDEST, "Chromatic Meter",
                     cChromaticMeter::M_METER_LEVEL, false);
}

// The subsystems are given the unit's own filter object, made on first use, rather than the
// caller's. One that does not exist yet is passed over and needs another call once it has been
// created.
void cJTBox::SetRecallFilters(cUnitSceneSafesOrRecallFilter& filter) {
  if (!mSceneSafes) mSceneSafes.reset(new cUnitSceneSafesOrRecallFilter);
  mSceneSafes->SetSafesOf(filter);
  if (mAudioCore) mAudioCore->SetRecallFilters(*mSceneSafes);
  if (mLevelSensingSoftSwitches) mLevelSensingSoftSwitches->SetPresetFilters(mSceneSafes->mOther.mLevelSensing);
  if (mGPIODriver) mGPIODriver->SetSceneFilters(mSceneSafes->mOther.mGPIOInputs, mSceneSafes->mOther.mGPIOOutputs);
}

// First stage of a configuration change. With no intermediate to store the settings, the next
// stage runs at once and reports them as not kept.
void cJTBox::MixerConfigAboutToChange() {
  if (mSceneManagerIntermediate)
    mSceneManagerIntermediate->StoreCurrentSettings();
  else
    CurrentSettingsStored(true);
}

// The mixer configuration is told last, after the scene manager and the audio core have been
// notified.
void cJTBox::CurrentSettingsStored(bool settingsNotKept) {
  if (mUnitSceneManager) mUnitSceneManager->NewMixerConfiguration();
  if (mAudioCore) mAudioCore->MixerConfigAboutToChange();
  if (mMixerConfiguration) mMixerConfiguration->CurrentSettingsStored(settingsNotKept);
}

void cJTBox::MixerConfigChanged(bool settingsNotKept) {
  if (mAudioCore) mAudioCore->MixerConfigChanged();
  if (mGPIODriver) mGPIODriver->NewMixerConfiguration();
  // Both members are set before the restore begins, because CurrentSettingSceneRestored returns at
  // once unless the pending flag is up and passes on the saved value. If the settings were not
  // kept, that final stage is called directly.
  mSettingsNotKept = settingsNotKept;
  mRestorePending = true;
  if (settingsNotKept || !mSceneManagerIntermediate)
    CurrentSettingSceneRestored();
  else
    mSceneManagerIntermediate->RestoreCurrentSettings();
  NotifyConfigurationViews();
}

void cJTBox::CurrentSettingSceneRestored() {
  // The flag lets the final stage run once for each change; a repeated or unexpected call does
  // nothing.
  if (!mRestorePending) return;
  mRestorePending = false;
  if (mAudioCore) mAudioCore->CurrentSettingsRestoredAfterMixerConfigChanged();
  if (mMixerConfiguration) mMixerConfiguration->CurrentSettingsRestoredAfterMixerConfigChanged(mSettingsNotKept);
}

void cJTBox::NotifyConfigurationViews() {
  if (mConfigManager && mMixerConfiguration) mConfigManager->NewZoneConfiguration(*mMixerConfiguration);
  if (mLevelSensingSoftSwitches) mLevelSensingSoftSwitches->NewMixerConfiguration();
}

void cJTBox::InputStereoChanged(UBYTE pair) {
  if (mAudioCore) mAudioCore->InputStereoChanged(pair);
}

void cJTBox::ZoneStereoChanged(UBYTE pair) {
  if (mAudioCore) mAudioCore->ZoneStereoChanged(pair);
}

// Unlike MixerConfigChanged, this only notifies the parts concerned and involves no restoring of
// settings.
void cJTBox::StereosChanged() {
  if (mAudioCore) mAudioCore->StereosChanged();
  if (mGPIODriver) mGPIODriver->NewMixerConfiguration();
  NotifyConfigurationViews();
}

void cJTBox::TickEvent() {
  if (mAudioCore) mAudioCore->TickEvent();
  if (mAEC16ModuleDriver) mAEC16ModuleDriver->TickEvent();
  // The output is set on the tick that brings the count to zero: a count of 5 unmutes on the fifth
  // tick. After that the zero ends the method here, so the output is not set again.
  if (mUnmuteCountdown == 0) return;
  if (--mUnmuteCountdown == 0) {
    if (mHWGPIODriver) mHWGPIODriver->SetGPOState(HW_GPIO_0, true);
    DIAG_TRACE("Local outputs unmuted");
  }
}

// The name comes from the identity if there is one, then from the name file, then from the model
// of the unit type, and finally from the first table row. Something is returned even before the
// board is known.
QString cJTBox::GetUnitName() const {
  if (mIdentity) return QString::fromLocal8Bit(mIdentity->GetUnitName());
  QFile file(cFileLocations::UnitNameFilePath());
  if (file.open(QIODevice::ReadOnly)) {
    // The limit of 16 counts bytes, since the cut is made before the conversion to QString. A
    // first line of nothing but white space trims to empty and falls through to the model name.
    QByteArray name = file.readLine().trimmed().left(16);
    if (!name.isEmpty()) return QString::fromLocal8Bit(name);
  }
  const sUnitTypeRow* row = RowOf(mUnitType);
  return QString::fromLatin1(row ? row->model : UNIT_TYPES[0].model);
}

// The type is a parameter because the announced one comes from AnnouncedUnitType and need not
// equal mUnitType. A type without a row is still announced, with "Error" as both model and type.
void cJTBox::CreateFindMe(eZMXUnitType unitType) {
  QString model = QStringLiteral("Error");
  QString type = model;
  if (const sUnitTypeRow* row = RowOf(unitType)) {
    model = QString::fromLatin1(row->model);
    type = QString::fromLatin1(row->text);
  } else {
    ERR_TRACE("Unknown unit type!");
  }
  mFindMe.reset(new cFindMe(FIND_ME_STRING, GetUnitName(), cFindMe::BuildUnitInfoJSON(model, type)));
}

namespace {
// Deleting a QThread that is still running is fatal in Qt, so the thread is asked to leave its
// event loop and joined first. The null test allows a second call, as when the application has
// already stopped the thread before the destructor runs.
template <typename tThread>
void QuitAndDelete(std::unique_ptr<tThread>& thread) {
  if (!thread) return;
  thread->quit();
  thread->wait();
  thread.reset();
}
}  // namespace

void cJTBox::DestroyTCPMIDIServerThread() { QuitAndDelete(mTCPMidiServerThread); }

void cJTBox::DestroyEmailNotificationManagerThread() { QuitAndDelete(mEmailNotificationSenderThread); }

// Makes no core, in which case mAudioCore stays null; this is why its users test it.
tOwned<cAudioCoreDM> cJTBox::NewAudioCore(cUnitBoard*) { return nullptr; }

void cJTBox::CreateAudioCore(cUnitBoard* board) {
  CreateAudioCore(board, mNumberOfInputs, mNumberOfZones, mDefaultZonesInUse);
}

void cJTBox::CreateAudioCore(cUnitBoard* board, UBYTE inputs, UBYTE zones, UBYTE defaultZones) {
  // A zero input count means the board was not identified, so nothing is created.
  if (!board || inputs == 0) return;
  if (!mMicPreDriver)
    mMicPreDriver.reset(new cUnitMicPreInputDriver(board->GetSPIMaster(), board->GetGPIODriver(), mUnitType));
  // A family may have made the mixer configuration earlier in its start-up.
  if (!mOwnMixerConfiguration) {
    // The new configuration is owned here and also becomes the current one through the plain
    // pointer. A second call finds it in place and leaves it alone.
    mOwnMixerConfiguration.reset(new cMixerConfigurationNonVolatile(*mStorage, this, inputs, zones, defaultZones));
    SetMixerConfiguration(mOwnMixerConfiguration.get());
  }
  // Comes last so that the preamplifier driver and the mixer configuration are in place when the
  // core is made.
  mAudioCore = NewAudioCore(board);
}
