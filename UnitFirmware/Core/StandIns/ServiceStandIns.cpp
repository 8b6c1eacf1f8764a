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


