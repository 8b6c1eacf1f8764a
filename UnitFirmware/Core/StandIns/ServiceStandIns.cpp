/*
 * Defines two small constructors: one hands its name and parameter count to the base object, the
 * other makes its name the thread's Qt object name.
 */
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

cUnitServiceThreadStandIn::cUnitServiceThreadStandIn(const char* name) { setObjectName(QString::fromLatin1(name)); }



