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
