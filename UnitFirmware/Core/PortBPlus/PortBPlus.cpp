#include "PortBPlus.h"

#include "Syscall.h"

const char* const cPortBSocketType::OBJECT_NAME = "Port B Socket Type";
const char* const cSocketName::OBJECT_NAME = "Socket Name Manager";
UBYTE cPortBPlusManager::sNextFailure = 0;

cPortBSocketType::cPortBSocketType(const char* name) : cNetObject(name, 0) {}

cPortBSocketType::~cPortBSocketType() {
  cSyscallLocker lock;
  Unregister();
}

cPortBPlusManager::cPortBPlusManager(cHWGPIODriverBase*, cSPIMasterBase*, eSPIChipSelect first, eSPIChipSelect second,
                                     eSPIChipSelect third, cPortBSocketType*, cEthernetSwitchSetup*)
    : mHardwareFailure(sNextFailure), mCardFound(false), mChipSelects{first, second, third} {
  sNextFailure = 0;
}

cPortBPlusManager::~cPortBPlusManager() = default;

cPortBPlusTerrixDriver::cPortBPlusTerrixDriver(cSPIMasterBase*, eSPIChipSelect chipSelect, cNonVolatileStorageManager&,
                                               cChannelMapper*, cAudioCoreDM*, UBYTE, const char* name,
                                               const char* analogueInputFormat, const char* digitalInputFormat,
                                               const char* digitalOutputFormat, cPortBPlusManager*,
                                               cPortBSocketType*)
    : mChipSelect(chipSelect),
      mName(name ? name : ""),
      mAnalogueInputFormat(analogueInputFormat ? analogueInputFormat : ""),
      mDigitalInputFormat(digitalInputFormat ? digitalInputFormat : ""),
      mDigitalOutputFormat(digitalOutputFormat ? digitalOutputFormat : "") {}

cPortBPlusTerrixDriver::~cPortBPlusTerrixDriver() = default;

cSocketName::cSocketName(const char* name, cNonVolatileStorageManager&) : cNetObject(name, 0) {}

cSocketName::~cSocketName() {
  cSyscallLocker lock;
  Unregister();
}

void cSocketName::SetRecallFilter(const sChannelMapperSceneSafeRecallFilter&) { ++mRecallFilterCalls; }
