/*
 * Registers the object with zero parameters; the storage and configuration arguments are accepted
 * but not used.
 */
#include "MIDISoftControlManagerStandIn.h"

#include "Syscall.h"

const char* const cMIDISoftControlManagerStandIn::OBJECT_NAME = "MIDI Soft Control Manager";

cMIDISoftControlManagerStandIn::cMIDISoftControlManagerStandIn(const char* name, cNonVolatileStorageManager&,
                                                               cMixerConfigurationBase&)
    : cNetObject(name, 0) {}
