#include "MIDISoftControlManager.h"

#include "Syscall.h"

const char* const cMIDISoftControlManager::OBJECT_NAME = "MIDI Soft Control Manager";

cMIDISoftControlManager::cMIDISoftControlManager(const char* name, cNonVolatileStorageManager&,
                                                 cMixerConfigurationBase&)
    : cNetObject(name, 0) {}

cMIDISoftControlManager::~cMIDISoftControlManager() {
  cSyscallLocker lock;
  Unregister();
}
