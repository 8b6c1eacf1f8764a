#include "JTBox.h"

#include "Simulation/SimulatedBoard.h"

#include "InputStages/UnitMicPreInputDriver.h"

#include <QFile>
#include <cstdio>
#include <cstring>

#include "AudioCore/AudioCoreDM.h"
#include "Common/EventLogging/EventLogger.h"
#include "DSP/HardwareDriverBases.h"
#include "DateTimeDriver.h"
#include "FileLocations.h"
#include "DiskUtilities.h"
#include "FindMe.h"
#include "Identity/JTIdentification.h"
#include "NTP/NTPClient.h"
#include "NTP/NTPServers.h"
#include "ScheduledEvents/ScheduledEventManager.h"
#include "Scenes/UnitSceneManagerStandIn.h"
#include "SoftControls/LinuxGPIO.h"
#include "MixerConfiguration/MixerConfigurationNonVolatile.h"
#include "NonVolatileStorage.h"
#include "Syscall.h"
#include "Trace.h"

namespace {
const char* const FIND_ME_STRING = "Vosker Find";

struct sUnitTypeRow {
  UBYTE boardIds[2];
  eZMXUnitType type;
  const char* text;
  UBYTE inputs;
  UBYTE zones;
  UBYTE defaultZones;
  UBYTE ownAnalogueInputs;
  const char* trace;
};

const sUnitTypeRow UNIT_TYPES[] = {
    {{1, 2}, ZMX_64_VOSKER, "ZMX-64-Unit", 64, 64, 52, 12, "ZMX-64"},
    {{16, 16}, ZMX_32_BRINDEL, "ZMX-32-Unit", 32, 32, 26, 12, "ZMX-32"},
    {{24, 24}, ZMX_16_QUENDLE, "ZMX-16-Unit", 16, 16, 16, 8, "ZMX-16"},
};
}  // namespace

cJTBox::cJTBox(bool firmwareVersionChanged)
    : mUnitType(ZMX_REAL_HW),
      mNumberOfInputs(0),
      mNumberOfZones(0),
      mDefaultZonesInUse(0),
      mNumberOfOwnAnalogueInputs(0),
      mHardwareFailure(HW_FAILURE_NONE),
      mHWGPIODriver(nullptr),
      mStorage(nullptr),
      mDateTimeDriver(nullptr),
      mEventLoggerDateTime(nullptr),
      mFindMe(nullptr),
      mLinuxGPIO(nullptr),
      mIdentity(nullptr),
      mScheduledEventManager(nullptr),
      mNTPClient(nullptr),
      mNTPServers(nullptr),
      mFirmwareVersionChanged(firmwareVersionChanged),
      mUnmuteCountdown(UNMUTE_COUNTDOWN_TICKS),
      mMixerConfiguration(nullptr),
      mSettingsNotKept(false),
      mRestorePending(false),
      mAudioCore(nullptr),
      mMicPreDriver(nullptr),
      mOwnMixerConfiguration(nullptr),
      mUnitSceneManager(nullptr) {
  DIAG_TRACE("Application Started - %s", ZMX_VERSION_TEXT);
  printf("ZMX\r\nVersion - %s\r\nBuild Date - %s, Time - %s\r\n", ZMX_VERSION_TEXT, DATE_MADE, TIME_MADE);
  fflush(stdout);
  strcpy(mUnitTypeText, "Unknown");
  mLinuxGPIO = new cLinuxGPIO();
  const bool reset = mLinuxGPIO->IsResetSwitchSet();
  if (reset) {
    RecursivelyRemoveDirectory(cFileLocations::DataDirectory());
    RecursivelyRemoveDirectory(cFileLocations::DeviceControlDirectory());
    NOTIF_TRACE("Reset DIP Switch Set");
  }
  mStorage = new cNonVolatileStorageManager(cFileLocations::NonVolatileFilePath(), NON_VOLATILE_STORAGE_SIZE, reset,
                                            true);
}

cJTBox::~cJTBox() {
  if (mHWGPIODriver) mHWGPIODriver->SetGPOState(HW_GPIO_0, false);
  // The logger outlives this object: stop it reading the driver that goes now.
  if (cBaseEventLogger* logger = cBaseEventLogger::BaseEventLoggerInstance())
    logger->SetDateTimeSource(nullptr);
  delete mUnitSceneManager;
  delete mEventLoggerDateTime;
  delete mFindMe;
  delete mIdentity;
  delete mScheduledEventManager;
  // Both use the date/time driver, which goes next.
  delete mNTPClient;
  delete mNTPServers;
  delete mDateTimeDriver;
  delete mLinuxGPIO;
  delete mStorage;
}

void cJTBox::SetupUnitType(UBYTE boardId) {
  for (const sUnitTypeRow& row : UNIT_TYPES) {
    if (boardId != row.boardIds[0] && boardId != row.boardIds[1]) continue;
    mUnitType = row.type;
    strcpy(mUnitTypeText, row.text);
    mNumberOfInputs = row.inputs;
    mNumberOfZones = row.zones;
    mDefaultZonesInUse = row.defaultZones;
    mNumberOfOwnAnalogueInputs = row.ownAnalogueInputs;
    DIAG_TRACE("%s", row.trace);
    if (row.type != ZMX_64_VOSKER && mHWGPIODriver) mHWGPIODriver->SetGPOState(eHWGPIOIdents(14), true);
    return;
  }
  if (boardId == 32 || boardId == 40) {
    ERR_TRACE("Wrong BoardID!");
  } else {
    ERR_TRACE("Unknown Board ID");
  }
}

void cJTBox::Initialise(const char* unitName) {
  if (mDateTimeDriver) {
    mEventLoggerDateTime = new cEventLoggerDateTime(mDateTimeDriver);
    if (cBaseEventLogger* logger = cBaseEventLogger::BaseEventLoggerInstance())
      logger->SetDateTimeSource(mEventLoggerDateTime);
  }
  // The processing graph of the unit.
  if (mHardwareFailure == HW_FAILURE_NONE && mAudioCore) mAudioCore->Initialise(nullptr, nullptr);
  mIdentity = new cJTIdentification(mLinuxGPIO, mHardwareFailure, mUnitType, mUnitTypeText, unitName);
  if (mHardwareFailure == HW_FAILURE_NONE) {
    if (mStorage && mDateTimeDriver)
      mScheduledEventManager = new cScheduledEventManager("Scheduled Events Manager", *mStorage, mDateTimeDriver);
#ifndef ZMX_PC_BUILD
    if (mDateTimeDriver) mNTPClient = new cNTPClient(mDateTimeDriver, nullptr);
#endif
    mNTPServers = new cNTPServers();
    if (mAudioCore) {
      mUnitSceneManager = new cUnitSceneManagerStandIn();
      mAudioCore->CreateExpansionModuleObjects();
      mAudioCore->CreateNetObjects(*mStorage);
    }
  }
  CreateFindMe(AnnouncedUnitType());
}

void cJTBox::MixerConfigChanged(bool settingsNotKept) {
  if (mAudioCore) mAudioCore->MixerConfigChanged();
  mSettingsNotKept = settingsNotKept;
  mRestorePending = true;
  // Nothing was captured, so there is nothing to restore.
  CurrentSettingSceneRestored();
}

void cJTBox::MixerConfigAboutToChange() {
  if (mAudioCore) mAudioCore->MixerConfigAboutToChange();
  // No scene manager captures the current settings yet.
  CurrentSettingsStored(true);
}

void cJTBox::CurrentSettingsStored(bool settingsNotKept) {
  if (mMixerConfiguration) mMixerConfiguration->CurrentSettingsStored(settingsNotKept);
}

void cJTBox::CurrentSettingSceneRestored() {
  if (!mRestorePending) return;
  mRestorePending = false;
  if (mAudioCore) mAudioCore->CurrentSettingsRestoredAfterMixerConfigChanged();
  if (mMixerConfiguration) mMixerConfiguration->CurrentSettingsRestoredAfterMixerConfigChanged(mSettingsNotKept);
}

void cJTBox::InputStereoChanged(UBYTE pair) {
  if (mAudioCore) mAudioCore->InputStereoChanged(pair);
}

void cJTBox::ZoneStereoChanged(UBYTE pair) {
  if (mAudioCore) mAudioCore->ZoneStereoChanged(pair);
}

void cJTBox::StereosChanged() {
  if (mAudioCore) mAudioCore->StereosChanged();
}

void cJTBox::TickEvent() {
  if (mAudioCore) mAudioCore->TickEvent();
  if (mUnmuteCountdown == 0) return;
  if (--mUnmuteCountdown == 0) {
    if (mHWGPIODriver) mHWGPIODriver->SetGPOState(HW_GPIO_0, true);
    DIAG_TRACE("Local outputs unmuted");
  }
}

QString cJTBox::GetUnitName() const {
  if (mIdentity) return QString::fromLocal8Bit(mIdentity->GetUnitName());
  QFile file(cFileLocations::UnitNameFilePath());
  if (file.open(QIODevice::ReadOnly)) {
    QByteArray name = file.readLine().trimmed().left(16);
    if (!name.isEmpty()) return QString::fromLocal8Bit(name);
  }
  switch (mUnitType) {
    case ZMX_32_BRINDEL: return QStringLiteral("ZMX-32");
    case ZMX_16_QUENDLE: return QStringLiteral("ZMX-16");
    default: return QStringLiteral("ZMX-64");
  }
}

void cJTBox::CreateFindMe(eZMXUnitType unitType) {
  QString model, type;
  switch (unitType) {
    case ZMX_64_VOSKER: model = "ZMX-64"; type = "ZMX-64-Unit"; break;
    case ZMX_32_BRINDEL: model = "ZMX-32"; type = "ZMX-32-Unit"; break;
    case ZMX_16_QUENDLE: model = "ZMX-16"; type = "ZMX-16-Unit"; break;
    default:
      ERR_TRACE("Unknown unit type!");
      model = type = "Error";
      break;
  }
  mFindMe = new cFindMe(FIND_ME_STRING, GetUnitName(), cFindMe::BuildUnitInfoJSON(model, type));
}

void cJTBox::DestroyTCPMIDIServerThread() {}

void cJTBox::DestroyEmailNotificationManagerThread() {}

void cJTBox::CreateAudioCore(cSimulatedBoard* board) {
  if (!board || mNumberOfInputs == 0) return;
  mMicPreDriver = new cUnitMicPreInputDriver(board->GetSPIMaster(), board->GetGPIODriver(), mUnitType);
  mOwnMixerConfiguration =
      new cMixerConfigurationNonVolatile(*mStorage, this, mNumberOfInputs, mNumberOfZones, mDefaultZonesInUse);
  SetMixerConfiguration(mOwnMixerConfiguration);
  mAudioCore = NewAudioCore(board);
}

void cJTBox::DestroyAudioCore() {
  cSyscallLocker lock;
  delete mAudioCore;
  mAudioCore = nullptr;
  delete mMicPreDriver;
  mMicPreDriver = nullptr;
  SetMixerConfiguration(nullptr);
  delete mOwnMixerConfiguration;
  mOwnMixerConfiguration = nullptr;
}
