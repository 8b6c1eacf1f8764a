/*
 * Builds the simulated board from recording drivers and, on request, a device model of one of two
 * hardware families. The drivers, the models and the read-back object share one DSP record, one
 * SPI master and one router, so what a driver or a model writes can be read back in one place.
 * Device model and read-back object may be created in either order, because whichever comes second
 * hands over the model pointers. On the way down, pointers to a model or card are withdrawn before
 * the object is destroyed.
 */
#include "SimulatedBoard.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "Board/HardwareDevice.h"
#include "DSPSimulatorReadback.h"
#include "FileLocations.h"
#include "PlaceholderData.h"
#include "SimulatedAECCard.h"
#include "SimulatedOptionCardSlot.h"
#include "SimulatedBoardControllerDateTimeDriver.h"
#include "SimulatedBoardProfile.h"
#include "SimulatedBrindelBoard.h"
#include "SimulatedVoskerBoard.h"
#include "SimulatedFPGAMixProc.h"
#include "SimulatedMeteringDriver.h"
#include "SimulatedPlaybackManager.h"
#include "SimulatedSystemClock.h"
#include "SoftControls/LinuxGPIO.h"
#include "ChannelMapper/ZynqChannelMapperDriver.h"
#include "Trace.h"

const char* const cSimulatedBoard::NTP_UNAVAILABLE_TEXT = "ntpd: not available on simulated board";

namespace {
// One number serves as both the input and the mix count. A type not named here, the 64-channel
// unit among them, counts as 64.
UBYTE ChannelsOf(eZMXUnitType type) {
  switch (type) {
    case ZMX_32_BRINDEL:
      return 32;
    case ZMX_16_QUENDLE:
      return 16;
    default:
      return 64;
  }
}

QString FolderOf(const QString& filePath) { return QFileInfo(filePath).path(); }

// The folders a unit finds on its own file system from the first start: its image holds
// them, and the boot partition is mounted. Folders the unit makes and removes itself (the
// scenes, exported event logs, the update's working folders) are left to it.
void PrepareFileSystem() {
  // Paths to files go through FolderOf, so that the parent folder is made and not a folder with
  // the file's name.
  const QString folders[] = {
      cFileLocations::DataDirectory(),
      cFileLocations::PersistentDataDirectory(),
      cFileLocations::NetworkSettingsDirectory(),
      FolderOf(cFileLocations::NonVolatileFilePath()),
      cFileLocations::UserProfilesDirectory(),
      cFileLocations::EventLogDirectory(),
      cFileLocations::AudioFileDirectory(),
      cFileLocations::DeviceControlDirectory(),
      FolderOf(cFileLocations::KP6FirmwarePath()),
      cFileLocations::FirmwareUpdateBase(),
      cFileLocations::BootPartitionDirectory(),
      cFileLocations::GIFsAndImagesPath(),
      cFileLocations::UserLibraryPath(),
      cFileLocations::FactoryLibraryPath(),
      cFileLocations::HelpFilePath(),
      cFileLocations::TemplateShowPath(),
      FolderOf(cFileLocations::NTPConfFilePath()),
      cFileLocations::SimulationDirectory(),
  };
  // mkpath also succeeds when the folder exists, so repeated starts over the same data root do no
  // harm. A failure is traced and the remaining folders are still tried.
  for (const QString& folder : folders)
    if (!QDir().mkpath(folder)) ERR_TRACE("Could not create %s", folder.toLocal8Bit().constData());
  // The front panel's animation, as the system image carries it.
  const QString animation = cFileLocations::GIFsAndImagesPath() + QDir::separator() + QStringLiteral("ZMXGIF.gif");
  // An animation already in place is kept, so one put there by the user survives a restart.
  if (!QFileInfo::exists(animation)) {
    QFile file(animation);
    const char* bytes = reinterpret_cast<const char*>(gPlaceholderPanelAnimation);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(bytes, qint64(PLACEHOLDER_PANEL_ANIMATION_SIZE)) != qint64(PLACEHOLDER_PANEL_ANIMATION_SIZE))
      ERR_TRACE("Could not create %s", animation.toLocal8Bit().constData());
  }
  // The board's switch lines, exported as the system does at boot; a switch left as it
  // is reads open.
  const eUnitFamily family = cFileLocations::GetUnitFamily();
  for (int i = 0; i < cLinuxGPIO::NUMBER_OF_SWITCHES; ++i) {
    const QString systemPath = cLinuxGPIO::SwitchValuePath(family, i);
    // A switch without a path for this family gets no file.
    if (systemPath.isEmpty()) continue;
    const QString path = cFileLocations::RootedPath(systemPath);
    // Only a missing file is written, so a switch set to closed before a restart stays closed.
    if (QFileInfo::exists(path)) continue;
    QFile value(path);
    if (!QDir().mkpath(FolderOf(path)) || !value.open(QIODevice::WriteOnly) || value.write("0\n") != 2)
      ERR_TRACE("Could not create %s", path.toLocal8Bit().constData());
  }
}
}  // namespace

cSimulatedBoard::cSimulatedBoard(eZMXUnitType unitType, ULONG logCapacity)
    : mUnitType(unitType),
      mInputs(ChannelsOf(unitType)),
      mMixes(ChannelsOf(unitType)),
      mDSP(unitType, logCapacity),
      mDelayUnit(&mDSP) {
  // Without a device here, SPITransaction would fill a read with zeros or ask the responder. The
  // empty slot leaves the prepared 0xFF bytes alone, which reads as no module.
  mSPI.RegisterDevice(SPI_CS_8, &mEmptyExpansionSlot);
  // One object answers on three chip selects, so the slot must tell them apart by the select in
  // the request.
  for (eSPIChipSelect select : {SPI_CS_5, SPI_CS_6, SPI_CS_7}) mSPI.RegisterDevice(select, &mOptionCardSlot);
}

// The read-back object holds pointers to the drivers and models, so it goes first.
cSimulatedBoard::~cSimulatedBoard() {
  DestroyNetObjects();
  CloseDeviceModel();
}

// Replaces a model opened earlier, so it can be called again with another profile. The result is
// that of the model's own Open; the card and the port B slot are set up even when that fails.
bool cSimulatedBoard::OpenDeviceModel(const sSimulatedBoardProfile& profile, bool brindelFamily) {
  CloseDeviceModel();
  // Each byte becomes two upper-case digits, so 2, 171, 0 gives 02:AB:00.
  mEthernetMAC = QString::asprintf("%02X:%02X:%02X:%02X:%02X:%02X", profile.mEthernetMAC[0], profile.mEthernetMAC[1],
                                   profile.mEthernetMAC[2], profile.mEthernetMAC[3], profile.mEthernetMAC[4],
                                   profile.mEthernetMAC[5]);
  if (brindelFamily) {
    mBrindelModel.reset(new cSimulatedBrindelBoard(profile, &mDSP.GetRecord(), &mSPI, cFileLocations::SimulationDirectory()));
    // The records are handed over before the model opens below, so it has them from its first
    // access.
    mBrindelModel->SetRouterRecord(&mRouter);
    mBrindelModel->SetLineRecords(&mGPIO, &mDelayUnit);
  } else {
    // The failure is worked into a copy, so the caller's profile stays as read. It is looked up
    // only here: SetHardwareFailure must come before this call, and a later change has no effect
    // on a model already built.
    sSimulatedBoardProfile failing = profile;
    if (mHardwareFailure == HW_FAILURE_BOARD_CONTROLLER_UNREACHABLE)
      failing.mMissingDevices.insert(cSimulatedVoskerBoard::LINK_DEVICE);
    else if (mHardwareFailure == HW_FAILURE_MIXER_FPGA_NOT_PROGRAMMED)
      failing.mFailDone[0] = true;
    else if (mHardwareFailure == HW_FAILURE_EXPANSION_LINK_FPGA_NOT_PROGRAMMED)
      failing.mFailDone[1] = true;
    mVoskerModel.reset(new cSimulatedVoskerBoard(failing, &mDSP.GetRecord(), &mSPI, cFileLocations::SimulationDirectory()));
  }
  // CloseDeviceModel cleared both pointers and one branch set one of them, so exactly one model
  // exists here.
  const bool opened = mBrindelModel ? mBrindelModel->Open() : mVoskerModel->Open();
  // The player's terminals are FIFOs in the simulation folder.
  if (mVoskerModel)
    nHardwareDevice::SetSimulatedTerminalFolder(
        QDir(cFileLocations::SimulationDirectory()).absolutePath().toLocal8Bit().toStdString());
  // The section only has to be an object: an empty one already fits a card with the default
  // settings. A missing section, or one of another type, leaves the slot empty.
  if (mUnitType != ZMX_16_QUENDLE && profile.mDocument.value("expansionModule").isObject()) {
    mAECCard.reset(new cSimulatedAECCard(sSimulatedAECCardSettings::FromJson(profile.Section("expansionModule")),
                                         cFileLocations::SimulationDirectory() + QStringLiteral("aec-flash.bin")));
    // Registering replaces the empty slot on chip select 8. The master keeps a plain pointer, so
    // CloseDeviceModel must undo both entries before the card goes.
    mSPI.RegisterDevice(SPI_CS_8, mAECCard.get());
    mSPI.RegisterDevice(SPI_CS_9, mAECCard.get());
  }
  const sSimulatedOptionCardSettings slot = sSimulatedOptionCardSettings::FromJson(profile.Section("portB"));
  // Done on each opening, so the settings of an earlier profile do not linger in the slot or on
  // its input line.
  mOptionCardSlot.Configure(slot);
  mGPIO.SetGPIState(HW_GPIO_5, slot.mBackplane);
  // With no read-back object yet, CreateNetObjects passes the models on later.
  if (mReadback) mReadback->SetBoardModels(mBrindelModel.get(), mVoskerModel.get());
  return opened;
}

// Can be called with nothing open: each step checks its own pointer.
void cSimulatedBoard::CloseDeviceModel() {
  if (mAECCard) {
    // Chip select 8 returns to the empty slot, while the null pointer removes chip select 9 from
    // the master altogether.
    mSPI.RegisterDevice(SPI_CS_8, &mEmptyExpansionSlot);
    mSPI.RegisterDevice(SPI_CS_9, nullptr);
    mAECCard.reset();
  }
  // The read-back object must let go of the models before they are destroyed below.
  if (mReadback) mReadback->SetBoardModels(nullptr, nullptr);
  if (mBrindelModel) mBrindelModel->Close();
  mBrindelModel.reset();
  if (mVoskerModel) mVoskerModel->Close();
  mVoskerModel.reset();
}

void cSimulatedBoard::Open() {
  // Folders come first, so that what is created afterwards finds them.
  PrepareFileSystem();
  Install();
  CreateNetObjects();
}

void cSimulatedBoard::Install() { cFPGAMixProcManager::SetMixProcCreator(&cSimulatedFPGAMixProc::Create, false); }

void cSimulatedBoard::CreateNetObjects() {
  // An existing object is kept, so a second call does nothing.
  if (mReadback) return;
  mReadback.reset(new cDSPSimulatorReadback(&mDSP.GetRecord(), &mSPI, &mGPIO, &mMeters, &mRouter));
  mReadback->SetBoardModels(mBrindelModel.get(), mVoskerModel.get());
}

void cSimulatedBoard::DestroyNetObjects() {
  mReadback.reset();  // unregisters under the registry lock
  mReadback = nullptr;
}

void cSimulatedBoard::SetDSPDriverHooks(std::function<uint64_t()> drain, std::function<ULONG(int processor)> lost,
                                        std::function<void()> clearLost) {
  // An empty drain function removes all three hooks, whatever the other two arguments are.
  if (!drain) {
    mDSP.GetRecord().SetOwnerHooks(nullptr, nullptr, nullptr);
    return;
  }
  mDSP.GetRecord().SetOwnerHooks(
      [this, drain] {
        // The drain returns how many bytes it wrote, and the model is given 1000 ms to take that
        // many. If it does not, this is traced and the caller carries on.
        const uint64_t written = drain();
        // The model is looked up at each drain, so hooks set before it is opened or kept after it
        // is closed still work. Without this model there is nothing to wait for.
        if (mVoskerModel && !mVoskerModel->WaitForBytesTaken(written, 1000))
          ERR_TRACE("Simulated board: the board controller did not take the drained words in time");
      },
      [lost](eFPGAProcessors processor) { return lost ? lost(int(processor)) : ULONG(0); }, clearLost);
}

void cSimulatedBoard::TickEvent() {
  mDSP.TickEvent();
  // Presence changes reach the applied link state only here, so they show after the next tick.
  mLinkStatus.TickEvent();
}

tOwned<cMeteringDriverBase> cSimulatedBoard::NewMeteringDriver(const char* name, UBYTE inputs, UBYTE mixes) {
  // Each driver made here reads the same meter store, so values set there reach them all.
  return tOwned<cMeteringDriverBase>(new cSimulatedMeteringDriver(name, inputs, mixes, &mMeters));
}

tOwned<cChannelMapperDriver> cSimulatedBoard::NewChannelMapperDriver(cNonVolatileStorageManager& storage,
                                                                     cMixerConfigurationBase& configuration,
                                                                     cAudioCoreEvents* audioCore, UBYTE inputs, UBYTE mixes,
                                                                     eExpansionModuleType module, eAEC16Mode mode) {
  // The 64-channel and the 16-channel unit each have their own flag; a 32-channel unit passes
  // false for both.
  const bool vosker = mUnitType == ZMX_64_VOSKER;
  return tOwned<cChannelMapperDriver>(new cZynqChannelMapperDriver(
      mRouter, storage, configuration, audioCore, inputs, mixes, module, mUnitType == ZMX_16_QUENDLE, mode, vosker));
}

tOwned<cDateTimeDriver> cSimulatedBoard::NewBoardControllerDateTimeDriver(cNonVolatileStorageManager* storage) {
  return tOwned<cDateTimeDriver>(
      new cSimulatedBoardControllerDateTimeDriver(storage, cFileLocations::SimulationDirectory()));
}

tOwned<cPlaybackManager> cSimulatedBoard::NewPlaybackManager(cNonVolatileStorageManager& storage) {
  return tOwned<cPlaybackManager>(new cSimulatedPlaybackManager(storage, mUnitType));
}

cSystemClock* cSimulatedBoard::GetSystemClock() {
  // Later calls return the same clock. The board owns it, so the pointer is good only as long as
  // the board.
  if (!mClock) mClock.reset(new cSimulatedSystemClock(cFileLocations::SimulationDirectory()));
  return mClock.get();
}

bool cSimulatedBoard::GetNTPCommand(QString& program, QStringList& arguments) const {
  // The shell writes the text to standard error and exits with 1, so the caller sees a command
  // that ran and failed. The text stands in single quotes and must not contain one itself.
  program = QStringLiteral("/bin/sh");
  arguments = QStringList{QStringLiteral("-c"),
                          QStringLiteral("echo '%1' >&2; exit 1").arg(QLatin1String(NTP_UNAVAILABLE_TEXT))};
  return true;
}
