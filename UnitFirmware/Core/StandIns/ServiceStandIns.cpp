#include "ServiceStandIns.h"

#include <QDir>
#include <QFile>

#include "AtomicFile.h"
#include "FileLocations.h"
#include "JTBox.h"
#include "Syscall.h"
#include "Trace.h"

cServiceStandIn::cServiceStandIn(const char* name, VX_NET_DATA_SCALE numberOfParameters)
    : cNoStatusStandIn(name, numberOfParameters) {}

cLevelSensingSoftSwitchesStandIn::cLevelSensingSoftSwitchesStandIn(const char* name, cNonVolatileStorageManager&,
                                                                   cMixerConfigurationBase&)
    : cServiceStandIn(name, 1), mPresetFilters(nullptr) {}

// --- Chromatic meter

cChromaticMeterStandIn::cChromaticMeterStandIn(const char* name, cNonVolatileStorageManager&)
    : cNoStatusStandIn(name, COLOUR - 4096 + 1), mColour(3) {}

void cChromaticMeterStandIn::ColourForLevel(SWORD level, UBYTE colour[3]) {
  long clamped = level < LOWEST_LEVEL ? LOWEST_LEVEL : level > HIGHEST_LEVEL ? HIGHEST_LEVEL : level;
  const long span = long(HIGHEST_LEVEL) - long(LOWEST_LEVEL);
  const UBYTE red = UBYTE(((clamped - LOWEST_LEVEL) * 255 + span / 2) / span);
  colour[0] = red;
  colour[1] = UBYTE(255 - red);
  colour[2] = 0;
}

void cChromaticMeterStandIn::EntrypointMessage(cVIDurMessage& message) {
  if (message.mMethod != M_METER_LEVEL) {
    cNoStatusStandIn::EntrypointMessage(message);
    return;
  }
  if (message.GetLength() < 2) {
    ERR_TRACE("%s: meter level dropped, %u bytes where 2 are needed", GetName(), unsigned(message.GetLength()));
    return;
  }
  UBYTE colour[3];
  ColourForLevel(message.GetDataBufferSWORD(0), colour);
  mColour.SetLength(3);
  for (int i = 0; i < 3; ++i) mColour.SetDataBufferUBYTE(colour[i], VX_NET_DATA_SCALE(i));
  InformOwnValue(mColour, COLOUR);
}

// --- RGB LED

const char* const cRGBLEDDriverStandIn::OBJECT_NAME = "Front Panel RGB LED";

cRGBLEDDriverStandIn::cRGBLEDDriverStandIn() : cNetObject(OBJECT_NAME, M_COLOUR - 4096 + 1), mColour(-1) {}

void cRGBLEDDriverStandIn::EntrypointMessage(cVIDurMessage& message) {
  if (message.mMethod != M_COLOUR) {
    cNetObject::EntrypointMessage(message);
    return;
  }
  if (message.GetLength() < 3) {
    ERR_TRACE("%s: colour dropped, %u bytes where 3 are needed", GetName(), unsigned(message.GetLength()));
    return;
  }
  mColour = (long(message.GetDataBufferUBYTE(0)) << 16) | (long(message.GetDataBufferUBYTE(1)) << 8) |
            long(message.GetDataBufferUBYTE(2));
}

// --- Device control

cDeviceControlManagerStandIn::cDeviceControlManagerStandIn(cNonVolatileStorageManager&) {
  for (int i = 0; i < NUMBER_OF_DEVICES; ++i) {
    char name[32];
    snprintf(name, sizeof(name), "Device Control %02d", i + 1);
    mDevices.emplace_back(new cServiceStandIn(name, 1));
  }
}

cDeviceControlManagerStandIn::~cDeviceControlManagerStandIn() = default;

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

cTCPMidiServerThreadStandIn::cTCPMidiServerThreadStandIn(bool tls, cUserProfileManager*)
    : cUnitServiceThreadStandIn("TCPMidiServerThread"), mTLS(tls) {}


// --- Expansion module

cExpansionModuleStandIn::cExpansionModuleStandIn(cSPIMasterBase*, eZMXUnitType)
    : mType(NO_MODULE), mMode(AEC16_MODE_DEFAULT), mHardwareFailure(HW_FAILURE_NONE) {}

void cExpansionModuleStandIn::ReadExpansionModeFromFile() {}

cAEC16ModuleDriverStandIn::cAEC16ModuleDriverStandIn(cSPIMasterBase*, cExpansionModuleStandIn*) {}
