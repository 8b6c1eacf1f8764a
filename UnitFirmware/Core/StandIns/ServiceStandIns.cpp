#include "ServiceStandIns.h"

#include <QDir>
#include <QFile>

#include "AtomicFile.h"
#include "FileLocations.h"
#include "JTBox.h"
#include "MixFPGASensorsDriver.h"
#include "Syscall.h"
#include "Trace.h"

cServiceStandIn::cServiceStandIn(const char* name, VX_NET_DATA_SCALE numberOfParameters)
    : cNoStatusStandIn(name, numberOfParameters) {}

// --- E-mail notifications

cEmailNotificationManagerStandIn::cEmailNotificationManagerStandIn(const char* name, const QString&, bool,
                                                                   cNonVolatileStorageManager&)
    : cServiceStandIn(name, 1) {
  QFile profile(cFileLocations::FirmwareUpdateSMTPConnectionProfileFile());
  if (!profile.exists()) return;
  if (profile.open(QIODevice::ReadOnly)) {
    mConnectionProfile = profile.read(64 * 1024);
    profile.close();
    HISTORY_TRACE("%s: connection profile taken over from before the firmware update", GetName());
  } else {
    ERR_TRACE("%s: could not read %s", GetName(), profile.fileName().toLocal8Bit().constData());
  }
  profile.remove();
}

bool cEmailNotificationManagerStandIn::SaveConnectionProfileToFile(const QString& path) const {
  return cAtomicFile::Write(path, mConnectionProfile);
}

cUnitServiceThreadStandIn::cUnitServiceThreadStandIn(const char* name) { setObjectName(QString::fromLatin1(name)); }

cEmailNotificationSenderThreadStandIn::cEmailNotificationSenderThreadStandIn(cEmailNotificationManagerStandIn*)
    : cUnitServiceThreadStandIn("EmailSenderThread") {}


// --- Expansion module

cExpansionModuleStandIn::cExpansionModuleStandIn(cSPIMasterBase*, eZMXUnitType)
    : mType(NO_MODULE), mMode(AEC16_MODE_DEFAULT), mHardwareFailure(HW_FAILURE_NONE) {}

void cExpansionModuleStandIn::ReadExpansionModeFromFile() {}

cAEC16ModuleDriverStandIn::cAEC16ModuleDriverStandIn(cSPIMasterBase* spi, cExpansionModuleStandIn*) {
  for (int f = 0; f < NUMBER_OF_FPGAS; ++f)
    mSensors[f].reset(new cMixFPGASensorsDriver(spi, SPI_CS_9, 0x40, "AEC16 FPGA " + std::to_string(f),
                                                cMixFPGASensorsDriver::PRINT_KEPT, false, true, UBYTE(f), true, 0));
}

cAEC16ModuleDriverStandIn::~cAEC16ModuleDriverStandIn() = default;

void cAEC16ModuleDriverStandIn::TickEvent() {
  for (auto& sensors : mSensors) sensors->TickEvent();
}

double cAEC16ModuleDriverStandIn::GetDeviceCoreTemperature(UBYTE device) const {
  return device < NUMBER_OF_FPGAS ? double(mSensors[device]->mLastValue) : 0.0;
}
