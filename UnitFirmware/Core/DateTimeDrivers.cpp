/*
 * Writes the 32/16-channel board's system time to the hardware clock through cSystemClock when
 * asked to sync.
 */
#include "DateTimeDrivers.h"

#include "SystemClock.h"

// --- 32/16-channel board

cZynqDateTimeDriver::cZynqDateTimeDriver(cNonVolatileStorageManager* storage, QObject* parent)
    : cDateTimeDriver(storage, parent) {}

void cZynqDateTimeDriver::SyncTimeToLinuxTime() { cSystemClock::Instance()->SystemToHardwareClock(); }
