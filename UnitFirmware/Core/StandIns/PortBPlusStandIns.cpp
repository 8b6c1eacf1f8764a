#include "PortBPlusStandIns.h"

#include "Syscall.h"

const char* const cPortBSocketTypeStandIn::OBJECT_NAME = "Port B Socket Type";
const char* const cSocketNameStandIn::OBJECT_NAME = "Socket Name Manager";
UBYTE cPortBPlusManagerStandIn::sNextFailure = 0;

cPortBSocketTypeStandIn::cPortBSocketTypeStandIn(const char* name) : cNetObject(name, 0) {}

cPortBPlusManagerStandIn::cPortBPlusManagerStandIn(cHWGPIODriverBase*, cSPIMasterBase*, eSPIChipSelect first,
                                                   eSPIChipSelect second, eSPIChipSelect third,
                                                   cPortBSocketTypeStandIn*, cEthernetSwitchSetup*)
    : mHardwareFailure(sNextFailure), mCardFound(false), mChipSelects{first, second, third} {
  sNextFailure = 0;
}

cPortBPlusManagerStandIn::~cPortBPlusManagerStandIn() = default;

cPortBPlusTerrixDriverStandIn::cPortBPlusTerrixDriverStandIn(
    cSPIMasterBase*, eSPIChipSelect chipSelect, cNonVolatileStorageManager&, cChannelMapper*, cAudioCoreDM*,
    UBYTE, const char* name, const char* analogueInputFormat, const char* digitalInputFormat,
    const char* digitalOutputFormat, cPortBPlusManagerStandIn*, cPortBSocketTypeStandIn*)
    : mChipSelect(chipSelect),
      mName(name ? name : ""),
      mAnalogueInputFormat(analogueInputFormat ? analogueInputFormat : ""),
      mDigitalInputFormat(digitalInputFormat ? digitalInputFormat : ""),
      mDigitalOutputFormat(digitalOutputFormat ? digitalOutputFormat : "") {}

cPortBPlusTerrixDriverStandIn::~cPortBPlusTerrixDriverStandIn() = default;

cSocketNameStandIn::cSocketNameStandIn(const char* name, cNonVolatileStorageManager&) : cNoStatusStandIn(name, 0) {}

